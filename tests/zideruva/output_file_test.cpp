// Output files put in place whole or not at all, dated names and their numbering.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "locale/system_reason.h"
#include "output_device.h"
#include "output_file.h"
#include "paths.h"
#include "platform/files.h"

namespace zideruva {
namespace {

// The names in the directory, sorted: a temporary file left behind shows here.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DateFields, FilledInFromTheTime) {
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;  // March
  when.tm_mday = 5;
  when.tm_hour = 9;
  when.tm_min = 7;
  when.tm_sec = 3;
  struct Case {
    const char* path;
    bool dated;
    const char* expanded;  // nullptr: refused
    const char* bad;
  };
  const Case cases[] = {
      {"llistats/buits-%Y%m%d-%H%M.pdf", true, "llistats/buits-20240305-0907.pdf", ""},
      {"%Y/%m/%d %H:%M:%S.txt", true, "2024/03/05 09:07:03.txt", ""},
      {"buits.xlsx", false, "buits.xlsx", ""},
      {"100%%.csv", false, "100%.csv", ""},
      {"%%Y.csv", false, "%Y.csv", ""},  // a percent sign, then a Y
      {"buits-%y.pdf", false, nullptr, "%y"},
      {"buits-%q%Y.pdf", true, nullptr, "%q"},
      {"buits-%", false, nullptr, "%"},
      {"buits-%\xC3\xA0.pdf", false, nullptr, "%\xC3\xA0"},  // a whole UTF-8 character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(hasDateFields(c.path), c.dated);
    std::string expanded, bad;
    EXPECT_EQ(expandDateFields(c.path, when, expanded, bad), c.expanded != nullptr);
    if (c.expanded) {
      EXPECT_EQ(expanded, c.expanded);
    } else {
      EXPECT_EQ(bad, c.bad);
    }
  }
}

TEST(NumberedName, BeforeTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"llistats/buits-20240305.pdf", "llistats/buits-20240305-3.pdf"},
      {"/srv/kiv/llistat", "/srv/kiv/llistat-3"},
      {"dir.d/llistat", "dir.d/llistat-3"},
      {".buits", ".buits-3"},
      {"a/b.tar.gz", "a/b.tar-3.gz"},
  };
  for (const auto& [path, numbered] : cases) EXPECT_EQ(numberedName(path, 3), numbered);
}

class OutputFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string error, saved;
};

TEST_F(OutputFileTest, ReplacesTheFileWhenCompleteAndKeepsItsPermissions) {
  const std::string path = dir.file("buits.txt");
  ASSERT_TRUE(writeFileBytes(path, "yesterday"));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(writeOutputBytes(path, "today", false, saved, error)) << error;
  EXPECT_EQ(saved, path);
  EXPECT_EQ(readFile(path), "today");
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"buits.txt"});
}

// A write that fails leaves the earlier listing as it was and nothing else behind.
TEST_F(OutputFileTest, FailedWriteLeavesTheEarlierFile) {
  const std::string path = dir.file("buits.pdf");
  ASSERT_TRUE(writeFileBytes(path, "yesterday"));
  OutputFile out;
  ASSERT_TRUE(out.open(path, false, error)) << error;
  out.write("half a listi");
  out.noteWriteError(ENOSPC);
  EXPECT_FALSE(out.commit(error));
  EXPECT_EQ(error, systemReason(ENOSPC));
  EXPECT_EQ(readFile(path), "yesterday");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"buits.pdf"});

  // An output dropped before it is complete, as when the listing cannot be made.
  {
    OutputFile dropped;
    ASSERT_TRUE(dropped.open(dir.file("new.pdf"), false, error));
    dropped.write("%PDF-");
  }
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"buits.pdf"});
}

// The disk fills while the listing is written (a file size limit stands in for it): the
// system's reason, no file under the name, no temporary file left.
TEST_F(OutputFileTest, DiskFillingWhileWritingLeavesNothing) {
  rlimit saved_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  struct sigaction ignore = {}, previous;
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit small = saved_limit;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written =
      writeOutputBytes(dir.file("buits.csv"), std::string(1 << 20, 'x'), false, saved, error);
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, systemReason(EFBIG));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

// A dated name is never overwritten: the same name twice gives a second, numbered file.
TEST_F(OutputFileTest, NumberedOutputsNeverReplaceAFile) {
  const std::string path = dir.file("buits-20240305.csv");
  for (const char* listing : {"first", "second", "third"})
    ASSERT_TRUE(writeOutputBytes(path, listing, true, saved, error)) << error;
  EXPECT_EQ(saved, dir.file("buits-20240305-3.csv"));
  EXPECT_EQ(readFile(path), "first");
  EXPECT_EQ(readFile(dir.file("buits-20240305-2.csv")), "second");
  EXPECT_EQ(readFile(dir.file("buits-20240305-3.csv")), "third");
  EXPECT_EQ(namesIn(dir.path()).size(), 3u);
}

// A device is written in place: no temporary file is made beside it.
TEST_F(OutputFileTest, DevicesWrittenInPlace) {
  ASSERT_TRUE(writeOutputBytes("/dev/null", "listing", false, saved, error)) << error;
  EXPECT_EQ(saved, "/dev/null");
  EXPECT_FALSE(writeOutputBytes("/dev/full", "listing", false, saved, error));
  EXPECT_EQ(error, systemReason(ENOSPC));
  for (const std::string& name : namesIn("/dev"))
    EXPECT_TRUE(name.rfind(".null.", 0) != 0 && name.rfind(".full.", 0) != 0) << name;
}

TEST_F(OutputFileTest, RefusedNames) {
  ASSERT_EQ(::mkdir(dir.file("llistats").c_str(), 0755), 0);
  const std::pair<std::string, int> cases[] = {
      {dir.file("llistats"), EISDIR},
      {dir.file("missing/buits.pdf"), ENOENT},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(writeOutputBytes(path, "listing", false, saved, error));
    EXPECT_EQ(error, systemReason(reason));
  }
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"llistats"});
}

// A name that links to a file elsewhere replaces that file and stays a link.
TEST_F(OutputFileTest, LinkedNameReplacesTheFileItNames) {
  ASSERT_EQ(::mkdir(dir.file("shared").c_str(), 0755), 0);
  ASSERT_TRUE(writeFileBytes(dir.file("shared/buits.txt"), "yesterday"));
  ASSERT_EQ(::symlink("shared/buits.txt", dir.file("buits.txt").c_str()), 0);
  ASSERT_TRUE(writeOutputBytes(dir.file("buits.txt"), "today", false, saved, error)) << error;
  EXPECT_EQ(readFile(dir.file("shared/buits.txt")), "today");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("buits.txt")));
  EXPECT_EQ(namesIn(dir.file("shared")), std::vector<std::string>{"buits.txt"});
}

}  // namespace
}  // namespace zideruva
