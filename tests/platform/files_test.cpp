#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "paths.h"

namespace fs = std::filesystem;

TEST(ResolvePath, TurnsBackslashesIntoSlashesAndFindsComponentsWithoutRegardToCase) {
  TempDir dir;
  fs::create_directories(dir.file("forms/sub"));
  writeFileBytes(dir.file("forms/sub/hortelix.kpn"), "x");

  struct Case {
    std::string name, expected;
  } cases[] = {
      {dir.path() + "\\FORMS\\SUB\\HORTELIX.KPN", dir.file("forms/sub/hortelix.kpn")},
      {dir.path() + "/forms/sub/hortelix.kpn", dir.file("forms/sub/hortelix.kpn")},
      // Missing components are kept as written, so new files get the caller's name.
      {dir.path() + "\\Forms\\New.TMP", dir.file("forms/New.TMP")},
      {dir.path() + "\\NoDir\\x", dir.file("NoDir/x")},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolvePath(c.name), c.expected) << c.name;
}

// Paths are the file system's bytes (UTF-8) up to a message, which is code page 850.
TEST(ShownPath, GivesOneKindOfSeparatorAndTheCodePageText) {
  const struct {
    std::string path, shown;
  } cases[] = {
      {"/srv/kiv/DADES\\DepartaV", "/srv/kiv/DADES/DepartaV"},
      {"C:\\KIV\\FORMS\\HORTELIX.KPN", "C:/KIV/FORMS/HORTELIX.KPN"},
      // UTF-8 names become code page text: a grave a is 0x85, a c cedilla 0x87.
      {"/srv/oficina/Gr\xC3\xA0" "cia/DADES\\FinquesV",
       "/srv/oficina/Gr\x85" "cia/DADES/FinquesV"},
      {"/srv/Pla\xC3\xA7" "a/", "/srv/Pla\x87" "a/"},
      // The euro is 0xD5 (code page 858); a character the code page lacks shows as "?".
      {"/srv/\xE2\x82\xAC\xE2\x9C\x93/x", "/srv/\xD5?/x"},
      // Bytes that are not UTF-8 are code page text already and stay.
      {"/srv/Gr\x85" "cia\\x", "/srv/Gr\x85" "cia/x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shownPath(c.path), c.shown) << c.path;
}

TEST(PathFromCodePage, GivesTheFileSystemsUtf8Name) {
  const struct {
    std::string text, path;
  } cases[] = {
      {"llistats/Gr\x85" "cia.pdf", "llistats/Gr\xC3\xA0" "cia.pdf"},
      {"C:\\LLISTATS\\Buits.PDF", "C:\\LLISTATS\\Buits.PDF"},  // ASCII: unchanged
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathFromCodePage(c.text), c.path) << c.text;
    EXPECT_EQ(shownPath(pathFromCodePage(c.text)), shownPath(c.text)) << c.text;
  }
}

TEST(ResolvePath, PrefersTheExactNameWhenSeveralMatch) {
  TempDir dir;
  // Made without the path layer, which would find "Data" for "data" as Windows does.
  std::ofstream(dir.file("Data")) << "upper";
  std::ofstream(dir.file("data")) << "lower";
  EXPECT_EQ(*readFileBytes(dir.path() + "\\data"), "lower");
  EXPECT_EQ(*readFileBytes(dir.path() + "\\Data"), "upper");
}

TEST(Files, ReadWriteAndRemove) {
  TempDir dir;
  std::string name = dir.path() + "\\f.bin";
  EXPECT_FALSE(readFileBytes(name).has_value());
  std::string bytes("a\0b\r\n\xff", 6);
  ASSERT_TRUE(writeFileBytes(name, bytes));
  EXPECT_EQ(*readFileBytes(name), bytes);
  EXPECT_TRUE(removeFile(name));
  EXPECT_FALSE(fileExists(name));
  EXPECT_FALSE(removeFile(name));
}
