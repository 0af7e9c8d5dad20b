#include "spreadsheet_text.h"

namespace zideruva {
namespace {

bool beginsFormula(char c) {
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// True for "'"s followed by a character that begins a formula (no "'" at all included).
bool quotesBeforeFormula(std::string_view text) {
  const size_t at = text.find_first_not_of('\'');
  return at != std::string_view::npos && beginsFormula(text[at]);
}

}  // namespace

std::string spreadsheetTextCell(std::string_view text) {
  std::string cell;
  if (quotesBeforeFormula(text)) cell += '\'';
  cell += text;
  return cell;
}

std::string textOfSpreadsheetCell(std::string_view cell) {
  if (!cell.empty() && cell[0] == '\'' && quotesBeforeFormula(cell)) cell.remove_prefix(1);
  return std::string(cell);
}

}  // namespace zideruva
