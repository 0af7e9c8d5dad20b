// The installed module's start-up against what an installation may hold: a record file
// another program holds exclusively (the module waits, then opens it), a record file it
// cannot open (the fatal message in the session's language, a key, exit code 0), a terminal
// smaller than the screen (the notice, then the form once it is enlarged), and an
// installation whose directory has a name beyond ASCII.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "installed_system.h"
#include "open_count.h"
#include "paths.h"
#include "platform/files.h"

#ifdef KIV_HAVE_VTERM
#include "vterm_screen.h"
#endif

namespace {

#ifdef KIV_HAVE_VTERM

constexpr int kStartMs = 60000;

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(installedPrefix().empty()) << installProblem();
    std::string problem;
    ASSERT_TRUE(installation.make(problem)) << problem;
  }
  bool start(VtermScreen& terminal, const termios* settings = nullptr) {
    return terminal.start({installedProgram("hortelix")}, installation.environment(), dir.path(),
                          settings);
  }
  // Esc on the form ends the run with 0.
  void leaveForm(VtermScreen& terminal) {
    terminal.sendKeys("\x1b");
    const int status = terminal.waitForExit(kStartMs);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << terminal.screenText();
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  TempDir dir;
  TestInstallation installation{dir.file("kiv")};
};

// Every open of a record file takes the shared lock of its lock file first; while another
// program holds the file exclusively each attempt fails there. Two attempts seen means the
// module came back after its wait, without the form; once the holder is gone it opens the
// file and shows the form.
TEST_F(StartUp, WaitsForARecordFileHeldExclusivelyAndOpensItWhenReleased) {
  const std::string file = installation.file("DADES/DepartaV");
  BackgroundProgram holder;
  ASSERT_TRUE(holder.startAndWaitForLine(
      {installedProgram("kivdata"), "lock", file, "--seconds", "600"}, "locked ", kStartMs));
  OpenCount watch(installation.file("DADES"), "DepartaV.dat-lock");
  ASSERT_TRUE(watch.valid());

  VtermScreen terminal(25, 80);
  ASSERT_TRUE(start(terminal));
  ASSERT_TRUE(terminal.waitUntil([&] { return watch.opens() >= 2; }, kStartMs))
      << watch.opens() << " attempts\n"
      << terminal.screenText();
  EXPECT_TRUE(terminal.running());
  EXPECT_FALSE(terminal.contains("finca")) << terminal.screenText();
  EXPECT_FALSE(terminal.contains("FITXER")) << terminal.screenText();

  ASSERT_TRUE(holder.running());
  holder.stop(SIGTERM);
  ASSERT_TRUE(terminal.waitForText("Primera finca: 1   ", kStartMs)) << terminal.screenText();
  leaveForm(terminal);
}

TEST_F(StartUp, RecordFileThatCannotBeOpenedEndsTheRunWithItsMessage) {
  namespace fs = std::filesystem;
  struct Case {
    std::string language, file;
    void (*damage)(const std::string& root, const std::string& file);
    int status;  // the record manager's, shown in the message
  };
  const Case cases[] = {
      {"CAT", "TVRebut",
       [](const std::string& root, const std::string& file) {
         writeFileBytes(root + "/DADES/" + file + ".dat", "not a record file\n");
       },
       30},
      {"SPA", "DepartaV",
       [](const std::string& root, const std::string& file) {
         std::error_code error;
         fs::remove(root + "/DADES/" + file + ".dat", error);
         fs::create_directory(root + "/DADES/" + file + ".dat", error);
       },
       30},
      {"GLG", "FinquesV",  // missing, and so is the description to make it from
       [](const std::string& root, const std::string& file) {
         std::error_code error;
         fs::remove(root + "/DADES/" + file + ".dat", error);
         fs::remove(root + "/ddf/" + file + ".xdf", error);
       },
       28},
      {"OCI", "DepartaV",
       [](const std::string& root, const std::string& file) {
         writeFileBytes(root + "/DADES/" + file + ".dat", std::string(8192, '\0'));
       },
       30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + " " + c.file);
    TempDir caseDir;
    // The root's name is UTF-8 on disk; the message shows it in the screen's code page, with
    // "/" as its only separator.
    TestInstallation damaged(caseDir.file("Gr\xC3\xA0" "cia"));
    std::string problem;
    ASSERT_TRUE(damaged.make(problem)) << problem;
    ASSERT_TRUE(damaged.useSession(c.language, damaged.listing()));
    c.damage(damaged.root(), c.file);

    const termios before = shellTerminalSettings();
    VtermScreen terminal(25, 80);
    ASSERT_TRUE(terminal.start({installedProgram("hortelix")}, damaged.environment(),
                               caseDir.path(), &before));
    const std::string expected = sessionLanguage(c.language).openFailure + caseDir.path() +
                                 "/Gr\x85" "cia/DADES/" + c.file + " (" +
                                 std::to_string(c.status) + ")";
    ASSERT_TRUE(terminal.waitUntil([&] { return messageWindowText(terminal) == expected; }, kStartMs))
        << messageWindowText(terminal) << "\n"
        << expected << "\n"
        << terminal.screenText();
    EXPECT_TRUE(terminal.running());

    terminal.sendKeys("x");
    const int status = terminal.waitForExit(kStartMs);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << terminal.screenText();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(terminal.alternateScreen());
    EXPECT_TRUE(sameTerminalSettings(terminal.terminalSettings(), before));
    EXPECT_FALSE(fileExists(damaged.printFile()));
  }
}

// An office's installation under /srv/oficina/Gr\xC3\xA0cia/, its listings going to a file the
// administrator named in UTF-8 in QuonTerm.ini: the module runs there, and the print program
// writes the listing under that name, not under the code page bytes the print file carries.
TEST_F(StartUp, InstallationUnderANameBeyondAsciiListsToAFileNamedInUtf8) {
  TempDir placeDir;
  TestInstallation office(placeDir.file("Gr\xC3\xA0" "cia"));
  std::string problem;
  ASSERT_TRUE(office.make(problem)) << problem;
  ASSERT_EQ(::mkdir(office.file("llistats").c_str(), 0755), 0);
  // Relative to the installation root, the module's current directory.
  ASSERT_TRUE(office.useSession("CAT", "llistats/Gr\xC3\xA0" "cia.txt"));
  const std::string listing = office.file("llistats/Gr\xC3\xA0" "cia.txt");

  VtermScreen terminal(25, 80);
  ASSERT_TRUE(terminal.start({installedProgram("hortelix")}, office.environment(),
                             placeDir.path()));
  ASSERT_TRUE(terminal.waitForText("Primera finca: 1   ", kStartMs)) << terminal.screenText();
  terminal.sendKeys("\r");
  ASSERT_TRUE(terminal.waitForText("Confirmeu el llistat (S/N): ", kStartMs))
      << terminal.screenText();
  const size_t confirmedAt = terminal.output().size();
  terminal.sendKeys("s\r");
  ASSERT_TRUE(terminal.waitUntil([&] { return !readFileBytes(listing).value_or("").empty(); },
                                 kStartMs))
      << terminal.screenText();
  const std::string text = readFileBytes(listing).value_or("");
  EXPECT_NE(text.find(std::string("LLISTAT DE DEPARTAMENTS BUITS A ") + kListedDate),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("003001"), std::string::npos) << text;
  // The print file carries the device as the module's text, in code page 850.
  EXPECT_EQ(readFileBytes(office.printFile()).value_or("").rfind(
                "DEVICEllistats/Gr\x85" "cia.txt\r\n", 0),
            0u);

  // The module says where the listing went, the file's name as the screen shows it; the
  // form comes back after a key.
  ASSERT_TRUE(terminal.waitUntil(
      [&] {
        return terminal.output().find("\x1b[?1049h", confirmedAt) != std::string::npos &&
               terminal.contains("/llistats/Gr\x85" "cia.txt");
      },
      kStartMs))
      << terminal.screenText();
  EXPECT_TRUE(terminal.contains("Llistat desat a ")) << terminal.screenText();
  terminal.sendKeys("\r");
  ASSERT_TRUE(terminal.waitUntil([&] { return terminal.contains("Darrera finca: 999 "); },
                                 kStartMs))
      << terminal.screenText();
  leaveForm(terminal);
}

// The module loads the PostgreSQL client library only for an installation on a server, so
// it starts without it; where the library cannot be loaded (hidden here by /dev/null mounted
// over it in a mount namespace of the module's own), the record files cannot be opened, as
// when the server cannot be reached. Skipped where no mount namespace can be made.
TEST_F(StartUp, ServerInstallationWithoutTheClientLibraryEndsWithTheRecordFilesMessage) {
  Dl_info library{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&PQlibVersion), &library), 0);
  ASSERT_NE(library.dli_fname, nullptr);
  const std::vector<std::string> hidden = {
      "/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
      "mount --bind /dev/null \"$0\" && exec \"$1\"", library.dli_fname};
  std::vector<std::string> probe = hidden;
  probe.push_back("/bin/true");
  if (runProgram(probe).exitCode != 0)
    GTEST_SKIP() << "no mount namespace here to hide " << library.dli_fname << " in";

  ASSERT_TRUE(installation.nameServer("host=127.0.0.1 port=1 user=kiv dbname=kiv"));
  std::vector<std::string> argv = hidden;
  argv.push_back(installedProgram("hortelix"));
  VtermScreen terminal(25, 80);
  ASSERT_TRUE(terminal.start(argv, installation.environment(), dir.path()));
  // The table and the server it is on (its host and database cannot be read without libpq).
  const std::string expected = sessionLanguage("CAT").openFailure + "FinquesV DEL SERVIDOR (20)";
  expectMessageThenExitOnKey(terminal, expected, kStartMs);
}

TEST_F(StartUp, SmallTerminalShowsTheNoticeThenTheFormOnceEnlarged) {
  VtermScreen terminal(20, 70);
  ASSERT_TRUE(start(terminal));
  ASSERT_TRUE(terminal.waitForText("Amplieu el terminal a 80 x 23 (ara 70 x 20); Esc surt",
                                   kStartMs))
      << terminal.screenText();
  EXPECT_FALSE(terminal.contains("finca"));

  // Wider but not yet tall enough: the notice follows the size.
  terminal.resize(22, 80);
  ASSERT_TRUE(terminal.waitForText("Amplieu el terminal a 80 x 23 (ara 80 x 22)", kStartMs))
      << terminal.screenText();
  // 80 x 23, an 80 x 24 terminal less the status line of tmux or GNU screen, is enough.
  terminal.resize(23, 80);
  ASSERT_TRUE(terminal.waitForText("Primera finca: 1   ", kStartMs)) << terminal.screenText();
  EXPECT_TRUE(terminal.contains("Darrera finca: 999 "));
  EXPECT_FALSE(terminal.contains("Amplieu"));
  leaveForm(terminal);
}

// Resized between 23 and 25 rows or more while the form shows, the module follows the
// terminal and never shows the notice; below 80 x 23 the notice shows, and Esc there ends the
// run with 0 and the terminal given back.
TEST_F(StartUp, TheFormFollowsTheTerminalsRowsAndEscLeavesTheNotice) {
  VtermScreen terminal(25, 80);
  const termios before = shellTerminalSettings();
  ASSERT_TRUE(start(terminal, &before));
  ASSERT_TRUE(terminal.waitForText("Primera finca: 1   ", kStartMs)) << terminal.screenText();
  const char* typed[] = {"7", "8", "9", "4"};
  int step = 0;
  for (int rows : {24, 23, 30, 25}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    terminal.resize(rows, 80);
    // A key typed after the resize shows once the module has taken the new size.
    terminal.sendKeys(typed[step]);
    ASSERT_TRUE(terminal.waitForText(std::string("Primera finca: ") + typed[step], kStartMs))
        << terminal.screenText();
    EXPECT_FALSE(terminal.contains("Amplieu")) << terminal.screenText();
    ++step;
    terminal.sendKeys("\x7f");  // Backspace: the field as it was
  }
  terminal.resize(20, 80);
  ASSERT_TRUE(terminal.waitForText("Amplieu el terminal a 80 x 23 (ara 80 x 20); Esc surt",
                                   kStartMs))
      << terminal.screenText();
  terminal.sendKeys("\x1b");
  const int status = terminal.waitForExit(kStartMs);
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << terminal.screenText();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(terminal.alternateScreen());
  EXPECT_TRUE(sameTerminalSettings(terminal.terminalSettings(), before));
}

#else

TEST(StartUp, NeedsLibvterm) { GTEST_SKIP() << "built without libvterm"; }

#endif

}  // namespace
