#include "report/vacancy_report.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "config/session_settings.h"
#include "locale/system_reason.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "recman/record_manager.h"
#include "records/record_file_messages.h"
#include "records/record_layouts.h"
#include "records/record_operations.h"
#include "report/listing_destination.h"
#include "report/print_file.h"
#include "report/report_layout.h"
#include "resources/language_file.h"
#include "ui/form_range.h"
#include "ui/keyboard.h"
#include "ui/message_window.h"
#include "ui/window_stack.h"

ReportState reportState;

namespace {

constexpr int16_t Key0 = 0;
constexpr int16_t SearchEqual = 0;
constexpr int16_t SearchGreaterOrEqual = 1;
// Preset into conceptKind before each look-up: a concept TVRebut does not hold leaves it in
// place, and its amount goes to the rest.
constexpr int16_t UnknownConceptKind = 9;
constexpr int16_t MessageRow = 12;

// Byte-wise, as the packed codes sort.
bool bytesAbove(const std::string& value, const std::string& bound) {
  size_t n = std::min(value.size(), bound.size());
  int order = std::memcmp(value.data(), bound.data(), n);
  return order > 0 || (order == 0 && value.size() > bound.size());
}

// A loop of the scan ended with this status: anything but success and end of file means the
// rest of the file was not read.
void noteLoopEnd(int16_t fileId, int16_t status) {
  if (status == RecordStatus::Success || status == RecordStatus::EndOfFile) return;
  if (reportState.scanFailureStatus != 0) return;  // the first one cut the listing short
  reportState.scanFailureFileId = fileId;
  reportState.scanFailureStatus = status;
}

void addAmount(const std::string& conceptKey, int32_t amount) {
  setConceptKind(conceptRecord, UnknownConceptKind);
  int16_t status = 0;
  findRecord(ConceptFileId, Key0, conceptKey, SearchEqual, status);
  if (isRentConcept(conceptRecord))
    reportState.rentAmount += amount;
  else
    reportState.otherAmount += amount;
}

// Fixed concept k is keyed by the plain byte k.
std::string fixedConceptKey(int k) {
  return std::string(1, static_cast<char>(k));
}

// An extra entry's code is keyed by the packed form of its last two digits: 7 and 107 both
// give 0x87.
std::string extraConceptKey(int16_t code) {
  int lastTwoDigits = std::abs(static_cast<int>(code)) % 100;
  return std::string(1, static_cast<char>(0x80 + lastTwoDigits));
}

void computeAmounts() {
  reportState.rentAmount = 0;
  reportState.otherAmount = 0;
  for (int k = 1; k <= FixedAmountCount; ++k)
    addAmount(fixedConceptKey(k), fixedAmount(apartmentRecord, k));
  for (int m = 0; m < ExtraAmountCount; ++m)
    addAmount(extraConceptKey(extraAmountCode(apartmentRecord, m)),
              extraAmount(apartmentRecord, m));
  addAmount(extraConceptKey(lastExtraAmountCode(apartmentRecord)),
            lastExtraAmount(apartmentRecord));
}

void listApartmentsOf(const std::string& property) {
  int16_t status = 0;
  findRecord(ApartmentFileId, Key0, property, SearchGreaterOrEqual, status);
  while (status == RecordStatus::Success && apartmentPropertyCode(apartmentRecord) == property) {
    if (isVacant(apartmentRecord)) {
      computeAmounts();
      printVacancyLine();
    }
    stepRecord(ApartmentFileId, 1, status);
  }
  noteLoopEnd(ApartmentFileId, status);
}

const char* baseName(int16_t fileId) {
  switch (fileId) {
    case PropertyFileId:
      return "FinquesV";
    case ApartmentFileId:
      return "DepartaV";
    case ConceptFileId:
      return "TVRebut";
    default:
      return "";
  }
}

// The messages' texts, in Catalan; the language file holds their translations.
constexpr const char* PrintFileFailureText = "NO ES POT ESCRIURE EL LLISTAT A ";
constexpr const char* IncompleteText = "LLISTAT INCOMPLET: ERROR ";  // + status
constexpr const char* IncompleteReadText = " EN LLEGIR ";            // + file name
constexpr const char* NotSentText = "NO S'HA ENVIAT A ";  // + the output device
constexpr const char* ProgramFailureText = "NO ES POT EXECUTAR ";
// The reason beside ProgramFailureText when the program was found but could not be loaded
// (a library it needs is missing): + "127".
constexpr const char* NotLoadedText = "no s'ha pogut carregar, codi de sortida ";
constexpr const char* ProgramText = "EL PROGRAMA ";                     // + program
constexpr const char* EndedBySignalText = " HA ACABAT PER UN SENYAL ";  // + number (name)

// The exit code the system's loader (and a shell) gives a program it could not load.
constexpr int CannotLoadExitCode = 127;

// The message in a window until the operator presses a key; keys typed before it appeared
// do not count. A failure beeps.
void showMessageUntilKey(const std::string& text, bool beep = true) {
  std::string shown = text;
  showMessageWindow(MessageRow, shown);
  if (beep) console().beep();
  console().discardPendingInput();
  endReadSnapshot();
  waitKey();
  closeWindow();
}

}  // namespace

void resetReportState() {
  reportState = ReportState{};
}

void runVacancyReport() {
  reportState.scanFailureFileId = 0;
  reportState.scanFailureStatus = 0;
  // The whole listing reads one state of the files, however long it takes: an import that
  // another program commits meanwhile shows in the next listing, never in half of this one.
  holdReadSnapshot();
  int16_t status = 0;
  findRecord(PropertyFileId, Key0, rangeFrom, SearchGreaterOrEqual, status);
  while (status == RecordStatus::Success && !bytesAbove(propertyCode(propertyRecord), rangeTo)) {
    listApartmentsOf(propertyCode(propertyRecord));
    stepRecord(PropertyFileId, 1, status);
  }
  noteLoopEnd(PropertyFileId, status);
  endReadSnapshot();
}

void writeVacancyListing() {
  reportState.scanFailureFileId = 0;
  reportState.scanFailureStatus = 0;
  bool opened = openPrintFile(sessionSettings.outputDevice);
  reportState.pageNumber = 0;
  // Without a file the lines would go nowhere: the scan is not worth its time.
  if (opened) runVacancyReport();
  reportState.listingWritten = closePrintFile() && opened;
}

void handOverListing() {
  if (!reportState.listingWritten) {
    showMessageUntilKey(printFileFailureText(printFileState.fileName, printFileFailureReason()));
    return;
  }
  if (reportState.scanFailureStatus != 0) {
    // An incomplete listing never takes the place of a complete one: a file keeps the last
    // whole listing and a printer prints nothing. Only the viewer shows what was listed,
    // after this warning.
    const std::string& device = sessionSettings.outputDevice;
    const bool viewer = namesTheViewer(device);
    std::string text = incompleteListingText(reportFileName(reportState.scanFailureFileId),
                                             reportState.scanFailureStatus);
    if (!viewer) text += ". " + notSentText(device);
    showMessageUntilKey(text);
    if (!viewer) return;
  }
  // A print program that does not start would otherwise bring the form back as after a
  // listing shown, and the operator would take the listing for made.
  const std::string program = sessionSettings.exeDir + "ZIDERUVA";
  forgetListingDestination();  // what an earlier run left says nothing of this one
  ProgramResult result = runProgram(program);
  if (!result.started()) {
    showMessageUntilKey(printProgramFailureText(program, systemReason(result.startError)));
    return;
  }
  // A program that was killed, crashed or could not be loaded has said nothing itself (or
  // said it on the screen the form has just been drawn over).
  if (result.endSignal != 0 || result.exitCode == CannotLoadExitCode) {
    forgetListingDestination();
    showMessageUntilKey(result.endSignal != 0
                            ? printProgramSignalText(program, result.endSignal)
                            : printProgramFailureText(program, notLoadedReason()));
    return;
  }
  // A listing that went to a file or a printer is not seen: the operator is told where it
  // went. The viewer, and a failure the print program has said itself, leave nothing to tell.
  const std::string destination = listingDestinationText(readListingDestination());
  forgetListingDestination();
  if (!destination.empty()) showMessageUntilKey(destination, false);
}

std::string printFileFailureText(const std::string& fileName, const std::string& reason) {
  return translateText(PrintFileFailureText) + shownPath(fileName) + " (" + reason + ")";
}

std::string printProgramFailureText(const std::string& program, const std::string& reason) {
  return translateText(ProgramFailureText) + shownPath(program) + " (" + reason + ")";
}

std::string printProgramSignalText(const std::string& program, int signal) {
  const char* name = sigabbrev_np(signal);
  return translateText(ProgramText) + shownPath(program) + translateText(EndedBySignalText) +
         std::to_string(signal) + (name ? std::string(" (SIG") + name + ")" : "");
}

std::string notLoadedReason() {
  return translateText(NotLoadedText) + std::to_string(CannotLoadExitCode);
}

std::string notSentText(const std::string& device) { return translateText(NotSentText) + device; }

std::string incompleteListingText(const std::string& fileName, int16_t status) {
  return translateText(IncompleteText) + std::to_string(status) +
         translateText(IncompleteReadText) + shownRecordFileName(fileName);
}

std::string reportFileName(int16_t fileId) {
  return sessionSettings.rootDir + "DADES\\" + baseName(fileId);
}
