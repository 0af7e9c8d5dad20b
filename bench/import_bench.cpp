// Speed of `kivdata import`: 1,000,000 apartments (5,000 properties x 200, the shape of the
// report benchmarks' largest installation) imported with --replace from a CSV file into a
// fresh copy of an installation that holds the properties and no apartments, as a separate
// process, the way an administrator runs it.
//
//   import_bench            makes the installation and the CSV file once, in a temporary
//                           directory removed at the end (REPORT_BENCH_DIR=dir keeps them in
//                           dir/import and reuses them).
//   KIVDATA_BASELINE=path import_bench
//                           times that kivdata as well, in the same run, as the baseline
//                           (for instance one built from an earlier commit).
//
// Each repetition copies the installation (not timed) and times one import. The time is the
// wall time of the import process; counters: cpu_s, the process's user and system time, and
// peak_MB, its highest resident memory.
//
// BM_BareSqliteInserts is the floor beneath it: the same 1,000,000 records of 448 bytes and
// their key rows written by a bare SQLite program into a file of the record files' schema and
// settings (WAL, synchronous FULL, 4096-byte pages), each key looked up before its insert, in
// one transaction, committed and closed; no CSV, no checks, no record manager.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "report_installations.h"

namespace fs = std::filesystem;
using namespace bench_installations;

namespace {

const Size kSize{1000000, 5000, 200};

std::string importDir() {
  return workDir("import-bench") + "/import";
}

// The installation with the properties and no apartments, and the apartments' CSV file
// beside it; made once. Empty when they could not be made.
std::string baseInstallation() {
  static const std::string made = [] {
    const std::string dir = importDir(), root = dir + "/base";
    const std::string properties = dir + "/properties.csv", apartments = dir + "/apartments.csv";
    if (fs::exists(root + "/DADES/FinquesV.dat") && fs::exists(apartments)) return root;
    std::error_code error;
    fs::remove_all(root, error);
    fs::create_directories(dir);
    writeGeneratedCsv(kSize, properties, apartments);
    bool ok = kivdata({"demo", root, "--properties", "0", "--date", "20240305"}) &&
              kivdata({"import", "properties", root + "/DADES/FinquesV", properties});
    return ok ? root : std::string();
  }();
  return made;
}

struct Run {
  bool ok = false;
  double wallSeconds = 0, cpuSeconds = 0, peakMb = 0;
};

// Runs the program to its end with its output thrown away, measuring it.
Run timedRun(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  Run run;
  if (child < 0) return run;
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child) return run;
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                   usage.ru_stime.tv_usec / 1e6;
  run.peakMb = usage.ru_maxrss / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

void BM_ImportApartments(benchmark::State& state, const char* which) {
  const std::string program =
      std::string(which) == "baseline" ? std::getenv("KIVDATA_BASELINE") : kivdataPath();
  const std::string base = baseInstallation();
  if (base.empty()) {
    state.SkipWithError("the installation could not be made");
    return;
  }
  const std::string copy = importDir() + "/run", csv = importDir() + "/apartments.csv";
  double cpu = 0, peak = 0;
  for (auto _ : state) {
    std::error_code error;
    fs::remove_all(copy, error);
    fs::copy(base, copy, fs::copy_options::recursive);
    Run run =
        timedRun(program, {"import", "apartments", copy + "/DADES/DepartaV", csv, "--replace",
                           "--amounts", "hundredths"});
    if (!run.ok) {
      state.SkipWithError("kivdata import failed");
      break;
    }
    state.SetIterationTime(run.wallSeconds);
    cpu += run.cpuSeconds;
    peak = std::max(peak, run.peakMb);
  }
  std::error_code error;
  fs::remove_all(copy, error);
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["peak_MB"] = peak;
  state.SetLabel(program);
}

double processCpuSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

void BM_BareSqliteInserts(benchmark::State& state) {
  fs::create_directories(importDir());
  const std::string path = importDir() + "/bare.db";
  double cpu = 0;
  for (auto _ : state) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix);
    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA page_size=4096; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 " CREATE TABLE records(position INTEGER PRIMARY KEY, data BLOB NOT NULL);"
                 " CREATE TABLE key_0(value BLOB NOT NULL, position INTEGER NOT NULL,"
                 " PRIMARY KEY(value, position)) WITHOUT ROWID; BEGIN IMMEDIATE",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *probe = nullptr, *record = nullptr, *key = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM key_0 WHERE value = ?1 LIMIT 1", -1, &probe, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO records(position, data) VALUES(NULL, ?1)", -1, &record,
                       nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO key_0 VALUES(?1, ?2)", -1, &key, nullptr);
    std::string data(448, ' ');
    bool ok = true;
    for (long i = 0; i < kSize.apartments && ok; ++i) {
      // Property and apartment as packed digits, as the apartments' key 0.
      const long property = i / kSize.apartmentsPerProperty + 1,
                 apartment = i % kSize.apartmentsPerProperty + 1;
      const char value[4] = {char(0x80 + property / 100), char(0x80 + property % 100),
                             char(0x80 + apartment / 100), char(0x80 + apartment % 100)};
      data.replace(0, 4, value, 4);
      sqlite3_bind_blob(probe, 1, value, 4, SQLITE_STATIC);
      ok = sqlite3_step(probe) == SQLITE_DONE;
      sqlite3_reset(probe);
      sqlite3_bind_blob(record, 1, data.data(), int(data.size()), SQLITE_STATIC);
      ok = ok && sqlite3_step(record) == SQLITE_DONE;
      sqlite3_reset(record);
      sqlite3_bind_blob(key, 1, value, 4, SQLITE_STATIC);
      sqlite3_bind_int64(key, 2, sqlite3_last_insert_rowid(db));
      ok = ok && sqlite3_step(key) == SQLITE_DONE;
      sqlite3_reset(key);
    }
    sqlite3_finalize(probe);
    sqlite3_finalize(record);
    sqlite3_finalize(key);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = sqlite3_close(db) == SQLITE_OK && ok;
    if (!ok) {
      state.SkipWithError("the bare SQLite inserts failed");
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpu += processCpuSeconds() - cpuStart;
  }
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix);
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

const bool registered = [] {
  auto add = [](const char* which) {
    benchmark::RegisterBenchmark((std::string("BM_ImportApartments/") + which).c_str(),
                                 BM_ImportApartments, which)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3);
  };
  if (std::getenv("KIVDATA_BASELINE")) add("baseline");
  add("current");
  benchmark::RegisterBenchmark("BM_BareSqliteInserts", BM_BareSqliteInserts)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(3);
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  return bench_installations::runBenchmarks(argc, argv, "import-bench");
}
