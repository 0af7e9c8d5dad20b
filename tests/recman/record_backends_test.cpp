// What the back ends add: long scans across the batches the server back end fetches, reads
// after writes with rows kept from before, the installation's choice of back end, a server
// that cannot be reached, and copying record files from one back end to the other.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "recman/postgres_session.h"
#include "recman/record_file_server.h"
#include "record_file_fixture.h"

namespace {

std::string le32(uint32_t v) {
  return {char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24)};
}

// 12-byte records: key 0 a unique 4-byte binary number (bytes 1-4), key 1 one letter with
// duplicates (byte 5), the rest a tag.
struct Row {
  uint32_t number;
  char letter;
  uint32_t position = 0;
};

std::string recordOf(const Row& row) {
  return le32(row.number) + std::string(1, row.letter) + "-" + std::to_string(row.number % 1000000);
}

std::string padded(std::string record) {
  record.resize(12, '.');
  return record;
}

class BackEnds : public RecordFileTest<Backend> {
 protected:
  // `count` rows in a made-up order, inserted in one transaction.
  void fill(RecordFile& file, int count) {
    path = dir.file("many.dat");
    ASSERT_EQ(createFile(path, creationData(12, {{{1, 4, SegmentFlag::Binary}},
                                                 {{5, 1, SegmentFlag::Duplicates}}})),
              0);
    ASSERT_EQ(file.open(path), 0);
    std::mt19937 random(7);
    ASSERT_EQ(transaction(RecordOp::BeginTransaction), 0);
    for (int i = 0; i < count; ++i) {
      Row row{uint32_t(random() % 100000000), char('a' + random() % 5)};
      if (std::any_of(rows.begin(), rows.end(),
                      [&](const Row& r) { return r.number == row.number; }))
        continue;
      ASSERT_EQ(file.insert(padded(recordOf(row))), 0);
      row.position = file.position();
      rows.push_back(row);
    }
    ASSERT_EQ(transaction(RecordOp::EndTransaction), 0);
  }
  // The rows in the order of a key.
  std::vector<std::string> inOrder(int key) const {
    std::vector<Row> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), [&](const Row& a, const Row& b) {
      if (key == 0) return a.number < b.number;
      return a.letter != b.letter ? a.letter < b.letter : a.position < b.position;
    });
    std::vector<std::string> records;
    for (const Row& row : sorted) records.push_back(padded(recordOf(row)));
    return records;
  }
  std::string path;
  std::vector<Row> rows;
};

// Walks both ways along both keys, turning back and searching on the way: every record comes
// in the order a sorted list of the same rows gives, whatever batches the reads were served
// from (and however often the snapshot ended during the walk).
TEST_P(BackEnds, LongWalksAndTurnsFollowKeyOrder) {
  RecordFile file;
  fill(file, 1300);
  for (int key : {0, 1}) {
    std::vector<std::string> expected = inOrder(key);
    std::vector<std::string> seen = walk(file, int8_t(key), true, 0, 12);
    EXPECT_EQ(seen, expected) << key;
    seen = walk(file, int8_t(key), false, 0, 12);
    std::reverse(seen.begin(), seen.end());
    EXPECT_EQ(seen, expected) << key;

    // Forward 700, back 400, forward 100: each record where the list says.
    ASSERT_EQ(file.read(RecordOp::GetFirst, int8_t(key)), 0);
    size_t at = 0;
    for (auto [steps, operation] :
         {std::pair{700, RecordOp::GetNext}, std::pair{400, RecordOp::GetPrevious},
          std::pair{100, RecordOp::GetNext}}) {
      for (int i = 0; i < steps; ++i) {
        ASSERT_EQ(file.read(operation, int8_t(key)), 0) << key << " " << at;
        at = operation == RecordOp::GetNext ? at + 1 : at - 1;
        ASSERT_EQ(file.data, expected[at]) << key << " " << at;
      }
    }
  }
  // From the first of each letter to the end: duplicates of later letters at lower positions
  // than the one searched for are not skipped.
  std::vector<std::string> byLetter = inOrder(1);
  for (char letter : {'b', 'c', 'd'}) {
    ASSERT_EQ(file.read(RecordOp::GetGreaterOrEqual, 1, std::string(1, letter)), 0);
    std::vector<std::string> seen = {file.data};
    while (file.read(RecordOp::GetNext, 1) == 0) seen.push_back(file.data);
    auto first = std::find_if(byLetter.begin(), byLetter.end(),
                              [&](const std::string& record) { return record[4] == letter; });
    EXPECT_EQ(seen, std::vector<std::string>(first, byLetter.end())) << letter;
  }
  // Placed by position far from the rows read so far (a fresh open has read none), then
  // stepping, and searching in between.
  std::vector<std::string> byNumber0 = inOrder(0);
  RecordFile fresh;
  ASSERT_EQ(fresh.open(path), 0);
  ASSERT_EQ(fresh.read(RecordOp::GetFirst, 0), 0);
  auto far = std::find_if(rows.begin(), rows.end(),
                          [&](const Row& row) { return padded(recordOf(row)) == byNumber0[900]; });
  ASSERT_EQ(fresh.getDirect(far->position, 0), 0);
  ASSERT_EQ(fresh.read(RecordOp::GetNext, 0), 0);
  EXPECT_EQ(fresh.data, byNumber0[901]);
  ASSERT_EQ(fresh.read(RecordOp::GetEqual, 0, byNumber0[100].substr(0, 4)), 0);
  EXPECT_EQ(fresh.data, byNumber0[100]);
  ASSERT_EQ(fresh.read(RecordOp::GetNext, 0), 0);
  EXPECT_EQ(fresh.data, byNumber0[101]);
  // Searches for every 37th number and between numbers, after a long scan.
  std::vector<std::string> byNumber = inOrder(0);
  std::vector<uint32_t> numbers;
  for (const Row& row : rows) numbers.push_back(row.number);
  std::sort(numbers.begin(), numbers.end());
  for (size_t i = 0; i < numbers.size(); i += 37) {
    ASSERT_EQ(file.read(RecordOp::GetEqual, 0, le32(numbers[i])), 0);
    EXPECT_EQ(file.data, byNumber[i]);
    ASSERT_EQ(file.read(RecordOp::GetGreater, 0, le32(numbers[i])), i + 1 < numbers.size() ? 0 : 9);
    if (i + 1 < numbers.size()) {
      EXPECT_EQ(file.data, byNumber[i + 1]);
    }
    EXPECT_EQ(file.read(RecordOp::GetEqual, 0, le32(numbers[i] + 1)),
              i + 1 < numbers.size() && numbers[i + 1] == numbers[i] + 1 ? 0 : 4);
    ASSERT_EQ(file.read(RecordOp::GetLessOrEqual, 0, le32(numbers[i] + 1)), 0);
    EXPECT_EQ(
        file.data.substr(0, 4),
        le32(numbers[i + 1 < numbers.size() && numbers[i + 1] == numbers[i] + 1 ? i + 1 : i]));
  }
}

// Rows kept from a read never hide what this process wrote since, in or out of a transaction.
TEST_P(BackEnds, ReadsAfterWritesSeeTheWrites) {
  RecordFile file;
  fill(file, 40);
  uint32_t lowest = std::min_element(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
                      return a.number < b.number;
                    })->number;
  std::string second = inOrder(0)[1];
  for (bool inTransaction : {false, true}) {
    ASSERT_EQ(file.read(RecordOp::GetFirst, 0), 0);  // the first rows are read and kept
    // Written between the first two records and after the last one: by another open of the
    // file in this process, or by this one inside a transaction.
    Row between{lowest + 1 + inTransaction, 'z'}, last{200000000u + inTransaction, 'z'};
    RecordFile writer;
    if (inTransaction) {
      ASSERT_EQ(transaction(RecordOp::BeginTransaction), 0);
    } else {
      ASSERT_EQ(writer.open(path), 0);
    }
    RecordFile& by = inTransaction ? file : writer;
    ASSERT_EQ(by.insert(padded(recordOf(between))), 0);
    ASSERT_EQ(by.insert(padded(recordOf(last))), 0);
    ASSERT_EQ(file.read(RecordOp::GetFirst, 0), 0);
    ASSERT_EQ(file.read(RecordOp::GetNext, 0), 0);
    EXPECT_EQ(file.data, padded(recordOf(between))) << inTransaction;
    ASSERT_EQ(file.read(RecordOp::GetLast, 0), 0);
    EXPECT_EQ(file.data, padded(recordOf(last))) << inTransaction;
    ASSERT_EQ(file.read(RecordOp::GetEqual, 0, le32(between.number)), 0);
    ASSERT_EQ(file.remove(), 0);
    ASSERT_EQ(file.read(RecordOp::GetFirst, 0), 0);
    ASSERT_EQ(file.read(RecordOp::GetNext, 0), 0);
    EXPECT_EQ(file.data, second) << inTransaction;
    if (inTransaction) {
      ASSERT_EQ(transaction(RecordOp::EndTransaction), 0);
    }
    writer.close();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, BackEnds, BOTH_BACKENDS);

// ---- the installation's choice ----

struct ChoiceCase {
  const char* name;
  std::string quonIni;  // "" = no Quon.ini
  std::string server;   // what the engine should take
};

class InstallationChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(InstallationChoice, QuonIniNamesTheServer) {
  const ChoiceCase& c = GetParam();
  TempDir root;
  if (!c.quonIni.empty()) std::ofstream(root.file("Quon.ini"), std::ios::binary) << c.quonIni;
  EXPECT_EQ(recordFileServer(root.file("DADES/FinquesV.dat")), c.server);
  // The root is the parent of the directory that holds the file, however the path is written.
  EXPECT_EQ(recordFileServer(root.path() + "/DADES/./x/../FinquesV"), c.server);
  EXPECT_EQ(recordFileServer(root.file("FinquesV.dat")), "");  // its parent has no Quon.ini
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallationChoice,
    ::testing::Values(
        ChoiceCase{"NoQuonIni", "", ""},
        ChoiceCase{"NoDadesSection", "[Usuari]\r\nIdioma=CAT\r\n", ""},
        ChoiceCase{"Plain", "[Usuari]\r\nIdioma=CAT\r\n[Dades]\r\nServidor=host=db dbname=kiv\r\n",
                   "host=db dbname=kiv"},
        ChoiceCase{"NamesWithoutRegardToCase", "[dades]\r\nSERVIDOR = dbname=kiv \r\n",
                   "dbname=kiv"},
        ChoiceCase{"QuotedAndCommented",
                   "[Dades] ; the database\r\nServidor=\"dbname=kiv\" ; here\r\n", "dbname=kiv"},
        ChoiceCase{"LineFeedsOnly", "[Dades]\nServidor=postgresql://db/kiv\n",
                   "postgresql://db/kiv"},
        ChoiceCase{"KeyInAnotherSection", "[Dades]\r\n[Usuari]\r\nServidor=dbname=kiv\r\n", ""},
        ChoiceCase{"EmptyValue", "[Dades]\r\nServidor=\r\n", ""}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(RecordFileBaseName, IsTheLastComponentUpToItsFirstDot) {
  EXPECT_EQ(recordFileBaseName("C:\\KIV\\DADES\\FinquesV"), "FinquesV");
  EXPECT_EQ(recordFileBaseName("/kiv/DADES/FinquesV.dat"), "FinquesV");
  EXPECT_EQ(recordFileBaseName("A\\b.c.d"), "b");
  EXPECT_EQ(recordFileBaseName("TVRebut"), "TVRebut");
}

// ---- the server ----

class OnServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ready()) << dir.problem(); }
  void TearDown() override { EXPECT_EQ(resetRecordManager(), 0); }
  TestInstallation dir{Backend::Server};
};

TEST_F(OnServer, FilesAreTablesNamedAfterTheBaseNameFoundWithoutRegardToCase) {
  // The module's way of naming a file: backslashes, no extension.
  std::string moduleName = dir.root() + "\\DADES\\FinquesV";
  ASSERT_EQ(createFile(moduleName, creationData(8, {{{1, 2, 0}}})), 0);
  EXPECT_EQ(dir.psql("SELECT name FROM kiv_record_files"), "FinquesV\n");
  EXPECT_FALSE(fileExists(dir.file("FinquesV.dat")));
  RecordFile file;
  ASSERT_EQ(file.open(dir.file("finquesv.DAT")), 0);
  ASSERT_EQ(file.insert("10......"), 0);
  EXPECT_EQ(createFile(dir.file("FINQUESV"), creationData(8, {{{1, 2, 0}}})),
            RecordStatus::FileExists);
  EXPECT_EQ(dir.psql("SELECT count(*) FROM \"FinquesV\""), "1\n");
}

// The server ends the module's connections (a restart, an administrator). A scan reading in a
// snapshot it holds stops with 20 and never goes on in another snapshot; once that snapshot is
// ended, the next call connects anew, with the file's lock and the record lock the open held taken
// again, and finds the file as it was. A write on a lost connection gives 20 and is not made;
// the write after it connects anew.
TEST_F(OnServer, LostConnectionEndsTheScanAndTheNextCallConnectsAgain) {
  const std::string application = "kivlost" + std::to_string(::getpid());
  std::ofstream(dir.root() + "/Quon.ini", std::ios::binary | std::ios::trunc)
      << "[Dades]\r\nServidor=" << dir.server() << " application_name=" << application << "\r\n";
  const std::string sessions =
      "SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + application + "'";
  auto endSessions = [&] {
    ASSERT_EQ(dir.psql("SELECT count(pg_terminate_backend(pid)) > 0 FROM pg_stat_activity"
                       " WHERE application_name = '" +
                       application + "'"),
              "t\n");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dir.psql(sessions) != "0\n" && std::chrono::steady_clock::now() < until) {
    }
    ASSERT_EQ(dir.psql(sessions), "0\n");
  };
  const std::string path = dir.file("Lost");
  ASSERT_EQ(createFile(path, creationData(8, {{{1, 4, SegmentFlag::Binary}}})), 0);
  RecordFile file;
  ASSERT_EQ(file.open(path), 0);
  ASSERT_EQ(transaction(RecordOp::BeginTransaction), 0);
  for (uint32_t n = 1; n <= 2000; ++n) ASSERT_EQ(file.insert(le32(n) + "...."), 0);
  ASSERT_EQ(transaction(RecordOp::EndTransaction), 0);
  ASSERT_EQ(file.read(RecordOp::GetEqual + RecordOp::LockNoWait, 0, le32(7)), 0);
  holdReadSnapshot();  // a listing's scan: one state of the file, however long it takes
  ASSERT_EQ(file.read(RecordOp::GetFirst, 0), 0);

  endSessions();
  // Rows of the snapshot already fetched may still come; past them the walk stops with 20.
  int16_t status = 0;
  for (int read = 0; read < 2000 && status == 0; ++read) status = file.read(RecordOp::GetNext, 0);
  EXPECT_EQ(status, RecordStatus::ServerUnreachable);
  EXPECT_EQ(file.read(RecordOp::GetFirst, 0), RecordStatus::ServerUnreachable);

  endReadSnapshot();
  EXPECT_EQ(file.recordCount(), 2000u);  // Stat connects anew
  ASSERT_EQ(file.read(RecordOp::GetFirst, 0), 0);
  EXPECT_EQ(file.data, le32(1) + "....");
  RecordFile other;
  EXPECT_EQ(other.open(path, RecordOpenMode::Exclusive), RecordStatus::FileLocked);
  ASSERT_EQ(other.open(path), 0);
  EXPECT_EQ(other.read(RecordOp::GetEqual + RecordOp::LockNoWait, 0, le32(7)),
            RecordStatus::RecordLocked);
  EXPECT_EQ(other.read(RecordOp::GetEqual + RecordOp::LockNoWait, 0, le32(8)), 0);
  EXPECT_EQ(other.close(), 0);

  endReadSnapshot();
  endSessions();
  EXPECT_EQ(file.insert(le32(5000) + "...."), RecordStatus::ServerUnreachable);
  EXPECT_EQ(file.insert(le32(5001) + "...."), 0);
  endReadSnapshot();
  EXPECT_EQ(file.read(RecordOp::GetEqual, 0, le32(5000)), RecordStatus::KeyNotFound);
  EXPECT_EQ(file.recordCount(), 2001u);
  EXPECT_EQ(file.close(), 0);
}

// libpq's reason for a refused connection is kept for the programs to show, without the
// password of the connection string wherever it stands in it.
TEST_F(OnServer, ServerReasonIsKeptWithoutThePassword) {
  std::ofstream(dir.root() + "/Quon.ini", std::ios::binary | std::ios::trunc)
      << "[Dades]\r\nServidor=" << dir.server() << " dbname=kivnosuch password=kivnosuch\r\n";
  RecordFile file;
  EXPECT_EQ(file.open(dir.file("FinquesV")), RecordStatus::ServerUnreachable);
  const RecordFailureCause& cause = lastRecordFailureCause();
  EXPECT_EQ(cause.status, RecordStatus::ServerUnreachable);
  EXPECT_NE(cause.serverMessage.find("does not exist"), std::string::npos) << cause.serverMessage;
  EXPECT_EQ(cause.serverMessage.find("kivnosuch"), std::string::npos) << cause.serverMessage;
  EXPECT_EQ(cause.serverMessage.find('\n'), std::string::npos) << cause.serverMessage;
}

// A server that stops answering (its process stopped): the wait for the answer calls the
// hooks and ends at the bound the connection string sets (keep-alives and tcp_user_timeout:
// 3 seconds here), or at once when the hook gives it up; either way the call gives 20, and
// once the snapshot is ended the next call connects anew and reads.
TEST_F(OnServer, FrozenServerWaitEndsAtItsBoundOrWhenGivenUp) {
  const std::string application = "kivfrozen" + std::to_string(::getpid());
  std::ofstream(dir.root() + "/Quon.ini", std::ios::binary | std::ios::trunc)
      << "[Dades]\r\nServidor=" << dir.server() << " application_name=" << application
      << " keepalives_idle=1 keepalives_interval=1 keepalives_count=1 tcp_user_timeout=3000\r\n";
  const std::string path = dir.file("Frozen");
  ASSERT_EQ(createFile(path, creationData(8, {{{1, 4, SegmentFlag::Binary}}})), 0);
  RecordFile file;
  ASSERT_EQ(file.open(path), 0);
  ASSERT_EQ(file.insert(le32(1) + "...."), 0);
  endReadSnapshot();

  // Stopped backends go on again (and end) whatever happens, or the test's schema could not
  // be dropped.
  struct Stopped {
    std::vector<pid_t> pids;
    ~Stopped() {
      for (pid_t pid : pids) {
        ::kill(pid, SIGCONT);
        ::kill(pid, SIGTERM);
      }
    }
  } stopped;
  auto stopTheBackend = [&] {
    pid_t pid = std::atoi(
        dir.psql("SELECT pid FROM pg_stat_activity WHERE application_name = '" + application +
                 "' AND pid NOT IN (" +
                 (stopped.pids.empty() ? std::string("0") : std::to_string(stopped.pids.back())) +
                 ")")
            .c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    stopped.pids.push_back(pid);
  };
  static int waits = 0, ends = 0;
  static bool goOn = true;
  setServerWaitHooks({[] {
                        ++waits;
                        return goOn;
                      },
                      [] { ++ends; }});
  struct Unhook {
    ~Unhook() { setServerWaitHooks({}); }
  } unhook;

  for (bool patient : {true, false}) {
    SCOPED_TRACE(patient);
    stopTheBackend();
    ASSERT_FALSE(HasFatalFailure());
    waits = ends = 0;
    goOn = patient;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(file.read(RecordOp::GetFirst, 0), RecordStatus::ServerUnreachable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    // Patient, the hook always said to go on: the bound ended the wait.
    if (patient) {
      EXPECT_GE(waits, 1);
    } else {
      EXPECT_EQ(waits, 1);
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(lastRecordFailureCause().status, RecordStatus::ServerUnreachable);
    endReadSnapshot();
    ASSERT_EQ(file.read(RecordOp::GetFirst, 0), 0);  // a new session, beside the stopped one
    EXPECT_EQ(file.data, le32(1) + "....");
    endReadSnapshot();
  }
}

// With no file descriptor left, opening a record file gives 86 with the system's errno as its
// cause, never 30 ("not a record file", which sends an office to its backups): whatever the
// number of descriptors left, an open succeeds or says the system ran short.
TEST(SystemLimits, OpenWithoutDescriptorsLeftIsNeverADamagedFile) {
  TestInstallation dir(Backend::Files);
  const std::string path = dir.file("Limits");
  ASSERT_EQ(createFile(path, creationData(8, {{{1, 4, SegmentFlag::Binary}}})), 0);
  // One open with descriptors to spare first: the undefined-behaviour sanitizer checks the
  // type of each object a virtual call is made on once, and that check opens a pipe.
  {
    RecordFile warm;
    ASSERT_EQ(warm.open(path), 0);
    warm.close();
  }
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
  std::vector<int16_t> statuses;
  for (int left = 0; left <= 8; ++left) {
    // Every descriptor below the limit taken, then `left` of them given back.
    rlimit limited = saved;
    limited.rlim_cur = rlim_t(highest + 32);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);
    for (int i = 0; i < left && !taken.empty(); ++i) {
      ::close(taken.back());
      taken.pop_back();
    }
    RecordFile file;
    int16_t status = file.open(path);
    RecordFailureCause cause = lastRecordFailureCause();
    file.close();
    for (int fd : taken) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    statuses.push_back(status);
    EXPECT_TRUE(status == 0 || status == RecordStatus::NoFileDescriptors) << left << ": " << status;
    if (status == RecordStatus::NoFileDescriptors) {
      EXPECT_EQ(cause.systemError, EMFILE) << left;
    }
  }
  EXPECT_EQ(statuses.front(), RecordStatus::NoFileDescriptors);
  EXPECT_EQ(statuses.back(), 0);
  EXPECT_EQ(resetRecordManager(), 0);
}

// libpq's words as programs show them: one line, and no password of the connection string,
// whether it is read as an option, from a URI, or from a string libpq cannot read.
TEST(ServerMessages, OneLineWithoutThePassword) {
  const struct {
    std::string message, conninfo, shown;
  } cases[] = {
      {"connection to server failed: FATAL:  password authentication failed for user \"kiv\"\n",
       "host=db user=kiv password=s3cret",
       "connection to server failed: FATAL: password authentication failed for user \"kiv\""},
      {"FATAL:  database \"s3cret\" does not exist\n", "host=db dbname=s3cret password=s3cret",
       "FATAL: database \"***\" does not exist"},
      {"no such host pw9\nagain pw9", "postgresql://kiv:pw9@db/kiv", "no such host *** again ***"},
      {"missing \"=\" after \"x\" in password=qq x", "password=qq x",
       "missing \"=\" after \"x\" in password=*** x"},
      {"a * b *", "password=*", "a *** b ***"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pgShownMessage(c.message, c.conninfo), c.shown) << c.conninfo;
}

// A listener that takes connections and never says a word.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(UnreachableServer, OpenAndCreateGiveStatus20WithinSeconds) {
  SilentServer silent;
  ASSERT_NE(silent.port(), 0);
  int closedPort = 0;
  {
    SilentServer gone;  // a port that was free a moment ago and is closed again
    closedPort = gone.port();
  }
  for (std::string server : {"host=127.0.0.1 port=" + std::to_string(closedPort),
                             "host=127.0.0.1 port=" + std::to_string(silent.port())}) {
    TempDir root;
    std::ofstream(root.file("Quon.ini"), std::ios::binary)
        << "[Dades]\r\nServidor=" << server << " user=kiv dbname=kiv\r\n";
    auto start = std::chrono::steady_clock::now();
    RecordFile file;
    EXPECT_EQ(file.open(root.file("DADES/FinquesV")), RecordStatus::ServerUnreachable) << server;
    EXPECT_EQ(createFile(root.file("DADES/FinquesV"), creationData(8, {{{1, 2, 0}}})),
              RecordStatus::ServerUnreachable)
        << server;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << server;
  }
}

// ---- copying between the back ends ----

TEST_F(OnServer, CopyMovesEveryRecordAtItsPositionBothWays) {
  // An SQLite file with a gap in its positions, a collated key with duplicates.
  TempDir files;
  std::string original = files.file("FinquesV.dat");
  std::string creation =
      creationData(16, {{{1, 2, 0}}, {{3, 4, SegmentFlag::Duplicates | SegmentFlag::Collated}}},
                   caseFoldingTable());
  ASSERT_EQ(createFile(original, creation), 0);
  {
    RecordFile file;
    ASSERT_EQ(file.open(original), 0);
    for (const char* record : {"01abcd..........", "02ABCD..........", "03zzzz..........",
                               "04Abcd..........", "05mmmm.........."})
      ASSERT_EQ(file.insert(record), 0);
    ASSERT_EQ(file.read(RecordOp::GetEqual, 0, "03"), 0);
    ASSERT_EQ(file.remove(), 0);  // position 3 is free
    ASSERT_EQ(file.close(), 0);
  }
  uint32_t copied = 0;
  ASSERT_EQ(copyRecordFile("", original, dir.server(), "FinquesV", false, copied), 0);
  EXPECT_EQ(copied, 4u);
  EXPECT_EQ(copyRecordFile("", original, dir.server(), "FinquesV", false, copied),
            RecordStatus::FileExists);

  std::string back = files.file("Back.dat");
  ASSERT_EQ(copyRecordFile(dir.server(), "FinquesV", "", back, false, copied), 0);
  for (const std::string& path : {dir.file("FinquesV.dat"), back}) {
    RecordFile file;
    ASSERT_EQ(file.open(path), 0) << path;
    std::string stat;
    ASSERT_EQ(file.stat(stat), 0);
    EXPECT_EQ(stat.substr(0, 4), creation.substr(0, 4));
    EXPECT_EQ(stat.substr(6, 4), le32(4)) << path;       // records
    EXPECT_EQ(stat.substr(32 + 6, 4), le32(2)) << path;  // abcd (3 of them), mmmm
    EXPECT_EQ(walk(file, 1, true, 0, 2), (std::vector<std::string>{"01", "02", "04", "05"}));
    for (uint32_t position : {1u, 2u, 4u, 5u}) {
      ASSERT_EQ(file.getDirect(position, 0), 0) << path << position;
      EXPECT_EQ(file.data.substr(0, 2), "0" + std::to_string(position));
    }
    EXPECT_EQ(file.getDirect(3, 0), RecordStatus::InvalidPositioning);
    ASSERT_EQ(file.insert("06nnnn.........."), 0);
    EXPECT_GT(file.position(), 5u) << path;  // after the highest copied position
  }
  ASSERT_EQ(resetRecordManager(), 0);

  // Replacing: only a file nobody has open.
  RecordFile user;
  ASSERT_EQ(user.open(dir.file("FinquesV")), 0);
  EXPECT_EQ(copyRecordFile("", original, dir.server(), "FinquesV", true, copied),
            RecordStatus::FileLocked);
  ASSERT_EQ(user.close(), 0);
  ASSERT_EQ(copyRecordFile("", original, dir.server(), "FinquesV", true, copied), 0);
  ASSERT_EQ(user.open(dir.file("FinquesV")), 0);
  EXPECT_EQ(user.recordCount(), 4u);
}

TEST_F(OnServer, CopyOfANonRecordFileLeavesNothing) {
  TempDir files;
  std::string foreign = files.file("Foreign.dat");
  std::ofstream(foreign) << "not a record file";
  uint32_t copied = 0;
  EXPECT_EQ(copyRecordFile("", foreign, dir.server(), "Foreign", false, copied),
            RecordStatus::NotARecordFile);
  EXPECT_EQ(copyRecordFile("", files.file("Missing.dat"), dir.server(), "Missing", false, copied),
            RecordStatus::FileNotFound);
  EXPECT_EQ(dir.psql("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema()"), "0\n");
}

}  // namespace
