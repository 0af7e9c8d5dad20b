#include "page_model.h"

#include <gtest/gtest.h>

#include "config/session_settings.h"
#include "module_texts.h"
#include "paths.h"

namespace zideruva {
namespace {

PrintDocument layout(const std::string& bytes) { return layoutPages(readPrintFileLines(bytes)); }

// JUS holds for the texts after it up to the end of their line, the next non-zero advance.
TEST(PageModel, JustificationLastsToTheEndOfTheLine) {
  PrintDocument document = layout(
      "DEVICE\r\nPAGE 66 \r\n 1 ,a, 0 \r\nJUSD\r\n 5 ,b, 0 \r\n 9 ,c, 1 \r\n 1 ,d, 0 \r\n"
      "JUSC\r\n 5 ,e, 2 \r\n 1 ,f, 0 \r\nJUSA\r\n 3 ,g, 0 \r\nJUSE\r\n 5 ,h, 0 \r\n"
      "JUSR\r\n 7 ,i, 0 \r\nJUSN 3 \\x\\\r\n 9 ,j, -1 \r\n 11 ,k, 1 \r\nJUSD\r\nnot a line\r\n"
      " 1 ,l, 0 \r\n");
  const std::vector<std::pair<std::string, Justification>> expected = {
      {"a", Justification::Left},  {"b", Justification::Right}, {"c", Justification::Right},
      {"d", Justification::Left},  {"e", Justification::Centre}, {"f", Justification::Left},
      {"g", Justification::Both},  {"h", Justification::Left},   {"i", Justification::Left},
      {"j", Justification::Left},  {"k", Justification::Left},   {"not a line", Justification::Left},
      {"l", Justification::Left},
  };
  ASSERT_EQ(document.pages.size(), 1u);
  const std::vector<PlacedText>& texts = document.pages[0].texts;
  ASSERT_EQ(texts.size(), expected.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(texts[i].text, expected[i].first);
    EXPECT_EQ(texts[i].justification, expected[i].second);
  }
  // Whatever the code, in fixed pitch the text starts at its column.
  EXPECT_EQ(document.pages[0].lines[0], "a   b   c");
}

TEST(PageModel, PageLengthPitchAndDevice) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string device;
    std::vector<std::pair<int, int>> pages;  // length, pitch
    std::vector<size_t> lineCounts;
  };
  const Case cases[] = {
      {"only the device line", "DEVICELPT1\r\n", "LPT1", {}, {}},
      {"texts before any PAGE line", "DEVICE\r\n 1 ,x, 1 \r\n", "", {{66, 10}}, {1}},
      {"elite pitch lasts to later pages",
       "DEVICE\r\nPAGE 66 \r\n*@e\r\n 1 ,x, 1 \r\nPAGE 66 \r\n 1 ,y, 1 \r\n", "",
       {{66, 12}, {66, 12}}, {1, 1}},
      {"other controls do nothing", "DEVICE\r\n*@x\r\n 1 ,x, 0 \r\n", "", {{66, 10}}, {1}},
      {"PAGE lines in a row make no blank page",
       "DEVICE\r\nPAGE 10 \r\nPAGE 20 \r\n 1 ,x, 1 \r\n", "", {{20, 10}}, {1}},
      {"advances only still make a page", "DEVICE\r\nPAGE 5 \r\n 1 ,, 2 \r\nPAGE 5 \r\n", "",
       {{5, 10}}, {0}},
      {"overflow continues on the next page",
       "DEVICE\r\nPAGE 3 \r\n 1 ,x, 2 \r\n 1 ,y, 3 \r\n 1 ,z, 0 \r\n", "",
       {{3, 10}, {3, 10}}, {3, 3}},
      {"page length 0 means the usual length", "DEVICE\r\nPAGE 0 \r\n 1 ,x, 0 \r\n", "",
       {{66, 10}}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrintDocument document = layout(c.bytes);
    EXPECT_EQ(document.device, c.device);
    ASSERT_EQ(document.pages.size(), c.pages.size());
    for (size_t i = 0; i < c.pages.size(); ++i) {
      EXPECT_EQ(document.pages[i].length, c.pages[i].first);
      EXPECT_EQ(document.pages[i].pitch, c.pages[i].second);
      EXPECT_EQ(document.pages[i].lines.size(), c.lineCounts[i]);
    }
  }
}

// The bytes the pages of a document hold in memory.
size_t modelBytes(const PrintDocument& document) {
  size_t bytes = document.pages.capacity() * sizeof(Page);
  for (const Page& page : document.pages) {
    bytes += page.lines.capacity() * sizeof(std::string);
    for (const std::string& row : page.lines) bytes += row.capacity();
    bytes += page.texts.capacity() * sizeof(PlacedText);
    for (const PlacedText& text : page.texts) bytes += text.text.capacity();
  }
  return bytes;
}

// `line` over and over after the head, up to `size` bytes.
std::string repeated(const std::string& head, const std::string& line, size_t size) {
  std::string bytes = head;
  while (bytes.size() + line.size() <= size) bytes += line;
  return bytes;
}

// Damaged print files of a few kilobytes whose numbers ask for pages of 32767 lines and
// columns: the pages stay within a page's size, so the memory they take grows with the file,
// and the operator is told. The most a byte of the file can cost is some 350 bytes: two lines
// of 13 bytes that put a text on the first and on the last line of a page of 255 lines.
// Unbounded, the first shape of 1500 bytes took some 100 MB.
TEST(PageModel, DamagedNumbersAreBroughtDownToThePage) {
  const std::string head = "DEVICE\r\nPAGE 32767 \r\n";
  struct Case {
    const char* name;
    std::string line;
  } shapes[] = {
      {"huge advances", " 1 ,x, 32766 \r\n"},
      {"huge columns", " 32767 ,x, 1 \r\n"},
      {"huge columns and advances", " 32767 ,x, 32767 \r\n"},
      {"a text far down every page", " 1 ,x, 32766 \r\n 32767 ,y, 1 \r\n"},
  };
  for (const size_t size : {size_t{1500}, size_t{30000}}) {
    for (const Case& c : shapes) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
      const std::string bytes = repeated(head, c.line, size);
      const PrintDocument document = layout(bytes);
      EXPECT_LE(modelBytes(document), 512 * bytes.size());
      EXPECT_FALSE(document.notice.empty());
      ASSERT_FALSE(document.pages.empty());
      for (const Page& page : document.pages) {
        EXPECT_EQ(page.length, MaxPageLength);
        EXPECT_LE(page.lines.size(), static_cast<size_t>(MaxPageLength));
        EXPECT_LE(page.width(), MaxPageColumn);
      }
    }
  }
}

TEST(PageModel, NumbersAtTheEdgeOfThePageAreKept) {
  struct Case {
    const char* name;
    std::string bytes;
    bool notice;
    int length;
    std::vector<size_t> lineCounts;
  } cases[] = {
      {"a listing's own numbers", "DEVICE\r\nPAGE 66 \r\n 1 ,a, 1 \r\n 95 ,b, 64 \r\n 1 ,c, 1 \r\n",
       false, 66, {66}},
      {"the longest page and the last column",
       "DEVICE\r\nPAGE 255 \r\n 255 ,a, 254 \r\n 1 ,b, 1 \r\n", false, 255, {255}},
      {"an advance of a whole page", "DEVICE\r\nPAGE 10 \r\n 1 ,a, 10 \r\n 1 ,b, 0 \r\n", false,
       10, {1, 1}},
      {"a page too long", "DEVICE\r\nPAGE 256 \r\n 1 ,a, 0 \r\n", true, 255, {1}},
      {"a column too far", "DEVICE\r\nPAGE 10 \r\n 256 ,a, 0 \r\n", true, 10, {1}},
      {"an advance beyond the page", "DEVICE\r\nPAGE 10 \r\n 1 ,a, 11 \r\n 1 ,b, 0 \r\n", true,
       10, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PrintDocument document = layout(c.bytes);
    EXPECT_EQ(!document.notice.empty(), c.notice);
    ASSERT_EQ(document.pages.size(), c.lineCounts.size());
    for (size_t i = 0; i < c.lineCounts.size(); ++i) {
      EXPECT_EQ(document.pages[i].length, c.length);
      EXPECT_EQ(document.pages[i].lines.size(), c.lineCounts[i]);
    }
  }
  // A column too far puts the text at the last column.
  EXPECT_EQ(layout("DEVICE\r\n 300 ,ab, 0 \r\n").pages[0].texts[0].column, MaxPageColumn);
}

// A text that would run past the page's last column is cut there, and the operator told; so is
// a line of the print file too long to be read whole, whose advance still counts. Texts that
// end at the last column are kept whole, without a notice.
TEST(PageModel, TextsBeyondTheLastColumnAreCut) {
  const std::string tenX(10, 'x');
  const struct {
    const char* name;
    std::string bytes;
    bool cut;
    std::vector<std::string> lines;
  } cases[] = {
      {"ending at the last column", "DEVICE\r\n 246 ," + tenX + ", 0 \r\n", false,
       {std::string(245, ' ') + tenX}},
      {"one column further", "DEVICE\r\n 247 ," + tenX + ", 0 \r\n", true,
       {std::string(246, ' ') + std::string(9, 'x')}},
      {"a text after it, at column 0",
       "DEVICE\r\n 250 ,abcde, 0 \r\n 0 ,fgh, 0 \r\n 0 ,ij, 0 \r\n", true,
       {std::string(249, ' ') + "abcdef"}},
      {"a line not of the format", "DEVICE\r\n" + std::string(300, 'y') + "\r\n", true,
       {std::string(255, 'y')}},
      {"a line of 300 KB, its advance at its end",
       "DEVICE\r\n 1 ," + std::string(300000, 'z') + ", 2 \r\n 1 ,b, 0 \r\n", true,
       {std::string(255, 'z'), "", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PrintDocument document = layout(c.bytes);
    ASSERT_EQ(document.pages.size(), 1u);
    EXPECT_EQ(document.pages[0].lines, c.lines);
    EXPECT_EQ(document.notice, c.cut ? cutLinesNotice() : "");
    for (const PlacedText& text : document.pages[0].texts)
      EXPECT_LE(text.column - 1 + static_cast<int>(text.text.size()), MaxPageColumn);
  }
  // A text put beyond the page is brought back, cut, and told as such.
  EXPECT_EQ(layout("DEVICE\r\n 900 ," + tenX + ", 0 \r\n").notice, clampedNotice());
}

TEST(PageModel, TheNoticeInTheSessionLanguage) {
  TempDir root;
  resetSessionSettings();
  ModuleTexts texts(root.path());
  ASSERT_TRUE(texts.installed());
  const struct {
    const char* language;
    std::string notice, cutNotice;
  } cases[] = {
      {"CAT", "Fitxer d'impressi\xA2 malm\x8As: s'han retallat les posicions fora de la p\x85gina",
       "Fitxer d'impressi\xA2 malm\x8As: s'han retallat les l\xA1nies m\x82s llargues que la "
       "p\x85gina"},
      {"SPA",
       "Fichero de impresi\xA2n da\xA4"
       "ado: se han recortado las posiciones fuera de la p\xA0gina",
       "Fichero de impresi\xA2n da\xA4"
       "ado: se han recortado las l\xA1neas m\xA0s largas que la p\xA0gina"},
      {"GLG",
       "Ficheiro de impresi\xA2n danado: recort\xA0ronse as posici\xA2ns f\xA2ra da p\xA0xina",
       "Ficheiro de impresi\xA2n danado: recort\xA0ronse as li\xA4" "as m\xA0is longas que a "
       "p\xA0xina"},
      {"OCI",
       "Fich\x8Ar d'impression damnat: s'an retalhat es posicions deh\x95ra dera pagina",
       "Fich\x8Ar d'impression damnat: s'an retalhat es linhes m\x8As longues qu'era pagina"},
  };
  for (const auto& c : cases) {
    sessionSettings.languageCode = c.language;
    EXPECT_EQ(layout("DEVICE\r\nPAGE 999 \r\n 1 ,a, 0 \r\n").notice, c.notice) << c.language;
    EXPECT_EQ(layout("DEVICE\r\n 250 ,abcdefghij, 0 \r\n").notice, c.cutNotice) << c.language;
  }
  resetSessionSettings();
}

}  // namespace
}  // namespace zideruva
