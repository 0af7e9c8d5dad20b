// check: the record files the module opens, through the record manager as the module opens
// them, against their description files; the locks other processes hold on them now; the
// database server of an installation that keeps them there.
#include <algorithm>
#include <array>
#include <vector>

#include "check_report.h"
#include "config/ini_file.h"
#include "config/session_settings.h"
#include "platform/files.h"
#include "recman/change_journal.h"
#include "recman/file_layout.h"
#include "recman/record_file_server.h"
#include "recman/record_manager.h"
#include "record_file.h"
#include "record_file_names.h"
#include "records/module_record_files.h"
#include "records/record_file_table.h"

namespace {

// Locked records named by their positions; the rest are counted.
constexpr size_t kNamedLocks = 10;

std::string describeKey(const KeyDefinition& key) {
  std::string text;
  for (const KeySegment& segment : key.segments) {
    if (!text.empty()) text += " + ";
    text += "bytes " + std::to_string(segment.offset + 1) + "-" +
            std::to_string(segment.offset + segment.length);
    if (segment.flags & SegmentFlag::Binary) text += " binary";
    if (segment.flags & SegmentFlag::Collated) text += " collated";
  }
  return text + (key.duplicates ? ", duplicates" : ", unique");
}

std::string describeLayout(const FileLayout& layout) {
  return "record length " + std::to_string(layout.recordLength) + ", " +
         plural(layout.keys.size(), "key");
}

// How the file's layout differs from its description file's; empty when it does not.
std::string layoutDifference(const FileLayout& file, const FileLayout& description) {
  const std::string says = ", its description file says ";
  if (file.recordLength != description.recordLength)
    return "record length " + std::to_string(file.recordLength) + says +
           std::to_string(description.recordLength);
  if (file.keys.size() != description.keys.size())
    return plural(file.keys.size(), "key") + says + std::to_string(description.keys.size());
  for (size_t k = 0; k < file.keys.size(); ++k) {
    const std::string mine = describeKey(file.keys[k]);
    const std::string theirs = describeKey(description.keys[k]);
    if (mine != theirs) return "key " + std::to_string(k) + " is " + mine + says + theirs;
  }
  if (file.hasCollation && description.hasCollation &&
      file.collationTable != description.collationTable)
    return "its collating sequence is not its description file's";
  return "";
}

// The positions of the records another process holds locked now, each tried without waiting.
int16_t findLockedRecords(const std::string& path, std::vector<uint32_t>& locked) {
  std::array<uint8_t, RecordManagerPositionBlockSize> block{};
  std::array<uint8_t, RecordMaxLength> data{};
  std::array<uint8_t, RecordMaxKeyLength + 1> key{};
  int32_t length = 0;
  auto call = [&](int16_t operation, int32_t dataLength) {
    length = dataLength;
    return recordManagerCall(operation, block.data(), data.data(), &length, key.data(),
                             static_cast<uint8_t>(RecordMaxKeyLength), 0);
  };
  std::vector<uint8_t> name(path.begin(), path.end());
  name.push_back(0);
  length = 0;
  int16_t status = recordManagerCall(
      RecordOp::Open, block.data(), data.data(), &length, name.data(),
      static_cast<uint8_t>(std::min<size_t>(name.size(), 255)), RecordOpenMode::Normal);
  if (status != RecordStatus::Success) return status;

  std::vector<uint32_t> positions;
  for (status = call(RecordOp::GetFirst, RecordMaxLength); status == RecordStatus::Success;
       status = call(RecordOp::GetNext, RecordMaxLength)) {
    int16_t placed = call(RecordOp::GetPosition, 4);
    if (placed != RecordStatus::Success) {
      status = placed;
      break;
    }
    positions.push_back(readLe32(data.data()));
  }
  if (status == RecordStatus::EndOfFile) status = RecordStatus::Success;
  for (uint32_t position : positions) {
    if (status != RecordStatus::Success) break;
    writeLe32(data.data(), position);
    int16_t tried = call(RecordOp::GetDirect + RecordOp::LockNoWait, RecordMaxLength);
    if (tried == RecordStatus::RecordLocked)
      locked.push_back(position);
    else if (tried != RecordStatus::Success && tried != RecordStatus::InvalidPositioning)
      status = tried;  // a record deleted since (8) is no fault
  }
  call(RecordOp::Unlock, 0);
  call(RecordOp::Close, 0);
  return status;
}

// What the administrator can do about an open that failed.
std::string openRemedy(int16_t status) {
  switch (status) {
    case RecordStatus::AccessDenied:
      return "every user of the module needs write access to DADES and its files (the record "
             "manager keeps its -wal, -shm and -lock files there)";
    case RecordStatus::NotARecordFile:
      return "restore it from a backup, or make it anew from its description file with "
             "kivdata create and fill it";
    case RecordStatus::ServerUnreachable:
      return "see that the database server runs and that Servidor in Quon.ini names it";
    case RecordStatus::NoFileDescriptors:
      return "the file is not at fault: raise the limit of open files (ulimit -n) of the "
             "users of the module, or close what holds the system's files";
    case RecordStatus::OutOfMemory:
      return "the file is not at fault: free memory on this machine";
    default:
      return "restore it from a backup";
  }
}

void reportLocks(CheckReport& report, const std::string& place, const std::string& path) {
  std::vector<uint32_t> locked;
  int16_t status = findLockedRecords(path, locked);
  if (status != RecordStatus::Success) {
    report.warn(place, "its record locks cannot be tried: " + describeStatus(status));
    return;
  }
  if (locked.empty()) {
    report.ok(place, "no record locked by another process now");
    return;
  }
  std::string positions;
  for (size_t i = 0; i < locked.size() && i < kNamedLocks; ++i)
    positions += (i ? ", " : "") + std::to_string(locked[i]);
  if (locked.size() > kNamedLocks)
    positions += " and " + std::to_string(locked.size() - kNamedLocks) + " more";
  report.ok(place, "another process holds the lock of " +
                       std::string(locked.size() == 1 ? "the record at position "
                                                      : "the records at positions ") +
                       positions + " now (the module only reads, and is not held up)");
}

void checkRecordFile(CheckReport& report, const ModuleRecordFile& module,
                     const std::string& server) {
  const std::string name = sessionSettings.rootDir + module.name;
  const std::string path = splitRecordFilePath(name).path();
  const std::string ddf = descriptionFilePath(name);
  const std::string place =
      server.empty() ? shownFile(path) : shownServerTable(server, recordFileBaseName(path));

  // Its description file, which the module creates the file from when it is missing.
  std::string creationData, problem;
  FileLayout description;
  bool described = false;
  if (!fileExists(ddf)) {
    problem = "missing";
  } else if (readDescriptionFile(resolvePath(ddf), creationData, problem)) {
    int16_t status = parseFileLayout(reinterpret_cast<const uint8_t*>(creationData.data()),
                                     creationData.size(), description);
    described = status == RecordStatus::Success;
    if (!described)
      problem = "the record manager refuses its creation data: " + describeStatus(status);
  }

  RecordFile file;
  const int16_t status = file.open(path, RecordOpenMode::Normal);
  if (status == RecordStatus::FileNotFound) {
    if (!described) {
      report.error(place, "missing, and its description file cannot make it (" + problem +
                              "): the module stops at start-up; restore both from a backup");
    } else if (server.empty() && !isDirectory(splitRecordFilePath(name).directory)) {
      report.error(place,
                   "missing, and so is its directory: the module cannot create it and "
                   "stops at start-up; make the installation with kivdata init");
    } else {
      report.warn(place, "missing: the module creates it empty from " + shownFile(ddf) +
                             " at start-up, and lists nothing from it; fill it with kivdata "
                             "import or load");
    }
    return;
  }
  if (described)
    report.ok(shownFile(ddf), describeLayout(description));
  else
    report.warn(shownFile(ddf), problem +
                                    ": the module cannot make the record file again if "
                                    "it is lost; copy it from the installation template");

  if (status == RecordStatus::FileLocked) {
    report.warn(place,
                "another process holds it exclusively now (kivdata lock, load, copy...)" +
                    recordFileHolders(path) +
                    ": the module waits at start-up, trying every 3 seconds, until it lets go");
    return;
  }
  if (status != RecordStatus::Success) {
    report.error(place, "cannot be opened: " + describeStatus(status) +
                            "; the module stops at start-up; " + openRemedy(status));
    return;
  }

  FileLayout layout;
  uint32_t records = 0;
  int16_t statStatus = file.stat(layout, records);
  file.close();
  if (statStatus != RecordStatus::Success) {
    report.error(place, "its description cannot be read: " + describeStatus(statStatus));
    return;
  }
  bool fits = true;
  if (described) {
    std::string difference = layoutDifference(layout, description);
    if (!difference.empty()) {
      fits = false;
      report.error(place, difference + " (" + shownFile(ddf) +
                              "): the file was made for other records; the module would list "
                              "it wrongly");
    }
  }
  if (layout.recordLength != module.recordLength) {
    fits = false;
    report.error(place, "record length " + std::to_string(layout.recordLength) +
                            ", but the module reads records of " +
                            std::to_string(module.recordLength) +
                            " bytes: the file was made for other records");
  }
  if (fits)
    report.ok(place, "opens, " + describeLayout(layout) +
                         (described ? " as its description file says" : ""));
  if (records == 0)
    report.warn(place,
                "holds no record: the listing finds nothing in it; fill it with kivdata "
                "import or load");
  else
    report.ok(place, plural(records, "record"));
  reportLocks(report, place, path);
}

// A change across the record files of the directory that its program left unfinished (it is
// completed here, as any program would before using the files), and files a killed run left
// behind.
void checkUnfinishedChanges(CheckReport& report, const std::string& directory) {
  const std::string journalPath = changeJournalPath(directory);
  const std::string shown = shownFile(journalPath);
  ChangeJournal journal;
  std::string problem;
  switch (inspectPendingChange(directory, journal, problem)) {
    case PendingChange::None:
      break;
    case PendingChange::Running:
      report.warn(shown, "a program is making a change across the record files; check again "
                         "once it has ended");
      return;
    case PendingChange::Damaged:
      report.error(shown, "an unfinished change across the record files cannot be read (" +
                              problem +
                              "); the files may hold part of it: restore them from a backup "
                              "(kivdata restore), then remove this file");
      return;
    case PendingChange::Unfinished: {
      int16_t status = settlePendingChange(directory);
      if (status != RecordStatus::Success) {
        report.error(shown, "a program ended before it finished a change across the record "
                            "files, and it cannot be completed: " +
                                describeStatus(status) +
                                "; every program refuses the files until it is. Run kivdata "
                                "check again as a user who may write " +
                                shownFile(directory));
        return;
      }
      takeSettledChanges();  // told here, not again at the end
      std::string files;
      for (const JournalMove& move : journal.moves)
        files += (files.empty() ? "" : ", ") + shownFile(move.to);
      for (const JournalFile& file : journal.files)
        files += (files.empty() ? "" : ", ") + shownFile(file.path);
      report.warn(shown, "a program ended before it finished its change to " + files +
                             "; the change has now been completed");
      break;
    }
  }
  for (const Leftover& leftover : findLeftovers(directory))
    if (!leftover.running)
      report.warn(shownFile(leftover.path),
                  "left behind by a run that was stopped before it finished; nothing uses it: "
                  "remove it");
}

}  // namespace

void checkRecordFiles(CheckReport& report) {
  // The engine finds the server the way it does for any record file: Quon.ini beside DADES.
  const std::string firstFile =
      splitRecordFilePath(sessionSettings.rootDir + moduleRecordFiles[0].name).path();
  const std::string server = recordFileServer(resolvePath(firstFile));
  if (server.empty()) checkUnfinishedChanges(report, directoryOfPath(resolvePath(firstFile)));
  if (!server.empty()) {
    const std::string userIni = sessionSettings.rootDir + "Quon.ini";
    int line = 0;
    findIniValue(readFileBytes(userIni).value_or(""), "Dades", "Servidor", &line);
    std::vector<std::string> tables;
    int16_t status = listServerRecordFiles(server, tables);
    if (status != RecordStatus::Success) {
      report.error(shownFile(userIni, line),
                   "Servidor names the " + shownServer(server) +
                       ", which cannot be reached: " + describeStatus(status) +
                       "; the module stops at start-up. See that the server runs and accepts "
                       "this machine, or correct Servidor");
      return;
    }
    report.ok(shownFile(userIni, line), "the record files are tables of the " +
                                            shownServer(server) + ", which answers (" +
                                            plural(tables.size(), "record file") + ")");
  }
  // As found, before the opens below make and remove files in DADES.
  if (server.empty()) checkFileSharing(report);
  for (const ModuleRecordFile& module : moduleRecordFiles) checkRecordFile(report, module, server);
  checkRecordContents(report);
}
