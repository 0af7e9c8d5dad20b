// kivdata's CSV reader and the record encoding of its import: any text is split into rows;
// each row's cells, taken as the fields of each table in column order, either fail to encode
// or give a record whose exported row imports and exports unchanged. A parsed row written
// back as a CSV line after a header parses to the same cells. The text decoded as UTF-8 or as
// Windows-1252 is valid UTF-8 or refused with its place. The cells read as amounts are either
// refused with their place, or become hundredths in range that, written in euros as export
// writes them, read back the same.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "amount_text.h"
#include "code_page_text.h"
#include "command_line.h"
#include "csv.h"
#include "field_layouts.h"
#include "fuzz_support.h"
#include "platform/code_page.h"

namespace {

std::vector<std::string> texts(const CsvRow& row) {
  std::vector<std::string> cells;
  for (const CsvCell& cell : row.cells) cells.push_back(cell.text);
  return cells;
}

// Written as a row under a header, as export writes rows, the cells read back the same.
void checkRoundTrip(const std::vector<std::string>& cells) {
  if (cells.empty() || (cells.size() == 1 && cells[0].empty())) return;  // a blank line
  std::vector<CsvRow> again;
  std::string problem;
  FUZZ_CHECK(parseCsv(csvLine({"code"}) + csvLine(cells), again, problem));
  FUZZ_CHECK(again.size() == 2 && texts(again[1]) == cells);
}

void checkRecords(const std::vector<std::string>& cells) {
  for (const TableLayout& table : tableLayouts()) {
    const TableLayout placed = table.placedFor(0);
    FieldValues values(placed.fields.size());
    for (size_t i = 0; i < values.size() && i < cells.size(); ++i) values[i] = cells[i];
    std::string record, problem;
    int failedField = 0;
    const int length = placed.minimumRecordLength();
    if (!encodeRecord(placed, values, length, record, failedField, problem)) {
      FUZZ_CHECK(failedField >= 0 && static_cast<size_t>(failedField) < values.size());
      continue;
    }
    FUZZ_CHECK(record.size() == static_cast<size_t>(length));
    // Exported and imported again, the record gives the same row and the same record from
    // then on. (The first export may differ from the cells: the blanks and zero bytes that
    // end a text are padding, not text.)
    FieldValues decoded, decodedAgain;
    FUZZ_CHECK(decodeRecord(placed, record, decoded, problem));
    // No text stored holds a control character, and none exported is a spreadsheet formula.
    for (size_t i = 0; i < placed.fields.size(); ++i) {
      if (placed.fields[i].encoding != FieldEncoding::Text) continue;
      for (unsigned char c : decoded[i]) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
      const std::string& text = decoded[i];
      FUZZ_CHECK(text.empty() || std::string("=+-@").find(text[0]) == std::string::npos);
    }
    std::string again, third;
    FUZZ_CHECK(encodeRecord(placed, decoded, length, again, failedField, problem));
    FUZZ_CHECK(decodeRecord(placed, again, decodedAgain, problem) && decodedAgain == decoded);
    FUZZ_CHECK(encodeRecord(placed, decodedAgain, length, third, failedField, problem));
    FUZZ_CHECK(third == again);
  }
}

void checkDecoding(const std::string& text) {
  for (CsvEncoding encoding : {CsvEncoding::Utf8, CsvEncoding::Windows1252}) {
    std::string decoded = text, problem;
    if (decodeCsvText(decoded, encoding, problem)) {
      for (size_t at = 0; at < decoded.size();) {
        char32_t codePoint = 0;
        const size_t length = decodeUtf8(decoded, at, codePoint);
        FUZZ_CHECK(length > 0);
        at += length;
      }
      std::string bytes;
      // Valid UTF-8 converts to code page 850 or names the character it lacks.
      if (!utf8ToCodePage850(decoded, bytes, problem))
        FUZZ_CHECK(problem.find("has no code in code page 850") != std::string::npos);
    } else {
      FUZZ_CHECK(problem.rfind("line ", 0) == 0 || problem.find("iconv") != std::string::npos);
    }
  }
}

const char* const kCommand = "kivdata import apartments DepartaV in.csv";

// The data rows' cells as the apartments' amount columns, in a file of `separator`.
void checkAmounts(const std::vector<CsvRow>& parsed, char separator) {
  const TableLayout& apartments = *findTableLayout("apartments");
  std::vector<int> amountFields;
  for (size_t f = 0; f < apartments.fields.size(); ++f)
    if (holdsAmount(apartments.fields[f])) amountFields.push_back(static_cast<int>(f));
  std::vector<CsvRow> rows(1);
  rows[0].line = 1;
  size_t columns = 0;
  for (size_t r = 1; r < parsed.size(); ++r) columns = std::max(columns, parsed[r].cells.size());
  columns = std::min(columns, amountFields.size());
  std::vector<int> fieldOfColumn(amountFields.begin(), amountFields.begin() + columns);
  for (size_t c = 0; c < columns; ++c) rows[0].cells.push_back({"amount", 1});
  for (size_t r = 1; r < parsed.size(); ++r) {
    rows.push_back(parsed[r]);
    if (rows.back().cells.size() > columns) rows.back().cells.resize(columns);
  }
  for (AmountUnit unit : {AmountUnit::Unstated, AmountUnit::Hundredths, AmountUnit::Euros}) {
    std::vector<CsvRow> read = rows;
    std::string problem;
    ImportFaults faults;
    if (!readAmountCells(apartments, fieldOfColumn, read, unit, separator, "in.csv", kCommand,
                         faults, problem)) {
      FUZZ_CHECK(problem.rfind("in.csv ", 0) == 0);
      continue;
    }
    if (!faults.empty()) {
      for (const std::string& message : faults.messages())
        FUZZ_CHECK(message.rfind("in.csv line ", 0) == 0 || message.rfind("and ", 0) == 0);
      continue;
    }
    std::vector<CsvRow> euros = read;
    for (CsvRow& row : euros)
      for (CsvCell& cell : row.cells) {
        if (&row == &euros[0] || cell.text.empty()) continue;
        long long hundredths = 0;
        FUZZ_CHECK(parseInteger(cell.text, INT32_MIN, INT32_MAX, hundredths));
        cell.text = amountInEuros(hundredths, separator == ';' ? ',' : '.');
      }
    std::vector<CsvRow> again = euros;
    FUZZ_CHECK(readAmountCells(apartments, fieldOfColumn, again, AmountUnit::Unstated, separator,
                               "in.csv", kCommand, faults, problem));
    FUZZ_CHECK(faults.empty());
    for (size_t r = 1; r < read.size(); ++r)
      for (size_t c = 0; c < read[r].cells.size(); ++c)
        FUZZ_CHECK(again[r].cells[c].text == read[r].cells[c].text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<CsvRow> rows;
  std::string problem;
  char separator = ',';
  checkDecoding(text);
  if (parseCsv(text, rows, separator, problem)) {
    for (const CsvRow& row : rows) {
      checkRoundTrip(texts(row));
      checkRecords(texts(row));
    }
    checkAmounts(rows, separator);
  } else {
    FUZZ_CHECK(!problem.empty());
  }
  // Every code page byte has a character, and that character converts back to the byte.
  std::string bytes;
  FUZZ_CHECK(utf8ToCodePage850(codePage850ToUtf8(text), bytes, problem));
  FUZZ_CHECK(bytes == text);
  return 0;
}
