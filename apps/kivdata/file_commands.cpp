// create, stat and lock: commands on a record file as a whole.
#include <chrono>
#include <iostream>
#include <thread>

#include "check_report.h"
#include "commands.h"
#include "record_file.h"
#include "record_file_names.h"

namespace {

// Joins the segments with " + " and ends with whether the key allows duplicates; two binary 2-byte
// segments read "offset 0 length 2 binary + offset 2 length 2 binary, unique".
std::string describeKey(const KeyDefinition& key) {
  std::string text;
  for (const KeySegment& segment : key.segments) {
    if (!text.empty()) text += " + ";
    text += "offset " + std::to_string(segment.offset) + " length " +
            std::to_string(segment.length);
    if (segment.flags & SegmentFlag::Binary) text += " binary";
    if (segment.flags & SegmentFlag::Collated) text += " collated";
  }
  return text + (key.duplicates ? ", duplicates allowed" : ", unique");
}

}  // namespace

// The first positional argument names the record file and the second the description file, whose
// contents go to createRecordFile as the creation data. A failing status is described and the
// command fails.
int runCreate(const ParsedArguments& arguments) {
  std::string path = recordFilePath(arguments.positional[0]);
  std::string creationData, problem;
  if (!readDescriptionFile(arguments.positional[1], creationData, problem))
    return commandFailed("create", problem);
  int16_t status = createRecordFile(path, creationData);
  if (status != RecordStatus::Success)
    return commandFailed("create", "cannot create " + shownRecordFile(path) + ": " +
                                       describeStatus(status));
  commandDone("created " + shownRecordFile(path));
  return kExitSuccess;
}

// Opens the file read-only and prints the record length, the record count and one line per key,
// built into one string and flushed together.
int runStat(const ParsedArguments& arguments) {
  std::string path = recordFilePath(arguments.positional[0]);
  RecordFile file;
  const std::string shown = shownRecordFile(path);
  int16_t status = file.open(path, RecordOpenMode::ReadOnly);
  if (status != RecordStatus::Success)
    return commandFailed("stat", "cannot open " + shown + ": " + describeStatus(status));
  FileLayout layout;
  uint32_t records = 0;
  status = file.stat(layout, records);
  if (status != RecordStatus::Success)
    return commandFailed("stat", "cannot read the description of " + shown + ": " +
                                     describeStatus(status));
  std::string text = "file: " + shown + "\nrecord length: " + std::to_string(layout.recordLength) +
                     "\nrecords: " + std::to_string(records) +
                     "\nkeys: " + std::to_string(layout.keys.size()) + "\n";
  for (size_t k = 0; k < layout.keys.size(); ++k)
    text += "key " + std::to_string(k) + ": " + describeKey(layout.keys[k]) + "\n";
  std::cout << text << std::flush;
  return kExitSuccess;
}

// --seconds is required and limited to 0 to 86400; --record, when given, is a record position from
// 1 up. Without --record the whole file is held by opening it exclusively; with it, the file opens
// normally and only that record is locked.
int runLock(const ParsedArguments& arguments) {
  std::string path = recordFilePath(arguments.positional[0]);
  std::string problem;
  long long seconds = 0, position = 0;
  if (!arguments.has("seconds")) return commandUsage("lock", "--seconds is required");
  if (!integerOption(arguments, "seconds", 0, 86400, 0, seconds, problem) ||
      !integerOption(arguments, "record", 1, INT32_MAX, 0, position, problem))
    return commandUsage("lock", problem);

  RecordFile file;
  bool wholeFile = !arguments.has("record");
  int16_t status =
      file.open(path, wholeFile ? RecordOpenMode::Exclusive : RecordOpenMode::Normal);
  const std::string shown = shownRecordFile(path);
  // When the status is FileLocked, the text recordFileHolders gives for the path is added to the
  // message.
  if (status != RecordStatus::Success)
    return commandFailed("lock",
                         "cannot open " + shown + ": " + describeStatus(status) +
                             (status == RecordStatus::FileLocked ? recordFileHolders(path) : ""));
  std::string what = shown;
  if (!wholeFile) {
    what = "record " + std::to_string(position) + " of " + shown;
    status = file.lockRecord(static_cast<uint32_t>(position));
    if (status != RecordStatus::Success)
      return commandFailed("lock", "cannot lock " + what + ": " + describeStatus(status));
  }
  endReadSnapshot();  // hold the lock only, not a read snapshot that would stall writers
  // The message comes before the wait, so the caller learns the lock is taken while it is still
  // held; with 0 seconds the command returns right after locking.
  commandDone("locked " + what + " for " + plural(static_cast<size_t>(seconds), "second"));
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return kExitSuccess;
}
