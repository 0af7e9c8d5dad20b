// kivdata backup, restore and copy on an installation of SQLite files, where they meet the
// file system: a damaged record file stops the backup, leftovers of a killed backup go, and
// the permissions of the files are kept, so that every user of a shared installation can go
// on writing them, and one who may only read them leaves nothing that shuts the others out.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "record_file_fixture.h"

namespace {

namespace fs = std::filesystem;

// Users and a group no account has: the tests run as root and switch to them.
constexpr uid_t kOwner = 4242;   // owns the shared files; in kGroup
constexpr uid_t kReader = 4243;  // in no group of the installation: may only read
constexpr gid_t kGroup = 4250;   // the installation's group

struct Said {
  std::string out, err;
  int exit = -1;
};

// kivdata with its arguments, each stream on its own.
Said kivdata(const std::vector<std::string>& arguments) {
  TempDir streams;
  std::string command = shellQuoted(programPath("kivdata"));
  for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
  Said said;
  std::string code = shell(command + " >" + streams.file("out") + " 2>" + streams.file("err") +
                           "; echo $?");
  said.exit = std::stoi(code);
  said.out = readFile(streams.file("out"));
  said.err = readFile(streams.file("err"));
  return said;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Owner {
  uid_t user;
  gid_t group;
  mode_t mode;
  bool operator==(const Owner&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Owner& o) {
  return out << o.user << ":" << o.group << " " << std::oct << o.mode << std::dec;
}
Owner ownerOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

// Runs `body` in a child process as the user `user` of primary group `group` (and no other);
// its exit code, 125 when the switch fails.
template <class Body>
int runAs(uid_t user, gid_t group, Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) ::_exit(125);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class BackupSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ready()) << dir.problem();
    writeFile(dir.root() + "/Quon.ini", "[Usuari]\r\nIdioma=CAT\r\n");
    fs::create_directory(dir.root() + "/ddf");
    writeFile(dir.root() + "/ddf/DepartaV.xdf", "description");
    writeFile(dir.root() + "/ddf/TVRebut.xdf", "description");
    apartments = dir.file("DepartaV.dat");
    concepts = dir.file("TVRebut.dat");
    fill(apartments, 200);
    fill(concepts, 3);
    ASSERT_EQ(resetRecordManager(), 0);
    dest = backups.file("nightly");
  }
  void TearDown() override { EXPECT_EQ(resetRecordManager(), 0); }

  void fill(const std::string& path, int records) {
    ASSERT_EQ(createFile(path, creationData(8, {{{1, 6, 0}}})), 0);
    RecordFile file;
    ASSERT_EQ(file.open(path), 0);
    for (int i = 1; i <= records; ++i) ASSERT_EQ(file.insert(record(i)), 0);
    ASSERT_EQ(file.close(), 0);
  }
  static std::string record(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "%06d..", i);
    return text;
  }
  static void skipUnlessRoot() {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run kivdata as other users";
  }

  TestInstallation dir{Backend::Files};
  TempDir backups;
  std::string apartments, concepts, dest;
};

// A record file its description file names that cannot be read whole leaves no backup, and
// says so on standard error with exit code 1; only a stray file no description names is
// skipped, with a warning there.
TEST_F(BackupSafety, DamagedRecordFileStopsTheBackupAndAStrayOneIsWarnedOf) {
  const std::string original = readFile(apartments);
  struct Case {
    const char* name;
    std::string bytes;
  } damaged[] = {
      {"Truncated", original.substr(0, original.size() / 2)},
      {"NotARecordFile", "these are not the apartments"},
  };
  for (const Case& c : damaged) {
    writeFile(apartments, c.bytes);
    Said said = kivdata({"backup", dir.root(), dest});
    EXPECT_EQ(said.exit, 1) << c.name << said.out << said.err;
    EXPECT_TRUE(contains(said.err, "kivdata backup: cannot back up " + apartments + ": "))
        << c.name << said.err;
    EXPECT_TRUE(contains(said.err, "nothing was kept, " + dest + " was not made\n"))
        << c.name << said.err;
    EXPECT_EQ(namesIn(backups.path()), std::vector<std::string>{}) << c.name;
  }

  writeFile(apartments, original);
  writeFile(dir.file("Notes.dat"), "a note, not a record file");
  Said said = kivdata({"backup", dir.root(), dest});
  EXPECT_EQ(said.exit, 0) << said.err;
  EXPECT_EQ(said.err, "kivdata backup: warning: skipped " + dir.file("Notes.dat") +
                          ": not a record file, and no description file under " + dir.root() +
                          "/ddf names it\n");
  EXPECT_EQ(namesIn(dest), (std::vector<std::string>{"DepartaV.dat", "MANIFEST.txt", "TVRebut.dat"}));
}

// What a killed backup left beside its directory is named by check and removed by the next
// backup, but only once the process that made it has ended.
TEST_F(BackupSafety, LeftoversOfAKilledBackupGoOnceTheirMakerHasEnded) {
  ASSERT_EQ(kivdata({"backup", dir.root(), dest}).exit, 0);
  const std::string dead = backups.file("monday.partial-Ab3dEf");
  const std::string running = backups.file("tuesday.partial-Xy7z9Q");
  for (const std::string& partial : {dead, running}) {
    fs::create_directory(partial);
    writeFile(partial + "/.kivdata-backup", "pid 99999 on elsewhere\n");
    writeFile(partial + "/DepartaV.dat", "half a file");
  }
  fs::create_directory(backups.file("photos.partial-123456"));  // no backup's: never touched
  // The "running" backup: a process that holds the lock of its directory.
  int toChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  int locked[2];
  ASSERT_EQ(::pipe(locked), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    int fd = ::open(running.c_str(), O_RDONLY | O_DIRECTORY);
    char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'L' : 'E';
    (void)!::write(locked[1], &c, 1);
    (void)!::read(toChild[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(locked[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');

  Said said = kivdata({"check", "--backup", dest});
  EXPECT_EQ(said.exit, 0) << said.err;
  EXPECT_TRUE(contains(said.out, "warn  " + dead +
                                     ": left by a backup that did not finish (pid 99999 on "
                                     "elsewhere): the next kivdata backup in this directory "
                                     "removes it, or remove it with rm -r\n"))
      << said.out;
  EXPECT_FALSE(contains(said.out, running)) << said.out;

  said = kivdata({"backup", dir.root(), backups.file("wednesday")});
  EXPECT_EQ(said.exit, 0) << said.err;
  EXPECT_TRUE(contains(said.out, "removed " + dead + ", left by a backup that did not finish"))
      << said.out;
  EXPECT_EQ(namesIn(backups.path()),
            (std::vector<std::string>{"nightly", "photos.partial-123456",
                                      "tuesday.partial-Xy7z9Q", "wednesday"}));

  (void)!::write(toChild[1], "x", 1);
  ::waitpid(holder, nullptr, 0);
  ASSERT_EQ(kivdata({"backup", dir.root(), backups.file("thursday")}).exit, 0);
  EXPECT_EQ(namesIn(backups.path()),
            (std::vector<std::string>{"nightly", "photos.partial-123456", "thursday",
                                      "wednesday"}));
  for (int fd : {toChild[0], toChild[1], locked[0], locked[1]}) ::close(fd);
}

// A backup keeps each file's mode: a file only its owner may read stays so.
TEST_F(BackupSafety, BackupKeepsEachFilesMode) {
  ASSERT_EQ(::chmod(apartments.c_str(), 0600), 0);
  ASSERT_EQ(::chmod(concepts.c_str(), 0640), 0);
  ASSERT_EQ(kivdata({"backup", dir.root(), dest}).exit, 0);
  EXPECT_EQ(ownerOf(dest + "/DepartaV.dat").mode, 0600u);
  EXPECT_EQ(ownerOf(dest + "/TVRebut.dat").mode, 0640u);
  EXPECT_EQ(kivdata({"check", "--backup", dest}).exit, 0);
}

// Restore and copy --existing replace give each file the mode, owner and group of the file it
// replaces; a file made anew gets the directory's group (setgid) and the umask's mode. The
// group's users can then go on writing them.
TEST_F(BackupSafety, RestoreAndCopyKeepTheModeOwnerAndGroupOfWhatTheyReplace) {
  skipUnlessRoot();
  const Owner shared{kOwner, kGroup, 0660};
  for (const std::string& path : {apartments, concepts}) {
    ASSERT_EQ(::chown(path.c_str(), shared.user, shared.group), 0);
    ASSERT_EQ(::chmod(path.c_str(), shared.mode), 0);
  }
  const std::string dades = fs::path(apartments).parent_path().string();
  ASSERT_EQ(::chown(dades.c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(dades.c_str(), 02770), 0);
  ASSERT_EQ(::chmod(dir.root().c_str(), 0755), 0);
  ASSERT_EQ(kivdata({"backup", dir.root(), dest}).exit, 0);

  Said said = kivdata({"restore", dest, dir.root()});
  ASSERT_EQ(said.exit, 0) << said.err;
  EXPECT_EQ(ownerOf(apartments), shared);
  EXPECT_EQ(ownerOf(concepts), shared);

  said = kivdata({"copy", dest, dades, "--existing", "replace"});
  ASSERT_EQ(said.exit, 0) << said.err;
  EXPECT_EQ(ownerOf(apartments), shared);

  // A file the installation lacks is made with the directory's group, within the umask.
  fs::remove(concepts);
  mode_t mask = ::umask(002);
  said = kivdata({"restore", dest, dir.root()});
  ::umask(mask);
  ASSERT_EQ(said.exit, 0) << said.err;
  EXPECT_EQ(ownerOf(concepts), (Owner{0, kGroup, 0664}));

  // A user of the group writes every file.
  int wrote = runAs(kOwner + 1, kGroup, [&] {
    RecordFile file;
    int16_t status = file.open(concepts);
    if (status == 0) status = file.insert(record(7));
    if (status == 0) status = file.close();
    if (status == 0) status = file.open(apartments);
    if (status == 0) status = file.insert(record(700));
    file.close();
    resetRecordManager();
    return int(status);
  });
  EXPECT_EQ(wrote, 0) << "status of the group's user";
}

// A user who may only read the record files reads them and leaves no -wal or -shm file
// behind that the users who write could not open.
TEST_F(BackupSafety, AUserWhoMayOnlyReadLeavesNothingThatShutsTheWritersOut) {
  skipUnlessRoot();
  const std::string dades = fs::path(apartments).parent_path().string();
  ASSERT_EQ(::chmod(dir.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dades.c_str(), 0777), 0);  // the reader could make files in it
  ASSERT_EQ(::chown(apartments.c_str(), kOwner, kGroup), 0);
  ASSERT_EQ(::chmod(apartments.c_str(), 0664), 0);

  int read = runAs(kReader, kReader, [&] {
    RecordFile file;
    int16_t status = file.open(apartments);
    if (status == 0) status = file.read(RecordOp::GetFirst, 0);
    if (status == 0 && file.data != record(1)) status = 999;
    if (status == 0) status = file.insert(record(900)) == RecordStatus::AccessDenied ? 0 : 998;
    file.close();
    resetRecordManager();
    return int(status);
  });
  EXPECT_EQ(read, 0) << "status of the reader";
  for (const std::string& name : namesIn(dades)) {
    if (name == "DepartaV.dat-lock") {  // any reader may take its locks
      int writable = runAs(kOwner, kGroup, [&] {
        return ::access(dir.file(name).c_str(), R_OK | W_OK) == 0 ? 0 : 1;
      });
      EXPECT_EQ(writable, 0) << name << " " << ownerOf(dir.file(name));
    } else {
      EXPECT_NE(ownerOf(dir.file(name)).user, kReader) << name;
    }
  }

  int wrote = runAs(kOwner, kGroup, [&] {
    RecordFile file;
    int16_t status = file.open(apartments);
    if (status == 0) status = file.insert(record(900));
    file.close();
    resetRecordManager();
    return int(status);
  });
  EXPECT_EQ(wrote, 0) << "status of the writer";
  for (const std::string& name : namesIn(dades)) EXPECT_FALSE(name.ends_with("-wal")) << name;
}

}  // namespace
