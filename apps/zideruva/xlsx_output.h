// The listing's table as a workbook (libxlsxwriter): one sheet, a header row of the column
// headings (bold, frozen, with a filter), a row for each line of the listing with its amounts
// as numbers in the money format, and a final row with the count of the rows (in the first
// column that holds no amounts) and the sum of each column of amounts, written as formulas
// with their values. Column widths fit the longest text. Printed on A4, as wide as one page,
// the header row repeated on every page, the company, the title and the page number in the
// page heading.
//
// The money format is "#,##0.00": a workbook's number formats name the thousands and
// decimal places, not their characters, which each spreadsheet takes from its own settings.
#pragma once

#include <string>

#include "listing_table.h"
#include "output_file.h"

namespace zideruva {

// Writes the workbook into an open output, which the caller commits. libxlsxwriter writes
// whole files by name, so the workbook is made in workDir first (its own temporary files
// too) and then copied into the output. False with the reason in `error`.
// The table is one scanListingTable read; its rows are read again from the pages as they
// are written.
bool writeXlsxTo(const ListingTable& table, PageSource& pages,
                 const AmountCharacters& characters, OutputFile& out, const std::string& workDir,
                 std::string& error);

}  // namespace zideruva
