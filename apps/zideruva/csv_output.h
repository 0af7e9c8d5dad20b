// The listing's table as comma-separated values, for a spreadsheet to open: UTF-8 with a byte
// order mark (so that a spreadsheet takes the accents right), CR LF line ends, a header row
// of the column headings and a row for each line of the listing. Where the installation's
// decimal character is a comma, fields are separated by ";" and amounts written with a
// decimal comma, as a spreadsheet set up for such a country reads them; otherwise by ","
// with a decimal point. Amounts carry no thousands character and are numbers to the
// spreadsheet; a text a spreadsheet would take for a formula (an address beginning with "=",
// "+", "-" or "@") is written with a leading "'" so that it shows as text (spreadsheet_text.h).
// A field that holds the separator, a double quote or a line end is quoted, its double quotes
// doubled.
#pragma once

#include <string>
#include <vector>

#include "listing_table.h"

namespace zideruva {

std::string csvListing(const ListingTable& table, const AmountCharacters& characters);

// The same in parts, for a table whose rows are not kept: the byte order mark and the header
// row, then each row.
std::string csvHeader(const ListingTable& table, const AmountCharacters& characters);
void appendCsvRow(std::string& out, const ListingTable& table,
                  const std::vector<ListingCell>& row, const AmountCharacters& characters);

}  // namespace zideruva
