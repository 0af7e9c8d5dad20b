// Reading the print file: one entry per line, by kind.
//
// The lines a listing is made of (CR LF or LF line ends):
//   DEVICE<device>          first line only: where the listing goes
//   PAGE<n>                 a new page of n lines
//   *<control>              a printer control ("@e": 12 characters per inch)
//   JUS<code>               justification of the texts after it
//   <column>,<text>,<advance>   a text at a column, then move down <advance> lines
// Numbers are written with a sign character and a trailing blank (" 66 ", "-3 "). The text of
// a positioned line may itself hold commas: it runs from the first comma to the last.
//
// A line longer than MaxLineBytes (a damaged file: one line of 200 MB) is cut: its first
// LineHeadKept bytes, where its column and its text begin, and its last LineTailKept bytes,
// where its advance is, are read as the line, and the line is marked cut. A page holds far
// fewer columns (MaxPageColumn), so only text beyond the page is lost, and a line takes the
// same memory whatever its length.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zideruva {

constexpr size_t LineHeadKept = 1024;
constexpr size_t LineTailKept = 64;
constexpr size_t MaxLineBytes = LineHeadKept + LineTailKept;

enum class LineKind { Device, Page, Control, Justification, Text, Unparsed };

struct PrintFileLine {
  LineKind kind = LineKind::Unparsed;
  // Device text, control text, justification code, positioned text, or (Unparsed) the whole
  // line as it was.
  std::string text;
  int column = 0;      // Text
  int advance = 0;     // Text
  int pageLength = 0;  // Page
  bool cut = false;    // the line was longer than MaxLineBytes: its middle was not read
};

std::vector<PrintFileLine> readPrintFileLines(const std::string& bytes);

// One line, its line end taken off; `first` for the first line of the file, the only one that
// may be the device line.
PrintFileLine parsePrintFileLine(const std::string& line, bool first);
// The same into `parsed`, whose text keeps its room from line to line.
void parsePrintFileLine(std::string_view line, bool first, PrintFileLine& parsed);
// A line longer than MaxLineBytes of which only its first LineHeadKept bytes (`head`) and its
// last LineTailKept bytes (`tail`, its line end taken off) were read.
void parseCutPrintFileLine(std::string_view head, std::string_view tail, bool first,
                           PrintFileLine& parsed);

}  // namespace zideruva
