// Where the listing goes, by the device text of the print file (compared without regard to
// case, blanks around it ignored):
//   empty, PANTALLA, CON                the on-screen viewer
//   PDF:<path>, or a path ending .pdf    a PDF file
//   TXT:<path>, or a path ending .txt    a UTF-8 text file
//   XLSX:<path>, or a path ending .xlsx  a workbook of the listing's rows
//   CSV:<path>, or a path ending .csv    the listing's rows as comma-separated values
//   LPT1, PRN                           the default printer, through lp
//   LP:<printer>                        that printer (the default one when no name follows)
//   anything else                       the viewer, saying the device is unknown
// The device text is code page 850 (the module writes Sortida of QuonTerm.ini so); the path
// or printer name taken from it is the system's name for it, in UTF-8.
//
// A file's path may hold the date and time fields %Y (year, four digits), %m (month), %d
// (day), %H (hour), %M (minute) and %S (second), two digits each but the year, and %% for a
// percent sign: "llistats/buits-%Y%m%d-%H%M.pdf". They take the time the listing is written.
#pragma once

#include <ctime>
#include <string>

namespace zideruva {

enum class OutputKind { Viewer, Pdf, Text, Xlsx, Csv, Printer };

struct OutputChoice {
  OutputKind kind = OutputKind::Viewer;
  std::string target;           // file path (its fields not yet filled in), or printer name
                                // (empty: the default printer), as the system names it (UTF-8)
  bool unknownDevice = false;   // Viewer chosen because the device was not recognised
};

OutputChoice chooseOutput(const std::string& device);

// True for the devices that write a file.
bool isFileOutput(OutputKind kind);

// True when the path holds a date or time field (%% alone is none).
bool hasDateFields(const std::string& path);

// The path with its date and time fields filled in from `when`. False for a "%" followed by
// anything else, or by nothing, with that field ("%x", or "%" at the end) in `badField`.
bool expandDateFields(const std::string& path, const std::tm& when, std::string& expanded,
                      std::string& badField);

}  // namespace zideruva
