// The print program ZIDERUVA on the print file of the 1,000,000-apartment listing (about
// 14 MB, 1,812 pages): the text and the PDF output, each run as a child process whose CPU
// time and peak resident memory (getrusage's ru_maxrss) are read when it ends, and the
// viewer's first page: the time from starting the program in a pseudo-terminal to its status
// line ("Pagina 1 de ...") arriving on the terminal.
//
//   print_program_bench     makes the 1,000,000-apartment installation (report_installations.h)
//                           and its listing's print file once, then measures build/ZIDERUVA.
//   REPORT_BENCH_DIR=dir    keeps the installation and the print file in dir.
//   ZIDERUVA_BASELINE=path  measures that program too, in the same run, beside this one
//                           (a build of an earlier commit).
//
// Counters: cpu_s (user + system time of the child), peak_MB (its peak resident memory);
// the time column is the wall time. The figures are those of one child per iteration.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/session_settings.h"
#include "report_installations.h"

namespace fs = std::filesystem;
using namespace bench_installations;

namespace {

using Clock = std::chrono::steady_clock;

std::string thisProgram() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).string();
}

std::string builtProgram() {
  return (fs::path(thisProgram()).parent_path().parent_path() / "ZIDERUVA").string();
}

// The print file of the 1,000,000-apartment listing, made once with the report into a
// session directory of its own (the installation's may be in use by other benchmarks).
std::string printFile() {
  static std::string made;
  if (!made.empty()) return made;
  const std::string dir = workDir("print-program-bench");
  const std::string file = dir + "/print-1000000/zideruva.tmp";
  if (fs::exists(file)) return made = file;
  const std::string root = filesInstallation(dir, Size{1000000, 5000, 200});
  if (root.empty()) return "";
  fs::create_directories(dir + "/print-1000000");
  openSession(root);
  sessionSettings.tempDir = dir + "/print-1000000/";
  listVacancies();
  closeSession();
  return made = file;
}

// A session directory whose print file sends the listing to `device`: the installation's
// session files, and the print file with its first line changed and the rest written
// `copies` times over (a listing that many times as long).
std::string sessionFor(const std::string& device, int copies = 1) {
  const std::string dir = workDir("print-program-bench");
  const std::string root = dir + "/1000000";
  const std::string session = dir + "/print-session/";
  fs::create_directories(session);
  for (const char* name : {"Sessio.ini", "QuonTerm.ini"})
    fs::copy_file(root + "/SESSIO/" + name, session + name, fs::copy_options::overwrite_existing);
  std::ofstream out(session + "zideruva.tmp", std::ios::binary | std::ios::trunc);
  out << "DEVICE" << device << "\r\n";
  for (int copy = 0; copy < copies; ++copy) {
    std::ifstream in(printFile(), std::ios::binary);
    std::string first;
    std::getline(in, first);
    out << in.rdbuf();
  }
  ::setenv("KIVROOT", (root + "/").c_str(), 1);
  ::setenv("KIVTMP", session.c_str(), 1);
  return session;
}

struct ChildRun {
  bool ok = false;
  double wallSeconds = 0, cpuSeconds = 0, peakMb = 0;
};

// Runs the program to its end with the environment of this process.
ChildRun runChild(const std::string& program) {
  ChildRun run;
  const Clock::time_point start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
  run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                   usage.ru_stime.tv_usec / 1e6;
  run.peakMb = usage.ru_maxrss / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// Starts the program on an 80 x 25 pseudo-terminal and waits (5 s at most) for its status
// line; the seconds until it came, or a negative number. Esc then ends the viewer.
double firstPageSeconds(const std::string& program) {
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const Clock::time_point start = Clock::now();
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return -1;
  // "Pagina 1 de" with the a-grave in UTF-8; the status line is drawn with the first page.
  const std::string wanted = "P\xC3\xA0gina 1 de";
  std::string seen;
  double seconds = -1;
  while (seconds < 0 && Clock::now() - start < std::chrono::seconds(5)) {
    struct pollfd ready = {master, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    char buffer[65536];
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<size_t>(got));
    if (seen.find(wanted) != std::string::npos)
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  (void)!::write(master, "\x1B", 1);
  // Esc alone is told from the start of a key sequence by a pause; the output is drained
  // meanwhile so the program never blocks on a full terminal.
  const Clock::time_point asked = Clock::now();
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    struct pollfd ready = {master, POLLIN, 0};
    if (::poll(&ready, 1, 20) > 0) {
      char buffer[65536];
      if (::read(master, buffer, sizeof buffer) <= 0) {}
    }
    if (Clock::now() - asked > std::chrono::seconds(3)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
  }
  ::close(master);
  return seconds;
}

std::string programOf(bool baseline) {
  if (!baseline) return builtProgram();
  const char* given = std::getenv("ZIDERUVA_BASELINE");
  return given ? given : "";
}

// The program a benchmark runs, once the print file it prints is made; "" after telling the
// benchmark why it is skipped.
std::string programToRun(benchmark::State& state, bool baseline) {
  const std::string program = programOf(baseline);
  if (program.empty()) {
    state.SkipWithError("no ZIDERUVA_BASELINE given");
    return "";
  }
  if (printFile().empty()) {
    state.SkipWithError("the print file could not be made");
    return "";
  }
  return program;
}

void BM_Output(benchmark::State& state, const std::string& device, bool baseline,
               int copies) {
  const std::string program = programToRun(state, baseline);
  if (program.empty()) return;
  const std::string session = sessionFor(device + workDir("print-program-bench") + "/out." +
                                         (device == "TXT:" ? "txt" : "pdf"),
                                     copies);
  double cpu = 0, peak = 0;
  for (auto _ : state) {
    ChildRun run = runChild(program);
    if (!run.ok) {
      state.SkipWithError("the program did not end with 0");
      return;
    }
    state.SetIterationTime(run.wallSeconds);
    cpu += run.cpuSeconds;
    peak = std::max(peak, run.peakMb);
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.counters["peak_MB"] = peak;
  state.counters["print_file_MB"] =
      static_cast<double>(fs::file_size(session + "zideruva.tmp")) / (1024.0 * 1024.0);
}

void BM_ViewerFirstPage(benchmark::State& state, bool baseline, int copies) {
  const std::string program = programToRun(state, baseline);
  if (program.empty()) return;
  sessionFor("", copies);
  for (auto _ : state) {
    double seconds = firstPageSeconds(program);
    if (seconds < 0) {
      state.SkipWithError("no first page within 5 s");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_TrueProcess(benchmark::State& state) {
  // What starting a program at all costs here: /bin/true to its end, as runChild measures.
  for (auto _ : state) state.SetIterationTime(runChild("/bin/true").wallSeconds);
}

BENCHMARK_CAPTURE(BM_Output, text, std::string("TXT:"), false, 1)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_Output, text_baseline, std::string("TXT:"), true, 1)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_Output, pdf, std::string("PDF:"), false, 1)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_Output, pdf_baseline, std::string("PDF:"), true, 1)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
// Four times the listing: the peak memory should not move.
BENCHMARK_CAPTURE(BM_Output, text_4x, std::string("TXT:"), false, 4)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_Output, pdf_4x, std::string("PDF:"), false, 4)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ViewerFirstPage, viewer, false, 1)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_ViewerFirstPage, viewer_baseline, true, 1)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_ViewerFirstPage, viewer_4x, false, 4)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_TrueProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return bench_installations::runBenchmarks(argc, argv, "print-program-bench");
}
