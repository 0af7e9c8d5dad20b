// The listing as a table, for the spreadsheet outputs: its column headings and a row for each
// line of the listing proper, read from the texts the print file places.
//
// A page's heading block ends with a rule, a line that holds nothing but one text of "-" or
// "=" ten or more long; the line with text nearest above the rule holds the column headings,
// the one above that the title, and the first text of the page's first line the company.
// The lines below the rule are the listing's rows; so are all the lines of a later page that
// has no rule. The columns are the positions where the rows' texts start; a column takes the
// heading that starts where it does (none when the listing has none there). A column whose
// texts are right-justified and amounts (digits with the installation's thousands
// character, then its decimal character and the decimals, a "-" before them when negative)
// holds numbers; a text there that is no amount (a number too wide for its place, printed as
// "!!!") stays a text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "page_model.h"
#include "page_source.h"

namespace zideruva {

// How the listing writes amounts: Quon.ini DecCaracter and MilCaracter.
struct AmountCharacters {
  char decimal = ',';
  char thousands = '.';
};

struct ListingCell {
  std::string text;  // code page 850, blanks around it removed
  bool isAmount = false;
  double amount = 0;  // when isAmount
};

struct ListingColumn {
  int position = 1;     // the print column where its texts start
  std::string heading;  // code page 850, blanks around it removed; may be empty
  bool amounts = false;
  int decimals = 0;  // the most decimals of its amounts
  size_t widest = 0;  // the longest of its heading and its texts
  double sum = 0;     // of its amounts, in the order of the rows
};

struct ListingTable {
  std::string company;  // code page 850; empty when the listing has none
  std::string title;
  std::vector<ListingColumn> columns;
  size_t rowCount = 0;
  // columns.size() cells each; filled by readListingTable only (the outputs go through the
  // rows with forEachListingRow instead of holding them).
  std::vector<std::vector<ListingCell>> rows;
};

// Columns beyond this are no listing's but a damaged file's.
constexpr size_t MaxListingColumns = 64;

// The table's company, title, columns (with their widths and sums) and the number of its
// rows, read in one pass over the pages without keeping the rows. False when the pages hold
// no table: no rule, no row under it, or more columns than MaxListingColumns.
bool scanListingTable(PageSource& pages, const AmountCharacters& characters,
                      ListingTable& table);

// Each row of a scanned table in order, in a second pass over the pages; false when `each`
// stopped it by returning false.
bool forEachListingRow(PageSource& pages, const ListingTable& table,
                       const AmountCharacters& characters,
                       const std::function<bool(const std::vector<ListingCell>&)>& each);

// The scan and the rows kept in `table.rows`. False as scanListingTable; `table` is filled in
// either case with what was read.
bool readListingTable(PageSource& pages, const AmountCharacters& characters,
                      ListingTable& table);
bool readListingTable(const PrintDocument& document, const AmountCharacters& characters,
                      ListingTable& table);

// An amount as the listing writes it ("-1.234,56", "692,00", "1.500"): its value and the
// number of its decimals (up to 4). False for any other text.
bool parseAmount(const std::string& text, const AmountCharacters& characters, double& value,
                 int& decimals);

}  // namespace zideruva
