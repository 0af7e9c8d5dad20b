// The SQLite files' companions: a process that only reads leaves no -wal or -shm file behind
// once nobody else has the file open, and takes neither away from a process that has.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "record_file_fixture.h"

namespace {

// The names in a directory, sorted.
std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A forked process that opens the file, writes one record, reports 'W', and writes one
// more each time it is sent 'w'; killed when the test ends.
class Writer {
 public:
  explicit Writer(const std::string& path) {
    if (::pipe(toParent_) != 0 || ::pipe(toChild_) != 0) return;
    pid_ = ::fork();
    if (pid_ != 0) return;
    RecordFile file;
    char next = '1';
    bool ok = file.open(path) == 0 && file.insert(std::string("5") + next + "......") == 0;
    for (;;) {
      char reply = ok ? 'W' : 'E';
      (void)!::write(toParent_[1], &reply, 1);
      char order = 0;
      if (::read(toChild_[0], &order, 1) != 1) ::_exit(0);
      ++next;
      ok = file.insert(std::string("5") + next + "......") == 0;
    }
  }
  ~Writer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // 'W' once the child has written; 0 when it said nothing within a minute.
  char reply() {
    pollfd ready{toParent_[0], POLLIN, 0};
    char c = 0;
    if (::poll(&ready, 1, 60000) == 1 && ::read(toParent_[0], &c, 1) == 1) return c;
    return 0;
  }
  char writeAgain() {
    (void)!::write(toChild_[1], "w", 1);
    return reply();
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
};

class SideFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("x.dat");
    ASSERT_EQ(createFile(path, creationData(8, {{{1, 2, 0}}})), 0);
    RecordFile file;
    ASSERT_EQ(file.open(path), 0);
    for (const char* record : {"10......", "20......"}) ASSERT_EQ(file.insert(record), 0);
    ASSERT_EQ(file.close(), 0);
  }
  void TearDown() override { EXPECT_EQ(resetRecordManager(), 0); }

  // Opens the file in `mode`, reads every record and closes it; the number of records read.
  size_t readAll(int8_t mode) {
    RecordFile file;
    EXPECT_EQ(file.open(path, mode), 0);
    size_t records = walk(file, 0, true, 0, 2).size();
    EXPECT_EQ(file.close(), 0);
    return records;
  }
  std::vector<std::string> dades() { return namesIn(dir.root() + "/DADES"); }

  TestInstallation dir{Backend::Files};
  std::string path;
  const std::vector<std::string> alone = {"x.dat", "x.dat-lock"};
};

// The lock file stays by design: record locks are taken on it, and a process that opened it
// anew after a removal would lock another file than the one its neighbours hold.
TEST_F(SideFiles, EveryOpenModeLeavesOnlyTheFileAndItsLockFileWhenItCloses) {
  EXPECT_EQ(dades(), alone);
  const struct {
    const char* name;
    int8_t mode;
  } modes[] = {{"read-only", RecordOpenMode::ReadOnly},
               {"normal", RecordOpenMode::Normal},
               {"exclusive", RecordOpenMode::Exclusive}};
  for (const auto& mode : modes) {
    EXPECT_EQ(readAll(mode.mode), 2u) << mode.name;
    EXPECT_EQ(dades(), alone) << mode.name;
  }
  // Also when the process exits with the file open: the record manager closes it.
  pid_t child = ::fork();
  if (child == 0) {
    static RecordFile file;
    std::exit(file.open(path, RecordOpenMode::ReadOnly) == 0 &&
                      file.read(RecordOp::GetFirst, 0) == 0
                  ? 0
                  : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dades(), alone);
}

TEST_F(SideFiles, AReaderTakesNothingFromAWriterThatHasTheFileOpen) {
  Writer writer(path);
  ASSERT_EQ(writer.reply(), 'W');
  EXPECT_EQ(readAll(RecordOpenMode::ReadOnly), 3u);
  std::vector<std::string> shared = {"x.dat", "x.dat-lock", "x.dat-shm", "x.dat-wal"};
  EXPECT_EQ(dades(), shared);

  // The writer goes on in the same files, and the next reader sees what it wrote.
  ASSERT_EQ(writer.writeAgain(), 'W');
  EXPECT_EQ(readAll(RecordOpenMode::ReadOnly), 4u);
  EXPECT_EQ(dades(), shared);

  // A writer killed with its file open leaves its companions; the next reader to close it
  // last keeps every record the writer committed and clears them away.
  writer.kill();
  EXPECT_EQ(dades(), shared);
  EXPECT_EQ(readAll(RecordOpenMode::ReadOnly), 4u);
  EXPECT_EQ(dades(), alone);
  EXPECT_EQ(readAll(RecordOpenMode::Normal), 4u);
}

}  // namespace
