// The SQLite back end: each record file is one SQLite database in WAL mode. Table `records`
// holds each record whole as a blob under its position (the rowid, a positive 32-bit number
// that never changes while the record lives); table `key_<n>` holds, for key n, the sort form
// of every record's key value with the record's position, in a primary key (value, position),
// so duplicates follow each other by position; `record_file` holds the layout and the record
// count and `key_stats` the number of distinct values of each key, both kept current by every
// write. Locks are open-file-description locks on the side file "<file>-lock" (record_locks.h).
//
// Reads share a read transaction per file; the last multi-row query stays open as a cursor so
// that a following step in the same direction costs one row step. Within a read snapshot a
// small file (SqliteSmallFileRecords records at most, such as a table of concepts looked up for
// every line of a listing) is read whole into memory, per key, at its first keyed read, and
// its keyed reads are answered from that copy until the snapshot ends: the copy is what the
// snapshot holds, and it goes with the snapshot.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "recman/change_journal.h"
#include "recman/record_locks.h"
#include "recman/record_storage.h"

// The most records a file may hold to be read into memory within a read snapshot.
constexpr uint32_t SqliteSmallFileRecords = 64;

class SqliteRecordStore : public RecordStore {
 public:
  SqliteRecordStore() = default;
  ~SqliteRecordStore() override;

  static int16_t beginLoad(const std::string& path, const FileLayout& layout, bool replace,
                           std::unique_ptr<RecordLoader>& loader);
  // Copies the record file at `path` into a new file at `toPath` as it stood at one moment:
  // VACUUM INTO in one read transaction, so writers in other processes go on meanwhile. The
  // copy is a record file in rollback-journal mode, so that reading it needs no -wal or -shm
  // file (a normal open turns it to WAL mode as any record file), written out to the disk;
  // `layout` and `records` are its own. FileLocked when another process holds the file
  // exclusively.
  static int16_t backup(const std::string& path, const std::string& toPath, FileLayout& layout,
                        uint32_t& records);
  // Makes a finished copy (VACUUM INTO's, or a loader's) a rollback-journal file, whatever
  // the header it took from its source, writes it out to the disk (which VACUUM INTO leaves
  // to the caller), and reads its record count.
  static int16_t finishCopy(const std::string& path, uint32_t& records);

  // Commits the process's transaction on several files of one directory all or nothing: the
  // change is written down in the directory's journal (change_journal.h) before the first
  // file is committed. InvalidOperation, and nothing kept, when the files are not of one
  // directory.
  static int16_t commitTogether(const std::vector<SqliteRecordStore*>& stores);
  // Puts the new files of loaders (beginLoad's, prepared) in place all or nothing, through the
  // journal of their directory.
  static int16_t commitLoadsTogether(const std::vector<std::unique_ptr<RecordLoader>>& loaders);

  int16_t open(const std::string& path, bool readOnly);
  // A read-only open of a file no other process uses (a copy in a backup), which makes no
  // side file beside it, so that the copy may be read where nothing can be written.
  int16_t openPrivateCopy(const std::string& path);
  void close();
  void abandon() override;

  int16_t lockFile(bool exclusive) override { return locks_.lockFile(exclusive); }
  int16_t lockRecord(uint32_t position, bool wait) override {
    return locks_.lockRecord(position, wait);
  }
  void unlockRecord(uint32_t position) override { locks_.unlockRecord(position); }
  bool recordLockedByOther(uint32_t position) override {
    return locks_.recordLockedByOther(position);
  }

  int16_t seek(int key, SeekMode mode, const std::string& bound, uint32_t boundPosition,
               FoundRecord& found) override;
  int16_t readAt(uint32_t position, int key, FoundRecord& found) override;
  int16_t counts(uint32_t& records, const std::vector<uint32_t>*& distinct) override;

  int16_t insert(const uint8_t* record, bool inTransaction, uint32_t& position) override;
  int16_t update(uint32_t position, const uint8_t* record, bool inTransaction) override;
  int16_t remove(uint32_t position, bool inTransaction) override;

  int16_t commitTransaction() override;
  void rollbackTransaction() override;
  bool inWriteTransaction() const override { return state_ == State::Writing; }

  void endSnapshot() override;

  // The mark of the last change across files that this file took part in (0: none).
  int16_t readChangeMark(uint32_t& mark);
  // Gives the file the records of a journal (each at its position, or gone) and its mark, in
  // one transaction.
  int16_t applyImages(const std::vector<JournalImage>& images, uint32_t mark);

 private:
  enum class State { Idle, Snapshot, Writing };
  // One key of a small file held in memory: its rows in key order (sort form, position),
  // each with its record.
  struct MemoryRow {
    uint32_t position;
    size_t sortForm;  // offsets into MemoryKey::bytes
    size_t data;
  };
  struct MemoryKey {
    enum class Kind { Unread, Held, TooLarge } kind = Kind::Unread;
    std::vector<MemoryRow> rows;
    std::string bytes;
  };
  struct KeyStatements {
    sqlite3_stmt* seek[8] = {};
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* probe = nullptr;
  };

  int16_t openFile(const std::string& path, bool readOnly, bool withLocks);
  // The records the process's transaction has changed, as they now stand in it.
  int16_t changedRecords(std::vector<JournalImage>& images);
  int16_t writeChangeMark(uint32_t mark);
  // Begins the file's write transaction once no other process's change of the directory is
  // left unfinished.
  int16_t beginWriteTransaction();
  int16_t validate();
  int16_t prepareStatements();
  // The query of a seek along a key, prepared at its first use.
  int16_t seekStatement(int key, SeekMode mode, sqlite3_stmt*& statement);
  // The statements of the file as a whole (not the keys' ones, nor the cursor).
  std::array<sqlite3_stmt**, 15> fileStatements();
  void finalizeStatements();
  void forgetStatements();
  int16_t ensureRead();
  int16_t loadCounts();
  // Starts a write: the file's write transaction, and within the process's transaction a
  // savepoint the write can go back to (unless `savepoint` is false: the write undoes itself).
  int16_t beginWrite(bool inTransaction, bool savepoint = true);
  int16_t finishWrite(int16_t status);
  // Takes back the record row at `position` and the rows of its first `keysWritten` keys, what
  // an insert in the process's transaction wrote before it failed; false when that fails too.
  bool undoInsert(int64_t position, const uint8_t* record, size_t keysWritten);
  int16_t flushCounts();
  int16_t writeKeys(uint32_t position, const uint8_t* record, bool add);
  int16_t allocatePosition(uint32_t& position);
  bool keyExists(int key, const std::string& sortForm, int16_t& status);
  void resetCursor();
  // The key held in memory for this snapshot, or null when the file is not small (or a row
  // could not be read: the query then gives the status).
  const MemoryKey* memoryKey(int key);
  int16_t seekInMemory(const MemoryKey& memory, int key, SeekMode mode, const std::string& bound,
                       uint32_t boundPosition, FoundRecord& found);
  void dropMemoryCopy();
  int16_t stepRow(sqlite3_stmt* statement, int key, FoundRecord& found);
  int16_t exec(sqlite3_stmt* statement);

  sqlite3* db_ = nullptr;
  std::string path_;
  std::string journalPath_;  // of the directory's changes across files; empty: not looked for
  LockFile locks_;
  State state_ = State::Idle;
  bool userTransaction_ = false;

  std::vector<KeyStatements> keyStatements_;
  sqlite3_stmt* readAt_ = nullptr;
  sqlite3_stmt* insertRecord_ = nullptr;
  sqlite3_stmt* updateRecord_ = nullptr;
  sqlite3_stmt* deleteRecord_ = nullptr;
  sqlite3_stmt* readCount_ = nullptr;
  sqlite3_stmt* readDistinct_ = nullptr;
  sqlite3_stmt* writeCount_ = nullptr;
  sqlite3_stmt* writeDistinct_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* beginImmediate_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* savepoint_ = nullptr;
  sqlite3_stmt* release_ = nullptr;
  sqlite3_stmt* rollbackTo_ = nullptr;

  // The open multi-row query and where it stands.
  sqlite3_stmt* cursor_ = nullptr;
  int cursorKey_ = -1;
  bool cursorAscending_ = true;
  uint32_t cursorPosition_ = 0;

  std::vector<MemoryKey> memoryKeys_;  // per key, valid within the current snapshot only

  bool countsValid_ = false;
  bool countsDirty_ = false;
  uint32_t recordCount_ = 0;
  std::vector<uint32_t> distinct_;
  uint32_t savedRecordCount_ = 0;
  std::vector<uint32_t> savedDistinct_;
  // A write of the process's transaction that failed halfway and could not be taken back: the
  // transaction was rolled back whole, and its later writes and its end give this status.
  int16_t lostTransaction_ = 0;
  // The positions the process's transaction has written, for a change across files.
  std::vector<uint32_t> touched_;
  std::vector<char> keyFound_;  // per key, whether an insert's value is stored already
  // The highest value of each key, asked for once within a write transaction of the process's
  // transaction and raised by its writes: an insert beyond it needs no look-up, which in a bulk
  // load of keys in ascending order is every insert. Deletes leave it as it was (too high is
  // only a look-up more).
  struct HighestValue {
    bool known = false;
    bool any = false;  // the key holds a value
    std::string value;
  };
  std::vector<HighestValue> highest_;
  bool beyondHighest(size_t key, const std::string& sortForm, int16_t& status);
  void raiseHighest(size_t key, const std::string& sortForm);

  std::string sortScratch_;
  std::string rowScratch_;
};
