// Where the print program put the listing, told back to the module: the print program writes
// it into the session directory's zideruva.res when the listing has reached a file or a
// printer, and the module, which removed that file before starting the program, reads it
// when the program has ended and tells the operator.
//
// The file holds "FILE", then the file's absolute path; or "PRINTER", then the printer's
// name and the job lp made (either may be empty); each followed by a line feed. Names are
// the system's (UTF-8).
#pragma once

#include <string>

struct ListingDestination {
  enum class Kind { None, File, Printer };
  Kind kind = Kind::None;
  std::string place;  // the file's path, or the printer's name
  std::string job;    // the printer's job
};

// True when the output device text (Sortida of QuonTerm.ini) sends the listing to the print
// program's viewer on the terminal: empty, PANTALLA or CON, without regard to case, blanks
// and tabs around it ignored. Any other text, one the print program does not know included,
// is taken for a file or a printer.
bool namesTheViewer(const std::string& device);

// sessionSettings.tempDir + "zideruva.res".
std::string listingDestinationFileName();

// False when the file cannot be written.
bool writeListingDestination(const ListingDestination& destination);

// What the file says; Kind::None when there is none or it says nothing this module knows.
ListingDestination readListingDestination();

void forgetListingDestination();

// The message for the operator, in the session's language (code page 850); empty for
// Kind::None. A printer without a name is the default printer; a job is shown as lp named it.
std::string listingDestinationText(const ListingDestination& destination);
