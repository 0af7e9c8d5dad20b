#include "amount_text.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <thread>

namespace {

constexpr long long kLowest = INT32_MIN, kHighest = INT32_MAX;

// How one cell writes its amount.
struct Amount {
  enum class Kind { Empty, Whole, Money, Ambiguous };
  Kind kind = Kind::Empty;
  bool negative = false;
  // Whole: the number. Money: the whole euros. Ambiguous: the digits before the separator.
  long long units = 0;
  // Money: the hundredths after the decimal character. Ambiguous: the three digits after it.
  int cents = 0;
  // Money: the decimal character the cell shows, or the one its thousands separators leave
  // (1.105.000 leaves ","); 0 when it shows neither (850 EUR). Ambiguous: its one separator.
  char decimal = 0;
  char thousands = 0;  // Money: the thousands separator the cell shows, 0 when none
  bool currency = false;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char otherSeparator(char c) { return c == ',' ? '.' : ','; }

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Length of the blank at `at`: a space, a no-break space or a narrow no-break space (as
// spreadsheets write them between an amount and its currency), 0 when there is none.
size_t blankAt(std::string_view s, size_t at) {
  if (s.compare(at, 1, " ") == 0) return 1;
  if (s.compare(at, 2, "\xC2\xA0") == 0) return 2;
  if (s.compare(at, 3, "\xE2\x80\xAF") == 0) return 3;
  return 0;
}

void trimBlanks(std::string_view& s) {
  while (!s.empty()) {
    size_t length = blankAt(s, 0);
    if (length == 0) break;
    s.remove_prefix(length);
  }
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    for (size_t length : {1, 2, 3}) {
      if (length <= s.size() && blankAt(s, s.size() - length) == length) {
        s.remove_suffix(length);
        trimmed = true;
        break;
      }
    }
  }
}

bool sameLetters(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// Takes a euro sign or "EUR" off the start (or the end) of `s`, and the blanks beside it.
bool takeCurrency(std::string_view& s, bool atStart) {
  for (std::string_view mark : {std::string_view("\xE2\x82\xAC"), std::string_view("EUR")}) {
    if (s.size() < mark.size()) continue;
    std::string_view part = atStart ? s.substr(0, mark.size()) : s.substr(s.size() - mark.size());
    if (part != mark && !sameLetters(part, mark)) continue;
    if (atStart)
      s.remove_prefix(mark.size());
    else
      s.remove_suffix(mark.size());
    trimBlanks(s);
    return true;
  }
  return false;
}

// The digits of `text` (separators left out) as a number; false when there are more than 15,
// far beyond any amount.
bool digitsValue(std::string_view text, long long& value) {
  value = 0;
  int count = 0;
  for (char c : text) {
    if (!isDigit(c)) continue;
    if (++count > 15) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Whole euros and hundredths as money: "-1.105,00" (`thousands` 0: no separators).
std::string written(bool negative, long long units, int cents, char decimal, char thousands) {
  std::string digits = std::to_string(units), text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (thousands && i > 0 && (digits.size() - i) % 3 == 0) text += thousands;
    text += digits[i];
  }
  text += decimal;
  text += static_cast<char>('0' + cents / 10);
  text += static_cast<char>('0' + cents % 10);
  return (negative && (units != 0 || cents != 0) ? "-" : "") + text;
}

// The amount with its decimals (three or more digits) rounded to hundredths, written as money.
std::string rounded(bool negative, long long units, std::string_view decimals, char decimal,
                    char thousands) {
  int cents = (decimals[0] - '0') * 10 + (decimals[1] - '0');
  if (decimals[2] >= '5' && ++cents == 100) {
    cents = 0;
    ++units;
  }
  return written(negative, units, cents, decimal, thousands);
}

// The message that refuses more than two decimals, with the amount rounded.
std::string tooManyDecimals(std::string_view text, bool negative, long long units,
                            std::string_view decimals, char decimal, char thousands) {
  std::string count = decimals.size() == 3 ? "three" : std::to_string(decimals.size());
  return quoted(text) + " has " + count + " decimals; amounts have two: write " +
         rounded(negative, units, decimals, decimal, thousands);
}

// The three digits after the separator of an ambiguous cell.
std::string threeDigits(int number) {
  std::string digits = std::to_string(number);
  return std::string(3 - digits.size(), '0') + digits;
}

// True when the digit groups between `thousands` are as thousands separators place them: 1 to
// 3 digits first, then groups of exactly 3.
bool groupedByThousands(std::string_view digits, char thousands) {
  size_t start = 0;
  bool first = true;
  for (;;) {
    size_t end = digits.find(thousands, start);
    size_t length = (end == std::string_view::npos ? digits.size() : end) - start;
    if (first ? (length < 1 || length > 3) : length != 3) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
    first = false;
  }
}

// The message for thousands separators that are not every three digits, with the amount
// written with them in place and without them; an amount below 1000 has no place for one.
std::string thousandsOutOfPlace(std::string_view text, bool negative, long long units, int cents,
                                char decimal, char thousands) {
  const std::string grouped = written(negative, units, cents, decimal, thousands);
  const std::string plain = written(negative, units, cents, decimal, 0);
  std::string problem = quoted(text) + " has a thousands separator " +
                        quoted(std::string(1, thousands)) + " out of place: write ";
  if (grouped == plain) return problem + plain + ", without it (an amount below 1000 has none)";
  return problem + grouped + ", or " + plain + " without them";
}

// Reads one cell. False with the cell, what is wrong and what to write instead.
bool readAmount(std::string_view text, Amount& amount, std::string& problem) {
  amount = Amount{};
  // Most cells are bare digits, which the general reading below takes as a whole number.
  if (!text.empty() && text.size() <= 15 && std::all_of(text.begin(), text.end(), isDigit)) {
    amount.kind = Amount::Kind::Whole;
    digitsValue(text, amount.units);
    return true;
  }
  std::string_view s = text;
  trimBlanks(s);
  if (s.empty()) return true;
  auto notAnAmount = [&] {
    problem = quoted(text) +
              " is not an amount; write euros as 850,00 or 850.00 (a euro sign may follow), or "
              "whole hundredths as 85000";
    return false;
  };
  amount.currency = takeCurrency(s, true);
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    amount.negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!amount.currency) amount.currency = takeCurrency(s, true) || takeCurrency(s, false);
  if (s.empty()) return notAnAmount();
  const std::string sign = amount.negative ? "-" : "";
  size_t separators = 0, lastSeparator = 0;
  int commas = 0, dots = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (isDigit(c)) continue;
    if (c != ',' && c != '.') return notAnAmount();
    if (i == 0) {
      problem = quoted(text) + " begins with " + quoted(std::string(1, c)) + ": write " + sign +
                "0" + std::string(s);
      return false;
    }
    if (i + 1 == s.size()) {
      problem = quoted(text) + " ends with " + quoted(std::string(1, c)) + ": write " + sign +
                std::string(s) + "00, or " + sign + std::string(s.substr(0, i));
      return false;
    }
    if (!isDigit(s[i - 1])) return notAnAmount();
    ++separators;
    lastSeparator = i;
    (c == ',' ? commas : dots)++;
  }
  long long units = 0;
  if (!digitsValue(s.substr(0, separators ? lastSeparator : s.size()), units)) {
    problem = quoted(text) + " is out of range: amounts go from -21474836,48 to 21474836,47";
    return false;
  }
  if (separators == 0) {
    amount.kind = amount.currency ? Amount::Kind::Money : Amount::Kind::Whole;
    amount.units = units;
    return true;
  }
  const char last = s[lastSeparator];
  const std::string_view head = s.substr(0, lastSeparator), tail = s.substr(lastSeparator + 1);
  const int lastCount = last == ',' ? commas : dots;
  auto twoDecimalCharacters = [&] {
    problem = quoted(text) + " has " + std::to_string(lastCount) + " decimal characters " +
              quoted(std::string(1, last)) +
              "; write one, with at most two decimals after it, and thousands separators only "
              "every three digits before it (1.105,00 or 1,105.00)";
    return false;
  };
  if (commas > 0 && dots > 0) {
    // The last separator is the decimal character, the other one separates thousands.
    if (lastCount > 1) return twoDecimalCharacters();
    const char thousands = otherSeparator(last);
    if (tail.size() > 2) {
      problem = tooManyDecimals(text, amount.negative, units, tail, last, thousands);
      return false;
    }
    const int cents = (tail[0] - '0') * 10 + (tail.size() == 2 ? tail[1] - '0' : 0);
    if (!groupedByThousands(head, thousands)) {
      problem = thousandsOutOfPlace(text, amount.negative, units, cents, last, thousands);
      return false;
    }
    amount = {Amount::Kind::Money, amount.negative, units, cents, last, thousands, amount.currency};
    return true;
  }
  if (lastCount > 1) {
    // One kind of separator, more than once: thousands, when the groups are those of
    // thousands; otherwise decimal characters, or thousands separators out of place.
    long long whole = 0;
    if (!digitsValue(s, whole)) {
      problem = quoted(text) + " is out of range: amounts go from -21474836,48 to 21474836,47";
      return false;
    }
    if (groupedByThousands(s, last)) {
      amount = {Amount::Kind::Money, amount.negative, whole, 0, otherSeparator(last), last,
                amount.currency};
      return true;
    }
    if (tail.size() <= 2) return twoDecimalCharacters();
    problem = thousandsOutOfPlace(text, amount.negative, whole, 0, otherSeparator(last), last);
    return false;
  }
  // One separator: decimals when one or two digits follow it; three may be thousands.
  if (tail.size() <= 2) {
    const int cents = (tail[0] - '0') * 10 + (tail.size() == 2 ? tail[1] - '0' : 0);
    amount = {Amount::Kind::Money, amount.negative, units, cents, last, 0, amount.currency};
    return true;
  }
  if (tail.size() == 3 && head.size() <= 3 && head[0] != '0') {
    amount.kind = Amount::Kind::Ambiguous;
    amount.units = units;
    amount.cents = (tail[0] - '0') * 100 + (tail[1] - '0') * 10 + (tail[2] - '0');
    amount.decimal = last;
    return true;
  }
  problem = tooManyDecimals(text, amount.negative, units, tail, last, 0);
  return false;
}

// The message for a cell such as 1.105 in a file whose amounts show no decimal character.
std::string ambiguousProblem(std::string_view text, const Amount& amount) {
  const char separator = amount.decimal, decimal = otherSeparator(separator);
  const long long whole = amount.units * 1000 + amount.cents;
  return quoted(text) + " may be " + written(amount.negative, whole, 0, decimal, separator) +
         " with " + quoted(std::string(1, separator)) +
         " between thousands, or have three decimals, which amounts do not have: write " +
         written(amount.negative, whole, 0, decimal, separator) + " (or " +
         written(amount.negative, whole, 0, decimal, 0) + ") for thousands, " +
         rounded(amount.negative, amount.units, threeDigits(amount.cents), separator, 0) +
         " for decimals";
}

}  // namespace

bool amountUnitNamed(const std::string& name, AmountUnit& unit) {
  if (name == "hundredths") {
    unit = AmountUnit::Hundredths;
    return true;
  }
  if (name == "euros") {
    unit = AmountUnit::Euros;
    return true;
  }
  return false;
}

bool holdsAmount(const FieldLayout& field) { return field.encoding == FieldEncoding::Integer32; }

bool readAmountCells(const TableLayout& layout, const std::vector<int>& fieldOfColumn,
                     std::vector<CsvRow>& rows, AmountUnit unit, char separator,
                     const std::string& csvName, const std::string& importCommand,
                     ImportFaults& faults, std::string& problem) {
  std::vector<bool> amountColumn;
  bool any = false;
  for (int field : fieldOfColumn) {
    amountColumn.push_back(holdsAmount(layout.fields[field]));
    any = any || amountColumn.back();
  }
  if (!any) return true;
  auto place = [&](const CsvRow& row, size_t c) {
    return "line " + std::to_string(row.cells[c].line) + ", column " + std::to_string(c + 1);
  };
  auto columnOf = [&](size_t c) -> const std::string& {
    return layout.fields[fieldOfColumn[c]].column;
  };
  auto where = [&](const CsvRow& row, size_t c) {
    return csvName + " " + place(row, c) + " (" + columnOf(c) + "): ";
  };

  // A large file's rows are read in two halves at once, the second on a thread of its own.
  // The halves' findings join as one pass over the file would have them; where they do not
  // (halves that differ in their decimal character), the second half is read again after the
  // first, as in one pass.
  constexpr size_t kWorthAThread = 20000;
  const size_t half = rows.size() >= kWorthAThread ? rows.size() / 2 : 0;

  // First every cell: is any written as money, which decimal character the file uses, and
  // every cell that cannot be read.
  struct Found {
    char decimal = 0;
    std::string decimalCell;  // the first cell that shows it, and its place
    const CsvRow* moneyRow = nullptr;
    size_t moneyColumn = 0;
    const CsvRow* wholeRow = nullptr;
    size_t wholeColumn = 0;
    ImportFaults faults;
  };
  auto look = [&](size_t from, size_t to, Found& found) {
    Amount amount;
    std::string reason;
    for (size_t r = from; r < to; ++r) {
      const CsvRow& row = rows[r];
      const size_t columns = std::min(row.cells.size(), amountColumn.size());
      for (size_t c = 0; c < columns; ++c) {
        if (!amountColumn[c]) continue;
        const std::string& text = row.cells[c].text;
        if (!readAmount(text, amount, reason)) {
          found.faults.add(row.line, columnOf(c), where(row, c) + reason);
          continue;
        }
        if (amount.kind == Amount::Kind::Money && amount.decimal) {
          if (!found.decimal) {
            found.decimal = amount.decimal;
            found.decimalCell = quoted(text) + " on " + place(row, c);
          } else if (amount.decimal != found.decimal) {
            found.faults.add(row.line, columnOf(c),
                             where(row, c) + quoted(text) + " reads with " +
                                 quoted(std::string(1, amount.decimal)) +
                                 " as the decimal character, but " + found.decimalCell +
                                 " with " + quoted(std::string(1, found.decimal)) +
                                 ": write every amount of the file with the same decimal "
                                 "character");
            continue;
          }
        }
        if ((amount.kind == Amount::Kind::Money || amount.kind == Amount::Kind::Ambiguous) &&
            !found.moneyRow) {
          found.moneyRow = &row;
          found.moneyColumn = c;
        }
        if (amount.kind == Amount::Kind::Whole && amount.units != 0 && !found.wholeRow) {
          found.wholeRow = &row;
          found.wholeColumn = c;
        }
      }
    }
  };
  Found found;
  if (half) {
    Found later;
    std::thread thread([&] { look(half, rows.size(), later); });
    look(1, half, found);
    thread.join();
    if (!found.decimal || !later.decimal || found.decimal == later.decimal) {
      if (!found.decimal) {
        found.decimal = later.decimal;
        found.decimalCell = later.decimalCell;
      }
      if (!found.moneyRow) {
        found.moneyRow = later.moneyRow;
        found.moneyColumn = later.moneyColumn;
      }
      if (!found.wholeRow) {
        found.wholeRow = later.wholeRow;
        found.wholeColumn = later.wholeColumn;
      }
      found.faults.merge(std::move(later.faults));
    } else {
      look(half, rows.size(), found);
    }
  } else {
    look(1, rows.size(), found);
  }
  char decimal = found.decimal;
  const CsvRow* const moneyRow = found.moneyRow;
  const size_t moneyColumn = found.moneyColumn;
  const CsvRow* const wholeRow = found.wholeRow;
  const size_t wholeColumn = found.wholeColumn;
  faults.merge(std::move(found.faults));

  // No amount shows the decimal character: the separator tells it, but for tabs.
  if (!decimal) decimal = separator == ';' ? ',' : separator == ',' ? '.' : 0;
  bool euros = unit == AmountUnit::Euros;
  if (unit == AmountUnit::Hundredths && moneyRow) {
    Amount amount;
    std::string reason;
    const std::string& text = moneyRow->cells[moneyColumn].text;
    readAmount(text, amount, reason);
    problem = where(*moneyRow, moneyColumn) + quoted(text) +
              " is written as money, but --amounts hundredths takes whole hundredths: write ";
    if (amount.kind == Amount::Kind::Money)
      problem += (amount.negative ? "-" : "") + std::to_string(amount.units * 100 + amount.cents) +
                 " for " +
                 written(amount.negative, amount.units, amount.cents, decimal ? decimal : ',', 0) +
                 " EUR";
    else
      problem += "the amount in hundredths";
    problem += ", or leave out --amounts hundredths";
    return false;
  }
  if (unit == AmountUnit::Unstated && moneyRow) {
    euros = true;
    if (wholeRow) {
      Amount amount;
      std::string reason;
      const std::string& text = wholeRow->cells[wholeColumn].text;
      const std::string& money = moneyRow->cells[moneyColumn].text;
      readAmount(text, amount, reason);
      const char shown = decimal ? decimal : ',';
      problem = where(*wholeRow, wholeColumn) + quoted(text) +
                " has no decimals, but amounts of the file are written as money (" +
                quoted(money) + " on " + place(*moneyRow, moneyColumn) + "): write " +
                written(amount.negative, amount.units, 0, shown, 0) + " if it is euros (" +
                written(amount.negative, amount.units / 100, static_cast<int>(amount.units % 100),
                        shown, 0) +
                " if it is hundredths), or give --amounts euros to read every whole number as "
                "euros";
      return false;
    }
  }
  // Every amount a whole number and one of them not 0: 850 may be 850,00 EUR or 8,50 EUR,
  // and nothing in the file tells which. Guessing would store a hundred times too little or
  // too much; the administrator says which.
  if (unit == AmountUnit::Unstated && wholeRow) {
    Amount amount;
    std::string reason;
    const std::string& text = wholeRow->cells[wholeColumn].text;
    readAmount(text, amount, reason);
    const char shown = decimal ? decimal : ',';
    problem = csvName + " writes every amount as a whole number, which does not tell euros from "
              "hundredths: " + quoted(text) + " (" + place(*wholeRow, wholeColumn) + ", " +
              columnOf(wholeColumn) + ") is " + written(amount.negative, amount.units, 0, shown, 0) +
              " EUR in euros, " +
              written(amount.negative, amount.units / 100, static_cast<int>(amount.units % 100),
                      shown, 0) +
              " EUR in hundredths; nothing was imported. Say which, and import it again:\n  " +
              importCommand + " --amounts euros\n  " + importCommand +
              " --amounts hundredths\n(a file exported by an earlier kivdata writes hundredths; "
              "export now writes euros, which import reads back without --amounts)";
    return false;
  }

  // Then each cell becomes the hundredths to store; a cell that cannot be read is emptied,
  // its fault told already.
  auto convert = [&](size_t from, size_t to, ImportFaults& cellFaults) {
    Amount amount;
    std::string reason;
    for (size_t r = from; r < to; ++r) {
      CsvRow& row = rows[r];
      const size_t columns = std::min(row.cells.size(), amountColumn.size());
      for (size_t c = 0; c < columns; ++c) {
        if (!amountColumn[c]) continue;
        std::string& text = row.cells[c].text;
        if (!readAmount(text, amount, reason) ||
            (amount.kind == Amount::Kind::Money && amount.decimal && decimal &&
             amount.decimal != decimal)) {
          text.clear();
          continue;
        }
        long long value = 0;
        switch (amount.kind) {
          case Amount::Kind::Empty:
            text.clear();
            continue;
          case Amount::Kind::Whole:
            value = euros ? amount.units * 100 : amount.units;
            break;
          case Amount::Kind::Money:
            value = amount.units * 100 + amount.cents;
            break;
          case Amount::Kind::Ambiguous:
            if (decimal == amount.decimal || !decimal) {
              cellFaults.add(row.line, columnOf(c),
                             where(row, c) +
                                 (decimal ? tooManyDecimals(text, amount.negative, amount.units,
                                                            threeDigits(amount.cents), decimal, 0)
                                          : ambiguousProblem(text, amount)));
              text.clear();
              continue;
            }
            value = (amount.units * 1000 + amount.cents) * 100;
            break;
        }
        if (amount.negative) value = -value;
        if (value < kLowest || value > kHighest) {
          cellFaults.add(row.line, columnOf(c),
                         where(row, c) + quoted(text) + " is out of range: amounts go from " +
                             (euros ? "-21474836,48 to 21474836,47"
                                    : "-2147483648 to 2147483647 hundredths"));
          text.clear();
          continue;
        }
        // Hundredths written as bare digits without leading zeros are already what is stored.
        if (amount.kind == Amount::Kind::Whole && !euros && !amount.negative &&
            (text.size() == 1 || text[0] != '0') && std::all_of(text.begin(), text.end(), isDigit))
          continue;
        text = std::to_string(value);
      }
    }
  };
  if (half) {
    ImportFaults later;
    std::thread thread([&] { convert(half, rows.size(), later); });
    convert(1, half, faults);
    thread.join();
    faults.merge(std::move(later));
  } else {
    convert(1, rows.size(), faults);
  }
  return true;
}

std::string amountInEuros(long long hundredths, char decimal) {
  const bool negative = hundredths < 0;
  const long long magnitude = negative ? -hundredths : hundredths;
  return written(negative, magnitude / 100, static_cast<int>(magnitude % 100), decimal, 0);
}

void writeAmountsInEuros(const TableLayout& layout, FieldValues& values, char decimal) {
  for (size_t i = 0; i < layout.fields.size() && i < values.size(); ++i)
    if (holdsAmount(layout.fields[i]) && !values[i].empty())
      values[i] = amountInEuros(std::stoll(values[i]), decimal);
}
