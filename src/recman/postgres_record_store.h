// The PostgreSQL back end: each record file is one table of the installation's database,
// named after the file's base name, with one connection (session) per open file.
//
//   "FinquesV"(position integer, data bytea, key_0 bytea, key_1 bytea, ...)
//
// `data` is the record, or its packed form when that is shorter (recman/record_packing.h):
// rows written before records were packed hold the record itself and read as they did.
// `position` is an identity column on a sequence of its own (1 to 2147483647, cycling, so a
// freed position may come back once the sequence has gone round; a living one never does);
// `key_<n>` is the sort form of the record's key n, indexed with the position, so that byte
// order of (key_n, position) is key order. The table kiv_record_files holds one row per record
// file: its name, the creation data, the record count and the distinct values of each key,
// kept current by every write in the same statement. Its row is locked (FOR UPDATE) by a
// write transaction for its whole length, so writers of one file follow each other as they do
// on SQLite, and a writer that waits more than about a second gives FileLocked.
//
// Locks are the session's advisory locks on (table oid, 0) for the file, shared or exclusive,
// and (table oid, position) for a record: they vanish with the session, and so with the
// process. Reads share a REPEATABLE READ READ ONLY transaction (the snapshot); within it the
// rows read are kept, by key, in a window of the key order that grows in batches (16 rows,
// then 4 times more at each step in the same direction, up to 2048), so a scan costs one round
// trip per batch and repeated look-ups of a small file cost none; a scan asks for its next
// batch as soon as it has one, so the server reads it while the caller works.
//
// The process's transaction (Begin to End) is one transaction of the server on one
// connection of its own, whatever files it writes: each file's first write in it joins it,
// its writes and the reads that must see them go through it, and the last of those files to
// end it commits it, so the files keep all its writes or none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recman/postgres_session.h"
#include "recman/record_storage.h"

struct PgProcessTransaction;

class PostgresRecordStore : public RecordStore {
 public:
  PostgresRecordStore() = default;
  ~PostgresRecordStore() override;

  // A loader of a new table; with `shared`, a part of that session's transaction (a group
  // of files, RecordLoadGroup), committed by commitLoads.
  static int16_t beginLoad(const std::string& server, const std::string& name,
                           const FileLayout& layout, bool replace,
                           std::unique_ptr<RecordLoader>& loader,
                           std::shared_ptr<PgSession> shared = nullptr);
  // Commits the loads of a session and ends it.
  static int16_t commitLoads(PgSession& session);
  static int16_t listFiles(const std::string& server, std::vector<std::string>& names);

  int16_t open(const std::string& server, const std::string& name, bool readOnly);
  void close();
  void abandon() override;

  int16_t lockFile(bool exclusive) override;
  int16_t lockRecord(uint32_t position, bool wait) override;
  void unlockRecord(uint32_t position) override;
  bool recordLockedByOther(uint32_t position) override;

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

 private:
  enum class State { Idle, Snapshot, Writing };

  // A place in the order of a key: (sort form, position), or before / after everything.
  // Positions run from 0 (before every record of that sort form) to 2^31 (after them).
  struct Place {
    int infinity = 0;  // -1 before everything, +1 after everything
    std::string sortForm;
    int64_t position = 0;
  };
  struct CachedRow {
    const uint8_t* sortForm;
    int sortLength;
    const uint8_t* data;  // null: a damaged row (IoError when read)
    uint32_t position;
  };
  // Memory for unpacked records, kept for the next batches once its own are dropped (a new
  // block of a megabyte for each batch of a scan was a page fault every 4 KB).
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
  };
  // Rows of one key known to be every row between `low` and `high` (both included).
  struct Window {
    bool valid = false;
    Place low, high;
    std::vector<CachedRow> rows;  // in key order
    std::vector<PgResult> batches;
    std::vector<Block> unpacked;  // the batches' packed records, unpacked
    int batchSize = 0;  // of the last batch; kept across snapshots, so a scan goes on growing
    size_t delivered = size_t(-1);  // index in rows of the row read last, while rows stand
  };

  // Every call that needs the server goes through these: a connection lost while the file
  // was idle (a server restarted since) is made anew, with the file's and records' locks
  // taken again; one lost within a snapshot ends that snapshot's reads with ServerUnreachable
  // until it is ended, so a scan never goes on in another.
  int16_t ensureConnected();
  int16_t reconnect();
  template <typename Attempt>
  int16_t retried(Attempt attempt);
  void abandonSnapshot();
  int16_t seekOnce(int key, SeekMode mode, const std::string& bound, uint32_t boundPosition,
                   FoundRecord& found);
  int16_t readAtOnce(uint32_t position, int key, FoundRecord& found);
  int16_t readCounts();
  int16_t tryFileLock(bool exclusive);
  int16_t tryRecordLock(uint32_t position);

  int16_t validate(const std::string& name);
  bool unlistedTable(const std::string& name);
  void buildStatements();
  void ensureRead();
  void dropCaches();
  Block takeBlock(size_t bytes);
  void releaseBlocks(std::vector<Block>& blocks);
  int16_t fetch(int key, const Place& from, bool ascending, bool join, bool grow);
  size_t queueSeek(int key, const Place& from, bool ascending, int limit);
  static bool samePlace(const Place& a, const Place& b);
  int16_t deliverRow(int key, const CachedRow& row, FoundRecord& found);
  int16_t write(PgStatement& statement, std::vector<PgParam> parameters, bool inTransaction,
                PgResult& outcome);
  PgParam storedForm(const uint8_t* record);
  std::vector<PgParam> keyParameters(const uint8_t* record);
  int16_t findFreePosition();
  int32_t lockKey() const { return int32_t(tableOid_); }

  // Joins the process's transaction on this file's server, made at the first write in it;
  // `fresh` when this write begins it.
  int16_t joinTransaction(bool& fresh);
  // Leaves it; the last file to leave commits it when `commit` is set (else it is dropped).
  int16_t leaveTransaction(bool commit);
  // The connection of the reads and writes: the process's transaction's while this file
  // writes in it, else the file's own.
  PgSession& data();

  PgSession session_;
  std::string server_;
  std::string openedLayout_;           // the creation data the file was opened with
  bool fileLocked_ = false;            // this open holds the file's lock (shared, or exclusively)
  std::vector<uint32_t> heldRecords_;  // the records whose locks this open holds
  std::shared_ptr<PgProcessTransaction> transaction_;
  std::string name_;
  uint32_t tableOid_ = 0;
  bool packs_ = false;  // records may be written packed (the table's format)
  State state_ = State::Idle;
  bool userTransaction_ = false;
  int16_t failedTransaction_ = 0;  // the process's transaction was lost on this file

  struct KeyStatements {
    PgStatement seek[8];  // ascending: all, >=, >, tuple; descending: all, <=, <, tuple
  };
  std::vector<KeyStatements> keyStatements_;
  PgStatement readAt_, counts_, lockWriter_, insert_, update_, remove_;
  // The same writes inside the process's transaction: they leave the counts of the file's row
  // of kiv_record_files alone and give their changes, which End writes once (addCounts_).
  // Under a savepoint per write, every update of that one row within a transaction makes each
  // later one slower: 10,000 writes took a minute.
  PgStatement insertInTransaction_, updateInTransaction_, removeInTransaction_, addCounts_;
  PgStatement tryLock_, tryLockShared_, lock_, unlock_, lockedByOther_, freePosition_;
  bool heldExclusively_ = false;  // this open holds the file's lock exclusively
  std::vector<Window> windows_;
  std::vector<Block> spareBlocks_;
  // The batch a scan has asked for ahead.
  struct ReadAhead {
    bool valid = false;
    int key = 0;
    bool ascending = true;
    Place from;
    int limit = 0;
  } ahead_;

  bool countsValid_ = false;
  uint32_t recordCount_ = 0;
  std::vector<uint32_t> distinct_;
  // What the process's transaction has changed in the counts, not yet written; and the
  // counts with those changes, as Stat gives them.
  int64_t pendingRecords_ = 0;
  std::vector<int64_t> pendingDistinct_;
  std::vector<uint32_t> countedDistinct_;
  void forgetPendingCounts();

  PgResult readAtResult_;
  std::vector<uint8_t> readAtRecord_;
  std::string sortScratch_;
};
