// The installation's record files on a PostgreSQL server (KIV_TEST_POSTGRES, a database of
// each test's own), beyond the operator's run that operator_test.cpp makes on both back ends:
// within one run, the module shows and lists the same bytes from the SQLite files and, once
// they are moved onto the server, while a second process holds a record lock; it waits for a
// record file held exclusively on the server; it lists again after the server ended its
// sessions, and tells the operator while it waits for a server that stopped answering; and a
// server that cannot be reached ends the run with the record files' fatal message and
// status 20.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "installed_system.h"
#include "paths.h"
#include "platform/files.h"

#ifdef KIV_HAVE_VTERM
#include <vterm.h>

#include "vterm_screen.h"
#endif

namespace {

#ifdef KIV_HAVE_VTERM

constexpr int kStartMs = 60000;
constexpr int kKeyMs = 30000;

class OnPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(installedPrefix().empty()) << installProblem();
    std::string problem;
    ASSERT_TRUE(database.make(problem)) << problem;
    ASSERT_TRUE(installation.make(problem)) << problem;
  }

  void moveToServer() {
    std::string problem;
    ASSERT_TRUE(installation.moveToServer(database.server(), problem)) << problem;
  }

  bool start(VtermScreen& terminal) {
    return terminal.start({installedProgram("hortelix")}, installation.environment(), dir.path());
  }

  // The property list (F4) as the screen shows it; Esc then leaves it.
  void showPropertyList(VtermScreen& terminal, std::string& propertyList) {
    terminal.pressKey(VTERM_KEY_FUNCTION(4));
    ASSERT_TRUE(terminal.waitForText("1234 PL. MAJOR 1", kKeyMs)) << terminal.screenText();
    propertyList = terminal.screenText();
    terminal.sendKeys("\x1b");
    ASSERT_TRUE(terminal.waitUntil([&] { return !terminal.contains("PL. MAJOR"); }, kKeyMs))
        << terminal.screenText();
  }

  // The listing of every property, from the form back to the form.
  void makeListing(VtermScreen& terminal, std::string& listing) {
    terminal.sendKeys("\r\r");
    ASSERT_TRUE(terminal.waitForText("Confirmeu el llistat (S/N): ", kKeyMs))
        << terminal.screenText();
    const size_t confirmedAt = terminal.output().size();
    terminal.sendKeys("s\r");
    const std::string path = installation.listing();
    ASSERT_TRUE(terminal.waitUntil([&] { return fileExists(path); }, kStartMs))
        << terminal.screenText();
    listing = readFileBytes(path).value_or("");
    removeFile(path);
    // Where the listing went, until a key; then the form.
    ASSERT_TRUE(terminal.waitUntil(
        [&] {
          return terminal.output().find("\x1b[?1049h", confirmedAt) != std::string::npos &&
                 terminal.contains(path);
        },
        kStartMs))
        << terminal.screenText();
    terminal.sendKeys("\r");
    ASSERT_TRUE(terminal.waitUntil([&] { return terminal.contains("Darrera finca: 999 "); },
                                   kStartMs))
        << terminal.screenText();
  }

  void endRun(VtermScreen& terminal) {
    terminal.sendKeys("\x1b");
    const int status = terminal.waitForExit(kStartMs);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << terminal.screenText();
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  // The property list (F4) as the screen shows it, and the listing of every property; Esc
  // then ends the run with 0.
  void listEverything(std::string& propertyList, std::string& listing) {
    VtermScreen terminal(25, 80);
    ASSERT_TRUE(start(terminal));
    ASSERT_TRUE(terminal.waitForText("Primera finca: 1   ", kStartMs)) << terminal.screenText();
    showPropertyList(terminal, propertyList);
    ASSERT_FALSE(HasFatalFailure());
    makeListing(terminal, listing);
    ASSERT_FALSE(HasFatalFailure());
    endRun(terminal);
  }

  // The module's sessions on the server: the pids of its three files' connections.
  std::vector<pid_t> moduleSessions() {
    std::vector<pid_t> pids;
    const std::string list =
        onServer(database.base(),
                 "SELECT string_agg(pid::text, ',') FROM pg_stat_activity WHERE datname = '" +
                     database.name() + "' AND application_name = 'kiv'");
    for (size_t at = 0; at < list.size();) {
      pids.push_back(pid_t(std::atoi(list.c_str() + at)));
      size_t comma = list.find(',', at);
      at = comma == std::string::npos ? list.size() : comma + 1;
    }
    return pids;
  }

  ProgramRun lockRecord(int position) {
    return runProgram(installation.lockCommand("DepartaV", position, 0));
  }

  TempDir dir;
  TestInstallation installation{dir.file("kiv")};
  ServerDatabase database;
};

TEST_F(OnPostgres, ListsWhatTheFilesListWhileARecordIsLockedElsewhere) {
  std::string listFromFiles, listingFromFiles;
  listEverything(listFromFiles, listingFromFiles);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(listingFromFiles.find("LLISTAT DE DEPARTAMENTS BUITS"), std::string::npos);
  moveToServer();
  ASSERT_FALSE(HasFatalFailure());

  // A second process holds record 3 of the apartments (5/2, listed); a third cannot have it.
  BackgroundProgram holder;
  ASSERT_TRUE(holder.startAndWaitForLine(installation.lockCommand("DepartaV", 3, 600), "locked ",
                                         kStartMs));
  ProgramRun refused = lockRecord(3);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.errors.find("record locked by another process (status 84)"), std::string::npos)
      << refused.errors;
  EXPECT_EQ(lockRecord(4).exitCode, 0);  // only that record

  // The module reads without locks: the same property list and the same listing.
  std::string listFromServer, listingFromServer;
  listEverything(listFromServer, listingFromServer);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(listFromServer, listFromFiles);
  EXPECT_EQ(listingFromServer, listingFromFiles);
  EXPECT_TRUE(std::filesystem::is_empty(installation.file("DADES")));  // no file was made

  // The lock goes with its holder.
  ASSERT_TRUE(holder.running());
  holder.stop(SIGKILL);
  EXPECT_EQ(lockRecord(3).exitCode, 0);
}

// The server ends the module's sessions (a restart): the property list and the listing that
// follow connect anew and show what they showed before, without the module being started
// again.
TEST_F(OnPostgres, ListsAgainAfterTheServerEndedItsSessions) {
  moveToServer();
  ASSERT_FALSE(HasFatalFailure());
  VtermScreen terminal(25, 80);
  ASSERT_TRUE(start(terminal));
  ASSERT_TRUE(terminal.waitForText("Primera finca: 1   ", kStartMs)) << terminal.screenText();
  std::string listBefore, listingBefore;
  showPropertyList(terminal, listBefore);
  ASSERT_FALSE(HasFatalFailure());
  makeListing(terminal, listingBefore);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(listingBefore.find("LLISTAT DE DEPARTAMENTS BUITS"), std::string::npos);

  ASSERT_EQ(moduleSessions().size(), 3u);
  const std::string ended =
      "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
      " WHERE datname = '" +
      database.name() + "'";
  EXPECT_EQ(onServer(database.base(), ended), "3");
  ASSERT_TRUE(terminal.waitUntil([&] { return moduleSessions().empty(); }, kStartMs));

  std::string listAfter, listingAfter;
  showPropertyList(terminal, listAfter);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(listAfter, listBefore);
  makeListing(terminal, listingAfter);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(listingAfter, listingBefore);
  EXPECT_FALSE(terminal.contains("INCOMPLET")) << terminal.screenText();
  endRun(terminal);
}

// A server that stops answering (its sessions' processes stopped) while the module lists:
// within a few seconds the module says it is waiting for the server; Esc ends the wait, the
// listing is reported incomplete with status 20, and the form comes back.
TEST_F(OnPostgres, StoppedServerShowsTheWaitAndEscEndsItWithStatus20) {
  moveToServer();
  ASSERT_FALSE(HasFatalFailure());
  VtermScreen terminal(25, 80);
  ASSERT_TRUE(start(terminal));
  ASSERT_TRUE(terminal.waitForText("Primera finca: 1   ", kStartMs)) << terminal.screenText();
  struct Stopped {
    std::vector<pid_t> pids;
    ~Stopped() {
      for (pid_t pid : pids) ::kill(pid, SIGCONT);
    }
  } stopped;
  stopped.pids = moduleSessions();
  ASSERT_EQ(stopped.pids.size(), 3u);
  for (pid_t pid : stopped.pids) ASSERT_EQ(::kill(pid, SIGSTOP), 0);

  terminal.sendKeys("\r\r");
  ASSERT_TRUE(terminal.waitForText("Confirmeu el llistat (S/N): ", kKeyMs))
      << terminal.screenText();
  terminal.sendKeys("s\r");
  ASSERT_TRUE(terminal.waitForText("ESPERANT EL SERVIDOR DE DADES. ESC PER DEIXAR-HO.", kKeyMs))
      << terminal.screenText();
  terminal.sendKeys("\x1b");
  ASSERT_TRUE(terminal.waitForText("LLISTAT INCOMPLET: ERROR 20 ", kKeyMs))
      << terminal.screenText();
  EXPECT_FALSE(terminal.contains("ESPERANT EL SERVIDOR"));
  // The file is named by its table and server: a server installation has no DADES files.
  EXPECT_TRUE(terminal.contains("DEL SERVIDOR")) << terminal.screenText();
  EXPECT_FALSE(terminal.contains("/DADES/")) << terminal.screenText();
  for (pid_t pid : stopped.pids) ::kill(pid, SIGCONT);
  stopped.pids.clear();
}

TEST_F(OnPostgres, WaitsForARecordFileHeldExclusivelyOnTheServer) {
  moveToServer();
  ASSERT_FALSE(HasFatalFailure());
  BackgroundProgram holder;
  ASSERT_TRUE(holder.startAndWaitForLine(installation.lockCommand("DepartaV", 0, 600), "locked ",
                                         kStartMs));
  // The module's sessions: the properties' open beside the holder's, then the apartments'
  // tried again and again.
  const std::string sessions =
      "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + database.name() + "'";
  VtermScreen terminal(25, 80);
  ASSERT_TRUE(start(terminal));
  ASSERT_TRUE(terminal.waitUntil(
      [&] { return std::atoi(onServer(database.base(), sessions).c_str()) >= 2; }, kStartMs))
      << terminal.screenText();
  EXPECT_TRUE(terminal.running());
  EXPECT_FALSE(terminal.contains("finca")) << terminal.screenText();

  holder.stop(SIGTERM);
  ASSERT_TRUE(terminal.waitForText("Primera finca: 1   ", kStartMs)) << terminal.screenText();
  terminal.sendKeys("\x1b");
  const int status = terminal.waitForExit(kStartMs);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// On a server installation kivdata names each record file as the table and the server (its
// host and database) it is on, never as a file of DADES, which is not there, and never with
// the connection string's user, port or password.
TEST_F(OnPostgres, KivdataNamesTheTableAndTheServer) {
  moveToServer();
  ASSERT_FALSE(HasFatalFailure());
  // The server trusts local users, so the password is never asked for: it is there to be hidden.
  ASSERT_TRUE(installation.nameServer(database.server() + " password=s3cret"));
  const std::string csv = installation.file("more.csv");
  ASSERT_TRUE(writeFileBytes(csv, "code,address\n900,C/ NOVA 9\n"));
  auto namesOnlyTheServer = [&](const std::string& said) {
    EXPECT_NE(said.find(" on server host="), std::string::npos) << said;
    EXPECT_NE(said.find(" dbname=" + database.name()), std::string::npos) << said;
    for (const char* hidden : {".dat", "DADES", "s3cret", "user=", "port="})
      EXPECT_EQ(said.find(hidden), std::string::npos) << hidden << " in " << said;
  };
  struct Step {
    std::vector<std::string> arguments;
    int exitCode;
    std::string said;
  } steps[] = {
      {{"import", "properties", installation.file("DADES/FinquesV"), csv}, 0,
       "imported 1 property into table FinquesV on server "},
      {{"import", "properties", installation.file("DADES/FinquesV"), csv}, 1,
       "nothing was imported into table FinquesV on server "},
      {{"stat", installation.file("DADES/DepartaV")}, 0, "file: table DepartaV on server "},
      {{"create", installation.file("DADES/Extra"), installation.file("ddf/TVRebut.xdf")}, 0,
       "created table Extra on server "},
  };
  for (const Step& step : steps) {
    ProgramRun run = runKivdata(step.arguments);
    SCOPED_TRACE(step.arguments[0] + " " + run.output + run.errors);
    EXPECT_EQ(run.exitCode, step.exitCode);
    const std::string& said = step.exitCode == 0 ? run.output : run.errors;
    EXPECT_NE(said.find(step.said), std::string::npos);
    namesOnlyTheServer(said);
  }
  BackgroundProgram holder;
  ASSERT_TRUE(holder.startAndWaitForLine(installation.lockCommand("DepartaV", 3, 600),
                                         "locked record 3 of table DepartaV on server ", kStartMs));
}

TEST_F(OnPostgres, UnreachableServerEndsTheRunWithTheRecordFilesMessage) {
  int closedPort = 0;
  {  // a port that was free a moment ago and is closed again
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      closedPort = ntohs(address.sin_port);
    ::close(fd);
  }
  ASSERT_NE(closedPort, 0);
  ASSERT_TRUE(installation.nameServer("host=127.0.0.1 port=" + std::to_string(closedPort) +
                                      " user=kiv dbname=kiv"));
  VtermScreen terminal(25, 80);
  ASSERT_TRUE(start(terminal));
  // No file of DADES: the table and the server it is on.
  const std::string expected =
      sessionLanguage("CAT").openFailure + "FinquesV DEL SERVIDOR host=127.0.0.1 dbname=kiv (20)";
  expectMessageThenExitOnKey(terminal, expected, kStartMs);
}

#else

TEST(OnPostgres, NeedsLibvterm) {
  GTEST_SKIP() << "built without libvterm";
}

#endif

}  // namespace
