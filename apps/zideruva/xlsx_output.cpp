#include "xlsx_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "locale/system_reason.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "resources/language_file.h"

#ifdef KIV_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif

namespace zideruva {

#ifdef KIV_HAVE_XLSXWRITER
namespace {

constexpr uint8_t PaperA4 = 9;
// A cell holds at most 32767 characters; three bytes of UTF-8 at most for each of ours.
constexpr size_t MaxCellCharacters = 32767;
// libxlsxwriter refuses a page heading longer than 255 characters.
constexpr size_t MaxHeadingPart = 100;
constexpr double MinWidth = 4;
constexpr double MaxWidth = 60;

std::string cellText(const std::string& codePageText) {
  return utf8FromCodePage(codePageText.substr(0, MaxCellCharacters));
}

// "A" for column 0, "AB" for 27.
std::string columnName(size_t column) {
  std::string name;
  for (size_t n = column + 1; n > 0; n = (n - 1) / 26)
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

// Text for the page heading, where "&" starts a code.
std::string headingPart(const std::string& codePageText) {
  // libxlsxwriter takes "&G" and "&[Picture]" for pictures wherever they stand, also after
  // an escaped "&&", and fails (freeing the heading twice) when none were given: a zero-width
  // space keeps a literal "&" from touching a "G" or a "[" (a company named "S&G").
  const std::string utf8 = cellText(codePageText.substr(0, MaxHeadingPart));
  std::string text;
  for (size_t at = 0; at < utf8.size(); ++at) {
    text += utf8[at];
    if (utf8[at] != '&') continue;
    text += '&';
    const char next = at + 1 < utf8.size() ? utf8[at + 1] : '\0';
    if (next == 'G' || next == '[') text += "\xE2\x80\x8B";
  }
  return text;
}

std::string moneyFormat(int decimals) {
  return decimals > 0 ? "#,##0." + std::string(static_cast<size_t>(decimals), '0') : "#,##0";
}

double rounded(double value, int decimals) {
  double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// The workbook of the table in the file `name`; an error of libxlsxwriter, or LXW_NO_ERROR.
lxw_error buildWorkbook(const ListingTable& table, PageSource& pages,
                        const AmountCharacters& characters, const std::string& name,
                        const std::string& workDir) {
  lxw_workbook_options options = {};
  options.tmpdir = const_cast<char*>(workDir.c_str());
  lxw_workbook* workbook = workbook_new_opt(name.c_str(), &options);
  if (!workbook) return LXW_ERROR_CREATING_XLSX_FILE;

  const std::string sheetName = cellText(translateText("Llistat"));
  const bool nameUsable =
      workbook_validate_sheet_name(workbook, sheetName.c_str()) == LXW_NO_ERROR;
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nameUsable ? sheetName.c_str() : nullptr);
  const std::string title = cellText(table.title);
  lxw_doc_properties properties = {};
  properties.title = const_cast<char*>(title.c_str());
  workbook_set_properties(workbook, &properties);

  lxw_format* headingFormat = workbook_add_format(workbook);
  format_set_bold(headingFormat);
  format_set_bottom(headingFormat, LXW_BORDER_THIN);
  lxw_format* totalFormat = workbook_add_format(workbook);
  format_set_bold(totalFormat);
  format_set_top(totalFormat, LXW_BORDER_THIN);
  std::vector<lxw_format*> amountFormats, totalAmountFormats;
  for (const ListingColumn& column : table.columns) {
    const std::string format = moneyFormat(column.decimals);
    amountFormats.push_back(workbook_add_format(workbook));
    format_set_num_format(amountFormats.back(), format.c_str());
    totalAmountFormats.push_back(workbook_add_format(workbook));
    format_set_num_format(totalAmountFormats.back(), format.c_str());
    format_set_bold(totalAmountFormats.back());
    format_set_top(totalAmountFormats.back(), LXW_BORDER_THIN);
  }

  const size_t columns = table.columns.size();
  const lxw_row_t rows = static_cast<lxw_row_t>(table.rowCount);
  lxw_error error = LXW_NO_ERROR;
  auto keep = [&](lxw_error result) {
    if (error == LXW_NO_ERROR) error = result;
  };
  for (size_t c = 0; c < columns; ++c) {
    const std::string& heading = table.columns[c].heading;
    keep(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), cellText(heading).c_str(),
                                headingFormat));
  }
  lxw_row_t r = 0;
  forEachListingRow(pages, table, characters, [&](const std::vector<ListingCell>& row) {
    for (size_t c = 0; c < columns; ++c) {
      const ListingCell& cell = row[c];
      const lxw_col_t column = static_cast<lxw_col_t>(c);
      if (cell.isAmount)
        keep(worksheet_write_number(sheet, r + 1, column, cell.amount, amountFormats[c]));
      else if (!cell.text.empty())
        keep(worksheet_write_string(sheet, r + 1, column, cellText(cell.text).c_str(), nullptr));
    }
    ++r;
    return error == LXW_NO_ERROR && r < rows;
  });

  // The final row: the count in the first column without amounts, the sums under the amounts.
  const lxw_row_t total = rows + 1;
  const std::string first = "2", last = std::to_string(rows + 1);  // the rows, 1-based
  bool counted = false;
  for (size_t c = 0; c < columns && error == LXW_NO_ERROR; ++c) {
    const ListingColumn& column = table.columns[c];
    const std::string range = columnName(c) + first + ":" + columnName(c) + last;
    const lxw_col_t at = static_cast<lxw_col_t>(c);
    if (column.amounts) {
      keep(worksheet_write_formula_num(sheet, total, at, ("=SUM(" + range + ")").c_str(),
                                       totalAmountFormats[c], rounded(column.sum, column.decimals)));
    } else if (!counted) {
      counted = true;
      keep(worksheet_write_formula_num(sheet, total, at, ("=ROWS(" + range + ")").c_str(),
                                       totalFormat, static_cast<double>(rows)));
    } else {
      keep(worksheet_write_blank(sheet, total, at, totalFormat));
    }
  }

  for (size_t c = 0; c < columns; ++c) {
    double width =
        std::clamp(static_cast<double>(table.columns[c].widest) + 2, MinWidth, MaxWidth);
    keep(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                              width, nullptr));
  }
  worksheet_freeze_panes(sheet, 1, 0);
  if (columns > 0) keep(worksheet_autofilter(sheet, 0, 0, rows, static_cast<lxw_col_t>(columns - 1)));
  worksheet_set_paper(sheet, PaperA4);
  worksheet_fit_to_pages(sheet, 1, 0);
  keep(worksheet_repeat_rows(sheet, 0, 0));
  // The page heading is an ornament: one too long for the format is left out.
  const std::string heading = "&L" + headingPart(table.company) + "&C" +
                              headingPart(table.title) + "&R&P / &N";
  worksheet_set_header(sheet, heading.c_str());

  lxw_error closed = workbook_close(workbook);
  return error != LXW_NO_ERROR ? error : closed;
}

}  // namespace

bool writeXlsxTo(const ListingTable& table, PageSource& pages,
                 const AmountCharacters& characters, OutputFile& out, const std::string& workDir,
                 std::string& error) {
  // The last row a sheet holds is 1048576: the header, the rows and the final row.
  if (table.rowCount + 2 > LXW_ROW_MAX) {
    error = translateText("massa l\xA1nies per a un full de c\x85lcul");
    return false;
  }
  std::string dir = resolvePath(workDir.empty() ? "." : workDir);
  if (dir.back() != '/') dir += '/';
  const std::string scratch = dir + "zideruva-xlsx." + std::to_string(::getpid()) + ".tmp";
  errno = 0;
  lxw_error built = buildWorkbook(table, pages, characters, scratch, dir);
  int systemError = errno;
  std::optional<std::string> bytes;
  if (built == LXW_NO_ERROR) {
    bytes = readFileBytes(scratch);
    systemError = errno;
  }
  ::unlink(scratch.c_str());
  if (built != LXW_NO_ERROR || !bytes) {
    // The file and temporary-file errors are the system's; the rest libxlsxwriter's own.
    bool fileError = !bytes || built == LXW_ERROR_CREATING_XLSX_FILE ||
                     built == LXW_ERROR_CREATING_TMPFILE || built == LXW_ERROR_READING_TMPFILE ||
                     built == LXW_ERROR_ZIP_FILE_OPERATION || built == LXW_ERROR_ZIP_FILE_ADD ||
                     built == LXW_ERROR_ZIP_CLOSE;
    if (built == LXW_NO_ERROR)
      error = systemReason(systemError != 0 ? systemError : EIO);
    else
      error = fileError && systemError != 0 ? systemReason(systemError) : lxw_strerror(built);
    return false;
  }
  out.write(*bytes);
  return true;
}

#else

bool writeXlsxTo(const ListingTable&, PageSource&, const AmountCharacters&, OutputFile&,
                 const std::string&, std::string& error) {
  error = translateText("programa compilat sense libxlsxwriter: no pot fer fulls de c\x85lcul");
  return false;
}

#endif

}  // namespace zideruva
