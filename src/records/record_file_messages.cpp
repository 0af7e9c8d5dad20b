#include "records/record_file_messages.h"

#include <cstdlib>
#include <iterator>

#include "config/session_settings.h"
#include "locale/system_reason.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "platform/text_translator.h"
#include "recman/change_journal.h"
#include "recman/record_file_server.h"
#include "recman/record_manager.h"
#include "records/record_file_table.h"
#include "ui/keyboard.h"
#include "ui/message_window.h"
#include "ui/window_stack.h"

namespace {

void (*plainFileCloser)() = nullptr;

// The record layer's two own messages are built in, in each language, and chosen by the
// session's language code: they are the texts the application's other programs show for the
// same events, so an installation's language file does not reword them.
struct RecordFileTexts {
  const char* language;
  const char* openFailure;
  const char* locked;
};

// Catalan is the base language and the choice for every other code.
constexpr RecordFileTexts Texts[] = {
    {"SPA", "NO SE PUEDE ACCEDER AL FICHERO ", "FICHERO BLOQUEADO. ESPERE UN MOMENTO."},
    {"GLG", "NOM SE PODE ACEDER AO FICHEIRO ", "FICHEIRO BLOQUEADO. ESPERE UM MOMENTO."},
    {"OCI", "NON SE P\xE3T ACCEDIR ATH FICH\xD4R ", "FICH\xD4R BLOQUEJAT. ESPERATZ UN MOMENT."},
    {"CAT", "NO ES POT ACCEDIR AL FITXER ", "FITXER BLOQUEJAT. ESPEREU UN MOMENT."},
};

const RecordFileTexts& sessionTexts() {
  for (const RecordFileTexts& texts : Texts)
    if (sessionSettings.languageCode == texts.language) return texts;
  return Texts[std::size(Texts) - 1];
}
constexpr const char* ServerText = " DEL SERVIDOR ";
constexpr const char* ServerWaitText = "ESPERANT EL SERVIDOR DE DADES. ESC PER DEIXAR-HO.";

bool serverWaitShown = false;

constexpr const char* UnfinishedChangeText = "CANVI INACABAT ALS FITXERS: EXECUTEU kivdata check";

constexpr int16_t FatalMessageRow = 12;
constexpr int16_t LockMessageRow = 24;

}  // namespace

std::string shownRecordFileName(const std::string& name) {
  const std::string path = splitRecordFilePath(name).path();
  const std::string server = recordFileServer(resolvePath(path));
  if (server.empty()) return shownPath(name);
  std::string place = serverPlace(server);
  std::string text = recordFileBaseName(path) + localText(ServerText) + (place == "?" ? "" : place);
  while (!text.empty() && text.back() == ' ') text.pop_back();  // libpq's defaults: no place
  return text;
}

std::string recordFileOpenFailureText(const std::string& name, int16_t status) {
  std::string text = std::string(sessionTexts().openFailure) + shownRecordFileName(name) + " (" +
                     std::to_string(status) + ")";
  const RecordFailureCause& cause = lastRecordFailureCause();
  if (cause.status == status && cause.systemError != 0)
    text += ": " + systemReason(cause.systemError);
  // A change across the record files that a program left unfinished, which this one could
  // not complete (it may not write them): the administrator's tool does.
  const std::string path = resolvePath(splitRecordFilePath(name).path());
  if (changePendingAt(changeJournalPath(directoryOfPath(path))))
    text += ". " + localText(UnfinishedChangeText);
  return text;
}

std::string serverWaitText() {
  return localText(ServerWaitText);
}

bool waitForServerGoesOn() {
  if (!serverWaitShown) {
    showMessageWindow(LockMessageRow, serverWaitText());
    serverWaitShown = true;
  }
  console().flush();
  // Only Esc and Ctrl+C count; the calculator and the calendar keys open nothing here.
  const int16_t calculator = calculatorOpen, calendar = calendarOpen;
  calculatorOpen = calendarOpen = -1;
  bool goOn = true;
  for (;;) {
    int16_t key = 0, button = 0, row = 0, column = 0;
    readKeyEvent(key, button, row, column);
    if (key == KeyEsc || key == KeyCtrlC) goOn = false;
    if (key == 0 && button == 0) break;
  }
  calculatorOpen = calculator;
  calendarOpen = calendar;
  return goOn;
}

void endServerWaitMessage() {
  if (!serverWaitShown) return;
  serverWaitShown = false;
  closeWindow();
  console().flush();
}

std::string recordLockedText() {
  return sessionTexts().locked;
}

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
