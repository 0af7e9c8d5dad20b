#include "csv.h"

#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>

#include "code_page_text.h"
#include "platform/code_page.h"

namespace {

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// The separators a header line may use, and their names in messages.
constexpr char kSeparators[] = {',', ';', '\t'};

int separatorIndex(char c) {
  for (int i = 0; i < 3; ++i)
    if (kSeparators[i] == c) return i;
  return -1;
}

std::string shownSeparator(char c) { return c == '\t' ? "tab" : std::string("\"") + c + "\""; }

// The separator of the header line that starts at `at`: the one of "," ";" and tab found
// outside quotes (a quote opens a field only at its start), "," when there is none.
bool headerSeparator(const std::string& text, size_t at, int line, char& separator,
                     std::string& problem) {
  int count[3] = {0, 0, 0};
  bool quoted = false, fieldStart = true;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (quoted) {
      if (c == '"') {
        if (at + 1 < text.size() && text[at + 1] == '"')
          ++at;
        else
          quoted = false;
      }
      continue;
    }
    if (isLineEnd(c)) break;
    if (c == '"' && fieldStart) {
      quoted = true;
      continue;
    }
    const int index = separatorIndex(c);
    if (index >= 0) ++count[index];
    fieldStart = index >= 0;
  }
  separator = ',';
  int found = -1;
  for (int i = 0; i < 3; ++i) {
    if (count[i] == 0) continue;
    if (found >= 0) {
      problem = "line " + std::to_string(line) + ": the header line separates its columns by " +
                shownSeparator(kSeparators[found]) + " and by " + shownSeparator(kSeparators[i]) +
                "; separate them all by one of \",\", \";\" or tab";
      return false;
    }
    found = i;
  }
  if (found >= 0) separator = kSeparators[found];
  return true;
}

// "line 3, column 12" of the byte at `offset`: lines end at LF, CR LF or a lone CR, columns
// count characters (UTF-8 sequences when `utf8`, else bytes) from 1. Counting starts at `from`
// (after a byte order mark).
std::string placeOfByte(const std::string& text, size_t from, size_t offset, bool utf8) {
  int line = 1;
  size_t column = 1;
  for (size_t i = from; i < offset; ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
      column = 1;
    } else if (c != '\r' && (!utf8 || (static_cast<uint8_t>(c) & 0xC0) != 0x80)) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string hexByte(char c) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
  return text;
}

const char* const kUtf8Bom = "\xEF\xBB\xBF";

bool startsWith(const std::string& text, const char* prefix, size_t length) {
  return text.size() >= length && text.compare(0, length, prefix, length) == 0;
}

// Offset of the first byte that is not valid UTF-8 (npos when all are); `firstWide` receives
// the offset of the first character of more than one byte before it (npos when none).
size_t firstNonUtf8(const std::string& text, size_t from, size_t& firstWide) {
  firstWide = std::string::npos;
  const char* const data = text.data();
  const size_t size = text.size();
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  for (size_t at = from; at < size;) {
    if (static_cast<uint8_t>(data[at]) < 0x80) {
      // A file is nearly all ASCII: skip it 32 and then 8 bytes at a time while no byte has
      // its high bit set, and decode only around the characters of more than one byte.
      ++at;
      while (at + 32 <= size) {
        uint64_t words[4];
        std::memcpy(words, data + at, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) & kHighBits) break;
        at += 32;
      }
      while (at + 8 <= size) {
        uint64_t word;
        std::memcpy(&word, data + at, sizeof word);
        if (word & kHighBits) break;
        at += 8;
      }
      continue;
    }
    char32_t codePoint = 0;
    const size_t length = decodeUtf8(text, at, codePoint);
    if (length == 0) return at;
    if (firstWide == std::string::npos) firstWide = at;
    at += length;
  }
  return std::string::npos;
}

// A parse between two rows: where the next row starts, its line, the separator (0 until the
// header line gives it) and the header's number of fields.
struct RowParser {
  const std::string& text;
  size_t at = 0;
  int line = 1;
  char separator = 0;
  size_t headerCells = 0;
  bool header = true;  // the next row is the header

  // Steps over one line end (LF, CR LF or a lone CR) at `at`.
  void skipLineEnd() {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    ++at;
    ++line;
  }

  // Reads into `rows` the rows that start before `end`, at most `limit` of them; a row that
  // starts before `end` is read to its own end.
  bool parse(size_t end, size_t limit, std::vector<CsvRow>& rows, std::string& problem);
};

bool RowParser::parse(size_t end, size_t limit, std::vector<CsvRow>& rows, std::string& problem) {
  const size_t size = text.size();
  for (size_t count = 0; at < end && count < limit;) {
    if (isLineEnd(text[at])) {
      skipLineEnd();
      continue;
    }
    if (separator == 0 && !headerSeparator(text, at, line, separator, problem)) return false;
    CsvRow row;
    row.line = line;
    row.cells.reserve(headerCells);
    // Separators of the other two kinds outside quotes, and whether the row's own appeared.
    int others[3] = {0, 0, 0};
    bool separated = false;
    for (;;) {
      CsvCell cell;
      cell.line = line;
      if (at < size && text[at] == '"') {
        const int opened = line;
        ++at;
        for (;;) {
          size_t run = at;
          while (run < size && text[run] != '"') {
            const char c = text[run];
            if (c == '\n' || (c == '\r' && (run + 1 >= size || text[run + 1] != '\n'))) ++line;
            ++run;
          }
          cell.text.append(text, at, run - at);
          if (run >= size) {
            problem = "line " + std::to_string(opened) +
                      ": quoted field not closed: the quote that opens field " +
                      std::to_string(row.cells.size() + 1) +
                      " has no closing quote before the end of the file";
            return false;
          }
          if (run + 1 < size && text[run + 1] == '"') {
            cell.text += '"';
            at = run + 2;
            continue;
          }
          at = run + 1;
          break;
        }
        if (at < size && text[at] != separator && !isLineEnd(text[at])) {
          problem = "line " + std::to_string(line) + ": text after the closing quote of field " +
                    std::to_string(row.cells.size() + 1);
          if (opened != line)
            problem += ", a quoted field that opened on line " + std::to_string(opened) +
                       " (a quote left open, or one that belongs in the field doubled: \"\")";
          return false;
        }
      } else {
        const size_t start = at;
        for (; at < size; ++at) {
          const char c = text[at];
          if (c == separator || isLineEnd(c)) break;
          const int index = separatorIndex(c);
          if (index >= 0) ++others[index];
        }
        cell.text.assign(text, start, at - start);
      }
      row.cells.push_back(std::move(cell));
      if (at < size && text[at] == separator) {
        separated = true;
        ++at;
        continue;
      }
      if (at < size) skipLineEnd();
      break;
    }
    // A row without the header's separator, whose fields another separator would give.
    if (!header && !separated && headerCells > 1 && row.cells.size() != headerCells) {
      for (int i = 0; i < 3; ++i) {
        if (others[i] + 1 != static_cast<int>(headerCells)) continue;
        problem = "line " + std::to_string(row.line) + ": fields separated by " +
                  shownSeparator(kSeparators[i]) + " where the header line separates them by " +
                  shownSeparator(separator) +
                  ": the separator changes within the file; separate every field by " +
                  shownSeparator(separator);
        return false;
      }
    }
    if (header) headerCells = row.cells.size();
    header = false;
    rows.push_back(std::move(row));
    ++count;
  }
  return true;
}

// Where the rows after the header may be split in two for a thread each: just after the line
// feed nearest past the middle of what is left; npos when the text is too small to be worth a
// thread or has no line feed there. The split may fall inside a quoted field; parseCsv then
// finds the first half's last row ending past it and reads on from there instead.
size_t splitPoint(const std::string& text, size_t from) {
  constexpr size_t kWorthAThread = size_t(1) << 20;
  if (text.size() - from < kWorthAThread) return std::string::npos;
  const size_t feed = text.find('\n', from + (text.size() - from) / 2);
  return feed == std::string::npos || feed + 1 >= text.size() ? std::string::npos : feed + 1;
}

}  // namespace

bool parseCsv(const std::string& text, std::vector<CsvRow>& rows, char& separator,
              std::string& problem) {
  rows.clear();
  separator = 0;
  const size_t size = text.size();
  RowParser parser{text};
  parser.at = startsWith(text, kUtf8Bom, 3) ? 3 : 0;
  const size_t at = parser.at;
  if (text.compare(at, 4, "sep=") == 0 && at + 4 < size && separatorIndex(text[at + 4]) >= 0 &&
      (at + 5 == size || isLineEnd(text[at + 5]))) {
    parser.separator = text[at + 4];
    parser.at += 5;
    if (parser.at < size) parser.skipLineEnd();
  }
  if (!parser.parse(size, 1, rows, problem)) return false;  // the header
  // A large file's second half is read on a thread of its own, as if it were a file of its
  // own with the header's separator, while this one reads the first half. The halves join
  // when the first half's last row ends where the second begins; then the rows of the second
  // only have their lines counted on from the first. A fault in either half, or a split
  // inside a quoted field, has the rest read after the first half as in one pass, so the
  // rows and the fault told are those of reading the file from its start.
  const size_t split = splitPoint(text, parser.at);
  if (split != std::string::npos) {
    RowParser second = parser;
    second.at = split;
    second.line = 1;
    std::vector<CsvRow> later;
    std::string laterProblem;
    bool laterRead = false;
    std::thread thread([&] { laterRead = second.parse(size, SIZE_MAX, later, laterProblem); });
    const bool read = parser.parse(split, SIZE_MAX, rows, problem);
    thread.join();
    if (!read) return false;
    if (laterRead && parser.at == split) {
      const int before = parser.line - 1;
      for (CsvRow& row : later) {
        row.line += before;
        for (CsvCell& cell : row.cells) cell.line += before;
      }
      rows.insert(rows.end(), std::make_move_iterator(later.begin()),
                  std::make_move_iterator(later.end()));
      separator = parser.separator;
      return true;
    }
  }
  if (!parser.parse(size, SIZE_MAX, rows, problem)) return false;
  separator = parser.separator == 0 ? ',' : parser.separator;
  return true;
}

bool parseCsv(const std::string& text, std::vector<CsvRow>& rows, std::string& problem) {
  char separator;
  return parseCsv(text, rows, separator, problem);
}

std::string csvLine(const std::vector<std::string>& fields, char separator) {
  const char special[] = {separator, '"', '\r', '\n', '\0'};
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += separator;
    const std::string& field = fields[i];
    if (field.find_first_of(special) == std::string::npos) {
      line += field;
      continue;
    }
    line += '"';
    for (char c : field) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  line += '\n';
  return line;
}

bool csvSeparatorNamed(const std::string& name, char& separator) {
  if (name == "tab" || name == "TAB" || name == "\t") {
    separator = '\t';
    return true;
  }
  if (name == "," || name == ";") {
    separator = name[0];
    return true;
  }
  return false;
}

bool csvEncodingNamed(const std::string& name, CsvEncoding& encoding) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "utf-8" || lower == "utf8") {
    encoding = CsvEncoding::Utf8;
    return true;
  }
  if (lower == "windows-1252" || lower == "cp1252") {
    encoding = CsvEncoding::Windows1252;
    return true;
  }
  return false;
}

bool decodeCsvText(std::string& text, CsvEncoding encoding, std::string& problem) {
  if (startsWith(text, "\xFF\xFE", 2) || startsWith(text, "\xFE\xFF", 2)) {
    problem =
        "line 1, column 1: the file is UTF-16 (what Excel saves as \"Unicode text\"); save it "
        "as \"CSV UTF-8\", or as CSV in Windows-1252 and give --encoding windows-1252";
    return false;
  }
  const bool bom = startsWith(text, kUtf8Bom, 3);
  size_t firstWide;
  const size_t bad = firstNonUtf8(text, bom ? 3 : 0, firstWide);
  if (encoding == CsvEncoding::Utf8) {
    if (bad != std::string::npos) {
      problem = placeOfByte(text, bom ? 3 : 0, bad, true) + ": byte " + hexByte(text[bad]) +
                " is not UTF-8; a file a spreadsheet saved as Windows-1252 (\"ANSI\", "
                "\"Western Europe\") is read with --encoding windows-1252";
      return false;
    }
    if (bom) text.erase(0, 3);
    return true;
  }
  if (bom) {
    problem = "line 1, column 1: the file begins with a UTF-8 byte order mark: it is UTF-8; "
              "leave out --encoding windows-1252";
    return false;
  }
  if (bad == std::string::npos && firstWide != std::string::npos) {
    char32_t codePoint = 0;
    const size_t length = decodeUtf8(text, firstWide, codePoint);
    problem = placeOfByte(text, 0, firstWide, true) + ": \"" + text.substr(firstWide, length) +
              "\" is written in UTF-8, and so is the whole file; leave out --encoding "
              "windows-1252";
    return false;
  }
  static const iconv_t fromWindows1252 = iconv_open("UTF-8", "WINDOWS-1252");
  if (fromWindows1252 == kNoConverter) {
    problem = "this system has no conversion from Windows-1252 to UTF-8 (iconv)";
    return false;
  }
  size_t failedAt;
  std::string utf8 = convertWholeText(fromWindows1252, text, 3, failedAt);
  if (failedAt != std::string::npos) {
    problem = placeOfByte(text, 0, failedAt, false) + ": byte " + hexByte(text[failedAt]) +
              " has no character in Windows-1252";
    return false;
  }
  text.swap(utf8);
  return true;
}

bool encodeCsvText(std::string& text, CsvEncoding encoding, std::string& problem) {
  if (encoding == CsvEncoding::Utf8) return true;
  static const iconv_t toWindows1252 = iconv_open("WINDOWS-1252", "UTF-8");
  if (toWindows1252 == kNoConverter) {
    problem = "this system has no conversion from UTF-8 to Windows-1252 (iconv)";
    return false;
  }
  size_t failedAt;
  std::string bytes = convertWholeText(toWindows1252, text, 1, failedAt);
  if (failedAt != std::string::npos) {
    char32_t codePoint = 0;
    const size_t length = decodeUtf8(text, failedAt, codePoint);
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(codePoint));
    problem = placeOfByte(text, 0, failedAt, true) + ": \"" +
              text.substr(failedAt, length == 0 ? 1 : length) + "\" (" + code +
              ") has no code in Windows-1252";
    return false;
  }
  text.swap(bytes);
  return true;
}
