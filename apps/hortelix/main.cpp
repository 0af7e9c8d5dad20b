// The vacant-apartment listing module. It takes no arguments: everything it needs comes from
// the environment and the installation's configuration files. --help and --version are
// answered (and any other argument refused) before the terminal is touched.
#include <string>
#include <vector>

#include "config/build_version.h"
#include "config/command_line.h"
#include "config/session_settings.h"
#include "core/startup.h"
#include "platform/terminal_console.h"
#include "resources/language_file.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    loadSessionSettings();  // the usage is in the session's language
    useModuleTexts("HORTELIX");
    return answerProgramArguments("hortelix", std::vector<std::string>(argv + 1, argv + argc),
                                  buildVersionText("hortelix"));
  }
  // Without a terminal the in-memory console stands in, so the run still ends by itself.
  startTerminalConsole();
  int exitCode = runModule();
  stopTerminalConsole();
  return exitCode;
}
