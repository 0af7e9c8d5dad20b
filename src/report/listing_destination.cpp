#include "report/listing_destination.h"

#include <cctype>

#include "config/session_settings.h"
#include "platform/files.h"
#include "resources/language_file.h"

namespace {

// A few paths long: anything larger is no file the print program wrote.
constexpr size_t MaxDestinationBytes = 16384;

constexpr const char* SavedText = "Llistat desat a ";                           // + path
constexpr const char* PrinterText = "Llistat enviat a la impressora ";          // + name
constexpr const char* DefaultPrinterText = "Llistat enviat a la impressora predeterminada";
constexpr const char* JobText = " (treball ";                                   // + job + ")"

// The next line of the text from `at` (without its line feed); false when no line feed ends it.
bool nextLine(const std::string& text, size_t& at, std::string& line) {
  size_t end = text.find('\n', at);
  if (end == std::string::npos) return false;
  line = text.substr(at, end - at);
  at = end + 1;
  return true;
}

}  // namespace

bool namesTheViewer(const std::string& device) {
  size_t first = device.find_first_not_of(" \t");
  if (first == std::string::npos) return true;
  std::string name = device.substr(first, device.find_last_not_of(" \t") - first + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name == "PANTALLA" || name == "CON";
}

std::string listingDestinationFileName() { return sessionSettings.tempDir + "zideruva.res"; }

bool writeListingDestination(const ListingDestination& destination) {
  std::string text;
  switch (destination.kind) {
    case ListingDestination::Kind::None: return true;
    case ListingDestination::Kind::File: text = "FILE\n" + destination.place + "\n"; break;
    case ListingDestination::Kind::Printer:
      text = "PRINTER\n" + destination.place + "\n" + destination.job + "\n";
      break;
  }
  return writeFileBytes(listingDestinationFileName(), text);
}

ListingDestination readListingDestination() {
  ListingDestination destination;
  std::string text =
      readFileBytes(listingDestinationFileName(), MaxDestinationBytes).value_or("");
  size_t at = 0;
  std::string kind;
  if (!nextLine(text, at, kind)) return destination;
  if (kind == "FILE") {
    // The rest is the path, whatever it holds, but for its last line feed.
    if (at < text.size() && text.back() == '\n') {
      destination.place = text.substr(at, text.size() - 1 - at);
      if (!destination.place.empty()) destination.kind = ListingDestination::Kind::File;
    }
  } else if (kind == "PRINTER") {
    if (nextLine(text, at, destination.place) && nextLine(text, at, destination.job))
      destination.kind = ListingDestination::Kind::Printer;
  }
  return destination;
}

void forgetListingDestination() { removeFile(listingDestinationFileName()); }

std::string listingDestinationText(const ListingDestination& destination) {
  switch (destination.kind) {
    case ListingDestination::Kind::None: return "";
    case ListingDestination::Kind::File:
      return translateText(SavedText) + shownPath(destination.place);
    case ListingDestination::Kind::Printer: {
      std::string text = destination.place.empty()
                             ? translateText(DefaultPrinterText)
                             : translateText(PrinterText) + shownPath(destination.place);
      if (!destination.job.empty()) text += translateText(JobText) + shownPath(destination.job) + ")";
      return text;
    }
  }
  return "";
}
