#include "platform/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "paths.h"
#include "platform/files.h"
#include "platform/memory_console.h"

namespace {

ProgramResult shell(const std::string& script) { return runProgram("/bin/sh", {"-c", script}); }

// A program that chose the exit code 128 + n is told apart from one that signal n ended.
TEST(Process, ExitCodeOfTheProgram) {
  const struct {
    const char* script;
    int code, signal;
  } cases[] = {{"exit 0", 0, 0},
               {"exit 3", 3, 0},
               {"exit 137", 137, 0},
               {"kill -TERM $$", 128 + SIGTERM, SIGTERM},
               {"kill -KILL $$", 128 + SIGKILL, SIGKILL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ProgramResult result = shell(c.script);
    EXPECT_TRUE(result.started());
    EXPECT_EQ(result.exitCode, c.code);
    EXPECT_EQ(result.endSignal, c.signal);
  }
}

// The terminal is the program's while it runs: flushed and given back before, taken again after.
TEST(Process, TerminalGivenBackWhileTheProgramRuns) {
  MemoryConsole screen;
  setConsole(&screen);
  EXPECT_EQ(shell("exit 0").exitCode, 0);
  EXPECT_EQ(runProgram("/nonexistent/ZIDERUVA").exitCode, -1);
  setConsole(nullptr);
  EXPECT_EQ(screen.suspendCount(), 2);
  EXPECT_EQ(screen.resumeCount(), 2);
  EXPECT_GE(screen.flushCount(), 2);
}

TEST(Process, ProgramThatCannotStart) {
  TempDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("notes"), "not a program\n"));
  ::chmod(dir.file("notes").c_str(), 0644);
  const std::pair<std::string, int> cases[] = {
      {dir.file("ZIDERUVA"), ENOENT}, {dir.file("notes"), EACCES}};
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path);
    ProgramResult result = runProgram(path);
    EXPECT_FALSE(result.started());
    EXPECT_EQ(result.startError, error);
  }
}

// The output comes back whole however much the program writes before it ends (a program that
// wrote more than a pipe holds would otherwise never end); the error output is not taken.
TEST(Process, OutputOfTheProgramReadBack) {
  struct Case {
    const char* script;
    int exitCode;
    size_t length;
    const char* start;
  };
  const Case cases[] = {
      {"echo 'request id is oficina-42 (1 file(s))'; echo noise >&2; exit 3", 3, 37,
       "request id is oficina-42"},
      {"exit 0", 0, 0, ""},
      // 200 KB: beyond a pipe's buffer, and beyond what is kept.
      {"head -c 200000 /dev/zero | tr '\\0' x", 0, 64 * 1024, "xxxx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string output = "left from before";
    ProgramResult result = runProgramWithOutput("/bin/sh", {"-c", c.script}, output);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(output.size(), c.length);
    EXPECT_EQ(output.rfind(c.start, 0), 0u) << output.substr(0, 80);
  }
  std::string output;
  EXPECT_EQ(runProgramWithOutput("/nonexistent/lp", {}, output).startError, ENOENT);
  EXPECT_EQ(output, "");
}

TEST(Process, ProgramNameResolvedLikeEveryOtherName) {
  TempDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("ziderUVA"), "#!/bin/sh\nexit 7\n"));
  ::chmod(dir.file("ziderUVA").c_str(), 0755);
  EXPECT_EQ(runProgram(dir.path() + "\\ZIDERUVA").exitCode, 7);
}

// The program gets the environment and current directory of the caller and no descriptor
// beyond the standard three, even one the caller left inheritable.
TEST(Process, EnvironmentDirectoryAndDescriptors) {
  TempDir dir;
  char* before = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  ::setenv("KIV_PROCESS_TEST", "yes", 1);
  int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(::dup2(leaked, 50), 50);

  ProgramResult result = shell(
      "test \"$KIV_PROCESS_TEST\" = yes || exit 1; test \"$(pwd -P)\" = \"$(cd '" + dir.path() +
      "' && pwd -P)\" || exit 2; test -e /proc/$$/fd/50 && exit 3; exit 0");
  ::close(50);
  ::close(leaked);
  ::unsetenv("KIV_PROCESS_TEST");
  ASSERT_EQ(::chdir(before), 0);
  std::free(before);
  EXPECT_EQ(result.exitCode, 0);
}

// Ctrl+C on the terminal while the program runs reaches both processes; the caller must live
// on, and its own handling comes back afterwards.
// Signals while the program runs, in a process of its own on a pseudo-terminal: the quit
// and interrupt keys typed at the terminal reach the program, which decides; SIGQUIT sent to
// the waiting process is ignored; SIGTERM, SIGHUP and SIGINT sent to it are passed on to
// the program, which is killed when it does not end within a few seconds, and the waiting
// process then ends with that signal. The program never outlives it.
TEST(Process, SignalsWhileWaiting) {
  struct Case {
    const char* name;
    const char* script;  // $1: a file; the program writes "ready" when it may be signalled
    const char* typed;   // at the terminal once ready, or nullptr
    int endSignal;       // of the waiting process, or 0: it returned the program's exit code
    int exitCode;
    const char* written;  // into $1 by the program
  } cases[] = {
      {"Ctrl+C typed", "trap 'echo int > $1; exit 5' INT; echo ready; while :; do sleep 0.1; done",
       "\x03", 0, 5, "int\n"},
      {"SIGQUIT sent", "echo ready; kill -QUIT $PPID; sleep 0.3; echo done > $1; exit 4", nullptr,
       0, 4, "done\n"},
      {"SIGINT sent", "trap 'echo int > $1; exit 7' INT; echo ready; kill -INT $PPID; "
       "while :; do sleep 0.1; done", nullptr, SIGINT, 0, "int\n"},
      {"SIGHUP sent", "trap 'echo hup > $1; exit 7' HUP; echo ready; kill -HUP $PPID; "
       "while :; do sleep 0.1; done", nullptr, SIGHUP, 0, "hup\n"},
      {"SIGTERM sent, program deaf to it", "trap '' TERM; echo $$ > $1; echo ready; "
       "kill -TERM $PPID; exec sleep 60", nullptr, SIGTERM, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.file("out");
    int master = -1;
    pid_t waiter = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(waiter, 0);
    if (waiter == 0) {
      ProgramResult result = runProgram("/bin/sh", {"-c", c.script, "sh", file});
      ::_exit(result.exitCode & 0xFF);
    }
    std::string shown;
    auto pump = [&](int timeoutMs) {
      pollfd in{master, POLLIN, 0};
      char chunk[256];
      if (::poll(&in, 1, timeoutMs) > 0) {
        ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n > 0) shown.append(chunk, size_t(n));
      }
    };
    const auto start = std::chrono::steady_clock::now();
    auto within = [&](int seconds) {
      return std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds);
    };
    while (shown.find("ready") == std::string::npos && within(30)) pump(100);
    ASSERT_NE(shown.find("ready"), std::string::npos) << shown;
    if (c.typed) {
      EXPECT_EQ(::write(master, c.typed, 1), 1);
    }
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(waiter, &status, WNOHANG)) == 0 && within(60)) pump(100);
    ::close(master);
    ASSERT_EQ(ended, waiter) << "still waiting";
    if (c.endSignal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endSignal) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << status;
    }
    const std::string written = readFileBytes(file).value_or("");
    if (c.written) {
      EXPECT_EQ(written, c.written);
    } else {
      const pid_t program = pid_t(std::atoi(written.c_str()));
      ASSERT_GT(program, 0);
      EXPECT_TRUE(::kill(program, 0) != 0 && errno == ESRCH) << "the program runs on";
    }
  }
}

TEST(Process, FindProgramOnPath) {
  TempDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("lp"), "#!/bin/sh\n"));
  ::chmod(dir.file("lp").c_str(), 0755);
  ASSERT_TRUE(writeFileBytes(dir.file("plain"), "x"));
  std::string saved = environmentValue("PATH");
  ::setenv("PATH", ("/nonexistent:" + dir.path()).c_str(), 1);
  EXPECT_EQ(findProgramOnPath("lp"), dir.file("lp"));
  EXPECT_EQ(findProgramOnPath("plain"), "");
  EXPECT_EQ(findProgramOnPath("absent"), "");
  EXPECT_EQ(findProgramOnPath(dir.file("lp")), dir.file("lp"));
  ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
