#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/terminal_restore.h"

namespace {

void (*beforeProgramStart)() = nullptr;

// What runProgramWithOutput keeps of a program's output: far more than any message.
constexpr size_t MaxCapturedOutput = 64 * 1024;

// How long a program that was passed a signal ending this process has to end before it is
// killed: time enough to give its terminal back.
constexpr int ProgramEndGraceSeconds = 3;

// While the program runs: the terminal's quit key is the program's own, as with system(3).
// The signals that end this process (SIGTERM, SIGHUP, SIGINT) and SIGCHLD are held back and
// taken one by one in waitForEnd, so that none ends this process while the program is left
// running on the terminal.
struct WaitSignals {
  struct sigaction quit;
  sigset_t mask;

  void ignore() {
    struct sigaction ignored = {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    ::sigaction(SIGQUIT, &ignored, &quit);
    sigset_t held = waited();
    ::sigprocmask(SIG_BLOCK, &held, &mask);
  }
  void restore() {
    ::sigaction(SIGQUIT, &quit, nullptr);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  }
  static sigset_t waited() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGCHLD, SIGTERM, SIGHUP, SIGINT}) sigaddset(&set, signal);
    return set;
  }
};

// A held signal that must end this process once the program has ended. A SIGINT the
// terminal raised (Ctrl+C typed) reached the program too, which decides what it means; one
// sent to this process alone is a request to end, as SIGTERM and SIGHUP are.
bool endsTheRun(const siginfo_t& info) {
  if (info.si_signo == SIGTERM || info.si_signo == SIGHUP) return true;
  return info.si_signo == SIGINT && info.si_code != SI_KERNEL;
}

// In the child: only the standard descriptors and the (close-on-exec) error pipe stay open.
// Kernels without close_range get every descriptor below the limit closed one by one.
void closeOtherDescriptors(int keep, int limit) {
  if (::close_range(3, keep - 1, 0) == 0 && ::close_range(keep + 1, UINT_MAX, 0) == 0) return;
  for (int fd = 3; fd < limit; ++fd)
    if (fd != keep) ::close(fd);
}

int descriptorLimit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

ProgramResult resultOf(int status) {
  if (WIFSIGNALED(status)) return {128 + WTERMSIG(status), 0, WTERMSIG(status)};
  return {WEXITSTATUS(status), 0, 0};
}

// Waits for the program to end, taking the held signals meanwhile. A signal that ends this
// process is passed on to the program, which then has ProgramEndGraceSeconds to end before
// it is killed; the first such signal is left in `ending`.
ProgramResult waitForEnd(pid_t child, int& ending) {
  const sigset_t waited = WaitSignals::waited();
  timespec deadline{};
  for (;;) {
    int status = 0;
    pid_t got = ::waitpid(child, &status, WNOHANG);
    if (got == child) return resultOf(status);
    if (got < 0 && errno != EINTR) return {-1, errno};
    // Without a signal passed on, wake now and then all the same: a SIGCHLD may have been
    // taken by someone else.
    timespec wait{1, 0};
    if (ending != 0) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      long long left = (deadline.tv_sec - now.tv_sec) * 1000000000LL +
                       (deadline.tv_nsec - now.tv_nsec);
      if (left <= 0) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0)
          if (errno != EINTR) return {-1, errno};
        return resultOf(status);
      }
      wait = {time_t(left / 1000000000LL), long(left % 1000000000LL)};
    }
    siginfo_t info{};
    if (::sigtimedwait(&waited, &info, &wait) < 0 || !endsTheRun(info)) continue;
    ::kill(child, info.si_signo);
    if (ending == 0) {
      ending = info.si_signo;
      ::clock_gettime(CLOCK_MONOTONIC, &deadline);
      deadline.tv_sec += ProgramEndGraceSeconds;
    }
  }
}

// After the program: the held signals that came last, taken before they are let through
// (a Ctrl+C typed as the program ended must not end this process).
void takeLastSignals(int& ending) {
  const sigset_t waited = WaitSignals::waited();
  const timespec now{0, 0};
  siginfo_t info{};
  while (::sigtimedwait(&waited, &info, &now) > 0)
    if (ending == 0 && endsTheRun(info)) ending = info.si_signo;
}

// Reads the descriptor to its end into output (what comes beyond `limit` bytes is read and
// dropped, so that the program is never left blocked on a full pipe).
void readToEnd(int fd, std::string& output, size_t limit) {
  char chunk[4096];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    size_t room = limit > output.size() ? limit - output.size() : 0;
    output.append(chunk, std::min(room, static_cast<size_t>(got)));
  }
}

// output null: the program writes its standard output where this process does.
ProgramResult startAndWait(const std::string& path, const std::vector<std::string>& arguments,
                           WaitSignals& signals, std::string* output, int& ending) {
  std::vector<char*> argv;
  std::string program = resolvePath(path);
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int limit = descriptorLimit();
  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) return {-1, errno};
  int outputPipe[2] = {-1, -1};
  if (output && ::pipe2(outputPipe, O_CLOEXEC) != 0) {
    int error = errno;
    ::close(errorPipe[0]);
    ::close(errorPipe[1]);
    return {-1, error};
  }
  pid_t child = ::fork();
  if (child == 0) {
    signals.restore();
    ::close(errorPipe[0]);
    if (output) {
      // dup2 leaves close-on-exec off on the copy, so the program keeps it as its output.
      if (::dup2(outputPipe[1], STDOUT_FILENO) < 0) ::_exit(127);
    }
    closeOtherDescriptors(errorPipe[1], limit);
    ::execv(program.c_str(), argv.data());
    int error = errno;
    (void)!::write(errorPipe[1], &error, sizeof error);
    ::_exit(127);
  }
  int forkError = errno;
  ::close(errorPipe[1]);
  if (output) ::close(outputPipe[1]);
  if (child < 0) {
    ::close(errorPipe[0]);
    if (output) ::close(outputPipe[0]);
    return {-1, forkError};
  }
  int execError = 0;
  ssize_t got;
  while ((got = ::read(errorPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  ::close(errorPipe[0]);
  if (output) {
    readToEnd(outputPipe[0], *output, MaxCapturedOutput);
    ::close(outputPipe[0]);
  }
  ProgramResult result = waitForEnd(child, ending);
  if (got == static_cast<ssize_t>(sizeof execError)) return {-1, execError};
  return result;
}

}  // namespace

void setBeforeProgramStart(void (*hook)()) { beforeProgramStart = hook; }

ProgramResult runProgram(const std::string& path) { return runProgram(path, {}); }

namespace {

ProgramResult runAndWait(const std::string& path, const std::vector<std::string>& arguments,
                         std::string* output) {
  if (beforeProgramStart) beforeProgramStart();
  console().flush();
  console().suspend();
  WaitSignals signals;
  signals.ignore();
  int ending = 0;
  ProgramResult result = startAndWait(path, arguments, signals, output, ending);
  takeLastSignals(ending);
  if (ending != 0) {
    // This process ends as the signal says, on the terminal as it was found (the program
    // may have been killed in its own modes), through the signal's usual way out.
    giveTerminalBackAsFound();
    signals.restore();
    ::raise(ending);
    ::signal(ending, SIG_DFL);
    ::raise(ending);
  }
  signals.restore();
  console().resume();
  return result;
}

}  // namespace

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& arguments) {
  return runAndWait(path, arguments, nullptr);
}

ProgramResult runProgramWithOutput(const std::string& path,
                                   const std::vector<std::string>& arguments,
                                   std::string& output) {
  output.clear();
  return runAndWait(path, arguments, &output);
}

std::string runningProgramDirectory() {
  std::string path(PATH_MAX, '\0');
  ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
  path.resize(static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

std::string findProgramOnPath(const std::string& name) {
  auto runnable = [](const std::string& candidate) {
    struct stat info;
    return ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(candidate.c_str(), X_OK) == 0;
  };
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
  std::string path = environmentValue("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (runnable(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}
