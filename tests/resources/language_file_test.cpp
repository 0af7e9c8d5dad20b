#include "resources/language_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "config/session_settings.h"
#include "open_count.h"
#include "paths.h"
#include "platform/files.h"

namespace {

std::vector<std::string> fieldsOf(const std::string& bytes) {
  FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  LanguageFieldReader reader(file);
  std::vector<std::string> fields;
  while (!reader.atEnd()) fields.push_back(reader.nextField());
  EXPECT_EQ(reader.nextField(), "");
  std::fclose(file);
  return fields;
}

using Fields = std::vector<std::string>;

TEST(LanguageFieldReader, SplitsFieldsAsWritten) {
  struct Case {
    std::string bytes;
    Fields expected;
  } cases[] = {
      {"", {}},
      {"a,b\r\nc", {"a", "b", "c"}},
      {"a,b\r\n", {"a", "b"}},
      {"a,\r\n,b", {"a", "", "", "b"}},
      {"   lead, trail  ,x", {"lead", "trail  ", "x"}},
      {"in\tner\nx,y", {"innerx", "y"}},
      {"a\rb", {"a", "b"}},
      {"\"  RENDA\",\"a,b\"", {"  RENDA", "a,b"}},
      {"\"two\r\nlines\"\r\nnext", {"two\r\nlines", "next"}},
      {"\"q\" \t\n,next", {"q", "next"}},
      {"\"q\"\r\nnext", {"q", "next"}},
      {"\"q\"tail,x", {"q", "tail", "x"}},
      {"\"\",\"\"", {"", ""}},
      {"a,\x1A,b", {"a"}},
      {"a\x1A,b", {"a"}},
      {"\"a\x1A\",b", {"a\x1A", "b"}},
      {"\"open to the end", {"open to the end"}},
      {"\"closed\"   ", {"closed"}},
      {"x,   ", {"x", ""}},
      {std::string("n\0l,z", 5), {std::string("n\0l", 3), "z"}},
  };
  for (const Case& c : cases) EXPECT_EQ(fieldsOf(c.bytes), c.expected) << c.bytes;
}

class TranslateTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSessionSettings();
    sessionSettings.rootDir = root.path() + "/";
    sessionSettings.moduleName = "HORTELIX";
    ::mkdir(root.file("LOCALE").c_str(), 0777);
  }
  void TearDown() override { resetSessionSettings(); }
  std::string languageFile() const { return root.file("LOCALE/HORTELIX.LNG"); }
  void writeLanguageFile(const std::string& bytes) {
    ASSERT_TRUE(writeFileBytes(languageFile(), bytes));
  }
  std::string in(const char* language, const std::string& text) {
    sessionSettings.languageCode = language;
    return translateText(text);
  }
  TempDir root;
};

TEST_F(TranslateTextTest, PicksTheColumnOfTheLanguage) {
  writeLanguageFile(
      "REBUT,RECIBO GL,REBUT OC,RECIBO\r\n"
      "\"        RENDA\",\"        RENDA GL\",\"        RENDA OC\",\"       RENTA\"\r\n"
      "ADRE\x80" "A,ENDERECO,ADRE\x80" "A OC,DIRECCI\xE0N\r\n"
      "BUIT,,,\r\n"
      "REBUT,second,second,second\r\n");
  struct Case {
    const char* language;
    std::string text, expected;
  } cases[] = {
      {"SPA", "REBUT", "RECIBO"},
      {"GLG", "REBUT", "RECIBO GL"},
      {"OCI", "REBUT", "REBUT OC"},
      {"XYZ", "REBUT", "REBUT"},
      {"spa", "REBUT", "REBUT"},
      {"   ", "REBUT", "REBUT"},
      {"SPA", "        RENDA", "       RENTA"},
      {"SPA", "ADRE\x80" "A", "DIRECCI\xE0N"},
      {"SPA", "ADRE\xC7" "A", "ADRE\xC7" "A"},  // the same word in another code page
      {"SPA", "BUIT", ""},
      {"SPA", "rebut", "rebut"},
      {"SPA", "NO HI \x90S", "NO HI \x90S"},
  };
  for (const Case& c : cases) EXPECT_EQ(in(c.language, c.text), c.expected) << c.language;
}

TEST_F(TranslateTextTest, UnquotedLeadingBlanksNeverMatch) {
  writeLanguageFile("   RENDA,a,b,c\r\n");
  EXPECT_EQ(in("SPA", "   RENDA"), "   RENDA");
  EXPECT_EQ(in("SPA", "RENDA"), "c");
}

TEST_F(TranslateTextTest, EntriesCountFieldsNotLines) {
  writeLanguageFile("A,ga,oa,sa,B\r\ngb\r\nob,sb,C,gc\r\n");
  EXPECT_EQ(in("SPA", "A"), "sa");
  EXPECT_EQ(in("OCI", "B"), "ob");
  EXPECT_EQ(in("SPA", "B"), "sb");
  EXPECT_EQ(in("GLG", "C"), "gc");  // cut short: missing fields are empty
  EXPECT_EQ(in("SPA", "C"), "");
}

TEST_F(TranslateTextTest, KeyAloneAtTheEndIsIgnored) {
  writeLanguageFile("A,ga,oa,sa,LAST\r\n");
  EXPECT_EQ(in("SPA", "LAST"), "LAST");
  writeLanguageFile("A,ga,oa,sa,\"LAST");
  EXPECT_EQ(in("SPA", "LAST"), "LAST");
}

TEST_F(TranslateTextTest, CatalanSessionNeverTouchesTheFile) {
  EXPECT_EQ(in("CAT", "REBUT"), "REBUT");
  EXPECT_FALSE(fileExists(languageFile()));
  writeLanguageFile("REBUT,x,y,z\r\n");
  EXPECT_EQ(in("CAT", "REBUT"), "REBUT");
}

TEST_F(TranslateTextTest, OtherSessionCreatesAnEmptyFile) {
  EXPECT_EQ(in("SPA", "REBUT"), "REBUT");
  auto bytes = readFileBytes(languageFile());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, "");
}

TEST_F(TranslateTextTest, FileFoundWithoutRegardToCase) {
  ::rmdir(root.file("LOCALE").c_str());
  ::mkdir(root.file("locale").c_str(), 0777);
  ASSERT_TRUE(writeFileBytes(root.file("locale/hortelix.lng"), "REBUT,g,o,s\r\n"));
  EXPECT_EQ(in("SPA", "REBUT"), "s");
}

TEST_F(TranslateTextTest, UnusableFilesGiveTheCatalanText) {
  std::string junk;
  for (int i = 0; i < 100000; ++i) junk.push_back(static_cast<char>((i * 131) % 256));
  const std::string cases[] = {
      junk,
      std::string(4000000, 'x'),
      "\"" + std::string(1000000, ','),
      std::string(1000000, '\r'),
      "\x1A" "REBUT,g,o,s\r\n",
  };
  for (const std::string& bytes : cases) {
    writeLanguageFile(bytes);
    EXPECT_EQ(in("SPA", "REBUT"), "REBUT") << bytes.size();
  }
  // No LOCALE directory: nothing can be created or read.
  sessionSettings.rootDir = root.file("missing") + "/";
  EXPECT_EQ(in("SPA", "REBUT"), "REBUT");
  // The language file is a directory.
  sessionSettings.rootDir = root.path() + "/";
  ASSERT_TRUE(removeFile(languageFile()));
  ::mkdir(languageFile().c_str(), 0777);
  EXPECT_EQ(in("SPA", "REBUT"), "REBUT");
}

// Waits until the clock the file system stamps changes with has moved past the file's last
// change (a tick, a few milliseconds): from then on a change shows in the file's times.
void letFileClockPass(const std::string& file) {
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  timespec now{};
  do {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
  } while (now.tv_sec < status.st_ctim.tv_sec ||
           (now.tv_sec == status.st_ctim.tv_sec && now.tv_nsec <= status.st_ctim.tv_nsec));
}

// A run translates many texts: the file is read once for them, and again only when it
// changes (even to the same size at once), or for another language or another file.
TEST_F(TranslateTextTest, FileReadOnceUntilItChanges) {
  writeLanguageFile("REBUT,rebut gl,rebut oc,RECIBO\r\nRENDA,renda gl,renda oc,RENTA\r\n");
  ASSERT_NO_FATAL_FAILURE(letFileClockPass(languageFile()));
  OpenCount count(root.file("LOCALE"), "HORTELIX.LNG");
  ASSERT_TRUE(count.valid());
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {{"REBUT", "RECIBO"}, {"RENDA", "RENTA"}, {"ALTRE", "ALTRE"}};
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      EXPECT_EQ(in("SPA", c.text), c.expected);
      EXPECT_EQ(count.opens(), 1) << "round " << round << ", " << c.text;
    }
  }
  EXPECT_EQ(in("GLG", "RENDA"), "renda gl");
  EXPECT_EQ(count.opens(), 2);
  EXPECT_EQ(in("SPA", "RENDA"), "RENTA");
  EXPECT_EQ(count.opens(), 3);

  writeLanguageFile("REBUT,rebut gl,rebut oc,RECIBI\r\nRENDA,renda gl,renda oc,RENTO\r\n");
  EXPECT_EQ(in("SPA", "RENDA"), "RENTO");
  EXPECT_EQ(in("SPA", "REBUT"), "RECIBI");

  TempDir other;
  ::mkdir(other.file("LOCALE").c_str(), 0777);
  ASSERT_TRUE(writeFileBytes(other.file("LOCALE/HORTELIX.LNG"), "RENDA,g,o,RENTA ALTRA\r\n"));
  sessionSettings.rootDir = other.path() + "/";
  EXPECT_EQ(in("SPA", "RENDA"), "RENTA ALTRA");
}

// The distributed language file, as translators keep it: every entry has its three
// translations (an empty one would show an empty text), no Catalan text has two entries (the
// second would never be read), no field holds the code page's control bytes, and each line,
// ending in CR LF, is one entry.
TEST(DistributedLanguageFile, EveryTextTranslatedOnce) {
  const std::string name = sourceDir() + "/dist/LOCALE/HORTELIX.LNG";
  const std::string bytes = readFileBytes(name).value_or("");
  ASSERT_FALSE(bytes.empty());
  for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1))
    EXPECT_TRUE(at > 0 && bytes[at - 1] == '\r') << "a line feed alone at byte " << at;
  FILE* file = openFile(name, "rb");
  ASSERT_NE(file, nullptr);
  LanguageFieldReader reader(file);
  LanguageEntry entry;
  std::vector<std::string> seen;
  while (readLanguageEntry(reader, entry)) {
    SCOPED_TRACE(entry.catalan);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), entry.catalan), 0) << "a second entry";
    seen.push_back(entry.catalan);
    for (const std::string* field :
         {&entry.catalan, &entry.galician, &entry.aranese, &entry.spanish}) {
      EXPECT_FALSE(field->empty());
      for (char byte : *field) EXPECT_GE(static_cast<uint8_t>(byte), 32) << *field;
    }
  }
  std::fclose(file);
  // One entry a line: a quote left open or a fifth field would run entries together.
  EXPECT_EQ(seen.size(), static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')));
}

}  // namespace
