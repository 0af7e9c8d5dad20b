// The installed hortelix inside GNU screen, itself inside a detached tmux session of 80 x 24:
// screen holds a lone Esc back while mouse reports are on, so each Esc here is sent alone and
// must act by itself (at the confirmation, in the viewer, on the form), never waiting for a
// next key. screen runs with a configuration file of the test's own (no alternate screen, as
// Debian's screen has it), so after the run the shell's next line must find a clear screen,
// not the last form.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "installed_system.h"
#include "paths.h"
#include "platform/files.h"
#include "tmux_session.h"

namespace {

constexpr int kWaitMs = 60000;
constexpr const char* kAfterTheRun = "shell> after the run";

// text as one word of sh.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(ScreenSmoke, EscActsAtOnceAndTheShellFindsAClearScreen) {
  if (runProgram({"tmux", "-V"}).exitCode != 0)
    GTEST_SKIP() << "tmux is not installed (Debian package tmux): the smoke test in GNU screen "
                    "does not run";
  if (runProgram({"screen", "-v"}).output.find("Screen version") == std::string::npos)
    GTEST_SKIP() << "GNU screen is not installed (Debian package screen): the smoke test in "
                    "GNU screen does not run";
  ASSERT_FALSE(installedPrefix().empty()) << installProblem();
  TempDir dir;
  TestInstallation installation(dir.file("kiv"));
  std::string problem;
  ASSERT_TRUE(installation.make(problem)) << problem;
  ASSERT_TRUE(installation.useSession("CAT", ""));  // listings to the viewer

  // screen's own settings and sockets, whatever the user running the tests has.
  const std::string settings = dir.file("screenrc");
  ASSERT_TRUE(writeFileBytes(settings, "startup_message off\naltscreen off\nautodetach off\n"));
  const std::string sockets = dir.file("screens");
  ASSERT_EQ(mkdir(sockets.c_str(), 0700), 0);

  // Inside screen: the module, its exit code to a file, then a line as the shell's next
  // prompt would come, and a wait for Enter so that the window stays to be read.
  const std::string ended = dir.file("ended");
  std::string inside = "env";
  for (const std::string& setting : installation.environment())
    inside += " " + shellQuoted(setting);
  inside += " " + shellQuoted(installedProgram("hortelix")) + "; echo $? > " + shellQuoted(ended) +
            "; echo " + shellQuoted(kAfterTheRun) + "; read answer";
  const std::string command =
      "cd " + shellQuoted(dir.path()) + " && env LC_ALL=C.UTF-8 SCREENDIR=" + shellQuoted(sockets) +
      " screen -U -c " + shellQuoted(settings) + " sh -c " + shellQuoted(inside);
  TmuxSession session(dir.file("tmux.socket"));
  ProgramRun started =
      session.tmux({"new-session", "-d", "-s", "kiv", "-x", "80", "-y", "24", "sh", "-c", command});
  ASSERT_EQ(started.exitCode, 0) << started.errors;

  auto shows = [&](const std::string& text) {
    return pollUntil([&] { return session.screen().find(text) != std::string::npos; }, kWaitMs);
  };
  auto leaves = [&](const std::string& text) {
    return pollUntil([&] { return session.screen().find(text) == std::string::npos; }, kWaitMs);
  };
  ASSERT_TRUE(shows("Primera finca: 1")) << session.screen();

  // Esc at the confirmation goes back to the form.
  ASSERT_TRUE(session.keys({"Enter"}));
  ASSERT_TRUE(shows("Confirmeu el llistat (S/N):")) << session.screen();
  ASSERT_TRUE(session.keys({"Escape"}));
  ASSERT_TRUE(leaves("Confirmeu el llistat")) << session.screen();
  EXPECT_NE(session.screen().find("Primera finca: 1"), std::string::npos) << session.screen();

  // One Esc in the viewer closes the viewer alone: the form comes back and the run goes on.
  ASSERT_TRUE(session.keys({"Enter"}));
  ASSERT_TRUE(shows("Confirmeu el llistat (S/N):")) << session.screen();
  ASSERT_TRUE(session.keys({"s", "Enter"}));
  ASSERT_TRUE(shows("gina 1 de ")) << session.screen();
  ASSERT_TRUE(session.keys({"Escape"}));
  ASSERT_TRUE(shows("Primera finca: 1")) << session.screen();
  EXPECT_FALSE(fileExists(ended)) << session.screen();

  // Esc on the first field ends the run; the shell's next line finds the screen clear.
  ASSERT_TRUE(session.keys({"Escape"}));
  ASSERT_TRUE(pollUntil([&] { return fileExists(ended); }, kWaitMs)) << session.screen();
  EXPECT_EQ(readFileBytes(ended).value_or(""), "0\n");
  ASSERT_TRUE(shows(kAfterTheRun)) << session.screen();
  const std::string after = session.screen();
  std::vector<std::string> leftOver;
  for (const std::string& line : lines(after)) {
    if (line.find(kAfterTheRun) == std::string::npos &&
        line.find_first_not_of(' ') != std::string::npos) {
      leftOver.push_back(line);
    }
  }
  EXPECT_TRUE(leftOver.empty()) << after;
  EXPECT_TRUE(session.keys({"Enter"}));
}

}  // namespace
