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
#include <benchmark/benchmark.h>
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
  run.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    Run run = timedRun(program, {"import", "apartments", copy + "/DADES/DepartaV", csv,
                                 "--replace"});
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
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!keepInstallations()) {
    std::error_code error;
    fs::remove_all(workDir("import-bench"), error);
  }
  return 0;
}
