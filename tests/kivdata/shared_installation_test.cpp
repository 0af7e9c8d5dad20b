// An installation shared by several Unix users: kivdata check names what one of the group's
// users cannot write, and a write the record file refuses is blamed on the file, not on a
// line of the CSV file being imported.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "environment_guard.h"
#include "paths.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherUser = 4243;
constexpr gid_t kGroup = 4250;  // the installation's group; no account's own

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class SharedInstallation : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to other users and groups";
    ToolRun made = runTool({"demo", "inst", "--properties", "6", "--date", "20240305"}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  }

  // DADES and every file in it given to the group, as the administrator sets it up.
  void shareWithGroup() {
    ASSERT_EQ(::chown(dades.c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(dades.c_str(), 02775), 0);
    for (const auto& entry : fs::directory_iterator(dades)) {
      ASSERT_EQ(::chown(entry.path().c_str(), 0, kGroup), 0);
      ASSERT_EQ(::chmod(entry.path().c_str(), 0664), 0);
    }
  }

  std::vector<std::string> sharingLines(const std::string& out) {
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (contains(line, "group " + std::to_string(kGroup)) || contains(line, "setgid"))
        found.push_back(line);
    return found;
  }

  EnvironmentGuard environment;
  TempDir dir;
  const std::string root = dir.file("inst");
  const std::string dades = root + "/DADES";
};

TEST_F(SharedInstallation, CheckNamesWhatTheGroupsUsersCannotWrite) {
  shareWithGroup();
  ToolRun run = runTool({"check", root, "--session", root + "/SESSIO"}, dir.path());
  EXPECT_EQ(sharingLines(run.out),
            std::vector<std::string>{"ok    " + dades +
                                     ": it and the record manager's files in it can be written "
                                     "by every user of group 4250"})
      << run.out;

  // A restore as root that made a file 0644, a -wal left by a user with their own group, and
  // DADES without its setgid bit.
  ASSERT_EQ(::chmod((dades + "/DepartaV.dat").c_str(), 0644), 0);
  writeFile(dades + "/TVRebut.dat-wal", "");
  ASSERT_EQ(::chown((dades + "/TVRebut.dat-wal").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chmod((dades + "/TVRebut.dat-wal").c_str(), 0664), 0);
  ASSERT_EQ(::chmod(dades.c_str(), 0775), 0);
  run = runTool({"check", root, "--session", root + "/SESSIO"}, dir.path());
  ::unlink((dades + "/TVRebut.dat-wal").c_str());
  const std::string refused =
      "their next write is refused with access denied (status 46); chgrp 4250 and chmod g+w it";
  EXPECT_EQ(sharingLines(run.out),
            (std::vector<std::string>{
                "warn  " + dades +
                    ": not setgid: a file a user makes in it gets that user's own group, and the "
                    "other users of group 4250 cannot write it; chmod g+s it",
                "warn  " + dades +
                    "/DepartaV.dat: the other users of group 4250 cannot write it (owner root, "
                    "group 4250, mode 0644): " + refused,
                "warn  " + dades +
                    "/TVRebut.dat-wal: the other users of group 4250 cannot write it (owner "
                    "4243, group 4243, mode 0664): " + refused}))
      << run.out;
}

// A record file the user may read but not write (restored as root with mode 0644, in a DADES
// the user may write): the import names the file and the reason, not the CSV's line 2.
TEST_F(SharedInstallation, ImportBlamesTheRecordFileNotTheLineForARefusedWrite) {
  ASSERT_EQ(::chmod(dades.c_str(), 0777), 0);
  ASSERT_EQ(::chmod((dades + "/FinquesV.dat").c_str(), 0644), 0);
  // The side file of locks stays writable by all, as a shared installation's is.
  writeFile(dades + "/FinquesV.dat-lock", "");
  ASSERT_EQ(::chmod((dades + "/FinquesV.dat-lock").c_str(), 0666), 0);
  writeFile(root + "/finques.csv", "code,address,address_flag\n900,CARRER NOU 1,\n");
  ToolRun run = runToolAsUser(kNobody, {"import", "properties", "DADES/FinquesV", "finques.csv"},
                              root);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "kivdata import: cannot write DADES/FinquesV.dat: access denied "
                                "(status 46); the user running kivdata needs write access"))
      << run.err;
  EXPECT_FALSE(contains(run.err, "line 2")) << run.err;
  for (const auto& entry : fs::directory_iterator(dades))
    EXPECT_FALSE(entry.path().string().ends_with("-wal")) << entry.path();
}

}  // namespace
