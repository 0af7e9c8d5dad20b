// Text cells of a CSV file that a spreadsheet shows as the text they hold. A spreadsheet
// opening CSV takes a cell that begins with "=", "+", "-" or "@" for a formula (a tab or a
// carriage return before one is skipped as blank), and computes it: an address written
// =HYPERLINK("http://x.eu","A") would become a link. Such a cell is written with a leading
// "'", which the spreadsheet shows as text and does not show. So that the cells read back to
// the same text, a text made of "'"s and then one of those characters gets one "'" more, and
// reading takes one "'" off a cell of that form and nothing off any other.
#pragma once

#include <string>
#include <string_view>

namespace zideruva {

// The cell a spreadsheet shows as `text`.
std::string spreadsheetTextCell(std::string_view text);

// The text of a cell spreadsheetTextCell wrote (any other cell is its text).
std::string textOfSpreadsheetCell(std::string_view cell);

}  // namespace zideruva
