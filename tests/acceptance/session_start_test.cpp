// `kivdata init` and `kivdata session` as an administrator uses them: the command line each
// prints, pasted into a shell, starts the installed module in its session with that
// session's settings, and each session keeps its own calculator tape.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "installed_system.h"
#include "paths.h"
#include "platform/files.h"
#include "ui/calculator_state.h"

#ifdef KIV_HAVE_VTERM
#include "vterm_screen.h"
#endif

namespace {

#ifdef KIV_HAVE_VTERM

constexpr int kStartMs = 60000;
constexpr int kKeyMs = 30000;

// The last line of a program's output, without its line end.
std::string lastLine(const std::string& output) {
  std::string text = output;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
}

TEST(SessionStart, ThePrintedCommandLinesStartTheModuleEachInItsOwnSession) {
  ASSERT_FALSE(installedPrefix().empty()) << installProblem();
  TempDir dir;
  const std::string root = dir.file("kiv");
  ProgramRun init = runKivdata({"init", root});
  ASSERT_EQ(init.exitCode, 0) << init.errors;
  ProgramRun second = runKivdata(
      {"session", root, "T02", "--language", "SPA", "--title", "PISOS VAC\xC3\x8DOS"});
  ASSERT_EQ(second.exitCode, 0) << second.errors;
  ASSERT_EQ(second.output.find('\n'), second.output.size() - 1) << second.output;

  struct Session {
    std::string name, commandLine, lastLabel, title, typed;
  } sessions[] = {
      {"T01", lastLine(init.output), sessionLanguage("CAT").toLabel, "", "12"},
      {"T02", lastLine(second.output), sessionLanguage("SPA").toLabel,
       "PISOS VAC\xD6OS", "34"},  // the title in code page 850, as the form shows it
  };
  for (const Session& session : sessions) {
    SCOPED_TRACE(session.name + ": " + session.commandLine);
    EXPECT_NE(session.commandLine.find(installedProgram("hortelix")), std::string::npos);
    VtermScreen terminal(25, 80);
    // Nothing of the test's own environment tells the module where to look.
    ASSERT_TRUE(terminal.start({"/bin/sh", "-c", session.commandLine},
                               {"KIVROOT", "KIVTMP", "KIVEXE"}, dir.path()));
    ASSERT_TRUE(terminal.waitForText(session.lastLabel + "999", kStartMs))
        << terminal.screenText();
    if (!session.title.empty()) {
      EXPECT_TRUE(terminal.contains(session.title)) << terminal.screenText();
    }

    // Alt+X, a number, Esc: the calculator keeps it on the session's own tape.
    terminal.sendKeys("\x1bx");
    ASSERT_TRUE(terminal.waitForText("0  \xB3", kKeyMs)) << terminal.screenText();
    terminal.sendKeys(session.typed);
    ASSERT_TRUE(terminal.waitForText(session.typed + "  \xB3", kKeyMs)) << terminal.screenText();
    terminal.sendKeys("\x1b");
    ASSERT_TRUE(terminal.waitUntil([&] { return !terminal.contains(session.typed + "  \xB3"); },
                                   kKeyMs))
        << terminal.screenText();
    terminal.sendKeys("\x1b");
    const int status = terminal.waitForExit(kStartMs);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  for (const Session& session : sessions) {
    const std::string tape = root + "/" + session.name + "/KIVCALC.TMP";
    ASSERT_TRUE(fileExists(tape)) << tape;
    EXPECT_EQ(parseCalculatorState(readFileBytes(tape).value_or("")).entryValue,
              std::stod(session.typed))
        << tape;
  }
  EXPECT_FALSE(fileExists(root + "/KIVCALC.TMP"));
}

#else

TEST(SessionStart, NeedsLibvterm) { GTEST_SKIP() << "built without libvterm"; }

#endif

}  // namespace
