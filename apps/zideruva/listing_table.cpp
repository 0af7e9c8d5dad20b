#include "listing_table.h"

#include <algorithm>
#include <cmath>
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

// What the table is built from: the positioned texts of each row, and the heading line
// (copies: the pages come one at a time).
struct Collected {
  std::vector<PlacedText> headings;
  std::vector<std::vector<PlacedText>> rows;
  bool ruleSeen = false;
};

std::vector<PlacedText> copied(const std::vector<const PlacedText*>& texts) {
  std::vector<PlacedText> copies;
  copies.reserve(texts.size());
  for (const PlacedText* text : texts) copies.push_back(*text);
  return copies;
}

void collectPage(const Page& page, Collected& collected, ListingTable& table) {
  const PageLines lines = linesOf(page);
  auto rule = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return isRule(l.second); });
  auto firstRow = lines.begin();
  if (rule != lines.end()) {
    if (!collected.ruleSeen) {
      // The heading block of the first page: headings, title and company above the rule.
      auto above = std::make_reverse_iterator(rule);
      if (above != lines.rend()) {
        collected.headings = copied(above->second);
        ++above;
        if (above != lines.rend()) {
          table.title = trimmed(page.lines[above->first]);
          if (above->first != lines.begin()->first)
            table.company = trimmed(lines.begin()->second.front()->text);
        }
      }
    }
    collected.ruleSeen = true;
    firstRow = std::next(rule);
  } else if (!collected.ruleSeen) {
    return;  // nothing above a heading block is part of the table
  }
  for (auto line = firstRow; line != lines.end(); ++line) collected.rows.push_back(copied(line->second));
}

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

bool readListingTable(const PrintDocument& document, const AmountCharacters& characters,
                      ListingTable& table) {
  DocumentPages pages(document);
  return readListingTable(pages, characters, table);
}

bool readListingTable(PageSource& pages, const AmountCharacters& characters,
                      ListingTable& table) {
  table = ListingTable{};
  Collected collected;
  pages.forEachPage([&](const Page& page) {
    collectPage(page, collected, table);
    return true;
  });
  if (collected.rows.empty()) return false;

  // The columns: every position a row's text starts at.
  std::vector<int> positions;
  for (const auto& row : collected.rows)
    for (const PlacedText& text : row) positions.push_back(text.column);
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  if (positions.size() > MaxListingColumns) return false;
  for (int position : positions) table.columns.push_back({position, "", false, 0});

  // A heading where no row's text starts goes to the column on its left that has none.
  for (const PlacedText& heading : collected.headings) {
    size_t at = columnOf(table.columns, heading.column);
    if (at == table.columns.size() || table.columns[at].position != heading.column) {
      if (at == 0 || !table.columns[at - 1].heading.empty()) continue;
      --at;
    }
    table.columns[at].heading = trimmed(heading.text);
  }

  // The cells; a later text at the same place overwrites an earlier one, as on paper.
  std::vector<bool> rightJustified(table.columns.size(), true);
  for (const auto& row : collected.rows) {
    std::vector<ListingCell> cells(table.columns.size());
    for (const PlacedText& text : row) {
      size_t at = columnOf(table.columns, text.column);
      cells[at].text = trimmed(text.text);
      if (text.justification != Justification::Right) rightJustified[at] = false;
    }
    table.rows.push_back(std::move(cells));
  }

  for (size_t c = 0; c < table.columns.size(); ++c) {
    if (!rightJustified[c]) continue;
    ListingColumn& column = table.columns[c];
    for (auto& row : table.rows) {
      ListingCell& cell = row[c];
      int decimals = 0;
      if (!parseAmount(cell.text, characters, cell.amount, decimals)) continue;
      cell.isAmount = true;
      column.amounts = true;
      column.decimals = std::max(column.decimals, decimals);
    }
  }
  return true;
}

}  // namespace zideruva
