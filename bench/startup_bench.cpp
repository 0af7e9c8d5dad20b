// Start-up of the module as an operator sees it: the time from starting `hortelix` in a
// pseudo-terminal of 80 x 25 to its form's first frame complete on the screen, beside the
// same measure of /bin/true (from its start to the end of its output, when the terminal's
// other side closes). The difference is what the module adds to starting a process.
//
//   startup_bench           makes a demo installation with kivdata (found beside the
//                           benchmark's build directory, or at $KIVDATA) in a temporary
//                           directory, with a Spanish session beside the demo's Catalan one,
//                           and starts the module ($HORTELIX, or the one beside the build
//                           directory) on it, in each session.
//
// Each iteration starts /bin/true and then the module, one after the other, so both see the
// same load. What the terminal shows is read through libvterm; the form's frame is complete
// when the panel's lower edge and both fields with their preset values are on the screen and
// the cursor stands on the first field's row, which is the last thing the renderer's first
// flush sends. The module is then killed (SIGKILL: its exit is not part of the start).
// Figures, medians over the iterations:
//   true_ms, form_ms      wall time from fork to the end of /bin/true's output, and to the
//                         module's complete first frame;
//   beyond_true_ms        form_ms - true_ms;
//   true_cpu_ms, form_cpu_ms
//                         CPU time (user + system) of each child, from its rusage; repeatable
//                         when the machine is shared, where the wall times are not.
// The benchmark's own time per iteration is the module's wall time to the frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "report_installations.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 25, kColumns = 80;
constexpr int kTimeoutMs = 30000;

std::string programBeside(const char* variable, const std::string& name) {
  if (const char* given = std::getenv(variable)) return given;
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return (exe.parent_path().parent_path() / name).string();
}

std::string workDir() {
  return bench_installations::workDir("startup-bench");
}

// The demo installation, made once, with a Spanish session SPA beside its SESSIO; empty when
// kivdata failed.
const std::string& installation() {
  static const std::string root = [] {
    std::string dir = workDir() + "/demo";
    if (fs::exists(dir + "/SPA/QuonTerm.ini")) return dir;
    fs::create_directories(workDir());
    return bench_installations::kivdata({"demo", dir, "--date", "20240115"}) &&
                   bench_installations::kivdata(
                       {"session", dir, "SPA", "--language", "SPA", "--date", "20240115"})
               ? dir
               : std::string();
  }();
  return root;
}

// The environment of the bench with the module's variables and a UTF-8 terminal.
std::vector<std::string> childEnvironment(const std::string& root, const std::string& session) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("TERM=", 0) == 0 || entry.rfind("KIV", 0) == 0 ||
        entry.rfind("LC_ALL=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  env.push_back("TERM=xterm-256color");
  env.push_back("LC_ALL=C.UTF-8");
  env.push_back("KIVROOT=" + root + "/");
  env.push_back("KIVTMP=" + root + "/" + session + "/");
  env.push_back("KIVEXE=" + fs::path(programBeside("HORTELIX", "hortelix")).parent_path().string() +
                "/");
  return env;
}

// The screen of a terminal emulator fed with a program's output.
class Screen {
 public:
  Screen() : vt_(vterm_new(kRows, kColumns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Screen() { vterm_free(vt_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void feed(const char* bytes, size_t length) { vterm_input_write(vt_, bytes, length); }
  // Row 0-based, as UTF-8.
  std::string row(int r) const {
    char text[kColumns * 4 + 1];
    VTermRect rect{r, r + 1, 0, kColumns};
    size_t n = vterm_screen_get_text(screen_, text, sizeof text - 1, rect);
    return std::string(text, n);
  }
  int cursorRow() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

// The value shown after a field's label ("... finca: "), blanks before it skipped.
std::string valueAfterLabel(const std::string& row) {
  size_t at = row.find("finca:");
  if (at == std::string::npos) return "";
  at = row.find_first_not_of(' ', at + 6);
  if (at == std::string::npos) return "";
  return row.substr(at, row.find(' ', at) - at);
}

// The form whole in any of the session languages: the panel's lower edge, both fields with
// their preset values, and the cursor on the first field's row.
bool formComplete(const Screen& screen) {
  bool bottom = false;
  int firstField = -1, secondField = -1;
  for (int r = 0; r < kRows; ++r) {
    std::string text = screen.row(r);
    std::string value = valueAfterLabel(text);
    if (value == "1") firstField = r;
    if (value == "999") secondField = r;
    if (text.find("\xE2\x95\x9A") != std::string::npos) bottom = true;  // the lower-left corner
  }
  return bottom && firstField >= 0 && secondField > firstField && screen.cursorRow() == firstField;
}

struct Start {
  double wallMs = 0, cpuMs = 0;
  bool ok = false;
  std::string problem;  // why not ok
};

// Starts argv in a new pseudo-terminal and reads its output into a screen until done(screen)
// holds (measured there) or the program's side closes (measured there when done is empty);
// then kills the program if it still runs and reaps it.
Start timeStart(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::function<bool(const Screen&)>& done) {
  std::vector<std::string> argText = argv, envText = env;
  std::vector<char*> args, envp;
  for (std::string& a : argText) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  Screen screen;
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  int master = -1;

  Start result;
  const Clock::time_point started = Clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return result;
  if (pid == 0) {
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  bool reached = false, ended = false;
  char buffer[8192];
  for (;;) {
    int left =
        kTimeoutMs -
        int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    pollfd p{master, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // EIO: every descriptor of the program's side is closed
      reached = !done;
      ended = true;
      break;
    }
    screen.feed(buffer, size_t(n));
    if (done && done(screen)) {
      reached = true;
      break;
    }
  }
  const Clock::time_point stopped = Clock::now();
  kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  close(master);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  result.wallMs = std::chrono::duration<double, std::milli>(stopped - started).count();
  result.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  result.ok = reached;
  if (!reached)
    result.problem = argv[0] +
                     (ended ? " ended (wait status " + std::to_string(status) + ")"
                            : std::string(" showed nothing complete")) +
                     " within " + std::to_string(kTimeoutMs / 1000) + " s";
  return result;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_StartUpToForm(benchmark::State& state, const std::string& session) {
  const std::string& root = installation();
  if (root.empty()) {
    state.SkipWithError("the demo installation could not be made");
    return;
  }
  const std::string module = programBeside("HORTELIX", "hortelix");
  const std::vector<std::string> env = childEnvironment(root, session);
  std::vector<double> trueWall, trueCpu, formWall, formCpu;
  for (auto _ : state) {
    Start baseline = timeStart({"/bin/true"}, env, nullptr);
    Start form = timeStart({module}, env, formComplete);
    if (!baseline.ok || !form.ok) {
      state.SkipWithError((baseline.ok ? form.problem : baseline.problem).c_str());
      return;
    }
    trueWall.push_back(baseline.wallMs);
    trueCpu.push_back(baseline.cpuMs);
    formWall.push_back(form.wallMs);
    formCpu.push_back(form.cpuMs);
    state.SetIterationTime(form.wallMs / 1e3);
  }
  state.counters["true_ms"] = median(trueWall);
  state.counters["form_ms"] = median(formWall);
  state.counters["beyond_true_ms"] = median(formWall) - median(trueWall);
  state.counters["true_cpu_ms"] = median(trueCpu);
  state.counters["form_cpu_ms"] = median(formCpu);
}

// The demo's Catalan session, and a Spanish one, whose texts come from the language file.
BENCHMARK_CAPTURE(BM_StartUpToForm, catalan, std::string("SESSIO"))
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartUpToForm, spanish, std::string("SPA"))
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench_installations::runBenchmarks(argc, argv, "startup-bench");
}
