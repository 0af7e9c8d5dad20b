// A smoke test through a terminal nobody here wrote: the installed hortelix in a detached
// tmux session of 80 x 25, driven with tmux's own key names, its screen read back with
// capture-pane (UTF-8), and the listing file of the session's text device checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installed_system.h"
#include "paths.h"
#include "platform/files.h"
#include "tmux_session.h"

namespace {

constexpr int kWaitMs = 60000;

// The listed apartments: the lines that start with six digits.
std::vector<std::string> listedNumbers(const std::string& listing) {
  std::vector<std::string> numbers;
  for (const std::string& line : listingLines(listing))
    if (line.size() >= 6 && line.substr(0, 6).find_first_not_of("0123456789") == std::string::npos)
      numbers.push_back(line.substr(0, 6));
  return numbers;
}

TEST(TmuxSmoke, ListingThroughTmux) {
  if (runProgram({"tmux", "-V"}).exitCode != 0)
    GTEST_SKIP() << "tmux is not installed (Debian package tmux): the smoke test through tmux "
                    "does not run";
  ASSERT_FALSE(installedPrefix().empty()) << installProblem();
  TempDir dir;
  TestInstallation installation(dir.file("kiv"));
  std::string problem;
  ASSERT_TRUE(installation.make(problem)) << problem;

  // The module's exit code goes to a file once it ends. tmux's panes read UTF-8, so the module
  // runs in a UTF-8 locale whatever the test's own is.
  const std::string ended = dir.file("ended");
  std::string command = "cd '" + dir.path() + "' && env LC_ALL=C.UTF-8";
  for (const std::string& setting : installation.environment()) command += " '" + setting + "'";
  command += " '" + installedProgram("hortelix") + "'; echo $? > '" + ended + "'";
  TmuxSession session(dir.file("tmux.socket"));
  ProgramRun started = session.tmux(
      {"new-session", "-d", "-s", "kiv", "-x", "80", "-y", "25", "sh", "-c", command});
  ASSERT_EQ(started.exitCode, 0) << started.errors;

  auto shows = [&](const std::string& text) {
    return pollUntil([&] { return session.screen().find(text) != std::string::npos; }, kWaitMs);
  };
  ASSERT_TRUE(shows("Primera finca: 1")) << session.screen();

  // F4: the property list, read to its last line; the second property picked into the
  // first field.
  ASSERT_TRUE(session.keys({"F4"}));
  ASSERT_TRUE(shows("1234 PL. MAJOR 1")) << session.screen();
  EXPECT_NE(session.screen().find("005  C/ DE PROVEN\xC3\x87" "A, 12"), std::string::npos);
  ASSERT_TRUE(session.keys({"Down", "Enter"}));
  ASSERT_TRUE(shows("Primera finca: 005")) << session.screen();

  // Alt+X opens the calculator over the form; Esc closes it without a result.
  ASSERT_TRUE(session.keys({"M-x"}));
  ASSERT_TRUE(shows("\xE2\x94\x82                     0  \xE2\x94\x82")) << session.screen();
  ASSERT_TRUE(session.keys({"Escape"}));
  ASSERT_TRUE(pollUntil([&] { return session.screen().find("\xE2\x94\x82") == std::string::npos; },
                        kWaitMs))
      << session.screen();
  EXPECT_NE(session.screen().find("Darrera finca: 999"), std::string::npos) << session.screen();

  // Enter ends the panel, S confirms; the listing reaches the text device.
  ASSERT_TRUE(session.keys({"Enter"}));
  ASSERT_TRUE(shows("Confirmeu el llistat (S/N):")) << session.screen();
  ASSERT_TRUE(session.keys({"s", "Enter"}));
  ASSERT_TRUE(pollUntil(
      [&] { return fileExists(installation.listing()) && session.alternateScreen(); }, kWaitMs))
      << session.screen();
  EXPECT_EQ(listedNumbers(readFileBytes(installation.listing()).value_or("")),
            (std::vector<std::string>{"005002", "005003", "007001", "012001"}));

  // The module says where the listing went until a key; then the form is back, and Esc on
  // its first field ends the run with 0.
  ASSERT_TRUE(shows("Llistat desat a " + installation.listing())) << session.screen();
  ASSERT_TRUE(session.keys({"Enter"}));
  ASSERT_TRUE(pollUntil([&] { return session.screen().find("Llistat desat") == std::string::npos; },
                        kWaitMs))
      << session.screen();
  ASSERT_TRUE(shows("Primera finca: 005")) << session.screen();
  ASSERT_TRUE(session.keys({"Escape"}));
  ASSERT_TRUE(pollUntil([&] { return fileExists(ended); }, kWaitMs)) << session.screen();
  EXPECT_EQ(readFileBytes(ended).value_or(""), "0\n");
}

// Ctrl+Z typed on the form of a module started by an interactive shell stops it as the
// shell's job: the shell says so on a screen given back; fg draws the form again, and the run
// goes on to its end.
TEST(TmuxSmoke, CtrlZStopsTheModuleAsAShellsJob) {
  if (runProgram({"tmux", "-V"}).exitCode != 0 || runProgram({"bash", "-c", "true"}).exitCode != 0)
    GTEST_SKIP() << "tmux or bash is not installed: the job-control test does not run";
  ASSERT_FALSE(installedPrefix().empty()) << installProblem();
  TempDir dir;
  TestInstallation installation(dir.file("kiv"));
  std::string problem;
  ASSERT_TRUE(installation.make(problem)) << problem;

  TmuxSession session(dir.file("tmux.socket"));
  ProgramRun started =
      session.tmux({"new-session", "-d", "-s", "kiv", "-x", "80", "-y", "25", "env", "PS1=kiv> ",
                    "LC_ALL=C.UTF-8", "bash", "--norc", "--noprofile", "-i"});
  ASSERT_EQ(started.exitCode, 0) << started.errors;
  auto shows = [&](const std::string& text) {
    return pollUntil([&] { return session.screen().find(text) != std::string::npos; }, kWaitMs);
  };
  ASSERT_TRUE(shows("kiv>")) << session.screen();
  std::string command = "cd '" + dir.path() + "' && env";
  for (const std::string& setting : installation.environment()) command += " '" + setting + "'";
  command += " '" + installedProgram("hortelix") + "'";
  ASSERT_TRUE(session.keys({"-l", command}));
  ASSERT_TRUE(session.keys({"Enter"}));
  ASSERT_TRUE(shows("Primera finca: 1")) << session.screen();

  ASSERT_TRUE(session.keys({"C-z"}));
  ASSERT_TRUE(pollUntil([&] { return !session.alternateScreen(); }, kWaitMs)) << session.screen();
  ASSERT_TRUE(shows("Stopped")) << session.screen();

  ASSERT_TRUE(session.keys({"-l", "fg"}));
  ASSERT_TRUE(session.keys({"Enter"}));
  ASSERT_TRUE(pollUntil([&] { return session.alternateScreen(); }, kWaitMs)) << session.screen();
  ASSERT_TRUE(shows("Primera finca: 1")) << session.screen();
  ASSERT_TRUE(session.keys({"Escape"}));
  ASSERT_TRUE(pollUntil([&] { return !session.alternateScreen(); }, kWaitMs)) << session.screen();
  ASSERT_TRUE(session.keys({"-l", "echo \"ended $?\""}));
  ASSERT_TRUE(session.keys({"Enter"}));
  ASSERT_TRUE(shows("ended 0")) << session.screen();
}

}  // namespace
