#include "page_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

#include "paths.h"
#include "platform/files.h"
#include "print_file_reader.h"

namespace zideruva {
namespace {

std::string fixture(const std::string& name) {
  return readFileBytes(sourceDir() + "/tests/fixtures/zideruva/" + name).value_or("<missing>");
}

// A print file of many pages that mixes what makes a page start in the middle of a line:
// texts that overflow the page, advances longer than a page, PAGE lines of other lengths,
// lines that are not part of the format, elite pitch part of the way.
std::string manyPages(int lines) {
  std::string bytes = "DEVICETXT:x.txt\r\nPAGE 20 \r\n";
  std::mt19937 random(7);
  for (int i = 0; i < lines; ++i) {
    switch (random() % 12) {
      case 0: bytes += "PAGE " + std::to_string(5 + random() % 30) + " \r\n"; break;
      case 1: bytes += "not a line " + std::to_string(i) + "\r\n"; break;
      case 2: bytes += " 3 ,long jump " + std::to_string(i) + ", 45 \r\n"; break;
      case 3: bytes += "JUSD\r\n"; break;
      case 4: bytes += " 0 ,after, 0 \r\n"; break;
      case 5:
        if (i > lines / 2) bytes += "*@e\r\n";
        break;
      default:
        bytes += " " + std::to_string(1 + random() % 60) + " ,text " + std::to_string(i) + ", " +
                 std::to_string(random() % 3) + " \r\n";
    }
  }
  return bytes;
}

// Lines around the length that is kept whole and across the reads of the file, with CR LF
// and bare LF line ends, and a long one last without a line end.
std::string longLines() {
  std::string bytes = "DEVICE" + std::string(3000, 'd') + "\r\n";
  for (size_t length : {MaxLineBytes - 1, MaxLineBytes, MaxLineBytes + 1, MaxLineBytes + 2,
                        size_t{65530}, size_t{65536}, size_t{140000}}) {
    bytes += " 1 ," + std::string(length, 'x') + ", 1 \r\n";
    bytes += std::string(length, 'y') + "\n";
    bytes += std::string(length - 1, 'z') + "\r\r\n";
  }
  return bytes + " 2 ," + std::string(100000, 'w') + ", 3 ";
}

void expectSamePage(const Page& got, const Page& expected) {
  EXPECT_EQ(got.length, expected.length);
  EXPECT_EQ(got.pitch, expected.pitch);
  EXPECT_EQ(got.lines, expected.lines);
  ASSERT_EQ(got.texts.size(), expected.texts.size());
  for (size_t t = 0; t < got.texts.size(); ++t) {
    EXPECT_EQ(got.texts[t].line, expected.texts[t].line);
    EXPECT_EQ(got.texts[t].column, expected.texts[t].column);
    EXPECT_EQ(got.texts[t].text, expected.texts[t].text);
    EXPECT_EQ(got.texts[t].justification, expected.texts[t].justification);
  }
}

// The pages laid out from the file, in any order and in one pass, are those of the whole
// file laid out in memory.
TEST(PrintFilePages, SameAsTheWholeFileLaidOut) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string damaged = fixture("listing.tmp");
  damaged.insert(damaged.find("PAGE"), "PAGE 900 \r\n 400 ,far, 2 \r\n");
  std::string bareLineFeeds = fixture("oddities.tmp");
  for (size_t at = bareLineFeeds.find("\r\n"); at != std::string::npos;
       at = bareLineFeeds.find("\r\n", at))
    bareLineFeeds.erase(at, 1);
  const Case cases[] = {
      {"listing", fixture("listing.tmp")},
      {"oddities", fixture("oddities.tmp")},
      {"line feeds only, no end on the last line", bareLineFeeds + "no end"},
      {"damaged numbers", damaged},
      {"many pages", manyPages(4000)},
      {"long lines", longLines()},
      {"only the device line", "DEVICEPDF:x.pdf\r\n"},
      {"no device line", " 1 ,x, 70 \r\n 1 ,y, 0 \r\n"},
      {"empty", ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PrintDocument expected = layoutPages(readPrintFileLines(c.bytes));
    writeFile(dir.file("zideruva.tmp"), c.bytes);
    PrintFilePages pages;
    ASSERT_TRUE(pages.open(dir.file("zideruva.tmp"), 1 << 20));
    EXPECT_EQ(pages.device(), expected.device);

    pages.indexUpTo(1);
    EXPECT_EQ(pages.knownPages(), std::min<int>(1, expected.pages.size()));
    pages.indexAll();
    ASSERT_TRUE(pages.complete());
    ASSERT_EQ(pages.knownPages(), static_cast<int>(expected.pages.size()));
    EXPECT_EQ(pages.notice(), expected.notice);
    EXPECT_EQ(pages.widestLine(), DocumentPages(expected).widestLine());

    // Backwards, then by jumps, then forwards: each page made again from where it starts.
    const int count = pages.knownPages();
    std::vector<int> order;
    for (int p = count - 1; p >= 0; --p) order.push_back(p);
    for (int p = 0; p < count; p += 37) order.push_back(p);
    for (int p = 0; p < count; ++p) order.push_back(p);
    for (int p : order) {
      SCOPED_TRACE("page " + std::to_string(p));
      expectSamePage(pages.page(p), expected.pages[p]);
      if (::testing::Test::HasFailure()) return;
    }

    size_t taken = 0;
    EXPECT_TRUE(pages.forEachPage([&](const Page& page) {
      if (taken < expected.pages.size()) expectSamePage(page, expected.pages[taken]);
      ++taken;
      return true;
    }));
    EXPECT_EQ(taken, expected.pages.size());
  }
}

// The viewer's way of reading: the count grows as it reads on, and a page asked for before
// the count reached it is read up to.
TEST(PrintFilePages, CountsAsItReadsOn) {
  TempDir dir;
  const std::string bytes = manyPages(4000);
  const PrintDocument expected = layoutPages(readPrintFileLines(bytes));
  ASSERT_GT(expected.pages.size(), 100u);
  writeFile(dir.file("zideruva.tmp"), bytes);
  PrintFilePages pages;
  ASSERT_TRUE(pages.open(dir.file("zideruva.tmp"), 1 << 20));
  EXPECT_EQ(pages.knownPages(), 0);
  EXPECT_FALSE(pages.complete());
  pages.indexSome();
  const int some = pages.knownPages();
  EXPECT_GT(some, 0);
  EXPECT_LT(some, static_cast<int>(expected.pages.size()));
  pages.indexUpTo(90);
  EXPECT_EQ(pages.knownPages(), 90);
  expectSamePage(pages.page(89), expected.pages[89]);
  int rounds = 0;
  while (!pages.complete() && rounds < 1000) {
    pages.indexSome();
    ++rounds;
  }
  EXPECT_EQ(pages.knownPages(), static_cast<int>(expected.pages.size()));
}

// The file is read as it was when opened: lines appended later are not part of the listing,
// and a file cut short under the reader ends the listing where it was cut.
TEST(PrintFilePages, ReadsTheFileAsItWasWhenOpened) {
  TempDir dir;
  const std::string bytes = manyPages(3000);
  const PrintDocument expected = layoutPages(readPrintFileLines(bytes));
  writeFile(dir.file("zideruva.tmp"), bytes);
  {
    PrintFilePages pages;
    ASSERT_TRUE(pages.open(dir.file("zideruva.tmp"), 1 << 20));
    writeFile(dir.file("zideruva.tmp"), bytes + " 1 ,later, 70 \r\n 1 ,later, 70 \r\n");
    pages.indexAll();
    EXPECT_EQ(pages.knownPages(), static_cast<int>(expected.pages.size()));
  }
  writeFile(dir.file("zideruva.tmp"), bytes);
  PrintFilePages pages;
  ASSERT_TRUE(pages.open(dir.file("zideruva.tmp"), 1 << 20));
  pages.indexAll();
  const int last = pages.knownPages() - 1;
  ASSERT_EQ(::truncate(dir.file("zideruva.tmp").c_str(), 0), 0);
  // Whatever it gives, it gives pages; the one read beyond the end is empty.
  EXPECT_TRUE(pages.page(last).lines.empty());
  size_t taken = 0;
  pages.forEachPage([&](const Page&) { return ++taken < 1000; });
  EXPECT_EQ(taken, 0u);
}

// A file of very many pages keeps a bounded index, and its pages are still those of the file.
TEST(PrintFilePages, IndexOfManyPagesStaysBounded) {
  TempDir dir;
  std::string bytes = "DEVICE\r\nPAGE 1 \r\n";
  for (int line = 0; line < 3000; ++line) bytes += " 1 ,p" + std::to_string(line) + ", 1 \r\n";
  bytes += manyPages(2000);
  const PrintDocument expected = layoutPages(readPrintFileLines(bytes));
  writeFile(dir.file("zideruva.tmp"), bytes);
  PrintFilePages pages(8);
  ASSERT_TRUE(pages.open(dir.file("zideruva.tmp"), 1 << 20));
  pages.indexAll();
  ASSERT_EQ(pages.knownPages(), static_cast<int>(expected.pages.size()));
  EXPECT_LE(pages.startsKept(), 8u);
  EXPECT_GE(pages.startsKept(), 4u);
  for (int p = pages.knownPages() - 1; p >= 0; p -= 7) {
    SCOPED_TRACE("page " + std::to_string(p));
    expectSamePage(pages.page(p), expected.pages[p]);
    if (::testing::Test::HasFailure()) return;
  }
}

// A print file that can be read only once (a pipe) gives the same pages as the file.
TEST(PrintFilePages, APipeGivesThePagesOfTheFile) {
  TempDir dir;
  const std::string bytes = manyPages(2000) + longLines();
  const PrintDocument expected = layoutPages(readPrintFileLines(bytes));
  const std::string fifo = dir.file("zideruva.tmp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { writeFile(fifo, bytes); });
  PrintFilePages pages;
  const bool opened = pages.open(fifo, 4 << 20);
  writer.join();
  ASSERT_TRUE(opened) << std::strerror(errno);
  EXPECT_EQ(pages.device(), expected.device);
  pages.indexAll();
  ASSERT_EQ(pages.knownPages(), static_cast<int>(expected.pages.size()));
  EXPECT_EQ(pages.notice(), expected.notice);
  for (int p = pages.knownPages() - 1; p >= 0; p -= 5) {
    SCOPED_TRACE("page " + std::to_string(p));
    expectSamePage(pages.page(p), expected.pages[p]);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(PrintFilePages, OpenFailures) {
  TempDir dir;
  PrintFilePages missing;
  errno = 0;
  EXPECT_FALSE(missing.open(dir.file("none.tmp"), 1 << 20));
  EXPECT_EQ(errno, ENOENT);

  writeFile(dir.file("big.tmp"), std::string(2000, 'x'));
  PrintFilePages big;
  errno = 0;
  EXPECT_FALSE(big.open(dir.file("big.tmp"), 1000));
  EXPECT_EQ(errno, EFBIG);
}

}  // namespace
}  // namespace zideruva
