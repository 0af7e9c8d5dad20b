// The record manager as the tool uses it: one open record file, reads in key order or by
// key, inserts, updates and deletes, and the transaction that makes a bulk write
// all-or-nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "recman/file_layout.h"
#include "recman/record_manager.h"

// The name as given, with ".dat" added when its last component has no extension (the
// application names its files without one: DADES/FinquesV is DADES/FinquesV.dat).
std::string recordFilePath(const std::string& name);

// The longest path the record manager takes: Open and Create pass it in the key buffer, whose
// length is one byte. A longer one would reach it cut, and a file would be made or opened
// under another name.
constexpr size_t RecordPathMaxBytes = RecordMaxKeyLength;

// The status of RecordFile::open and createRecordFile for a path longer than
// RecordPathMaxBytes: the record manager is not called. Not one of its own statuses.
constexpr int16_t RecordPathTooLong = 1005;

// "" when the record manager takes `path`; else why not, naming the path, its length and the
// limit.
std::string recordPathProblem(const std::string& path);

// A status in words with its number: "duplicate key (status 5)". RecordPathTooLong gives the
// length of the path last refused and the limit. When the record manager's last failure
// gave this status for a cause of the system or the server, the cause follows: "database
// server unreachable (status 20): FATAL: password authentication failed for user "kiv"",
// "no file descriptor left (status 86): Too many open files".
std::string describeStatus(int16_t status);

// The creation data of a description file: a 2-byte little-endian length N, then N bytes.
bool readDescriptionFile(const std::string& path, std::string& creationData, std::string& problem);

// Creates a record file; an existing file is kept (FileExists).
int16_t createRecordFile(const std::string& path, const std::string& creationData);

// The processes that hold the record file at `path` or its lock file open, as the system
// tells: " (held by process 4242 hortelix of user maria, process 4250 ZIDERUVA of user
// joan)"; empty when it does not tell (a server's table, another user's process seen by a
// user other than root).
std::string recordFileHolders(const std::string& path);

class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile() { close(); }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  int16_t open(const std::string& path, int8_t mode = RecordOpenMode::Normal);
  void close();

  // The file's description and its number of records.
  int16_t stat(FileLayout& layout, uint32_t& recordCount);
  int16_t insert(const std::string& record);
  // The first record in the order of key `keyNumber`, then the next ones; EndOfFile after
  // the last.
  int16_t first(int keyNumber, std::string& record);
  int16_t next(std::string& record);
  // The record whose key `keyNumber` holds `keyValue` (RecordOp::GetEqual; KeyNotFound when
  // none does) or the first one at or after it (RecordOp::GetGreaterOrEqual; EndOfFile when
  // none is). The file is then placed on it: next(), update() and remove() act from there.
  int16_t find(int16_t operation, int keyNumber, const std::string& keyValue, std::string& record);
  // Writes `record` over the record the file is placed on; the record keeps its position.
  int16_t update(const std::string& record);
  // Deletes the record the file is placed on; next() then reads the one that followed it.
  int16_t remove();
  // Locks the record at `position` for this process, without waiting for another holder.
  int16_t lockRecord(uint32_t position);

 private:
  int16_t read(int16_t operation, std::string& record);

  std::array<uint8_t, RecordManagerPositionBlockSize> positionBlock_{};
  std::array<uint8_t, RecordMaxKeyLength + 1> key_{};
  int keyNumber_ = 0;
  bool open_ = false;
};

// Runs `body` as one transaction over the files this process has open: when it returns
// true its writes are committed together, otherwise (or when the process dies first) none
// of them is kept. False when the body fails or the transaction cannot begin or end;
// `problem` then says why (the body sets it for its own failures).
bool inOneTransaction(const std::function<bool(std::string& problem)>& body, std::string& problem);
