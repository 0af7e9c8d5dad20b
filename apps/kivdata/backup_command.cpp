// backup and restore: every record file of an installation copied, while the module runs,
// into a directory of SQLite record files with a manifest; and put back from there when
// nobody has the files open.
//
// A backup directory is itself a directory of record files, as DADES is (`kivdata copy` and
// `kivdata dump` read it), plus MANIFEST.txt (backup_manifest.h). Every record file of the
// installation is in it, or there is no backup: a file its description files (ddf/) name that
// cannot be read whole stops the backup. Each file keeps the permissions of the file it
// copies, so a file only its owner may read stays so in the backup.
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
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backup_manifest.h"
#include "backup_partial.h"
#include "check_report.h"
#include "commands.h"
#include "platform/files.h"
#include "recman/change_journal.h"
#include "recman/record_file_server.h"
#include "record_file.h"
#include "record_file_names.h"
#include "sha256.h"

namespace fs = std::filesystem;

namespace {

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

// The backup verified against its manifest before anything of the installation is touched;
// false, with every fault said, when it does not verify.
bool verifyBackupForRestore(const std::string& backup, std::vector<BackedUpFile>& listed) {
  std::vector<std::string> faults;
  if (verifyBackup(backup, listed, faults)) return true;
  for (const std::string& fault : faults) commandFailed("restore", fault);
  commandFailed("restore", "nothing was restored");
  return false;
}

std::string withoutFinalSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string parentOf(const std::string& path) {
  std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

void warn(const std::string& text) { std::cerr << "kivdata backup: warning: " << text << "\n"; }

// The record files the installation's description files (ROOT/ddf/NAME.xdf) name.
struct Descriptions {
  std::string directory;          // ROOT/ddf, as messages show it
  bool found = false;             // false: no ddf directory, and every .dat counts as named
  std::vector<std::string> stems;  // NAME of each NAME.xdf, in lower case
  bool names(const std::string& file) const {
    return !found || std::find(stems.begin(), stems.end(), lowerStem(file)) != stems.end();
  }
  static std::string lowerStem(const std::string& file) {
    std::string stem = fs::path(file).stem().string();
    for (char& c : stem) c = char(std::tolower(static_cast<unsigned char>(c)));
    return stem;
  }
};

Descriptions describedRecordFiles(const Installation& installation) {
  Descriptions described;
  described.directory = resolvePath(installation.root + "/ddf");
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(described.directory, error)) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".xdf") continue;
    described.found = true;
    described.stems.push_back(Descriptions::lowerStem(entry.path().filename().string()));
  }
  return described;
}

// A record file a description file names that DADES lacks is not in the backup: said, since
// the module makes it anew, empty, when it starts.
void warnOfMissingFiles(const Installation& installation, const Descriptions& described,
                        const std::vector<std::string>& names) {
  if (!installation.server.empty() || !described.found) return;
  for (const std::string& stem : described.stems) {
    bool present = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return Descriptions::lowerStem(name) == stem;
    });
    if (!present)
      warn(installation.dades + " holds no record file " + stem + ".dat, though " +
           described.directory + " describes it: the backup holds none");
  }
}

std::string remedy(int16_t status) {
  switch (status) {
    case RecordStatus::FileLocked:
      return "take the backup once the program that holds it exclusively has ended";
    case RecordStatus::AccessDenied:
      return "run the backup as a user who may read every record file";
    case RecordStatus::DiskFull:
      return "free space where the backup is written";
    default:
      return "the file is damaged: restore it from an earlier backup, or run kivdata check";
  }
}

// Copies one record file into the backup directory, with the permissions of the file it
// copies, and sets its records, record length and checksum.
int16_t backUpFile(const Installation& installation, const std::string& directory,
                   BackedUpFile& file, std::string& problem) {
  problem.clear();
  const std::string from = installationPath(installation, file.name);
  const std::string to = directory + "/" + file.name;
  FileLayout layout;
  int16_t status = backupRecordFile(installation.server, from, to, layout, file.records);
  if (status != RecordStatus::Success) return status;
  file.recordLength = layout.recordLength;
  struct stat info;
  if (installation.server.empty() && ::stat(from.c_str(), &info) == 0 &&
      ::chmod(to.c_str(), info.st_mode & 0777) != 0) {
    problem = "cannot give " + to + " the permissions of the file: " + systemError(errno);
    return RecordStatus::IoError;
  }
  return fileSha256(to, file.checksum, problem) ? RecordStatus::Success : RecordStatus::IoError;
}

// Removes what backups killed before they finished left in the directory DEST is made in.
void removeLeftovers(const std::string& directory) {
  for (const LeftoverBackup& leftover : findLeftoverBackups(directory)) {
    std::error_code error;
    fs::remove_all(leftover.path, error);
    if (error)
      warn("cannot remove " + leftover.path + ", left by a backup that did not finish (" +
           leftover.maker + "): " + error.message() + "; remove it by hand");
    else
      commandDone("removed " + leftover.path + ", left by a backup that did not finish (" +
                  leftover.maker + ")");
  }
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
  removeLeftovers(parentOf(dest));
  PartialBackup partial;
  if (!partial.make(dest, problem)) return commandFailed("backup", problem);

  const std::string notMade = "; nothing was kept, " + dest + " was not made";
  const Descriptions described = describedRecordFiles(installation);
  warnOfMissingFiles(installation, described, names);
  const std::string taken = now();
  std::vector<BackedUpFile> files;
  for (const std::string& name : names) {
    const std::string shown = shownInInstallation(installation, name);
    if (!usableFileName(name))
      return commandFailed("backup", "cannot back up " + shown +
                                         ": its name cannot be a file's name" + notMade);
    BackedUpFile file{name, 0, 0, ""};
    int16_t status = backUpFile(installation, partial.path(), file, problem);
    if (status == RecordStatus::NotARecordFile && installation.server.empty() &&
        !described.names(name)) {
      warn("skipped " + shown + ": not a record file, and no description file under " +
           described.directory + " names it");
      continue;
    }
    if (status != RecordStatus::Success)
      return commandFailed("backup",
                           "cannot back up " + shown + ": " +
                               (problem.empty() ? describeStatus(status) : problem) +
                               (status == RecordStatus::FileLocked
                                    ? recordFileHolders(installationPath(installation, name))
                                    : "") +
                               "; " + remedy(status) + notMade);
    files.push_back(file);
  }
  const std::string from = shownRoot(installation.root) + " (" + describeSource(installation) + ")";
  if (!writeDurably(partial.path() + "/" + kManifest, manifestText(from, taken, files), problem))
    return commandFailed("backup", problem + notMade);
  partial.complete();
  syncDirectory(partial.path());
  if (!moveIntoPlace(partial.path(), dest, problem))
    return commandFailed("backup", problem + "; nothing was kept");
  partial.keep();
  syncDirectory(parentOf(dest));

  for (const BackedUpFile& file : files)
    commandDone("backed up " + file.name + ": " + plural(file.records, "record"));
  commandDone("backed up " + plural(files.size(), "record file") + " to " + dest);
  return kExitSuccess;
}

int runRestore(const ParsedArguments& arguments) {
  const std::string backup = withoutFinalSlashes(arguments.positional[0]);
  std::vector<BackedUpFile> listed;
  std::string problem;
  if (!verifyBackupForRestore(backup, listed)) return kExitFailure;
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
                       recordFileHolders(restore.toPath) +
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
        what = file.fromPath + " holds " + plural(file.records, "record") + " of " +
               plural(file.recordLength, "byte") + ", " + kManifest + " says " +
               std::to_string(file.expectedRecords) + " of " +
               std::to_string(file.expectedRecordLength) + ": the backup is damaged or was changed";
      else if (status == RecordStatus::FileLocked)
        what = shown + " is in use: " + describeStatus(status) + recordFileHolders(file.toPath) +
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
