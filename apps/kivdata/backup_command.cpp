// backup and restore: every record file of an installation copied, while the module runs,
// into a directory of SQLite record files with a manifest; and put back from there when
// nobody has the files open.
//
// A backup directory is itself a directory of record files, as DADES is (`kivdata copy` and
// `kivdata dump` read it), plus MANIFEST.txt:
//
//   kivdata backup 1
//   # one line per record file: file RECORDS RECORD-LENGTH NAME
//   taken 2024-01-15 02:00:03 +0100
//   from /srv/kiv/ (SQLite files of DADES)
//   files 3
//   file 320 448 DepartaV.dat
//   ...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/files.h"
#include "recman/change_journal.h"
#include "recman/record_file_server.h"
#include "record_file.h"
#include "record_file_names.h"

namespace fs = std::filesystem;

namespace {

const char* const kManifest = "MANIFEST.txt";
const char* const kManifestHeading = "kivdata backup 1";

// One record file of a backup, as its manifest line names it.
struct BackedUpFile {
  std::string name;  // the file's name in the backup directory: FinquesV.dat
  uint32_t records = 0;
  uint16_t recordLength = 0;
};

// The installation ROOT: where its record files are, and on which back end.
struct Installation {
  std::string root;
  std::string dades;   // ROOT/DADES as the system names it
  std::string server;  // the connection string of Quon.ini's Servidor; empty for SQLite files
};

bool findInstallation(const std::string& root, Installation& installation,
                      std::string& problem) {
  if (!isDirectory(root)) {
    problem = root + " is not a directory";
    return false;
  }
  if (!fileExists(root + "/Quon.ini")) {
    problem = root + " is not an installation: it has no Quon.ini";
    return false;
  }
  installation.root = root;
  installation.dades = resolvePath(root + "/DADES");
  // The engine finds the back end from any record file's path: Quon.ini beside DADES.
  installation.server = recordFileServer(installation.dades + "/FinquesV.dat");
  if (installation.server.empty() && !isDirectory(installation.dades)) {
    problem = root + " has no directory DADES for its record files";
    return false;
  }
  return true;
}

std::string shownRoot(const std::string& root) {
  std::error_code error;
  fs::path absolute = fs::absolute(root, error);
  return error ? root : absolute.lexically_normal().string();
}

std::string describeSource(const Installation& installation) {
  return installation.server.empty() ? "SQLite files of DADES"
                                     : "tables of the " + shownServer(installation.server);
}

// The record file `name` (FinquesV.dat) of the installation: its path (on a server, the
// engine takes the table from its base name) and how messages name it.
std::string installationPath(const Installation& installation, const std::string& name) {
  return installation.dades + "/" + name;
}
std::string shownInInstallation(const Installation& installation, const std::string& name) {
  return installation.server.empty()
             ? installationPath(installation, name)
             : shownServerTable(installation.server, recordFileBaseName(name));
}

// The names of the installation's record files: the *.dat files of DADES, or the tables of
// the server as files "NAME.dat".
bool recordFileNames(const Installation& installation, std::vector<std::string>& names,
                     std::string& problem) {
  if (!installation.server.empty()) {
    std::vector<std::string> tables;
    int16_t status = listServerRecordFiles(installation.server, tables);
    if (status != RecordStatus::Success) {
      problem = "cannot list the record files of the " + shownServer(installation.server) +
                ": " + describeStatus(status);
      return false;
    }
    for (const std::string& table : tables) names.push_back(table + ".dat");
    return true;
  }
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(installation.dades, error)) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".dat" && entry.is_regular_file(error))
      names.push_back(entry.path().filename().string());
  }
  if (error) {
    problem = "cannot read the directory " + installation.dades + ": " + error.message();
    return false;
  }
  std::sort(names.begin(), names.end());
  return true;
}

// A name that can stand as a file of the backup directory and in its manifest.
bool usableFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name[0] != '.' &&
         name.find_first_of("/\\\n\r") == std::string::npos;
}

std::string now() {
  std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return text;
}

std::string systemError(int error) { return std::strerror(error); }

// Writes a file whole and to the disk.
bool writeDurably(const std::string& path, const std::string& bytes, std::string& problem) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  bool written = fd >= 0;
  size_t done = 0;
  while (written && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += size_t(n);
  }
  if (written) written = ::fsync(fd) == 0;
  int error = errno;
  if (fd >= 0 && ::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) problem = "cannot write " + path + ": " + systemError(error);
  return written;
}

void syncDirectory(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Moves the finished directory to its name, unless something took that name meanwhile.
bool moveIntoPlace(const std::string& from, const std::string& to, std::string& problem) {
  int moved = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {  // a file system without it
    struct stat info;
    if (::lstat(to.c_str(), &info) == 0)
      errno = EEXIST;
    else
      moved = ::rename(from.c_str(), to.c_str());
  }
  if (moved == 0) return true;
  problem = errno == EEXIST ? to + " was made by someone else while the backup was taken"
                            : "cannot rename " + from + " to " + to + ": " + systemError(errno);
  return false;
}

// The directory the backup is built in, beside DEST, until it is complete.
class PartialDirectory {
 public:
  ~PartialDirectory() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  bool make(const std::string& dest, std::string& problem) {
    std::string name = dest + ".partial-XXXXXX";
    if (!::mkdtemp(name.data())) {
      std::string parent = fs::path(dest).parent_path().string();
      problem = "cannot write the backup in " + (parent.empty() ? std::string(".") : parent) +
                ": " + systemError(errno);
      return false;
    }
    path_ = name;
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(path_.c_str(), 0777 & ~mask);  // as mkdir makes a directory, not mkdtemp's 0700
    return true;
  }
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

std::string withoutFinalSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// ---- the manifest ----

std::string manifestText(const Installation& installation, const std::string& taken,
                         const std::vector<BackedUpFile>& files) {
  std::ostringstream text;
  text << kManifestHeading << "\n"
       << "# one line per record file: file RECORDS RECORD-LENGTH NAME\n"
       << "taken " << taken << "\n"
       << "from " << shownRoot(installation.root) << " (" << describeSource(installation)
       << ")\n"
       << "files " << files.size() << "\n";
  for (const BackedUpFile& file : files)
    text << "file " << file.records << " " << file.recordLength << " " << file.name << "\n";
  return text.str();
}

bool parseNumber(const std::string& text, long long high, long long& value) {
  return parseInteger(text, 0, high, value) && text[0] != '+' && text[0] != '-';
}

bool readManifest(const std::string& backup, std::vector<BackedUpFile>& files,
                  std::string& problem) {
  const std::string path = backup + "/" + kManifest;
  std::optional<std::string> bytes = readFileBytes(path, 1 << 24);
  if (!bytes) {
    problem = errno == ENOENT ? backup + " holds no " + kManifest +
                                    ": it is not a backup made by kivdata backup"
                              : "cannot read " + path + ": " + systemError(errno);
    return false;
  }
  std::istringstream lines(*bytes);
  std::string line;
  int number = 0;
  long long announced = -1;
  auto fault = [&](const std::string& what) {
    problem = path + " line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    if (number == 1) {
      if (line != kManifestHeading)
        return fault("\"" + std::string(kManifestHeading) +
                     "\" expected: not a manifest this version of kivdata reads");
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::string keyword = line.substr(0, line.find(' '));
    std::string rest = line.size() > keyword.size() ? line.substr(keyword.size() + 1) : "";
    if (keyword == "taken" || keyword == "from") continue;
    if (keyword == "files") {
      if (!parseNumber(rest, 1000000, announced)) return fault("a number of files expected");
      continue;
    }
    if (keyword != "file") return fault("unknown line \"" + line + "\"");
    std::istringstream fields(rest);
    std::string records, length;
    fields >> records >> length;
    std::string name;
    std::getline(fields >> std::ws, name);
    long long recordCount = 0, recordLength = 0;
    if (!parseNumber(records, 0xFFFFFFFFLL, recordCount) ||
        !parseNumber(length, RecordMaxLength, recordLength) || recordLength == 0 ||
        !usableFileName(name))
      return fault("\"file RECORDS RECORD-LENGTH NAME\" expected, not \"" + line + "\"");
    files.push_back({name, uint32_t(recordCount), uint16_t(recordLength)});
  }
  if (number == 0) {
    ++number;
    return fault("empty");
  }
  if (announced < 0 || size_t(announced) != files.size()) {
    ++number;
    return fault("it names " + std::to_string(files.size()) + " files, its line \"files\" " +
                 (announced < 0 ? std::string("is missing")
                                : "says " + std::to_string(announced)) +
                 ": the manifest is cut short or was changed");
  }
  return true;
}

}  // namespace

int runBackup(const ParsedArguments& arguments) {
  Installation installation;
  std::string problem;
  if (!findInstallation(arguments.positional[0], installation, problem))
    return commandFailed("backup", problem);
  const std::string dest = withoutFinalSlashes(arguments.positional[1]);
  struct stat info;
  if (::lstat(dest.c_str(), &info) == 0)
    return commandFailed("backup", dest +
                                       " exists already: a backup is never written over "
                                       "anything; name a new directory");

  std::vector<std::string> names;
  if (!recordFileNames(installation, names, problem)) return commandFailed("backup", problem);
  PartialDirectory partial;
  if (!partial.make(dest, problem)) return commandFailed("backup", problem);

  const std::string taken = now();
  std::vector<BackedUpFile> files;
  for (const std::string& name : names) {
    const std::string shown = shownInInstallation(installation, name);
    if (!usableFileName(name))
      return commandFailed("backup", "cannot back up " + shown +
                                         ": its name cannot be a file's name; nothing was "
                                         "kept, " + dest + " was not made");
    FileLayout layout;
    uint32_t records = 0;
    int16_t status =
        backupRecordFile(installation.server, installationPath(installation, name),
                         partial.path() + "/" + name, layout, records);
    if (status == RecordStatus::NotARecordFile && installation.server.empty()) {
      commandDone("skipped " + shown + ": not a record file");
      continue;
    }
    if (status != RecordStatus::Success)
      return commandFailed("backup", "cannot back up " + shown + ": " + describeStatus(status) +
                                         "; nothing was kept, " + dest + " was not made");
    files.push_back({name, records, layout.recordLength});
  }
  if (!writeDurably(partial.path() + "/" + kManifest, manifestText(installation, taken, files),
                    problem))
    return commandFailed("backup", problem + "; nothing was kept, " + dest + " was not made");
  syncDirectory(partial.path());
  if (!moveIntoPlace(partial.path(), dest, problem))
    return commandFailed("backup", problem + "; nothing was kept");
  partial.keep();
  std::string parent = fs::path(dest).parent_path().string();
  syncDirectory(parent.empty() ? "." : parent);

  for (const BackedUpFile& file : files)
    commandDone("backed up " + file.name + ": " + std::to_string(file.records) + " records");
  commandDone("backed up " + std::to_string(files.size()) + " record files to " + dest);
  return kExitSuccess;
}

int runRestore(const ParsedArguments& arguments) {
  const std::string backup = withoutFinalSlashes(arguments.positional[0]);
  std::vector<BackedUpFile> listed;
  std::string problem;
  if (!readManifest(backup, listed, problem)) return commandFailed("restore", problem);
  Installation installation;
  if (!findInstallation(arguments.positional[1], installation, problem))
    return commandFailed("restore", problem);

  // Everything is looked at before anything is replaced: each file of the backup is there,
  // and no process has a file to replace open.
  std::vector<std::string> faults;
  std::vector<RecordFileRestore> files;
  for (const BackedUpFile& file : listed) {
    RecordFileRestore restore;
    restore.fromPath = backup + "/" + file.name;
    restore.toPath = installationPath(installation, file.name);
    restore.expectedRecords = file.records;
    restore.expectedRecordLength = file.recordLength;
    if (!fileExists(restore.fromPath)) {
      faults.push_back(restore.fromPath + " is missing, though " + kManifest + " names it");
      continue;
    }
    RecordFile target;
    int16_t status = target.open(restore.toPath, RecordOpenMode::Exclusive);
    target.close();
    const std::string shown = shownInInstallation(installation, file.name);
    if (status == RecordStatus::FileLocked)
      faults.push_back(shown + " is in use: " + describeStatus(status) +
                       "; it can be restored once every program that has it open has ended");
    else if (status != RecordStatus::Success && status != RecordStatus::FileNotFound &&
             status != RecordStatus::NotARecordFile)
      faults.push_back("cannot replace " + shown + ": " + describeStatus(status));
    files.push_back(restore);
  }
  if (!faults.empty()) {
    for (const std::string& fault : faults) commandFailed("restore", fault);
    return commandFailed("restore", "nothing was restored");
  }

  size_t failed = 0;
  int16_t status = restoreRecordFiles(installation.server, files, failed);
  if (status != RecordStatus::Success) {
    std::string what;
    if (failed < files.size()) {
      const RecordFileRestore& file = files[failed];
      const std::string shown = shownInInstallation(installation, listed[failed].name);
      if (status == RecordStatus::IoError && (file.records != file.expectedRecords ||
                                              file.recordLength != file.expectedRecordLength))
        what = file.fromPath + " holds " + std::to_string(file.records) + " records of " +
               std::to_string(file.recordLength) + " bytes, " + kManifest + " says " +
               std::to_string(file.expectedRecords) + " of " +
               std::to_string(file.expectedRecordLength) +
               ": the backup is damaged or was changed";
      else if (status == RecordStatus::FileLocked)
        what = shown + " is in use: " + describeStatus(status) +
               "; it can be restored once every program that has it open has ended";
      else
        what = "cannot restore " + file.fromPath + " to " + shown + ": " + describeStatus(status);
    } else {
      // Every file was copied and checked; only moving them into place failed. Once their
      // moves are written down, the next program to use the files makes the rest.
      const std::string journal =
          changeJournalPath(directoryOfPath(installationPath(installation, listed[0].name)));
      return commandFailed(
          "restore", "cannot put the restored files in place: " + describeStatus(status) +
                         (fileExists(journal)
                              ? "; " + journal + " holds the rest of the restore: the next "
                                "program to use the record files completes it once that is "
                                "mended (kivdata check does)"
                              : "; nothing was restored: run the restore again once that is "
                                "mended"));
    }
    return commandFailed("restore", what + "; nothing was restored");
  }
  for (size_t i = 0; i < files.size(); ++i)
    commandDone("restored " + listed[i].name + ": " + std::to_string(files[i].records) +
                " records");
  commandDone("restored " + std::to_string(files.size()) + " record files from " + backup);
  return kExitSuccess;
}
