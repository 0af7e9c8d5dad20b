// The spreadsheet devices: the listing's table read from the print file, written as CSV and as
// a workbook, and both read back as a spreadsheet would: the CSV by its separators and
// quotes, the workbook by unzip (a reader no one here wrote) and its sheet's XML.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "config/session_settings.h"
#include "csv_output.h"
#include "delivery.h"
#include "listing_table.h"
#include "page_model.h"
#include "paths.h"
#include "platform/files.h"
#include "platform/process.h"
#include "print_file_reader.h"

namespace zideruva {
namespace {

const AmountCharacters DecimalComma{',', '.'};
const AmountCharacters DecimalPoint{'.', ','};

std::string fixture(const std::string& name) {
  return readFileBytes(sourceDir() + "/tests/fixtures/zideruva/" + name).value_or("<missing>");
}

// The listing fixture (two pages, four apartments) with its amounts written in another
// installation's characters: "1.200,00" becomes "1,200.00".
std::string listingWithDecimalPoint() {
  const std::string bytes = fixture("listing.tmp");
  std::string changed;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    end = end == std::string::npos ? bytes.size() : end + 1;
    std::string line = bytes.substr(start, end - start);
    if (line.rfind(" 66 ,", 0) == 0 || line.rfind(" 83 ,", 0) == 0) {
      for (size_t i = 5; i < line.rfind(','); ++i) {
        if (line[i] == ',') line[i] = '.';
        else if (line[i] == '.') line[i] = ',';
      }
    }
    changed += line;
    start = end;
  }
  return changed;
}

PrintDocument documentOf(const std::string& bytes) {
  return layoutPages(readPrintFileLines(bytes));
}

// The rows a spreadsheet shows: headings, then one row per apartment; amounts as numbers
// printed the shortest way ("1200", "45.5").
using Grid = std::vector<std::vector<std::string>>;

const Grid ListingRows = {
    {"REBUT", "ADRE\xC3\x87" "A", "", "RENDA", "RESTA"},
    {"001001", "C/ MAJOR, 12", "\xC3\x80TIC 1\xC2\xAA", "650", "45.5"},
    {"001004", "C/ MAJOR, 12", "BAIXOS", "1200", "0"},
    {"234005", "PLA\xC3\x87" "A DE L'ESPANYA, 3", "2N 1A", "12345678.9", "1234.56"},
    {"999999", "AV. DEL PA\xC3\x91OL, 100-102", "LOCAL", "0", "0"},
};

std::string shortest(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// A CSV file as a spreadsheet splits it: fields by the separator, quotes around a field
// taken off and doubled quotes made single; amounts (digits, the decimal character and
// decimals) as numbers.
Grid readCsv(const std::string& bytes, char separator, char point) {
  Grid rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, wasQuoted = false;
  const std::regex number(std::string("-?[0-9]+\\") + point + "[0-9]+");
  auto endField = [&] {
    if (!wasQuoted && std::regex_match(field, number)) {
      std::string plain = field;
      for (char& c : plain)
        if (c == point) c = '.';
      field = shortest(std::stod(plain));
    }
    row.push_back(field);
    field.clear();
    wasQuoted = false;
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (quoted) {
      if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = wasQuoted = true;
    } else if (c == separator) {
      endField();
    } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      endField();
      rows.push_back(row);
      row.clear();
      ++i;
    } else {
      field += c;
    }
  }
  return rows;
}

TEST(ListingTable, AmountsAsTheInstallationWritesThem) {
  struct Case {
    const char* text;
    AmountCharacters characters;
    bool amount;
    double value;
    int decimals;
  };
  const Case cases[] = {
      {"       650,00", DecimalComma, true, 650, 2},
      {"    -1.234,56", DecimalComma, true, -1234.56, 2},
      {"12.345.678,90", DecimalComma, true, 12345678.9, 2},
      {"1,200.00", DecimalPoint, true, 1200, 2},
      {"692'00", {'\'', '.'}, true, 692, 2},
      {"1.500", DecimalComma, true, 1500, 0},  // pesetas: no decimals
      {"!!!!!!!!!!!!!", DecimalComma, false, 0, 0},  // too wide for its picture
      {"5/3/2024", DecimalComma, false, 0, 0},
      {"", DecimalComma, false, 0, 0},
      {"-", DecimalComma, false, 0, 0},
      {",50", DecimalComma, false, 0, 0},
      {"1,23456", DecimalComma, false, 0, 0},  // more decimals than any amount
      {".100,00", DecimalComma, false, 0, 0},
      {"1234567890123456,00", DecimalComma, false, 0, 0},  // beyond a double's exact digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = -99;
    int decimals = -1;
    EXPECT_EQ(parseAmount(c.text, c.characters, value, decimals), c.amount);
    if (!c.amount) continue;
    EXPECT_DOUBLE_EQ(value, c.value);
    EXPECT_EQ(decimals, c.decimals);
  }
}

// The page headings the print file repeats are left out: the rows of both pages follow the
// headings once.
TEST(ListingTable, HeadingsOnceAndTheRowsOfEveryPage) {
  ListingTable table;
  ASSERT_TRUE(readListingTable(documentOf(fixture("listing.tmp")), DecimalComma, table));
  EXPECT_EQ(table.company, "FINQUES DEMO, S.L.");
  EXPECT_EQ(table.title, "LLISTAT DE DEPARTAMENTS BUITS A 15/03/2024");
  std::vector<int> positions;
  std::vector<bool> amounts;
  for (const ListingColumn& column : table.columns) {
    positions.push_back(column.position);
    amounts.push_back(column.amounts);
  }
  EXPECT_EQ(positions, (std::vector<int>{1, 11, 52, 66, 83}));
  EXPECT_EQ(amounts, (std::vector<bool>{false, false, false, true, true}));
  Grid got;
  std::vector<std::string> headings;
  for (const ListingColumn& column : table.columns) headings.push_back(utf8Of(column.heading));
  got.push_back(headings);
  for (const auto& row : table.rows) {
    std::vector<std::string> cells;
    for (const ListingCell& cell : row)
      cells.push_back(cell.isAmount ? shortest(cell.amount) : utf8Of(cell.text));
    got.push_back(cells);
  }
  EXPECT_EQ(got, ListingRows);
}

// Print files that hold no table give none, rather than a sheet of something else.
TEST(ListingTable, NoTableWithoutAHeadingBlockAndRows) {
  std::string manyColumns = "DEVICEx.csv\r\n 1 ,H, 1 \r\n 1 ,----------, 1 \r\n";
  for (int column = 1; column <= 70; ++column)
    manyColumns += " " + std::to_string(column * 2) + " ,x, 0 \r\n";
  const std::pair<const char*, std::string> cases[] = {
      {"a listing of no lines", "DEVICEbuits.xlsx\r\n"},
      {"lines without a rule", fixture("oddities.tmp")},
      {"headings and no rows",
       "DEVICEx.csv\r\n 1 ,REBUT, 1 \r\n 1 ,-----------------, 1 \r\n"},
      {"more columns than a listing has", manyColumns},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    ListingTable table;
    EXPECT_FALSE(readListingTable(documentOf(bytes), DecimalComma, table));
  }
}

// A page without heading block after one with it goes on with the rows; a text that is no
// amount in a column of amounts stays a text.
TEST(ListingTable, RowsGoOnOnAPageWithoutHeadings) {
  const std::string bytes =
      "DEVICEx.csv\r\nPAGE 4 \r\n 1 ,NUM, 0 \r\nJUSD\r\n 20 ,IMPORT, 1 \r\n"
      " 1 ,==========, 1 \r\n 1 ,001, 0 \r\nJUSD\r\n 20 ,    12,50, 1 \r\n"
      " 1 ,002, 0 \r\nJUSD\r\n 20 ,!!!!!!!!, 1 \r\n 1 ,003, 0 \r\nJUSD\r\n 20 ,     1,05, 1 \r\n";
  ListingTable table;
  ASSERT_TRUE(readListingTable(documentOf(bytes), DecimalComma, table));
  ASSERT_EQ(table.columns.size(), 2u);
  EXPECT_EQ(table.columns[1].heading, "IMPORT");
  EXPECT_TRUE(table.columns[1].amounts);
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(table.rows[2][0].text, "003");  // on the second page
  EXPECT_FALSE(table.rows[1][1].isAmount);
  EXPECT_EQ(table.rows[1][1].text, "!!!!!!!!");
  EXPECT_DOUBLE_EQ(table.rows[2][1].amount, 1.05);
}

TEST(CsvOutput, ReadsBackAsTheListingsRows) {
  struct Case {
    const char* name;
    std::string printFile;
    AmountCharacters characters;
    char separator, point;
  };
  const Case cases[] = {
      {"decimal comma", fixture("listing.tmp"), DecimalComma, ';', ','},
      {"decimal point", listingWithDecimalPoint(), DecimalPoint, ',', '.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListingTable table;
    ASSERT_TRUE(readListingTable(documentOf(c.printFile), c.characters, table));
    const std::string csv = csvListing(table, c.characters);
    ASSERT_EQ(csv.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_EQ(readCsv(csv.substr(3), c.separator, c.point), ListingRows) << csv;
    // Amounts with their two decimals and no thousands character.
    EXPECT_NE(csv.find(std::string("12345678") + c.point + "90"), std::string::npos) << csv;
  }
}

// The CSV device writes the rows as it reads them again from the pages, with the widths and
// sums the first pass found: the same as the table read whole.
TEST(CsvOutput, WrittenRowByRowAsTheTableReadWhole) {
  for (const std::string& printFile : {fixture("listing.tmp"), fixture("oddities.tmp")}) {
    const PrintDocument document = documentOf(printFile);
    ListingTable whole;
    if (!readListingTable(document, DecimalComma, whole)) continue;
    ASSERT_EQ(whole.rowCount, whole.rows.size());
    for (size_t c = 0; c < whole.columns.size(); ++c) {
      SCOPED_TRACE("column " + std::to_string(c));
      double sum = 0;
      size_t widest = whole.columns[c].heading.size();
      for (const auto& row : whole.rows) {
        if (row[c].isAmount) sum += row[c].amount;
        widest = std::max(widest, row[c].text.size());
      }
      EXPECT_EQ(whole.columns[c].sum, sum);
      EXPECT_EQ(whole.columns[c].widest, widest);
    }
    TempDir dir;
    DocumentPages pages(document);
    std::string savedPath, failure;
    ASSERT_TRUE(writeListingFile(pages, {OutputKind::Csv, dir.file("out.csv")}, std::tm{},
                                 DecimalComma, dir.path() + "/", savedPath, failure))
        << failure;
    EXPECT_EQ(readFile(dir.file("out.csv")), csvListing(whole, DecimalComma));
  }
}

TEST(CsvOutput, QuotesWhatHoldsTheSeparatorOrQuotes) {
  ListingTable table;
  table.columns = {{1, "A", false, 0}, {10, "B;C", false, 0}};
  table.rows = {{{"say \"hi\"", false, 0}, {"x,y", false, 0}}};
  EXPECT_EQ(csvListing(table, DecimalComma),
            "\xEF\xBB\xBF" "A;\"B;C\"\r\n\"say \"\"hi\"\"\";x,y\r\n");
  EXPECT_EQ(csvListing(table, DecimalPoint),
            "\xEF\xBB\xBF" "A,B;C\r\n\"say \"\"hi\"\"\",\"x,y\"\r\n");
}

// A text a spreadsheet would compute is written with a leading ' so that it shows as text
// (a text beginning with ' before such a character gets one more); amounts, a negative one
// too, stay numbers.
TEST(CsvOutput, TextsThatLookLikeFormulasShowAsText) {
  ListingTable table;
  table.columns = {{1, "ADRE\x80" "A", false, 0}, {40, "-RENDA", true, 2}};
  const std::pair<std::string, std::string> texts[] = {
      {"=HYPERLINK(\"http://x.eu\",\"A\")", "\"'=HYPERLINK(\"\"http://x.eu\"\",\"\"A\"\")\""},
      {"+34 93", "'+34 93"},
      {"-B", "'-B"},
      {"@x", "'@x"},
      {"'=x", "''=x"},
      {"'x", "'x"},
      {"a=b", "a=b"},
  };
  for (const auto& [text, cell] : texts) {
    table.rows = {{{text, false, 0}, {"", true, -12.5}}};
    EXPECT_EQ(csvListing(table, DecimalComma),
              "\xEF\xBB\xBF" "ADRE\xC3\x87" "A;'-RENDA\r\n" + cell + ";-12,50\r\n")
        << text;
  }
}

#ifdef KIV_HAVE_XLSXWRITER

// One member of the workbook, as unzip gives it.
std::string unzipped(const std::string& xlsx, const std::string& member) {
  std::string unzip = findProgramOnPath("unzip");
  if (unzip.empty()) return "<unzip is not installed>";
  std::string output;
  ProgramResult result = runProgramWithOutput(unzip, {"-p", xlsx, member}, output);
  return result.exitCode == 0 ? output : "<unzip ended with " + std::to_string(result.exitCode) + ">";
}

std::string unescapedXml(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities)
    for (size_t at; (at = text.find(entity)) != std::string::npos;)
      text.replace(at, std::string(entity).size(), character);
  return text;
}

struct Sheet {
  Grid cells;                                  // values: texts, or numbers as written
  std::map<std::string, std::string> formulas;  // by reference ("D7")
};

// The sheet's cells: shared strings looked up, numbers as the XML holds them.
Sheet readSheet(const std::string& xlsx) {
  std::vector<std::string> strings;
  const std::string shared = unzipped(xlsx, "xl/sharedStrings.xml");
  static const std::regex si("<si><t[^>]*>([^<]*)</t></si>");
  for (auto it = std::sregex_iterator(shared.begin(), shared.end(), si);
       it != std::sregex_iterator(); ++it)
    strings.push_back(unescapedXml((*it)[1]));

  Sheet sheet;
  const std::string xml = unzipped(xlsx, "xl/worksheets/sheet1.xml");
  static const std::regex cell("<c r=\"([A-Z]+)([0-9]+)\"([^>]*?)(/>|>(.*?)</c>)");
  static const std::regex value("<v>([^<]*)</v>"), formula("<f>([^<]*)</f>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), cell);
       it != std::sregex_iterator(); ++it) {
    const std::string column = (*it)[1], attributes = (*it)[3], body = (*it)[5];
    size_t row = std::stoul((*it)[2]) - 1, col = static_cast<size_t>(column[0] - 'A');
    if (sheet.cells.size() <= row) sheet.cells.resize(row + 1);
    if (sheet.cells[row].size() <= col) sheet.cells[row].resize(col + 1);
    std::smatch found;
    std::string text;
    if (std::regex_search(body, found, value)) {
      text = found[1];
      if (attributes.find("t=\"s\"") != std::string::npos) {
        size_t index = std::stoul(text);
        text = index < strings.size() ? strings[index] : "<no string " + text + ">";
      } else {
        text = shortest(std::stod(text));
      }
    }
    if (std::regex_search(body, found, formula)) sheet.formulas[(*it)[1].str() + (*it)[2].str()] = found[1];
    sheet.cells[row][col] = text;
  }
  for (auto& row : sheet.cells) row.resize(5);
  return sheet;
}

class Workbook : public ::testing::Test {
 protected:
  bool write(const std::string& printFile, const std::string& name) {
    std::string failure;
    const PrintDocument document = documentOf(printFile);
    DocumentPages pages(document);
    bool written = writeListingFile(pages, {OutputKind::Xlsx, dir.file(name)},
                                    std::tm{}, DecimalComma, dir.path() + "/", savedPath, failure);
    EXPECT_EQ(failure, "");
    return written;
  }
  TempDir dir;
  std::string savedPath;
};

// Every row and amount of the listing, then the count of the apartments and the sums, as
// formulas whose values a reader that does not calculate sees too.
TEST_F(Workbook, ReadsBackAsTheListingsRowsWithCountAndSums) {
  ASSERT_TRUE(write(fixture("listing.tmp"), "buits.xlsx"));
  EXPECT_EQ(savedPath, dir.file("buits.xlsx"));
  Sheet sheet = readSheet(savedPath);
  Grid expected = ListingRows;
  expected.push_back({"4", "", "", "12347528.9", "1280.06"});
  EXPECT_EQ(sheet.cells, expected);
  EXPECT_EQ(sheet.formulas["A6"], "ROWS(A2:A5)");
  EXPECT_EQ(sheet.formulas["D6"], "SUM(D2:D5)");
  EXPECT_EQ(sheet.formulas["E6"], "SUM(E2:E5)");
}

// Header row frozen and filtered, widths fitted, money format, A4 with the header row on
// every page: what the sheet's, the styles' and the workbook's XML say of it.
TEST_F(Workbook, SetUpForWorkAndPrinting) {
  ASSERT_TRUE(write(fixture("listing.tmp"), "buits.xlsx"));
  const std::string sheetXml = unzipped(savedPath, "xl/worksheets/sheet1.xml");
  const std::string styles = unzipped(savedPath, "xl/styles.xml");
  const std::string workbook = unzipped(savedPath, "xl/workbook.xml");
  const char* sheetParts[] = {
      "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>",
      "<autoFilter ref=\"A1:E5\"/>",
      "paperSize=\"9\"",
      "fitToHeight=\"0\"",
      "FINQUES DEMO, S.L.&amp;CLLISTAT DE DEPARTAMENTS BUITS A 15/03/2024",
  };
  for (const char* part : sheetParts) {
    EXPECT_NE(sheetXml.find(part), std::string::npos) << part << "\n" << sheetXml;
  }
  EXPECT_NE(styles.find("formatCode=\"#,##0.00\""), std::string::npos) << styles;
  EXPECT_NE(workbook.find("<sheet name=\"Llistat\""), std::string::npos) << workbook;
  EXPECT_NE(workbook.find("name=\"_xlnm.Print_Titles\" localSheetId=\"0\">Llistat!$1:$1<"),
            std::string::npos)
      << workbook;

  // Each column as wide as its longest text and a little more: the address column holds
  // "PLA\x80A DE L'ESPANYA, 3" (21 characters), the rent "12.345.678,90" (13).
  static const std::regex column("<col min=\"([0-9]+)\" max=\"[0-9]+\" width=\"([0-9.]+)\"");
  std::map<int, double> widths;
  for (auto it = std::sregex_iterator(sheetXml.begin(), sheetXml.end(), column);
       it != std::sregex_iterator(); ++it)
    widths[std::stoi((*it)[1])] = std::stod((*it)[2]);
  ASSERT_EQ(widths.size(), 5u) << sheetXml;
  EXPECT_GE(widths[2], 22);
  EXPECT_LE(widths[2], 26);
  EXPECT_GE(widths[4], 14);
  EXPECT_LE(widths[4], 18);
}

// An ampersand of the company or the title stays a literal one in the page heading, also
// before a "G" or "[Picture]", which the workbook library would otherwise take for a picture
// of the heading (and fail on, freeing the heading twice).
TEST_F(Workbook, AmpersandsOfTheHeadingStayLiteral) {
  std::string listing = fixture("listing.tmp");
  for (auto [from, to] : {std::pair<std::string, std::string>{"FINQUES DEMO, S.L.", "FINQUES S&G, S.L. "},
                          {"LLISTAT DE DEPARTAMENTS", "&[Picture] DEPARTAMENTS"}})
    for (size_t at; (at = listing.find(from)) != std::string::npos;) listing.replace(at, from.size(), to);
  ASSERT_TRUE(write(listing, "buits.xlsx"));
  const std::string sheetXml = unzipped(savedPath, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheetXml.find("&amp;LFINQUES S&amp;&amp;\xE2\x80\x8BG, S.L.&amp;C&amp;&amp;\xE2\x80\x8B"
                          "[Picture] DEPARTAMENTS BUITS"),
            std::string::npos)
      << sheetXml;
}

#endif

}  // namespace
}  // namespace zideruva
