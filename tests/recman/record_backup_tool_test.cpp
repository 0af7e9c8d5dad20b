// kivdata backup and restore on both back ends: a backup taken while another process holds a
// record lock and writes is one moment of each file, and restores to exactly that; a restore
// over a file in use, or from a backup that is not what its manifest says, changes nothing.
#include <gtest/gtest.h>
#include <pwd.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "record_file_fixture.h"

namespace {

// kivdata with its arguments: what it wrote (both streams) and "exit=N".
std::string kivdata(const std::vector<std::string>& arguments) {
  std::string command = shellQuoted(programPath("kivdata"));
  for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
  return shell(command + " 2>&1; echo exit=$?");
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Record i of the test files: its key, six digits, then "..". Keys follow the order records
// are written in, so key order is the order of writing.
std::string record(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%06d..", i);
  return text;
}

// Every record along key 0 with its position.
std::vector<std::pair<uint32_t, std::string>> contents(const std::string& path) {
  std::vector<std::pair<uint32_t, std::string>> all;
  RecordFile file;
  EXPECT_EQ(file.open(path, RecordOpenMode::ReadOnly), 0) << path;
  for (int16_t status = file.read(RecordOp::GetFirst, 0); status == 0;
       status = file.read(RecordOp::GetNext, 0))
    all.emplace_back(file.position(), file.data);
  file.close();
  return all;
}

// The file's SHA-256 as the sha256sum program gives it.
std::string sha256sum(const std::string& path) {
  return shell("sha256sum " + shellQuoted(path) + " | cut -c1-64 | tr -d '\\n'");
}

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A forked process with a pipe each way: it reports single characters to the test, and
// reads orders from it.
class Child {
 public:
  template <class Body>
  explicit Child(Body body) {
    if (::pipe(toParent_) != 0 || ::pipe(toChild_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      body(*this);
      ::_exit(0);
    }
  }
  ~Child() { kill(); }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid() const { return pid_; }
  void report(char c) { (void)!::write(toParent_[1], &c, 1); }
  void order(char c) { (void)!::write(toChild_[1], &c, 1); }
  // The next report, waiting up to a minute; 0 when none came.
  char nextReport() {
    pollfd ready{toParent_[0], POLLIN, 0};
    char c = 0;
    if (::poll(&ready, 1, 60000) == 1 && ::read(toParent_[0], &c, 1) == 1) return c;
    return 0;
  }
  // An order sent to the child, if one came within `milliseconds`.
  bool ordered(int milliseconds) {
    pollfd ready{toChild_[0], POLLIN, 0};
    char c = 0;
    return ::poll(&ready, 1, milliseconds) == 1 && ::read(toChild_[0], &c, 1) == 1;
  }

 private:
  pid_t pid_ = -1;
  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
};

class BackupTool : public RecordFileTest<Backend> {
 protected:
  void SetUp() override {
    RecordFileTest::SetUp();
    if (HasFatalFailure()) return;
    if (dir.backend() == Backend::Files)  // an installation has one; the server's names it
      std::ofstream(dir.root() + "/Quon.ini", std::ios::binary) << "[Usuari]\r\nIdioma=CAT\r\n";
    apartments = dir.file("DepartaV.dat");
    concepts = dir.file("TVRebut.dat");
    fill(apartments, 1, 200);
    fill(concepts, 1, 3);
    ASSERT_EQ(resetRecordManager(), 0);  // nothing open when children are made
    dest = backups.file("nightly");
  }

  void fill(const std::string& path, int first, int last) {
    ASSERT_EQ(createFile(path, creationData(8, {{{1, 6, 0}}})), 0);
    RecordFile file;
    ASSERT_EQ(file.open(path), 0);
    ASSERT_EQ(transaction(RecordOp::BeginTransaction), 0);
    for (int i = first; i <= last; ++i) ASSERT_EQ(file.insert(record(i)), 0);
    ASSERT_EQ(transaction(RecordOp::EndTransaction), 0);
    ASSERT_EQ(file.close(), 0);
  }
  void add(const std::string& path, int i) {
    RecordFile file;
    ASSERT_EQ(file.open(path), 0);
    ASSERT_EQ(file.insert(record(i)), 0);
    ASSERT_EQ(file.close(), 0);
  }

  std::string apartments, concepts;
  TempDir backups;  // a directory of its own: no Quon.ini above the backup
  std::string dest;
};

TEST_P(BackupTool, TakenWhileAnotherProcessLocksAndWritesItRestoresOneMomentOfEachFile) {
  // The writer holds the lock of the first record and adds records, one transaction each,
  // until it is told to stop.
  Child writer([&](Child& self) {
    RecordFile file;
    if (file.open(apartments) != 0 ||
        file.read(RecordOp::GetEqual + RecordOp::LockNoWait, 0, record(1).substr(0, 6)) != 0) {
      self.report('E');
      return;
    }
    self.report('L');
    for (int i = 201; i < 100000; ++i) {
      if (file.insert(record(i)) != 0) {
        self.report('E');
        return;
      }
      if (i == 250) self.report('W');
      if (self.ordered(0)) return;
    }
  });
  ASSERT_EQ(writer.nextReport(), 'L');
  ASSERT_EQ(writer.nextReport(), 'W');

  std::string said = kivdata({"backup", dir.root(), dest});
  writer.order('S');
  EXPECT_EQ(writer.wait(), 0);
  ASSERT_TRUE(contains(said, "exit=0")) << said;
  EXPECT_TRUE(contains(said, "backed up TVRebut.dat: 3 records\n")) << said;
  EXPECT_TRUE(contains(said, "backed up 2 record files to " + dest + "\n")) << said;
  EXPECT_EQ(namesIn(backups.path()), std::vector<std::string>{"nightly"});

  // The copy holds the records written before one moment, every one of them, and the
  // manifest counts them.
  auto backedUp = contents(dest + "/DepartaV.dat");
  const size_t taken = backedUp.size();
  ASSERT_GE(taken, 250u);
  for (size_t i = 0; i < taken; ++i) ASSERT_EQ(backedUp[i].second, record(int(i) + 1)) << i;
  std::string manifest = readFile(dest + "/MANIFEST.txt");
  EXPECT_TRUE(contains(manifest, "\nfile " + std::to_string(taken) + " 8 " +
                                     sha256sum(dest + "/DepartaV.dat") + " DepartaV.dat\n"))
      << manifest;
  EXPECT_TRUE(contains(manifest, "\nfile 3 8 " + sha256sum(dest + "/TVRebut.dat") +
                                     " TVRebut.dat\n"))
      << manifest;
  EXPECT_TRUE(contains(manifest, "\nfiles 2\n")) << manifest;

  // The writer went on after the moment; the restore takes the installation back to it,
  // every record at the position it had.
  auto before = contents(apartments);
  ASSERT_GE(before.size(), taken);
  before.resize(taken);
  EXPECT_EQ(before, backedUp);
  add(concepts, 9);
  said = kivdata({"restore", dest, dir.root()});
  EXPECT_EQ(said, "restored DepartaV.dat: " + std::to_string(taken) +
                      " records\nrestored TVRebut.dat: 3 records\nrestored 2 record files from " +
                      dest + "\nexit=0\n");
  EXPECT_EQ(contents(apartments), backedUp);
  EXPECT_EQ(contents(concepts), contents(dest + "/TVRebut.dat"));
  RecordFile file;
  ASSERT_EQ(file.open(apartments), 0);
  EXPECT_EQ(file.recordCount(), taken);
  EXPECT_EQ(file.insert(record(int(taken) + 1)), 0);  // and it takes new records as before
}

TEST_P(BackupTool, RestoreOverAFileInUseChangesNothing) {
  ASSERT_TRUE(contains(kivdata({"backup", dir.root(), dest}), "exit=0"));
  add(apartments, 500);
  ASSERT_EQ(resetRecordManager(), 0);
  Child reader([&](Child& self) {
    RecordFile file;
    self.report(file.open(concepts) == 0 ? 'O' : 'E');
    self.ordered(60000);
  });
  ASSERT_EQ(reader.nextReport(), 'O');

  std::string said = kivdata({"restore", dest, dir.root()});
  std::string shown = dir.backend() == Backend::Files
                          ? concepts
                          : "table TVRebut on server ";
  EXPECT_TRUE(contains(said, "kivdata restore: " + shown)) << said;
  EXPECT_TRUE(contains(said, "is in use: file locked by another process (status 85)")) << said;
  if (dir.backend() == Backend::Files) {  // the system tells who holds a file
    std::ifstream comm("/proc/self/comm");
    std::string program;
    std::getline(comm, program);
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(contains(said, "(status 85) (held by process " + std::to_string(reader.pid()) +
                                   " " + program + " of user " + user->pw_name +
                                   "); it can be restored once every program"))
        << said;
  }
  EXPECT_TRUE(contains(said, "kivdata restore: nothing was restored\nexit=1\n")) << said;
  EXPECT_EQ(contents(apartments).size(), 201u);

  reader.kill();
  said = kivdata({"restore", dest, dir.root()});
  EXPECT_TRUE(contains(said, "exit=0")) << said;
  EXPECT_EQ(contents(apartments).size(), 200u);
}

// Every file of the backup is checked against its manifest line before any file is
// replaced: the last file's fault leaves the first one as it was.
struct DamagedBackup {
  const char* name;
  void (*damage)(const std::string& dest);
  const char* said;
};

void replaceInManifest(const std::string& dest, const std::string& from, const std::string& to) {
  std::string manifest = readFile(dest + "/MANIFEST.txt");
  size_t at = manifest.find(from);
  ASSERT_NE(at, std::string::npos) << manifest;
  writeFile(dest + "/MANIFEST.txt", manifest.replace(at, from.size(), to));
}

// The manifest line of TVRebut.dat without its name: "file 3 8 <checksum> ".
std::string conceptsLine(const std::string& dest) {
  std::string manifest = readFile(dest + "/MANIFEST.txt");
  size_t end = manifest.find(" TVRebut.dat\n");
  size_t start = manifest.rfind("\nfile ", end);
  return manifest.substr(start + 1, end + 1 - (start + 1));
}

// A byte in the last page of the file changed: the file still opens and counts its records.
void changeLastByte(const std::string& path) {
  std::string bytes = readFile(path);
  bytes.back() ^= 0x20;
  writeFile(path, bytes);
}

const DamagedBackup damagedBackups[] = {
    {"CountChanged",
     [](const std::string& dest) { replaceInManifest(dest, "file 3 8 ", "file 4 8 "); },
     "TVRebut.dat holds 3 records of 8 bytes, MANIFEST.txt says 4 of 8: the backup is damaged "
     "or was changed"},
    {"RecordLengthChanged",
     [](const std::string& dest) { replaceInManifest(dest, "file 3 8 ", "file 3 9 "); },
     "holds 3 records of 8 bytes, MANIFEST.txt says 3 of 9"},
    {"BytesChanged", [](const std::string& dest) { changeLastByte(dest + "/TVRebut.dat"); },
     "TVRebut.dat does not have the bytes MANIFEST.txt gives it"},
    {"ChecksumChanged",
     [](const std::string& dest) {
       std::string line = conceptsLine(dest);
       std::string changed = line;
       changed[9] = changed[9] == '0' ? '1' : '0';  // the checksum's first digit
       replaceInManifest(dest, line, changed);
     },
     "TVRebut.dat does not have the bytes MANIFEST.txt gives it"},
    {"FileMissing",
     [](const std::string& dest) { std::filesystem::remove(dest + "/TVRebut.dat"); },
     "TVRebut.dat is missing, though MANIFEST.txt names it"},
    {"FileNotARecordFile",
     [](const std::string& dest) { writeFile(dest + "/TVRebut.dat", "not a record file"); },
     "TVRebut.dat does not have the bytes MANIFEST.txt gives it"},
    {"ManifestCutShort",
     [](const std::string& dest) { replaceInManifest(dest, conceptsLine(dest) + "TVRebut.dat\n", ""); },
     "MANIFEST.txt line 7: it names 1 file, its line \"files\" says 2: the manifest is cut "
     "short or was changed"},
    {"ManifestLineDamaged",
     [](const std::string& dest) { replaceInManifest(dest, "file 3 8", "file x 8"); },
     "MANIFEST.txt line 7: \"file RECORDS RECORD-LENGTH SHA-256 NAME\" expected, not \"file x 8 "},
    {"NotAManifest",
     [](const std::string& dest) { replaceInManifest(dest, "kivdata backup 2", "backup"); },
     "MANIFEST.txt line 1: \"kivdata backup 2\" expected"},
    {"ManifestMissing",
     [](const std::string& dest) { std::filesystem::remove(dest + "/MANIFEST.txt"); },
     "holds no MANIFEST.txt: it is not a backup made by kivdata backup"},
};

TEST_P(BackupTool, RestoreFromADamagedBackupChangesNothing) {
  ASSERT_TRUE(contains(kivdata({"backup", dir.root(), dest}), "exit=0"));
  add(apartments, 500);
  std::string copy = backups.file("copy");
  for (const DamagedBackup& c : damagedBackups) {
    std::filesystem::remove_all(copy);
    std::filesystem::copy(dest, copy);
    c.damage(copy);
    std::string said = kivdata({"restore", copy, dir.root()});
    EXPECT_TRUE(contains(said, c.said)) << c.name << ": " << said;
    EXPECT_TRUE(contains(said, "nothing was restored\nexit=1\n")) << c.name << ": " << said;
    EXPECT_EQ(contents(apartments).size(), 201u) << c.name;
    // check --backup finds the same fault, and changes nothing either.
    said = kivdata({"check", "--backup", copy});
    EXPECT_TRUE(contains(said, c.said)) << c.name << ": " << said;
    EXPECT_TRUE(contains(said, "exit=1\n")) << c.name << ": " << said;
  }
  std::filesystem::remove_all(copy);
  std::filesystem::copy(dest, copy);
  EXPECT_EQ(kivdata({"check", "--backup", copy}),
            "ok    " + copy + "/DepartaV.dat: 200 records of 8 bytes, as MANIFEST.txt says\n"
            "ok    " + copy + "/TVRebut.dat: 3 records of 8 bytes, as MANIFEST.txt says\n"
            "the backup " + copy + " verifies: 2 record files\nexit=0\n");
}

// A backup of the first manifest form (no checksums) is still read and restored.
TEST_P(BackupTool, RestoresABackupWhoseManifestHasNoChecksums) {
  ASSERT_TRUE(contains(kivdata({"backup", dir.root(), dest}), "exit=0"));
  std::string manifest = readFile(dest + "/MANIFEST.txt");
  std::string first = "kivdata backup 1\n";
  std::istringstream lines(manifest);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (line.rfind("file ", 0) == 0) line.erase(line.rfind(' ', line.rfind(' ') - 1),
                                                  65);  // " <checksum>"
    first += line + "\n";
  }
  writeFile(dest + "/MANIFEST.txt", first);
  ASSERT_TRUE(contains(first, "\nfile 3 8 TVRebut.dat\n")) << first;
  add(apartments, 500);
  std::string said = kivdata({"restore", dest, dir.root()});
  EXPECT_TRUE(contains(said, "restored 2 record files from")) << said;
  EXPECT_EQ(contents(apartments).size(), 200u);
  replaceInManifest(dest, "file 3 8 ", "file 2 8 ");
  said = kivdata({"restore", dest, dir.root()});
  EXPECT_TRUE(contains(said, "TVRebut.dat holds 3 records of 8 bytes, MANIFEST.txt says 2 of 8"))
      << said;
}

TEST_P(BackupTool, RefusesATargetThatExistsOrCannotBeWrittenAndLeavesNothing) {
  writeFile(backups.file("file"), "x");
  std::filesystem::create_directory(backups.file("taken"));
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {{"backup", dir.root(), backups.file("taken")},
       "kivdata backup: " + backups.file("taken") +
           " exists already: a backup is never written over anything; name a new directory\n"
           "exit=1\n"},
      {{"backup", dir.root(), backups.file("file")}, "exists already"},
      {{"backup", dir.root(), backups.file("file/nightly")},
       "kivdata backup: cannot write the backup in " + backups.file("file") +
           ": Not a directory\nexit=1\n"},
      {{"backup", dir.root(), backups.file("none/nightly")}, "No such file or directory"},
      {{"backup", backups.path(), dest},
       "kivdata backup: " + backups.path() + " is not an installation: it has no Quon.ini"},
      {{"backup", dir.root()}, "usage: kivdata backup ROOT DEST"},
      {{"restore", dest, dir.root()}, "holds no MANIFEST.txt"},
      {{"restore", dir.root(), backups.path()}, "not a backup made by kivdata backup"},
  };
  for (const Case& c : cases) {
    std::string said = kivdata(c.arguments);
    EXPECT_TRUE(contains(said, c.said)) << said;
    EXPECT_FALSE(contains(said, "exit=0")) << said;
  }
  EXPECT_EQ(namesIn(backups.path()), (std::vector<std::string>{"file", "taken"}));

  // A record file held exclusively stops the backup, and nothing of it is kept.
  Child holder([&](Child& self) {
    RecordFile file;
    self.report(file.open(concepts, RecordOpenMode::Exclusive) == 0 ? 'X' : 'E');
    self.ordered(60000);
  });
  ASSERT_EQ(holder.nextReport(), 'X');
  std::string said = kivdata({"backup", dir.root(), dest});
  // Where the system tells (the files of this machine), the holder is named.
  const std::string heldBy = dir.backend() == Backend::Files
                                 ? " (held by process " + std::to_string(holder.pid()) + " "
                                 : "";
  EXPECT_TRUE(contains(said, "file locked by another process (status 85)" + heldBy)) << said;
  EXPECT_TRUE(contains(said, "; take the backup once the program that holds it exclusively has "
                             "ended; nothing was kept, " + dest + " was not made\nexit=1\n"))
      << said;
  EXPECT_EQ(namesIn(backups.path()), (std::vector<std::string>{"file", "taken"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, BackupTool, BOTH_BACKENDS);

}  // namespace
