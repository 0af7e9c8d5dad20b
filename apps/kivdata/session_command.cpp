// session: a session directory of an installation made or changed, and the command line
// that starts the module in it.
#include <iostream>

#include "commands.h"
#include "session_directory.h"

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

int runSession(const ParsedArguments& arguments) {
  SessionRequest request{arguments.positional[0], arguments.positional[1]};
  const std::pair<const char*, std::optional<std::string>*> options[] = {
      {"language", &request.language}, {"output", &request.output}, {"title", &request.title},
      {"menu", &request.menu},         {"date", &request.date}};
  for (const auto& [name, value] : options)
    if (arguments.has(name)) *value = arguments.option(name);

  SessionPlan plan;
  SessionOutcome outcome;
  std::string problem;
  if (!planSession(request, plan, problem)) return commandUsage("session", problem);
  if (!writeSession(plan, outcome, problem)) return commandFailed("session", problem);
  // Standard output holds the command line alone, for scripts; what was done goes beside it.
  std::string done = outcome.made ? "made the session " + plan.directory
                     : outcome.changed.empty()
                         ? "the session " + plan.directory + " already has these settings"
                         : "changed the session " + plan.directory + ": " +
                               joined(outcome.changed);
  std::cerr << done << "; start the module in it with:\n" << std::flush;
  commandDone(moduleCommandLine(plan));
  return kExitSuccess;
}
