#include "csv_output.h"

#include <cstdio>

#include "platform/code_page.h"
#include "spreadsheet_text.h"

namespace zideruva {
namespace {

// A text cell: shown as text even where it begins as a formula would, quoted when it holds the
// separator, a quote or a line end.
std::string field(const std::string& codePageText, char separator) {
  std::string text = spreadsheetTextCell(utf8FromCodePage(codePageText));
  if (text.find_first_of(std::string(1, separator) + "\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string amountText(double amount, int decimals, char point) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, amount);
  std::string written = text;
  if (written[0] == '-' && written.find_first_not_of("-0.") == std::string::npos)
    written.erase(0, 1);  // no "-0,00"
  for (char& c : written)
    if (c == '.') c = point;
  return written;
}

}  // namespace

std::string csvHeader(const ListingTable& table, const AmountCharacters& characters) {
  const char separator = characters.decimal == ',' ? ';' : ',';
  std::string out = "\xEF\xBB\xBF";
  for (size_t c = 0; c < table.columns.size(); ++c) {
    if (c > 0) out += separator;
    out += field(table.columns[c].heading, separator);
  }
  out += "\r\n";
  return out;
}

void appendCsvRow(std::string& out, const ListingTable& table,
                  const std::vector<ListingCell>& row, const AmountCharacters& characters) {
  const bool decimalComma = characters.decimal == ',';
  const char separator = decimalComma ? ';' : ',';
  const char point = decimalComma ? ',' : '.';
  for (size_t c = 0; c < row.size(); ++c) {
    if (c > 0) out += separator;
    if (row[c].isAmount)
      out += amountText(row[c].amount, table.columns[c].decimals, point);
    else
      out += field(row[c].text, separator);
  }
  out += "\r\n";
}

std::string csvListing(const ListingTable& table, const AmountCharacters& characters) {
  std::string out = csvHeader(table, characters);
  for (const auto& row : table.rows) appendCsvRow(out, table, row, characters);
  return out;
}

}  // namespace zideruva
