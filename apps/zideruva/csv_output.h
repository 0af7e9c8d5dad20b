// The listing's table as comma-separated values, for a spreadsheet to open: UTF-8 with a byte
// order mark (so that a spreadsheet takes the accents right), CR LF line ends, a header row
// of the column headings and a row for each line of the listing. Where the installation's
// decimal character is a comma, fields are separated by ";" and amounts written with a
// decimal comma, as a spreadsheet set up for such a country reads them; otherwise by ","
// with a decimal point. Amounts carry no thousands character. A field that holds the
// separator, a double quote or a line end is quoted, its double quotes doubled.
#pragma once

#include <string>

#include "listing_table.h"

namespace zideruva {

std::string csvListing(const ListingTable& table, const AmountCharacters& characters);

}  // namespace zideruva
