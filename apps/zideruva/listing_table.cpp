#include "listing_table.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace zideruva {
namespace {

constexpr size_t MinRuleLength = 10;
constexpr int MaxDecimals = 4;
constexpr size_t MaxAmountDigits = 15;  // what a double holds exactly

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

using PageLines = std::map<int, std::vector<const PlacedText*>>;

// The page's texts by line, blank texts left out.
PageLines linesOf(const Page& page) {
  PageLines lines;
  for (const PlacedText& text : page.texts)
    if (text.text.find_first_not_of(' ') != std::string::npos) lines[text.line].push_back(&text);
  return lines;
}

bool isRule(const std::vector<const PlacedText*>& texts) {
  if (texts.size() != 1) return false;
  const std::string text = trimmed(texts[0]->text);
  return text.size() >= MinRuleLength &&
         (text.find_first_not_of('-') == std::string::npos ||
          text.find_first_not_of('=') == std::string::npos);
}

using Row = std::vector<const PlacedText*>;

// Goes through the listing's rows a page at a time: every line below a page's rule, and every
// line of a later page that has none. The heading block of the first page with a rule gives
// the title, the company and the heading texts (copies: the page goes away).
struct RowWalker {
  bool ruleSeen = false;
  std::vector<PlacedText> headings;

  template <typename EachRow>
  void page(const Page& page, ListingTable& table, EachRow&& eachRow) {
    const PageLines lines = linesOf(page);
    auto rule =
        std::find_if(lines.begin(), lines.end(), [](const auto& l) { return isRule(l.second); });
    auto firstRow = lines.begin();
    if (rule != lines.end()) {
      if (!ruleSeen) {
        // The heading block of the first page: headings, title and company above the rule.
        auto above = std::make_reverse_iterator(rule);
        if (above != lines.rend()) {
          for (const PlacedText* text : above->second) headings.push_back(*text);
          ++above;
          if (above != lines.rend()) {
            table.title = trimmed(page.lines[above->first]);
            if (above->first != lines.begin()->first)
              table.company = trimmed(lines.begin()->second.front()->text);
          }
        }
      }
      ruleSeen = true;
      firstRow = std::next(rule);
    } else if (!ruleSeen) {
      return;  // nothing above a heading block is part of the table
    }
    for (auto line = firstRow; line != lines.end(); ++line) eachRow(line->second);
  }
};

// What the first pass learns of the texts that start at one print column.
struct PositionScan {
  bool rightJustified = true;
  bool anyAmount = false;
  int decimals = 0;
  double sum = 0;
  size_t widest = 0;
};

size_t columnOf(const std::vector<ListingColumn>& columns, int position) {
  auto at = std::lower_bound(columns.begin(), columns.end(), position,
                             [](const ListingColumn& c, int p) { return c.position < p; });
  return static_cast<size_t>(at - columns.begin());
}

}  // namespace

bool parseAmount(const std::string& text, const AmountCharacters& characters, double& value,
                 int& decimals) {
  std::string amount = trimmed(text);
  bool negative = !amount.empty() && amount[0] == '-';
  if (negative) amount.erase(0, 1);
  std::string whole = amount, fraction;
  size_t point = amount.rfind(characters.decimal);
  if (point != std::string::npos) {
    whole = amount.substr(0, point);
    fraction = amount.substr(point + 1);
    if (fraction.empty() || fraction.size() > static_cast<size_t>(MaxDecimals) ||
        !std::all_of(fraction.begin(), fraction.end(), isDigit))
      return false;
  }
  std::string digits;
  for (char c : whole) {
    if (isDigit(c))
      digits += c;
    else if (c != characters.thousands)
      return false;
  }
  if (digits.empty() || whole.front() == characters.thousands ||
      whole.back() == characters.thousands || digits.size() + fraction.size() > MaxAmountDigits)
    return false;
  // Exact in a double: at most 15 digits, one division by a power of ten.
  double units = std::stod(digits + fraction);
  value = units / std::pow(10.0, static_cast<double>(fraction.size()));
  if (negative) value = -value;
  decimals = static_cast<int>(fraction.size());
  return true;
}

bool scanListingTable(PageSource& pages, const AmountCharacters& characters,
                      ListingTable& table) {
  table = ListingTable{};
  RowWalker walker;
  std::map<int, PositionScan> positions;
  std::map<int, std::string> cells;  // of the row being read, by position
  pages.forEachPage([&](const Page& page) {
    walker.page(page, table, [&](const Row& row) {
      ++table.rowCount;
      cells.clear();
      // A later text at the same place overwrites an earlier one, as on paper.
      for (const PlacedText* text : row) {
        PositionScan& scan = positions[text->column];
        if (text->justification != Justification::Right) scan.rightJustified = false;
        cells[text->column] = trimmed(text->text);
      }
      for (const auto& [position, text] : cells) {
        PositionScan& scan = positions[position];
        scan.widest = std::max(scan.widest, text.size());
        double amount = 0;
        int decimals = 0;
        if (!parseAmount(text, characters, amount, decimals)) continue;
        scan.anyAmount = true;
        scan.decimals = std::max(scan.decimals, decimals);
        scan.sum += amount;
      }
    });
    return positions.size() <= MaxListingColumns;
  });
  if (table.rowCount == 0 || positions.size() > MaxListingColumns) return false;

  // The columns: every position a row's text starts at. A column holds amounts when its
  // texts are all right-justified and some are amounts.
  for (const auto& [position, scan] : positions) {
    const bool amounts = scan.rightJustified && scan.anyAmount;
    table.columns.push_back({position, "", amounts, amounts ? scan.decimals : 0, scan.widest,
                             amounts ? scan.sum : 0});
  }

  // A heading where no row's text starts goes to the column on its left that has none.
  for (const PlacedText& heading : walker.headings) {
    size_t at = columnOf(table.columns, heading.column);
    if (at == table.columns.size() || table.columns[at].position != heading.column) {
      if (at == 0 || !table.columns[at - 1].heading.empty()) continue;
      --at;
    }
    table.columns[at].heading = trimmed(heading.text);
  }
  for (ListingColumn& column : table.columns)
    column.widest = std::max(column.widest, column.heading.size());
  return true;
}

bool forEachListingRow(PageSource& pages, const ListingTable& table,
                       const AmountCharacters& characters,
                       const std::function<bool(const std::vector<ListingCell>&)>& each) {
  RowWalker walker;
  ListingTable ignored;
  std::vector<ListingCell> cells;
  bool going = true;
  return pages.forEachPage([&](const Page& page) {
    walker.page(page, ignored, [&](const Row& row) {
      if (!going) return;
      cells.assign(table.columns.size(), ListingCell{});
      for (const PlacedText* text : row) {
        size_t at = columnOf(table.columns, text->column);
        if (at < cells.size()) cells[at].text = trimmed(text->text);
      }
      for (size_t c = 0; c < cells.size(); ++c) {
        int decimals = 0;
        if (table.columns[c].amounts)
          cells[c].isAmount = parseAmount(cells[c].text, characters, cells[c].amount, decimals);
      }
      going = each(cells);
    });
    return going;
  });
}

bool readListingTable(PageSource& pages, const AmountCharacters& characters,
                      ListingTable& table) {
  if (!scanListingTable(pages, characters, table)) return false;
  forEachListingRow(pages, table, characters, [&](const std::vector<ListingCell>& row) {
    table.rows.push_back(row);
    return true;
  });
  return true;
}

bool readListingTable(const PrintDocument& document, const AmountCharacters& characters,
                      ListingTable& table) {
  DocumentPages pages(document);
  return readListingTable(pages, characters, table);
}

}  // namespace zideruva
