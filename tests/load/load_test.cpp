// Several operators at once, in small: three listing processes list every property of a
// 1,000-apartment installation again and again while kivdata import --replace rewrites 500 of
// its apartments round after round and a kivdata lock holder takes and lets go a lock on one
// of them; then the importer is killed with SIGKILL at a random moment. On SQLite files and on
// the PostgreSQL server of KIV_TEST_POSTGRES. bench/load_bench.cpp runs the same trial on
// 1,000,000 apartments with eight listing processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../../bench/load_trial.h"
#include "paths.h"

namespace {

enum class Backend { Files, Server };

class LoadTrial : public ::testing::TestWithParam<Backend> {};

TEST_P(LoadTrial, ListingsSeeWholeImportsAndKilledImportsLeaveNoTrace) {
  load_trial::Config config;
  if (GetParam() == Backend::Server) {
    const char* server = std::getenv("KIV_TEST_POSTGRES");
    ASSERT_TRUE(server && *server)
        << "KIV_TEST_POSTGRES is not set, so there is no PostgreSQL server to test on: run the "
           "tests with `make test`, or under scripts/test-postgres-cluster run";
    config.server = server;
  }
  TempDir dir;
  config.kivdata = programPath("kivdata");
  config.root = dir.file("oficina");
  config.touchedPerProperty = 10;
  config.listers = 3;
  config.minImports = 4;
  config.lockSeconds = 1;
  config.kills = 1;
  config.deadlineSeconds = 200;  // a hang fails here, well inside the test's own time-out
  load_trial::Run made = load_trial::kivdata(
      {config.kivdata, dir.path()},
      {"demo", config.root, "--properties", "50", "--apartments-per-property", "20", "--vacant",
       "10", "--seed", "1", "--date", load_trial::Date});
  ASSERT_EQ(made.exitCode, 0) << made.err;

  load_trial::Result result = load_trial::run(config);
  std::string backend = GetParam() == Backend::Files ? "SQLite files" : "PostgreSQL";
  RecordProperty("figures", load_trial::summary(result, backend));
  std::printf("%s\n", load_trial::summary(result, backend).c_str());
  for (const std::string& problem : result.problems) ADD_FAILURE() << problem;
  EXPECT_GE(result.imports, config.minImports);
  EXPECT_EQ(result.killsBefore + result.killsAfter, config.kills);
}

INSTANTIATE_TEST_SUITE_P(Backends, LoadTrial, ::testing::Values(Backend::Files, Backend::Server),
                         [](const auto& param) {
                           return param.param == Backend::Files ? "Files" : "Server";
                         });

}  // namespace
