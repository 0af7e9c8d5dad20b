// Several operators at once on the 1,000,000-apartment installation (5,000 properties x 200,
// 10 % vacant): eight listing processes (the module's listing function, each in a forked
// process with a session of its own) list every property again and again while kivdata import
// --replace rewrites 10,000 apartments (the first two of every property) round after round and
// a kivdata lock holder takes and lets go a lock on one of them; then the importer is killed
// with SIGKILL at three random moments. The trial of tests/load (bench/load_trial.h) in full,
// first on SQLite files, then with the same files on the PostgreSQL server of
// $KIV_TEST_POSTGRES (skipped when it is not set: run it under scripts/test-postgres-cluster
// run -- ...). Prints, per back end, the listings a minute, the longest listing, the longest
// wait of an import for the held lock, and every check that did not hold; exits 1 then.
//
//   load_bench [--listers N] [--seconds S] [--properties P] [--apartments-per-property A]
//              [--touched-per-property T] [--kills K]
//
// The installation is made with kivdata (beside the build directory, or $KIVDATA) under a
// temporary directory, or under $REPORT_BENCH_DIR/load when that is set (kept for the next
// run; the server run moves its record files onto the server, so it is made again then).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "load_trial.h"
#include "report_installations.h"

namespace {

long option(int argc, char** argv, const char* name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
  return fallback;
}

bool runBackend(const load_trial::Config& base, const bench_installations::Size& size,
                const std::string& dir, bool server) {
  load_trial::Config config = base;
  const char* given = std::getenv("KIV_TEST_POSTGRES");
  const char* name = server ? "PostgreSQL" : "SQLite files";
  if (server) {
    if (!given || !*given) {
      std::printf("%s: skipped, KIV_TEST_POSTGRES is not set\n", name);
      return true;
    }
    config.server = given;
  }
  std::printf("%s: making the installation of %ld apartments ...\n", name, size.apartments);
  std::fflush(stdout);
  config.root = bench_installations::filesInstallation(dir, size);
  if (config.root.empty()) {
    std::printf("%s: the installation could not be made\n", name);
    return false;
  }
  std::printf("%s: %d listing processes for at least %.0f s ...\n", name, config.listers,
              config.minSeconds);
  std::fflush(stdout);
  load_trial::Result result = load_trial::run(config);
  std::printf("%s\n", load_trial::summary(result, name).c_str());
  for (const std::string& problem : result.problems)
    std::printf("  PROBLEM: %s\n", problem.c_str());
  std::fflush(stdout);
  if (server) {  // its DADES went onto the server: the next run makes the installation again
    std::error_code error;
    std::filesystem::remove_all(config.root, error);
  }
  return result.problems.empty();
}

}  // namespace

int main(int argc, char** argv) {
  bench_installations::Size size;
  size.properties = static_cast<int>(option(argc, argv, "--properties", 5000));
  size.apartmentsPerProperty =
      static_cast<int>(option(argc, argv, "--apartments-per-property", 200));
  size.apartments = static_cast<long>(size.properties) * size.apartmentsPerProperty;

  load_trial::Config config;
  config.kivdata = bench_installations::kivdataPath();
  config.touchedPerProperty = static_cast<int>(option(argc, argv, "--touched-per-property", 2));
  config.listers = static_cast<int>(option(argc, argv, "--listers", 8));
  config.minSeconds = static_cast<double>(option(argc, argv, "--seconds", 120));
  config.minImports = 3;
  config.lockSeconds = 2;
  config.kills = static_cast<int>(option(argc, argv, "--kills", 3));
  config.deadlineSeconds = 7200;

  std::string dir = bench_installations::workDir("load-bench") + "/load";
  bool ok = runBackend(config, size, dir, false);
  ok = runBackend(config, size, dir, true) && ok;
  if (!bench_installations::keepInstallations()) {
    std::error_code error;
    std::filesystem::remove_all(bench_installations::workDir("load-bench"), error);
  }
  return ok ? 0 : 1;
}
