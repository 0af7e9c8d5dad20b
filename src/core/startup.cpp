#include "core/startup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/session_settings.h"
#include "core/stages.h"
#include "locale/numeric_picture.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/terminal_charset.h"
#include "platform/terminal_console.h"
#include "resources/language_file.h"
#include "ui/window_stack.h"

namespace {
constexpr int16_t kEscape = 27;
constexpr int kExitWithoutTerminal = 1;
// In Catalan; the language file holds its translations.
constexpr const char* NeedsTerminalText =
    "necessita un terminal com a entrada i sortida; per ssh, connecteu amb ssh -t";
// Esc on the notice to enlarge a terminal below 80 x 23 ends the run as Esc on the form's
// first field does: the windows open closed (the window stack file as the run found it),
// the files closed, the terminal given back, exit code 0.
[[noreturn]] void endRunFromNotice() {
  while (windowDepth > 0) closeWindow();
  closeAllFiles();
  console().suspend();
  std::exit(0);
}
}  // namespace

void startUp() {
  setNoticeEscapeHandler(endRunFromNotice);
  hideCursorStage();
  loadSessionSettings();
  // Amounts are shown in euros: the alternate currency is the euro, none is active.
  setCurrency("a,E");
  // A root that cannot be entered is ignored: names then resolve against the start directory.
  if (!sessionSettings.rootDir.empty()) changeDirectory(sessionSettings.rootDir);
  useModuleTexts("HORTELIX");  // the form, the language file and every message read it
  loadFormStage();
  openRecordFilesStage();
}

int runModule() {
  startUp();
  operatorLoop();
  closeAllFiles();
  return 0;
}

int refuseWithoutTerminal() {
  loadSessionSettings();
  useModuleTexts("HORTELIX");
  const std::string text = "hortelix: " + textForLocale(translateText(NeedsTerminalText)) + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  return kExitWithoutTerminal;
}

void operatorLoop() {
  clearScreenStage();
  int16_t key = 0;  // kept across cycles: the form comes back with the last ending key
  for (;;) {
    runFormStage(key);
    if (key == kEscape) return;
    runReportStage();
    runPrintStage();
  }
}

void closeAllFiles() {
  closePlainFilesStage();
  resetRecordFilesStage();
}
