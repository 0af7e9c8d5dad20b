#include "records/record_file_messages.h"

#include <cstdlib>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/text_translator.h"
#include "records/record_file_table.h"
#include "recman/change_journal.h"
#include "recman/record_manager.h"
#include "ui/keyboard.h"
#include "ui/message_window.h"
#include "ui/window_stack.h"

namespace {

void (*plainFileCloser)() = nullptr;

// Catalan, as every text of the module; the language file holds the translations.
constexpr const char* OpenFailureText = "NO ES POT ACCEDIR AL FITXER ";
constexpr const char* LockedText = "FITXER BLOQUEJAT. ESPEREU UN MOMENT.";
constexpr const char* UnfinishedChangeText = "CANVI INACABAT ALS FITXERS: EXECUTEU kivdata check";

constexpr int16_t FatalMessageRow = 12;
constexpr int16_t LockMessageRow = 24;

}  // namespace

std::string recordFileOpenFailureText(const std::string& name, int16_t status) {
  std::string text =
      localText(OpenFailureText) + shownPath(name) + " (" + std::to_string(status) + ")";
  // A change across the record files that a program left unfinished, which this one could
  // not complete (it may not write them): the administrator's tool does.
  const std::string path = resolvePath(splitRecordFilePath(name).path());
  if (changePendingAt(changeJournalPath(directoryOfPath(path))))
    text += ". " + localText(UnfinishedChangeText);
  return text;
}

std::string recordLockedText() { return localText(LockedText); }

void showRecordFileOpenFailure(const std::string& name, int16_t status) {
  showMessageWindow(FatalMessageRow, recordFileOpenFailureText(name, status));
  console().beep();
  console().discardPendingInput();
  endReadSnapshot();
  waitKey();
  closeWindow();
  endModuleAfterFatalMessage();
}

void showRecordLockedMessage() { showMessageWindow(LockMessageRow, recordLockedText()); }

void endModuleAfterFatalMessage() {
  if (plainFileCloser) plainFileCloser();
  int16_t status = 0;
  resetRecordFiles(status);
  console().suspend();
  std::exit(0);
}

void setPlainFileCloser(void (*closer)()) { plainFileCloser = closer; }
