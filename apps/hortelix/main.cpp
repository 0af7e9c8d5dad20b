// The vacant-apartment listing module. It takes no arguments: everything it needs comes from
// the environment and the installation's configuration files. --help and --version are
// answered (and any other argument refused) before the terminal is touched. Without a
// terminal for its input and output it says so on the standard error and ends with 1.
#include <string>
#include <vector>

#include "config/build_version.h"
#include "config/command_line.h"
#include "config/session_settings.h"
#include "core/startup.h"
#include "platform/address_sanitizer.h"
#include "platform/terminal_console.h"
#include "resources/language_file.h"

#ifdef KIV_ADDRESS_SANITIZER
// glibc's newlocale, asked for the terminal's character set, keeps the list of locale
// directories it made of LOCPATH until the process ends; the leak checker of sanitizer builds
// is told it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:argz_add_sep\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
  if (argc > 1) {
    loadSessionSettings();  // the usage is in the session's language
    useModuleTexts("HORTELIX");
    return answerProgramArguments("hortelix", std::vector<std::string>(argv + 1, argv + argc),
                                  buildVersionText("hortelix"));
  }
  // The form is typed at and drawn on the terminal: without one (ssh without -t, a cron job,
  // input or output redirected) nobody could answer it, and the run is refused.
  if (!standardStreamsOnTerminal() || !startTerminalConsole()) return refuseWithoutTerminal();
  int exitCode = runModule();
  stopTerminalConsole();
  return exitCode;
}
