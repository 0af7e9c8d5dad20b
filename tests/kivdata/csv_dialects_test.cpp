// CSV files as office spreadsheets save them: the separator taken from the header line, the
// text's encoding, amounts written as money, and the same records from every dialect.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "amount_text.h"
#include "csv.h"
#include "csv_rows.h"
#include "field_layouts.h"
#include "paths.h"
#include "tool_runner.h"

namespace {

// Each case's separator is set by the header line alone. Data rows keep the other two characters
// as text: under the comma header of the first case, "1;2" stays one field. A header with none of
// the three characters, as in the last case's "code", reports ','. Empty lines before the header
// are skipped, so "\n\na;b\n" still gives ';'.
TEST(CsvDialect, SeparatorComesFromTheHeaderLine) {
  struct Case {
    std::string text;
    char separator;
    // Expected fields as plain strings per row, header row first, so this table checks only the
    // texts and not the line numbers.
    Rows rows;
  } cases[] = {
      {"a,b\n1;2,\"x;y\"\n", ',', {{"a", "b"}, {"1;2", "x;y"}}},
      {"a;b\r\n850,00;\"C/ Major; 5\"\r\n", ';', {{"a", "b"}, {"850,00", "C/ Major; 5"}}},
      {"a\tb\n1,5\tx;y\n", '\t', {{"a", "b"}, {"1,5", "x;y"}}},
      // A quoted column name may hold another separator.
      {"\"a,1\";b\n1;2\n", ';', {{"a,1", "b"}, {"1", "2"}}},
      // Excel's line naming the separator is no row.
      {"sep=;\r\na;b\r\n1;2\r\n", ';', {{"a", "b"}, {"1", "2"}}},
      {"\n\na;b\n", ';', {{"a", "b"}}},
      // One column: nothing to separate, and a row may hold any of the three.
      {"code\n1;2\n", ',', {{"code"}, {"1;2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<CsvRow> rows;
    std::string problem;
    // Starts at 0 so that the check below shows the parser set it and did not leave it as it was.
    char separator = 0;
    // The overload with a separator argument also reports which of ',', ';' or tab the header line
    // chose.
    ASSERT_TRUE(parseCsv(c.text, rows, separator, problem)) << problem;
    EXPECT_EQ(separator, c.separator);
    EXPECT_EQ(texts(rows), c.rows);
  }
}

TEST(CsvDialect, RefusesSeparatorsThatChangeAndQuotesLeftOpen) {
  struct Case {
    // text is the file content; problem is the expected start of the message.
    std::string text, problem;
  } cases[] = {
      {"a;b;c\n1;2;3\n4,5,6\n",
       "line 3: fields separated by \",\" where the header line separates them by \";\": the "
       "separator changes within the file; separate every field by \";\""},
      {"a,b\n\n1\t2\n", "line 3: fields separated by tab where the header line separates them "
                        "by \",\""},
      {"a;b,c\n", "line 1: the header line separates its columns by \",\" and by \";\"; separate "
                  "them all by one of \",\", \";\" or tab"},
      {"a,b\n1,\"open\n2,x\n",
       "line 2: quoted field not closed: the quote that opens field 2 has no closing quote "
       "before the end of the file"},
      {"a,b\n1,\"stray\n2,\"x\"y\n",
       "line 3: text after the closing quote of field 2, a quoted field that opened on line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<CsvRow> rows;
    std::string problem;
    // The overload without a separator argument; it must refuse, and the message is checked below.
    EXPECT_FALSE(parseCsv(c.text, rows, problem));
    // Compared by prefix only, so the parser may append advice after the part fixed here.
    EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
  }
  // A row of the header's separator with a field too few is no change of separator: its
  // decimal comma is data, and the field count is for the import to refuse.
  std::vector<CsvRow> rows;
  std::string problem;
  // In the first refused case, "4,5,6" splits by ',' into exactly the header's three fields and is
  // taken as a change of separator. Here, passing shows that a comma inside a ';' row does not by
  // itself trigger that refusal.
  EXPECT_TRUE(parseCsv("a;b;c\n1;850,00\n", rows, problem)) << problem;
}

// The fields hold each separator, a tab, a quote and an empty text. Each field must come back
// unchanged under each separator, so whatever csvLine writes, parseCsv must undo it.
TEST(CsvDialect, WrittenLinesReadBackWithEachSeparator) {
  // An empty last field checks that a line ending right after a separator still yields that field.
  const std::vector<std::string> fields = {"850,00", "C/ Major; 5", "tab\there", "q\"", ""};
  for (char separator : {',', ';', '\t'}) {
    // csvLine ends its line with "\n", as the check at the end shows, so header plus row makes a
    // two-line file.
    std::string header = csvLine({"a", "b", "c", "d", "e"}, separator);
    std::vector<CsvRow> rows;
    std::string problem;
    ASSERT_TRUE(parseCsv(header + csvLine(fields, separator), rows, problem)) << problem;
    // The header row plus the single data row.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(texts(rows)[1], fields) << separator;
  }
  // Quoting depends on the separator in use: "a;b" is quoted under ';', while "850,00" with its
  // comma stays bare.
  EXPECT_EQ(csvLine({"850,00", "a;b"}, ';'), "850,00;\"a;b\"\n");
}

// A file of more than a megabyte is read in two halves at once, split at a line end near its
// middle. The rows, their lines and the fault told must be those of reading it from the start,
// also where the middle falls inside a quoted field that holds line ends.
TEST(CsvDialect, LargeFileReadsAsFromItsStart) {
  constexpr int kRows = 60000;  // about 1.5 MB of rows
  // With 60000 rows these are 15000, 30000 and 45000.
  const int quarter = kRows / 4, middle = kRows / 2, threeQuarters = 3 * kRows / 4;
  // Rows before the middle take roughly 450 KB and rows after it roughly 480 KB. Two or three
  // copies of this field, 0.8 or 1.2 MB, push the file's middle byte inside the quoted field in
  // both quoted cases.
  const std::string longField(400000, 'q');  // the middle row's in the quoted-field case
  struct Case {
    const char* name;
    std::string end;                      // each line's end
    // Keyed by data row number from 1; those rows are written with the mapped text instead of
    // "r,row r".
    std::map<int, std::string> replaced;  // data rows written otherwise
    // 1 for a plain row, 2 or 3 when the middle row's quoted field holds one or two line ends.
    int middleLines;                      // lines the middle row takes
    // Compared as a prefix of the parser's message.
    std::string problem;                  // empty when the file reads
  } cases[] = {
      {"LF", "\n", {}, 1, ""},
      {"CR LF", "\r\n", {}, 1, ""},
      {"a quoted field across the middle", "\n",
       {{middle, "m,\"" + longField + "\n" + longField + "\r\n" + longField + "\""}}, 3, ""},
      {"a fault in the second half", "\r\n", {{threeQuarters, "t,\"x\"y"}}, 1,
       "line " + std::to_string(threeQuarters + 1) + ": text after the closing quote of field 2"},
      {"a fault in each half", "\n", {{quarter, "f,\"x\"y"}, {threeQuarters, "t,\"open"}}, 1,
       "line " + std::to_string(quarter + 1) + ": text after the closing quote of field 2"},
      {"a fault after a quoted field across the middle", "\n",
       {{middle, "m,\"" + longField + "\n" + longField + "\""}, {threeQuarters, "t,\"x\"y"}}, 2,
       "line " + std::to_string(threeQuarters + 2) + ": text after the closing quote of field 2"},
  };
  // Every case builds its own file of kRows data rows plus the header, so the fault cases differ
  // from the clean ones only in the rows listed in replaced.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "key,value" + c.end;
    for (int r = 1; r <= kRows; ++r) {
      auto other = c.replaced.find(r);
      // The text after the closing quote in "t,\"x\"y" is the fault the expected messages name;
      // "t,\"open" leaves a quote unclosed.
      text += (other != c.replaced.end() ? other->second
                                         : std::to_string(r) + ",row " + std::to_string(r)) +
              c.end;
    }
    std::vector<CsvRow> rows;
    std::string problem;
    const bool read = parseCsv(text, rows, problem);
    // Fault cases stop after the message check; the row and line checks below apply only to files
    // that read.
    if (!c.problem.empty()) {
      EXPECT_FALSE(read);
      EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
      continue;
    }
    ASSERT_TRUE(read) << problem;
    // rows[0] is the header, so data row r is rows[r].
    ASSERT_EQ(rows.size(), size_t(kRows + 1));
    // Rows around the middle and at both ends are sampled, where a split between two halves would
    // show wrong counts or lines.
    for (int r : {1, middle - 1, middle, middle + 1, threeQuarters, kRows}) {
      SCOPED_TRACE(r);
      const int line = r + 1 + (r > middle ? c.middleLines - 1 : 0);
      EXPECT_EQ(rows[r].line, line);
      ASSERT_EQ(rows[r].cells.size(), 2u);
      // A cell's line must match its row's line, including after the middle.
      EXPECT_EQ(rows[r].cells[1].line, line);
      // The middle row's second field is the long quoted text when middleLines is not 1, so "row
      // r" is not expected there.
      if (r != middle || c.middleLines == 1) {
        EXPECT_EQ(rows[r].cells[1].text, "row " + std::to_string(r));
      }
    }
    if (c.middleLines == 3) {
      // The line ends inside the quoted field are kept as written, so an LF and a CR LF both
      // survive in one field of an LF file.
      EXPECT_EQ(rows[middle].cells[1].text, longField + "\n" + longField + "\r\n" + longField);
    }
  }
}

// Text is decoded in place to UTF-8, or refused with a line and a column counted in characters,
// not bytes. In the third case, "Pla", a two-byte character, "a" and a space come before the bad
// byte, so it is column 7, though byte 8 of the line.
TEST(CsvText, DecodesUtf8AndWindows1252) {
  struct Case {
    std::string bytes;
    CsvEncoding encoding;
    // Only read when the case decodes.
    std::string text;  // empty when refused
    // Expected start of the refusal, empty when the bytes decode.
    std::string problem;
  } cases[] = {
      {"\xEF\xBB\xBF" "a\n\xC3\x80tic\n", CsvEncoding::Utf8, "a\n\xC3\x80tic\n", ""},
      {"a\n\xC0tic \x80\n", CsvEncoding::Windows1252, "a\n\xC3\x80tic \xE2\x82\xAC\n", ""},
      {"code\r\nPla\xC3\xA7" "a \xE7\n", CsvEncoding::Utf8, "",
       "line 2, column 7: byte 0xE7 is not UTF-8; a file a spreadsheet saved as Windows-1252 "
       "(\"ANSI\", \"Western Europe\") is read with --encoding windows-1252"},
      {"\xEF\xBB\xBF\xC0", CsvEncoding::Utf8, "", "line 1, column 1: byte 0xC0 is not UTF-8"},
      {"a\rb\x81", CsvEncoding::Windows1252, "",
       "line 2, column 2: byte 0x81 has no character in Windows-1252"},
      {"a\nPla\xC3\xA7" "a\n", CsvEncoding::Windows1252, "",
       "line 2, column 4: \"\xC3\xA7\" is written in UTF-8, and so is the whole file; leave out "
       "--encoding windows-1252"},
      {"\xEF\xBB\xBF" "a\n", CsvEncoding::Windows1252, "",
       "line 1, column 1: the file begins with a UTF-8 byte order mark"},
      {std::string("\xFF\xFE" "a\0", 4), CsvEncoding::Utf8, "",
       "line 1, column 1: the file is UTF-16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // decodeCsvText rewrites text itself, so a copy of the case bytes is passed.
    std::string text = c.bytes, problem;
    const bool decoded = decodeCsvText(text, c.encoding, problem);
    // Success must coincide with the case expecting no problem, whichever way it fails.
    EXPECT_EQ(decoded, c.problem.empty()) << problem;
    if (decoded) {
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
    }
  }
  std::string text = "a\nx \xC4\xB1", problem;  // dotless i: code page 850 has it, 1252 not
  // Encoding goes the other way, from UTF-8 to the chosen code page, and refuses a character the
  // page lacks.
  EXPECT_FALSE(encodeCsvText(text, CsvEncoding::Windows1252, problem));
  EXPECT_EQ(problem, "line 2, column 3: \"\xC4\xB1\" (U+0131) has no code in Windows-1252");
  text = "\xC3\x80tic \xE2\x82\xAC";
  // The second decode case in reverse: the UTF-8 text goes back to the single bytes it was decoded
  // from.
  ASSERT_TRUE(encodeCsvText(text, CsvEncoding::Windows1252, problem)) << problem;
  EXPECT_EQ(text, "\xC0tic \x80");
}

// Long runs of ASCII are stepped over many bytes at a time: a byte that is not UTF-8, or the
// first character of two bytes, is still found at whichever offset it falls, at the end of the
// text too, and a valid character further on does not hide a bad byte before it.
TEST(CsvText, FindsTheFirstNonAsciiByteAtEveryOffsetOfALongLine) {
  // at runs from 0 to 80 inclusive. At 80 nothing but the final two-byte character follows the bad
  // byte, which covers a fault at the end of the stepped run.
  for (size_t at = 0; at <= 80; ++at) {
    SCOPED_TRACE(at);
    const std::string before = "a\n" + std::string(at, 'x');
    const std::string column = "line 2, column " + std::to_string(at + 1) + ": ";
    // A valid two-byte character follows the bad byte, so reporting it instead of the earlier byte
    // would fail the check.
    std::string text = before + "\xE7" + std::string(80 - at, 'y') + "\xC3\xA7", problem;
    EXPECT_FALSE(decodeCsvText(text, CsvEncoding::Utf8, problem));
    // 14 is the length of "byte 0xE7 is n"; only that much of the fixed wording is checked.
    EXPECT_EQ(problem.substr(0, column.size() + 14), column + "byte 0xE7 is n") << problem;
    text = before + "\xC3\xA7" + std::string(80 - at, 'y') + "\xC3\xA8";
    // In Windows-1252 mode a UTF-8 pair is a fault, and the first of the two pairs must be the one
    // told.
    EXPECT_FALSE(decodeCsvText(text, CsvEncoding::Windows1252, problem));
    // 7 is the length of the quoted pair plus its two quotes and " is".
    EXPECT_EQ(problem.substr(0, column.size() + 7), column + "\"\xC3\xA7\" is") << problem;
    text = before + std::string(80 - at, 'y') + "\xC3\xA7";
    // ASCII of any length followed by one valid character at the end must read.
    EXPECT_TRUE(decodeCsvText(text, CsvEncoding::Utf8, problem)) << problem;
  }
}

// The amount cells of the data rows (columns amount1, amount2, ...) of a file separated by
// `separator`, read by `unit`.
// `problem` holds the file's refusal, or else the faults of its cells, one a line.
struct AmountRead {
  // True only when readAmountCells succeeds and no cell fault was recorded.
  bool read = false;
  // Every data cell's text after the call, in row order, as readAmountCells leaves it.
  std::vector<std::string> stored;
  std::string problem;
};

AmountRead readAmounts(const std::vector<std::vector<std::string>>& cells, AmountUnit unit,
                       char separator) {
  const TableLayout& apartments = *findTableLayout("apartments");
  // rows[0] is the header row; data rows are appended after it.
  std::vector<CsvRow> rows(1);
  std::vector<int> fieldOfColumn;
  rows[0].line = 1;
  for (size_t c = 0; c < cells[0].size(); ++c) {
    rows[0].cells.push_back({"amount" + std::to_string(c + 1), 1});
    // fieldOfColumn[c] is the apartments field for column c, the order readAmountCells reads the
    // columns by.
    fieldOfColumn.push_back(apartments.columnIndex("amount" + std::to_string(c + 1)));
  }
  for (const std::vector<std::string>& row : cells) {
    rows.push_back({static_cast<int>(rows.size() + 1), {}});
    for (const std::string& text : row) rows.back().cells.push_back({text, rows.back().line});
  }
  AmountRead result;
  ImportFaults faults;
  // The command text is echoed into refusals that suggest command lines with --amounts, as the
  // expected messages below show.
  result.read = readAmountCells(apartments, fieldOfColumn, rows, unit, separator, "in.csv",
                                "kivdata import apartments D in.csv", faults, result.problem) &&
                faults.empty();
  // Cell faults come after any file-wide refusal, one per line.
  for (const std::string& message : faults.messages()) result.problem += message + "\n";
  // Read after the call because readAmountCells replaces each cell's text with its stored
  // hundredths; "850,00" comes back as "85000".
  for (size_t r = 1; r < rows.size(); ++r)
    for (const CsvCell& cell : rows[r].cells) result.stored.push_back(cell.text);
  return result;
}

// Texts become whole hundredths. With ';' and no unit, "850,00" gives 85000 and "-12,5" gives
// -1250. "1.105.000" is thousands, so 1105000,00, stored as 110500000. An empty cell stays empty,
// and a euro sign or "EUR" after the number is dropped. With --amounts euros under ',', "1,105" is
// thousands, 110500; with hundredths, whole numbers are kept as written. The last case reaches
// both range ends the refusals below quote.
TEST(Amounts, MoneyAsOfficesWriteIt) {
  const AmountUnit unstated = AmountUnit::Unstated;
  struct Case {
    std::vector<std::vector<std::string>> cells;
    AmountUnit unit;
    char separator;
    // Expected cell texts after the read, row by row.
    std::vector<std::string> stored;
  } cases[] = {
      {{{"850,00", "-12,5", "0", ""}}, unstated, ';', {"85000", "-1250", "0", ""}},
      {{{"850.5", "+12.5", "0.05"}}, unstated, '\t', {"85050", "1250", "5"}},
      {{{"1.105,00", "1.105.000", "1105,5", " 850,00 \xE2\x82\xAC"}}, unstated, ';',
       {"110500", "110500000", "110550", "85000"}},
      {{{"1,105.00", "\xE2\x82\xAC" "12.50", "-850 EUR", "850\xC2\xA0\xE2\x82\xAC"}}, unstated, ',',
       {"110500", "1250", "-85000", "85000"}},
      // 1.105 is thousands where the decimal character is ",": as another amount shows it,
      // or, when none does, as the separator ";" tells.
      {{{"1.105", "850,00"}}, unstated, '\t', {"110500", "85000"}},
      {{{"1.105", "850 eur"}}, unstated, ';', {"110500", "85000"}},
      {{{"1,105"}}, AmountUnit::Euros, ',', {"110500"}},
      {{{"850", "-3", "1.105,00"}}, AmountUnit::Euros, ';', {"85000", "-300", "110500"}},
      {{{"850", "-2147483648", "+7"}}, AmountUnit::Hundredths, ',', {"850", "-2147483648", "7"}},
      {{{"21.474.836,47", "-21474836,48"}}, unstated, ';', {"2147483647", "-2147483648"}},
  };
  for (const Case& c : cases) {
    // The first cell names the case in a failure.
    SCOPED_TRACE(c.cells[0][0]);
    AmountRead result = readAmounts(c.cells, c.unit, c.separator);
    ASSERT_TRUE(result.read) << result.problem;
    EXPECT_EQ(result.stored, c.stored);
  }
}

// Whole numbers alone do not tell 850,00 EUR from 8,50 EUR: the file is refused with both
// command lines, unless its amounts are all 0 or the unit is given.
TEST(Amounts, WholeNumbersAloneAreNeverGuessed) {
  std::vector<std::vector<std::string>> cells = {{"0", "", "0"}, {"0", "85000", "-1250"}};
  // No unit and only whole numbers: the read must be refused and the message must give both
  // command lines.
  AmountRead result = readAmounts(cells, AmountUnit::Unstated, ';');
  EXPECT_FALSE(result.read);
  EXPECT_EQ(result.problem,
            "in.csv writes every amount as a whole number, which does not tell euros from "
            "hundredths: \"85000\" (line 3, column 2, amount2) is 85000,00 EUR in euros, 850,00 "
            "EUR in hundredths; nothing was imported. Say which, and import it again:\n"
            "  kivdata import apartments D in.csv --amounts euros\n"
            "  kivdata import apartments D in.csv --amounts hundredths\n"
            "(a file exported by an earlier kivdata writes hundredths; export now writes euros, "
            "which import reads back without --amounts)");
  struct Case {
    std::vector<std::vector<std::string>> cells;
    AmountUnit unit;
    std::vector<std::string> stored;
  } cases[] = {
      {cells, AmountUnit::Hundredths, {"0", "", "0", "0", "85000", "-1250"}},
      {cells, AmountUnit::Euros, {"0", "", "0", "0", "8500000", "-125000"}},
      {{{"0", ""}, {" 0 ", "0"}}, AmountUnit::Unstated, {"0", "", "0", "0"}},
  };
  for (const Case& c : cases) {
    // The separator here is ';', the same as in the refused read above.
    AmountRead read = readAmounts(c.cells, c.unit, ';');
    ASSERT_TRUE(read.read) << read.problem;
    EXPECT_EQ(read.stored, c.stored);
  }
}

// The suggestion rounds to two decimals and keeps the cell's own decimal and thousands characters.
// "850,125" becomes 850,13, "1.105,0049" becomes 1.105,00 and "0.999" becomes 1.00. Messages are
// matched as substrings, so a case may give only the part that matters.
TEST(Amounts, RefusedWithWhatToWriteInstead) {
  const AmountUnit unstated = AmountUnit::Unstated;
  struct Case {
    std::vector<std::vector<std::string>> cells;
    AmountUnit unit;
    char separator;
    // Substring expected somewhere in AmountRead::problem.
    std::string problem;
  } cases[] = {
      {{{"850,125"}}, unstated, ';',
       "in.csv line 2, column 1 (amount1): \"850,125\" has three decimals; amounts have two: "
       "write 850,13"},
      {{{"850.125"}}, AmountUnit::Euros, ',', "\"850.125\" has three decimals; amounts have two: "
                                              "write 850.13"},
      {{{"1.105,0049"}}, unstated, ';', "\"1.105,0049\" has 4 decimals; amounts have two: "
                                        "write 1.105,00"},
      {{{"850,00", "0.999"}}, unstated, ';', "\"0.999\" has three decimals; amounts have two: "
                                             "write 1.00"},
      // 1.105 where another amount shows "." as the decimal character: three decimals.
      {{{"850.50", "1.105"}}, unstated, '\t',
       "column 2 (amount2): \"1.105\" has three decimals; amounts have two: write 1.11"},
      {{{"12,50,3"}}, unstated, ';', "\"12,50,3\" has 2 decimal characters \",\"; write one"},
      {{{"1.105,00,5"}}, unstated, ';', "\"1.105,00,5\" has 2 decimal characters \",\""},
      {{{"11.05,00"}}, unstated, ';',
       "\"11.05,00\" has a thousands separator \".\" out of place: write 1.105,00, or 1105,00 "
       "without them"},
      // Below 1000 no thousands separator has a place.
      {{{"1.10,50"}}, unstated, ';',
       "\"1.10,50\" has a thousands separator \".\" out of place: write 110,50, without it (an "
       "amount below 1000 has none)"},
      {{{"1.10.500"}}, unstated, ';',
       "\"1.10.500\" has a thousands separator \".\" out of place: write 110.500,00, or "
       "110500,00 without them"},
      // Nothing in a file separated by tabs tells thousands from decimals.
      {{{"1.105"}}, AmountUnit::Euros, '\t',
       "\"1.105\" may be 1.105,00 with \".\" between thousands, or have three decimals, which "
       "amounts do not have: write 1.105,00 (or 1105,00) for thousands, 1.11 for decimals"},
      {{{"850,00", "850.50"}}, unstated, ';',
       "column 2 (amount2): \"850.50\" reads with \".\" as the decimal character, but \"850,00\" on "
       "line 2, column 1 with \",\": write every amount of the file with the same decimal "
       "character"},
      {{{"1.105.000", "2.50"}}, unstated, ',', "\"2.50\" reads with \".\" as the decimal"},
      {{{"850"}, {"12,50"}}, unstated, ';',
       "in.csv line 2, column 1 (amount1): \"850\" has no decimals, but amounts of the file are "
       "written as money (\"12,50\" on line 3, column 1): write 850,00 if it is euros (8,50 if it "
       "is hundredths), or give --amounts euros to read every whole number as euros"},
      {{{"0", "85000", "-12,50"}}, AmountUnit::Hundredths, ';',
       "column 3 (amount3): \"-12,50\" is written as money, but --amounts hundredths takes whole "
       "hundredths: write -1250 for -12,50 EUR, or leave out --amounts hundredths"},
      {{{"850 \xE2\x82\xAC"}}, AmountUnit::Hundredths, ';', "is written as money"},
      {{{"850,"}}, unstated, ';', "\"850,\" ends with \",\": write 850,00, or 850"},
      {{{"-,5"}}, unstated, ';', "\"-,5\" begins with \",\": write -0,5"},
      {{{"8 50"}}, unstated, ';', "\"8 50\" is not an amount; write euros as 850,00 or 850.00 (a "
                                  "euro sign may follow), or whole hundredths as 85000"},
      {{{"1..5"}}, unstated, ';', "\"1..5\" is not an amount"},
      {{{"12 USD"}}, unstated, ';', "\"12 USD\" is not an amount"},
      {{{"21.474.836,48"}}, unstated, ';',
       "\"21.474.836,48\" is out of range: amounts go from -21474836,48 to 21474836,47"},
      {{{"2147483648"}}, AmountUnit::Hundredths, ',',
       "\"2147483648\" is out of range: amounts go from -2147483648 to 2147483647 hundredths"},
      {{{"9999999999999999,00"}}, unstated, ';', "is out of range"},
  };
  // Every case must be refused; which rule refused it is told only by its message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    AmountRead result = readAmounts(c.cells, c.unit, c.separator);
    EXPECT_FALSE(result.read);
    // find rather than equality, since file refusals and cell faults are joined into one text.
    EXPECT_NE(result.problem.find(c.problem), std::string::npos) << result.problem;
  }
}

// A file of many rows has its amounts read in two halves at once. What is found and told must
// be what reading it from the start finds: a decimal character or a money cell in one half
// that decides about the other, every fault of the file in line order, the first whole number.
TEST(Amounts, ManyRowsReadAsFromTheStart) {
  constexpr int kRows = 30000;
  struct Case {
    // Keyed by data row from 1; every other row is "0".
    std::map<int, std::string> written;  // data rows (from 1) other than "0"
    // Each must appear after the end of the previous one in the joined problem text.
    std::vector<std::string> problems;   // told in this order
  } cases[] = {
      {{{10, "850,00"}, {25000, "12.50"}},
       {"in.csv line 25001, column 1 (amount1): \"12.50\" reads with \".\" as the decimal "
        "character, but \"850,00\" on line 11, column 1 with \",\""}},
      {{{5, "850"}, {25000, "12,50"}},
       {"in.csv line 6, column 1 (amount1): \"850\" has no decimals, but amounts of the file "
        "are written as money (\"12,50\" on line 25001, column 1)"}},
      // Every fault of either half, in line order.
      {{{3, "850,125"}, {25000, "11.05,00"}, {26000, "1..5"}},
       {"in.csv line 4, column 1 (amount1): \"850,125\" has three decimals",
        "in.csv line 25001, column 1 (amount1): \"11.05,00\" has a thousands separator",
        "in.csv line 26001, column 1 (amount1): \"1..5\" is not an amount"}},
      {{{3, "850,125"}, {25000, "900,125"}},
       {"in.csv line 4, column 1 (amount1): \"850,125\" has three decimals",
        "in.csv line 25001, column 1 (amount1): \"900,125\" has three decimals"}},
      {{{25000, "700"}, {29000, "85000"}},
       {"in.csv writes every amount as a whole number, which does not tell euros from "
        "hundredths: \"700\" (line 25001, column 1, amount1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problems[0]);
    // Bare "0" cells pass among money cells and do not count as the first whole number, so only
    // the rows in written decide each case.
    std::vector<std::vector<std::string>> cells(kRows, {"0"});
    // Data rows are counted from 1, hence the index row - 1.
    for (const auto& [row, text] : c.written) cells[size_t(row - 1)] = {text};
    // Separator ';' and no unit, so a decimal comma or a money cell found in one half decides how
    // the other half reads.
    AmountRead result = readAmounts(cells, AmountUnit::Unstated, ';');
    EXPECT_FALSE(result.read);
    // Each later search starts where the last match ended, which checks the order the faults are
    // told in.
    size_t at = 0;
    for (const std::string& problem : c.problems) {
      const size_t found = result.problem.find(problem, at);
      ASSERT_NE(found, std::string::npos) << problem << "\nin\n" << result.problem;
      at = found + problem.size();
    }
  }
}

// Hundredths are written as euros with two decimals, the given decimal character and no thousands
// separator. -5 becomes "-0,05", with the sign kept below one euro. The long long parameter lets
// the case pass -2147483648 as a literal.
TEST(Amounts, EurosWrittenForExport) {
  struct Case {
    long long hundredths;
    char decimal;
    std::string text;
  } cases[] = {
      {85000, ',', "850,00"}, {85050, '.', "850.50"}, {-1250, ',', "-12,50"}, {0, '.', "0.00"},
      {-5, ',', "-0,05"},     {2147483647, '.', "21474836.47"}, {-2147483648LL, ',', "-21474836,48"},
  };
  // Each row of the table is an independent check; no state is shared between calls.
  for (const Case& c : cases) EXPECT_EQ(amountInEuros(c.hundredths, c.decimal), c.text);
}

// Record files made from the description files of dist/, in subdirectories of a scratch
// directory, filled and read back with the built kivdata.
class SpreadsheetImport : public testing::Test {
 protected:
  // Runs the built tool with the scratch directory as its working directory, so paths are relative
  // to it.
  ToolRun run(const std::vector<std::string>& arguments, const std::string& input = "") {
    return runTool(arguments, dir.path(), input);
  }

  // Empty FinquesV and DepartaV in `sub`.
  void makeFiles(const std::string& sub) {
    // The tool's create command is given the table name and its description file from the source
    // tree.
    std::filesystem::create_directories(dir.file(sub));
    for (const char* name : {"FinquesV", "DepartaV"}) {
      ToolRun created = run({"create", sub + "/" + name,
                             sourceDir() + "/dist/ddf/" + name + ".xdf"});
      // A failed create stops the test, since every later import into sub needs both files.
      ASSERT_EQ(created.exitCode, 0) << created.err;
    }
  }

  // Imports the two tables from files written with these bytes (no apartments when empty),
  // with `options`.
  void importBoth(const std::string& sub, const std::string& properties,
                  const std::string& apartments, const std::vector<std::string>& options) {
    // Properties are imported before apartments; the refusal "property 9 is not in the properties
    // file" shows that apartments are checked against them.
    for (const auto& [table, file, bytes] :
         {std::tuple{"properties", "FinquesV", properties},
          std::tuple{"apartments", "DepartaV", apartments}}) {
      // Lets a test import only the properties.
      if (bytes.empty()) continue;
      const std::string csv = sub + "/" + table + ".csv";
      writeFile(dir.file(csv), bytes);
      std::vector<std::string> arguments = {"import", table, sub + "/" + file, csv};
      // Options follow the positional arguments, the order the tool is called in.
      arguments.insert(arguments.end(), options.begin(), options.end());
      ToolRun imported = run(arguments);
      ASSERT_EQ(imported.exitCode, 0) << table << ": " << imported.err;
    }
  }

  // Every record of both files, as `dump` writes them.
  std::string records(const std::string& sub) {
    // The two dumps are joined, so one comparison covers both files.
    std::string all;
    for (const char* file : {"FinquesV", "DepartaV"}) {
      ToolRun dumped = run({"dump", sub + "/" + file});
      EXPECT_EQ(dumped.exitCode, 0) << dumped.err;
      all += dumped.out;
    }
    return all;
  }

  // A fresh directory for each test, since gtest builds the fixture anew for every test.
  TempDir dir;
};

// The apartments header used by the comma-separated inputs whose amounts are in hundredths.
const char* const kApartmentColumns =
    "property,apartment,designation,own_address,tenant,amount1,amount2,amount3";

// Dialect d0, in hundredths, is the reference, and every later dialect must dump to the same
// records. In the second dialect, "1.105,50" in euros gives 110550, "-12,5" gives -1250 and "23"
// gives 2300. The third gives no --amounts, since its euro signs show the amounts as money. The
// fourth mixes bare "0" cells with money.
TEST_F(SpreadsheetImport, EveryDialectGivesTheSameRecords) {
  struct Dialect {
    std::string name, properties, apartments;
    // Command-line options added to both imports of the dialect.
    std::vector<std::string> options;
  } dialects[] = {
      {"comma, amounts in hundredths, UTF-8",
       "code,address,address_flag\n1,\"Pl. de l'\xC3\x80ngel, 3\",P\n2,C/ Major; 5,\n",
       std::string(kApartmentColumns) +
           "\n1,1,\xC3\x80tic 2a,,10025,85000,110550,-1250\n2,1,Baixos,C/ Major; 5,0,0,2300,0\n",
       {"--amounts", "hundredths"}},
      {"semicolon, decimal comma, Windows-1252, CR LF",
       "code;address;address_flag\r\n1;Pl. de l'\xC0ngel, 3;P\r\n2;\"C/ Major; 5\";\r\n",
       "property;apartment;designation;own_address;tenant;amount1;amount2;amount3\r\n"
       "1;1;\xC0tic 2a;;10025;850,00;1.105,50;-12,5\r\n2;1;Baixos;\"C/ Major; 5\";0;0,00;23;0\r\n",
       {"--encoding", "cp1252", "--amounts", "euros"}},
      {"semicolon, decimal comma, Windows-1252, amounts in euros seen in the file",
       "code;address;address_flag\r\n1;Pl. de l'\xC0ngel, 3;P\r\n2;\"C/ Major; 5\";\r\n",
       "property;apartment;designation;own_address;tenant;amount1;amount2;amount3\r\n"
       "1;1;\xC0tic 2a;;10025;850,00 \x80;1.105,50 \x80;-12,50 \x80\r\n"
       "2;1;Baixos;\"C/ Major; 5\";0;0,00 \x80;23,00 \x80;0,00 \x80\r\n",
       {"--encoding", "windows-1252"}},
      {"tab, UTF-8 with a byte order mark, decimal point",
       "\xEF\xBB\xBF" "code\taddress\taddress_flag\n1\tPl. de l'\xC3\x80ngel, 3\tP\n"
       "2\tC/ Major; 5\t\n",
       "\xEF\xBB\xBF" "property\tapartment\tdesignation\town_address\ttenant\tamount1\tamount2\t"
       "amount3\n1\t1\t\xC3\x80tic 2a\t\t10025\t850.00\t1,105.50\t-12.5\n"
       "2\t1\tBaixos\t\"C/ Major; 5\"\t0\t0\t23.00\t0\n",
       {}},
  };
  const int count = static_cast<int>(std::size(dialects));
  for (int d = 0; d < count; ++d) {
    SCOPED_TRACE(dialects[d].name);
    // Each dialect gets its own pair of record files, d0, d1 and so on.
    const std::string sub = "d" + std::to_string(d);
    makeFiles(sub);
    importBoth(sub, dialects[d].properties, dialects[d].apartments, dialects[d].options);
    // d0 has no earlier dialect to compare with.
    if (d > 0) {
      EXPECT_EQ(records(sub), records("d0"));
    }
  }
  // The records are those meant: what export gives back in hundredths.
  ToolRun exported = run({"export", "apartments", "d0/DepartaV", "--amounts", "hundredths"});
  // The leading "\n" anchors the match at a row start; export writes one more amount column, 0,
  // after the three imported ones.
  EXPECT_NE(exported.out.find("\n1,1,\xC3\x80tic 2a,,10025,85000,110550,-1250,0,"),
            std::string::npos)
      << exported.out;
  // The address with ';' is written bare in a comma file.
  EXPECT_NE(exported.out.find("\n2,1,Baixos,C/ Major; 5,0,0,2300,0,"), std::string::npos);
}

// The source rows include the range ends -2147483648 and 2147483647 hundredths. Every export and
// import round trip must dump exactly as the source does.
TEST_F(SpreadsheetImport, AmountsExportedInEurosImportAsTheSameRecords) {
  makeFiles("from");
  importBoth("from",
             "code,address\n1,\"Pl. de l'\xC3\x80ngel, 3\"\n",
             std::string(kApartmentColumns) + "\n1,1,\xC3\x80tic,,7,85000,110550,-1250\n"
                                              "1,2,,,0,5,-2147483648,2147483647\n",
             {"--amounts", "hundredths"});
  struct Export {
    std::vector<std::string> options;
    // Compared as a substring of the exported apartments file.
    std::string shows;  // part of the first apartment's row
  } exports[] = {
      {{"--amounts", "euros"}, ",7,850.00,1105.50,-12.50,0.00,"},
      {{"--separator", ";", "--amounts", "euros", "--encoding", "windows-1252"},
       "1;1;\xC0tic;;7;850,00;1105,50;-12,50;0,00;"},
      {{"--separator", "tab", "--amounts", "euros"}, "\t7\t850.00\t1105.50\t-12.50\t0.00\t"},
      // Money by default, with the decimal comma of a file separated by ";".
      {{"--separator", ";"}, ";7;850,00;1105,50;-12,50;0,00;"},
      {{"--separator", ";", "--amounts", "hundredths"}, ";7;85000;110550;-1250;0;"},
  };
  // Each export goes into its own subdirectory, so the files of one export never meet those of
  // another.
  for (size_t e = 0; e < std::size(exports); ++e) {
    SCOPED_TRACE(exports[e].shows);
    const std::string sub = "to" + std::to_string(e);
    makeFiles(sub);
    // Collects only the options the import must repeat: the encoding, and --amounts when it is
    // hundredths. Euros are read back from the decimals the file shows.
    std::vector<std::string> encoding;
    for (const char* table : {"properties", "apartments"}) {
      // Picks the record file by the table name's first letter: properties read FinquesV,
      // apartments DepartaV.
      const std::string file = std::string("from/") + (table[0] == 'p' ? "FinquesV" : "DepartaV");
      std::vector<std::string> arguments = {"export", table, file, sub + "/" + table + ".csv"};
      arguments.insert(arguments.end(), exports[e].options.begin(), exports[e].options.end());
      ToolRun exported = run(arguments);
      ASSERT_EQ(exported.exitCode, 0) << exported.err;
    }
    // The file is read back from disk to check how the amounts were written.
    const std::string apartments = readFile(dir.file(sub + "/apartments.csv"));
    EXPECT_NE(apartments.find(exports[e].shows), std::string::npos) << apartments;
    // Read back with the same encoding, and without saying what the amounts are where the file
    // shows it: only hundredths need saying.
    for (size_t o = 0; o + 1 < exports[e].options.size(); ++o)
      if (exports[e].options[o] == "--encoding" || exports[e].options[o + 1] == "hundredths")
        encoding.insert(encoding.end(), {exports[e].options[o], exports[e].options[o + 1]});
    for (const char* table : {"properties", "apartments"}) {
      std::vector<std::string> arguments = {"import", table,
                                            sub + "/" + (table[0] == 'p' ? "FinquesV" : "DepartaV"),
                                            sub + "/" + table + ".csv"};
      // The import gets no --separator, which it does not take; it reads the separator from the
      // header.
      arguments.insert(arguments.end(), encoding.begin(), encoding.end());
      ToolRun imported = run(arguments);
      ASSERT_EQ(imported.exitCode, 0) << imported.err;
    }
    // The round trip must leave the records exactly as they were in "from".
    EXPECT_EQ(records(sub), records("from"));
  }
}

// A text a spreadsheet would compute (a formula, a telephone number with its +, a dash, an
// @) is exported with a leading ' so that the spreadsheet shows it as text; a text that
// really begins with ' before such a character gets one ' more, and any other text is written
// as it is. Amounts stay numbers, a negative one too. Import takes the ' off again, so each
// export reads back to the same records.
TEST_F(SpreadsheetImport, TextsThatLookLikeFormulasExportAsTextAndReadBack) {
  // Properties 4 and 5 test the ' that import strips: "''=real" is stored as "'=real" and
  // "'=spread" as "=spread". "'plain" keeps its ', because no formula character follows it.
  makeFiles("from");
  importBoth("from",
             "code,address\n1,\"=HYPERLINK(\"\"http://x.eu\"\",\"\"A\"\")\"\n2,+34 93 000\n"
             "3,@x\n4,''=real\n5,'=spread\n6,'plain\n7,a=b\n",
             std::string(kApartmentColumns) + "\n1,1,-2n,,7,-1250,0,0\n",
             {"--amounts", "hundredths"});
  // Stored as the spreadsheet showed them: "'=real" and "=spread".
  const auto hexOf = [](std::string text) {
    text.resize(30, ' ');
    std::string hex;
    for (unsigned char c : text) {
      static const char digits[] = "0123456789ABCDEF";
      // The high four bits give the first digit and the low four bits the second.
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    return hex;
  };
  // Run once, as only the properties dump is searched.
  const std::string stored = run({"dump", "from/FinquesV"}).out;
  EXPECT_NE(stored.find(hexOf("'=real")), std::string::npos) << stored;
  EXPECT_NE(stored.find(hexOf("=spread")), std::string::npos) << stored;

  // Each text that a spreadsheet would compute gets one leading '; stored "'=real" goes out as
  // "''=real". "'plain" and "a=b" are written as stored, and the empty address_flag column appears
  // as a trailing empty field.
  const std::string properties =
      "code,address,address_flag\n1,\"'=HYPERLINK(\"\"http://x.eu\"\",\"\"A\"\")\",\n"
      "2,'+34 93 000,\n3,'@x,\n4,''=real,\n5,'=spread,\n6,'plain,\n7,a=b,\n";
  // No --separator and no --amounts: comma-separated, to standard output.
  EXPECT_EQ(run({"export", "properties", "from/FinquesV"}).out, properties);
  struct Export {
    std::vector<std::string> options;
    // The designation "-2n" gets a ', while the amount -12.50 stays a bare negative number.
    std::string shows;  // the apartment's row, up to its fourth amount
  } exports[] = {
      {{}, "\n1,1,'-2n,,7,-12.50,0.00,0.00,"},
      {{"--separator", ";", "--amounts", "euros"}, "\n1;1;'-2n;;7;-12,50;0,00;0,00;"},
      {{"--separator", "tab"}, "\n1\t1\t'-2n\t\t7\t-12.50\t0.00\t0.00\t"},
  };
  for (size_t e = 0; e < std::size(exports); ++e) {
    SCOPED_TRACE(exports[e].shows);
    const std::string sub = "to" + std::to_string(e);
    makeFiles(sub);
    for (const char* table : {"properties", "apartments"}) {
      const std::string file = table[0] == 'p' ? "FinquesV" : "DepartaV";
      std::vector<std::string> arguments = {"export", table, "from/" + file,
                                            sub + "/" + table + ".csv"};
      arguments.insert(arguments.end(), exports[e].options.begin(), exports[e].options.end());
      ASSERT_EQ(run(arguments).exitCode, 0);
      // Imported without options: euros are taken from the decimals the export wrote, and the
      // separator from its header.
      ToolRun imported = run({"import", table, sub + "/" + file, sub + "/" + table + ".csv"});
      ASSERT_EQ(imported.exitCode, 0) << imported.err;
    }
    const std::string apartments = readFile(dir.file(sub + "/apartments.csv"));
    EXPECT_NE(apartments.find(exports[e].shows), std::string::npos) << apartments;
    EXPECT_EQ(records(sub), records("from"));
  }
}

TEST_F(SpreadsheetImport, WholeNumbersAloneAreRefusedWithBothCommandLines) {
  makeFiles("i");
  // Only a property is imported, so the apartment refused below has a property to refer to.
  importBoth("i", "code\n1\n", "", {});
  writeFile(dir.file("i/a.csv"), "property;apartment;tenant;amount1;amount2\n1;1;0;0;850\n");
  // --replace is repeated in both suggested command lines, which copy the arguments as given.
  ToolRun refused = run({"import", "apartments", "i/DepartaV", "i/a.csv", "--replace"});
  // Exit code 1 means refused data, unlike the 2 of wrong usage at the end of the file.
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("\"850\" (line 2, column 5, amount2) is 850,00 EUR in euros, 8,50 "
                             "EUR in hundredths; nothing was imported. Say which, and import it "
                             "again:\n  kivdata import apartments i/DepartaV i/a.csv --replace "
                             "--amounts euros\n  kivdata import apartments i/DepartaV i/a.csv "
                             "--replace --amounts hundredths\n"),
            std::string::npos)
      << refused.err;
  // The joined dumps must be a single line, the one property's record, so no apartment was stored.
  EXPECT_EQ(records("i").find("\n", records("i").find("\n") + 1), std::string::npos)
      << "an apartment was stored";
  // Either command line stores the amount it says.
  struct Case {
    const char* unit;
    std::string shows;
  } cases[] = {{"euros", ";0,00;850,00;"}, {"hundredths", ";0,00;8,50;"}};
  for (const Case& c : cases) {
    ToolRun imported =
        run({"import", "apartments", "i/DepartaV", "i/a.csv", "--replace", "--amounts", c.unit});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const std::string exported = run({"export", "apartments", "i/DepartaV", "--separator", ";"}).out;
    EXPECT_NE(exported.find(c.shows), std::string::npos) << exported;
  }
}

// Rows as office spreadsheets save them: formatted empty rows of separators only, headings in
// capitals and padded, numbers and codes padded, a lower-case address flag, a byte order mark
// before Excel's "sep=" line. They read as the plain file does.
TEST_F(SpreadsheetImport, OfficeRowsReadAsThePlainFile) {
  makeFiles("plain");
  // The plain reference files; the " x " address keeps its spaces, as the office file's padded
  // cell must too.
  importBoth("plain", "code,address,address_flag\n1,Major 1,P\n2, x ,\n",
             "property,apartment,tenant,amount1\n1,1,0,850.00\n2,1,7,0\n", {});
  makeFiles("office");
  // Headings match in any case with their padding trimmed. Rows of only separators are skipped,
  // and the flag "p" reads as "P". The apartments file is separated by tabs, with one blank row
  // wider than its header.
  importBoth("office",
             "\xEF\xBB\xBFsep=;\r\n Code ;ADDRESS;Address_Flag \r\n;;\r\n 1 ;Major 1; p \r\n"
             ";;\r\n  ; ;\r\n2; x ;\r\n;;\r\n",
             "Property\tApartment\tTenant\tAmount1\n\t\t\t\n 1\t1 \t 0 \t 850,00 \n"
             "\t\t\t\t\t\n2\t1\t7\t0\n",
             {});
  EXPECT_EQ(records("office"), records("plain"));
  // ";;" and ";" are the two rows of blanks counted in the message below; only "3;y" is imported.
  writeFile(dir.file("office/p.csv"), "code;address\n;;\n3;y\n;\n");
  ToolRun imported = run({"import", "properties", "office/FinquesV", "office/p.csv"});
  EXPECT_EQ(imported.out, "imported 1 property into office/FinquesV.dat (2 rows of blanks "
                          "skipped)\n");
  // Column names are matched whole, so a misspelt heading is refused at its column, not ignored.
  writeFile(dir.file("office/p.csv"), "Code;Adress\n4;z\n");
  ToolRun unknown = run({"import", "properties", "office/FinquesV", "office/p.csv"});
  EXPECT_NE(unknown.err.find("office/p.csv line 1, column 2: unknown column \"Adress\"; the "
                             "columns of properties are code, address, address_flag (in any "
                             "case)"),
            std::string::npos)
      << unknown.err;
}

// Every refused row is told, in line order, then what they were refused for; nothing is
// stored, also of the rows that were right.
TEST_F(SpreadsheetImport, EveryRefusedRowIsToldAtOnce) {
  makeFiles("e");
  // One property exists, so property 9 is refused for being missing and property 1 is accepted.
  importBoth("e", "code\n1\n", "", {});
  // Taken before any refused import, so every later check shows that nothing was stored.
  const std::string before = records("e");
  struct Case {
    std::string name, input;
    // Every told line starts with the tool's prefix; the search below adds it.
    std::vector<std::string> told;  // the lines of standard error, in this order
  } cases[] = {
      {"a fault in every column, every row wrong",
       "property;apartment;tenant;designation;amount1\n"
       "1;x;0;a;0\n"        // apartment not a number
       "1;2;0;a;850,125\n"  // three decimals
       "9;3;0;a;1,00\n"     // no such property
       "1;4;0;aaaaaaaaaaaa;0\n1;5\n",
       {"e.csv line 2, column 2 (apartment): \"x\" is not a whole number",
        "e.csv line 3, column 5 (amount1): \"850,125\" has three decimals",
        "e.csv line 4, column 1 (property): property 9 is not in the properties file",
        "e.csv line 5, column 4 (designation): text too long (12 characters, at most 10)",
        "e.csv line 6: 2 fields, the header has 5",
        "5 rows of e.csv refused, for amount1 (1), apartment (1), designation (1), property (1), "
        "the number of fields (1); nothing was imported into e/DepartaV.dat"}},
      {"keys given twice, out of order, and good rows between",
       "property,apartment,tenant\n1,5,0\n1,2,0\n1,5,0\n1,3,0\n1,2,0\n1,5,0\n",
       {"e.csv line 4, column 1 (property): duplicate key, the same as line 2",
        "e.csv line 6, column 1 (property): duplicate key, the same as line 3",
        "e.csv line 7, column 1 (property): duplicate key, the same as line 2",
        "3 rows of e.csv refused, for a key given twice (3); nothing was imported"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file("e.csv"), c.input);
    ToolRun failed = run({"import", "apartments", "e/DepartaV", "e.csv"});
    EXPECT_EQ(failed.exitCode, 1);
    size_t at = 0;
    for (const std::string& line : c.told) {
      // Searched from the end of the previous match, which checks the line order.
      const size_t found = failed.err.find("kivdata import: " + line, at);
      ASSERT_NE(found, std::string::npos) << line << "\nin\n" << failed.err;
      at = found + line.size();
    }
    // Good rows such as "1;4" before a bad one are not stored either.
    EXPECT_EQ(records("e"), before);
  }
  // Past a hundred faults the rest are counted.
  std::string many = "property,apartment,tenant\n";
  for (int r = 1; r <= 150; ++r) many += "1," + std::to_string(r) + ",x\n";
  writeFile(dir.file("e.csv"), many);
  ToolRun failed = run({"import", "apartments", "e/DepartaV", "e.csv"});
  EXPECT_NE(failed.err.find("e.csv line 101, column 3 (tenant)"), std::string::npos);
  EXPECT_EQ(failed.err.find("e.csv line 102,"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("kivdata import: and 50 more faults after these\n"
                            "kivdata import: 150 rows of e.csv refused, for tenant (150)"),
            std::string::npos)
      << failed.err;
  EXPECT_EQ(records("e"), before);
}

TEST_F(SpreadsheetImport, BadSpreadsheetsStopWithTheirPlaceAndStoreNothing) {
  makeFiles("b");
  // The seeded apartment (1, 9) makes before hold a record, so storing anything would change it.
  importBoth("b", "code\n1\n", "property,apartment,tenant\n1,9,0\n", {});
  const std::string before = records("b");
  struct Case {
    std::vector<std::string> options;
    std::string input, message;
  } cases[] = {
      {{}, "property;apartment;tenant\n1;1;0\n1,2,0\n",
       "in.csv line 3: fields separated by \",\" where the header line separates them by \";\""},
      {{}, "property,apartment,tenant,designation\n1,1,0,\"Baixos\n2a\"\n",
       "in.csv line 2, column 4 (designation): the text runs over more than one line"},
      {{}, "property,apartment,tenant,designation\n1,1,0,\"Baixos\n1,2,0,x\n",
       "in.csv line 2: quoted field not closed"},
      {{}, "property;apartment;tenant;amount1\n1;1;0;850,125\n",
       "in.csv line 2, column 4 (amount1): \"850,125\" has three decimals; amounts have two: "
       "write 850,13"},
      {{}, "property;apartment;tenant;amount1\n1;1;0;12,50,3\n",
       "in.csv line 2, column 4 (amount1): \"12,50,3\" has 2 decimal characters"},
      {{}, "property;apartment;tenant;amount1;amount2\n1;1;0;850,00;850\n",
       "in.csv line 2, column 5 (amount2): \"850\" has no decimals"},
      {{"--amounts", "hundredths"}, "property,apartment,tenant,amount1\n1,1,0,850.00\n",
       "in.csv line 2, column 4 (amount1): \"850.00\" is written as money"},
      {{}, "property,apartment,tenant,designation\n1,1,0,\xC0tic\n",
       "in.csv line 2, column 7: byte 0xC0 is not UTF-8; a file a spreadsheet saved as "
       "Windows-1252 (\"ANSI\", \"Western Europe\") is read with --encoding windows-1252"},
      {{"--encoding", "windows-1252"}, "property,apartment,tenant,designation\n1,1,0,\xC3\x80tic\n",
       "in.csv line 2, column 7: \"\xC3\x80\" is written in UTF-8"},
      // The record's check comes after the amounts: a good row before a bad one stores nothing.
      {{}, "property;apartment;tenant;amount1\n1;1;0;850,00\n1;2;0;1.10,00\n",
       "in.csv line 3, column 4 (amount1): \"1.10,00\" has a thousands separator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    writeFile(dir.file("in.csv"), c.input);
    std::vector<std::string> arguments = {"import", "apartments", "b/DepartaV", "in.csv"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ToolRun failed = run(arguments);
    EXPECT_EQ(failed.exitCode, 1);
    // rfind from position 0 returns 0 only when the error output starts with the tool's prefix.
    EXPECT_EQ(failed.err.rfind("kivdata import: ", 0), 0u) << failed.err;
    EXPECT_NE(failed.err.find(c.message), std::string::npos) << failed.err;
    // Each refusal must leave the seeded records as they were.
    EXPECT_EQ(records("b"), before);
  }
}

// Wrong usage exits with 2, unlike the 1 of refused data. --separator is an export option; import
// reads the separator from the header and refuses the option as unknown.
TEST_F(SpreadsheetImport, UnknownDialectOptionsAreWrongUsage) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"import", "apartments", "x", "y", "--encoding", "latin9"},
       "--encoding must be utf-8 or windows-1252 (cp1252), not \"latin9\""},
      {{"import", "apartments", "x", "y", "--amounts", "cents"},
       "--amounts must be hundredths or euros, not \"cents\""},
      {{"export", "apartments", "x", "--separator", "|"},
       "--separator must be \",\", \";\" or tab, not \"|\""},
      {{"import", "apartments", "x", "y", "--separator", ";"}, "unknown option --separator"},
  };
  for (const Case& c : cases) {
    ToolRun refused = run(c.arguments);
    // Exit code 2 for every case, whatever the wrong argument.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
  }
}

}  // namespace
