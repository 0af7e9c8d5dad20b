// Speed and memory of the vacancy scan: runVacancyReport (no screen) over whole installations
// of 10,000, 100,000 and 1,000,000 apartments with 10 % of them vacant, the range covering
// every property, the listing written to the print file of the session directory.
//
//   report_bench            builds each installation once with kivdata (found beside the
//                           benchmark's build directory, or at $KIVDATA) in a temporary
//                           directory, and removes them at the end. The largest takes minutes.
//   REPORT_BENCH_DIR=dir report_bench
//                           keeps the installations in dir and uses those already there.
//
// Counters: apartments/s (apartments scanned per second) and peak_MB, the highest resident
// memory of the process while the scans of that size ran (its high-water mark is reset
// before them). The record files are read through a memory map, so that figure counts the
// pages of the files the scan touched, which are the system's shared page cache; own_MB, the
// process's own (anonymous) resident memory after the scans, is what should not grow with
// the size of the files.
//
// BM_ConfirmToTextListing is what the operator waits for after the confirming Enter with the
// output device a text file: the module's report cycle (writeVacancyListing: the print file
// and the scan into it) and its hand-off (handOverListing: ZIDERUVA, found beside kivdata,
// started and waited for while it writes the text listing), up to the message that says
// where the listing went, answered at once. Its wall time is the figure; print_cpu_s is the
// CPU time of the print program (children of the process), which the benchmark's own CPU
// time does not hold.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/console.h"
#include "platform/memory_console.h"
#include "report_installations.h"

namespace fs = std::filesystem;
using namespace bench_installations;

namespace {

std::string workDir() {
  return bench_installations::workDir("report-bench");
}

// The installation of a size, made once.
std::string installation(const Size& size) {
  static std::map<long, std::string> made;
  if (auto found = made.find(size.apartments); found != made.end()) return found->second;
  return made[size.apartments] = filesInstallation(workDir(), size);
}

// Resident memory high-water mark of the process in kB, and its reset to the current size.
long peakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}
void resetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
long ownResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
  return 0;
}

double childrenCpuSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_VacancyReport(benchmark::State& state, Size size) {
  std::string root = installation(size);
  if (root.empty()) {
    state.SkipWithError("the installation could not be made");
    return;
  }
  openSession(root);
  resetPeakResident();
  for (auto _ : state) listVacancies();
  state.counters["peak_MB"] = static_cast<double>(peakResidentKb()) / 1024.0;
  state.counters["own_MB"] = static_cast<double>(ownResidentKb()) / 1024.0;
  state.counters["apartments/s"] = benchmark::Counter(
      static_cast<double>(size.apartments) * state.iterations(), benchmark::Counter::kIsRate);
  state.SetLabel(std::to_string(size.properties) + " x " +
                 std::to_string(size.apartmentsPerProperty));
  closeSession();
}

void BM_ConfirmToTextListing(benchmark::State& state, Size size) {
  std::string root = installation(size);
  if (root.empty()) {
    state.SkipWithError("the installation could not be made");
    return;
  }
  openSession(root);
  const std::string listing = root + "/SESSIO/listing.txt";
  sessionSettings.outputDevice = "TXT:" + listing;
  sessionSettings.exeDir = fs::path(kivdataPath()).parent_path().string() + "/";
  MemoryConsole screen;
  screen.setIdleHandler([](MemoryConsole& console) { console.pushKey('\r'); });
  setConsole(&screen);
  const double childrenBefore = childrenCpuSeconds();
  for (auto _ : state) {
    std::error_code error;
    fs::remove(listing, error);
    writeVacancyListing();
    handOverListing();
    if (!reportState.listingWritten || fs::file_size(listing, error) == 0) {
      state.SkipWithError("no text listing was written");
      break;
    }
  }
  state.counters["print_cpu_s"] =
      benchmark::Counter((childrenCpuSeconds() - childrenBefore) / double(state.iterations()));
  std::error_code error;
  state.SetLabel(std::to_string(size.properties) + " x " +
                 std::to_string(size.apartmentsPerProperty) + ", " +
                 std::to_string(fs::file_size(listing, error) / 1024) + " kB of text");
  setConsole(nullptr);
  closeSession();
}

BENCHMARK_CAPTURE(BM_VacancyReport, 10000, Size{10000, 200, 50})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VacancyReport, 100000, Size{100000, 2000, 50})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VacancyReport, 1000000, Size{1000000, 5000, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ConfirmToTextListing, 1000000, Size{1000000, 5000, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench_installations::runBenchmarks(argc, argv, "report-bench");
}
