// kivdata check as an administrator runs it: the installed kivdata on installations made with
// it, the print program found beside it, the record files as SQLite files and on a PostgreSQL
// server (KIV_TEST_POSTGRES, a database of the test's own).
#include <gtest/gtest.h>

#include <string>

#include "environment_guard.h"
#include "installed_system.h"
#include "paths.h"

namespace {

class InstalledCheck : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(installedPrefix().empty()) << installProblem(); }

  ProgramRun check(const std::string& root, const std::string& session) {
    return runKivdata({"check", root, "--session", session});
  }

  EnvironmentGuard environment;  // no KIVEXE: the print program is looked for beside kivdata
  TempDir dir;
};

TEST_F(InstalledCheck, InitAndItsFirstSessionPass) {
  const std::string root = dir.file("kiv");
  ASSERT_EQ(runKivdata({"init", root}).exitCode, 0);
  ProgramRun run = check(root, root + "/T01");
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_NE(run.output.find(" checks: 0 errors, "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ok    " + installedPrefix() + "/bin/ZIDERUVA: the print program\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("ok    " + root + "/FORMS/HORTELIX.KPN: form accepted"),
            std::string::npos)
      << run.output;
}

TEST_F(InstalledCheck, RecordFilesOnAServerThatAnswersAndOnOneThatIsGone) {
  ServerDatabase database;
  std::string problem;
  ASSERT_TRUE(database.make(problem)) << problem;
  TestInstallation installation(dir.file("kiv"));
  ASSERT_TRUE(installation.make(problem)) << problem;
  ASSERT_TRUE(installation.moveToServer(database.server(), problem)) << problem;

  ProgramRun run = check(installation.root(), installation.sessionDir());
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_NE(run.output.find(" checks: 0 errors, "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(": the record files are tables of the server "), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("ok    table DepartaV on server "), std::string::npos) << run.output;

  ASSERT_TRUE(installation.nameServer("host=127.0.0.1 port=1 dbname=kiv connect_timeout=2"));
  run = check(installation.root(), installation.sessionDir());
  EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
  EXPECT_NE(run.output.find("which cannot be reached: database server unreachable (status 20)"),
            std::string::npos)
      << run.output;
}

}  // namespace
