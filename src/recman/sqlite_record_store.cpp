#include "recman/sqlite_record_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstring>

#include "platform/crash_point.h"
#include "platform/files.h"
#include "recman/change_journal.h"
#include "recman/key_order.h"
#include "recman/record_locks.h"
#include "recman/record_manager.h"
#include "recman/system_status.h"

namespace {

// Stored as the database's application id, so a foreign SQLite file is told apart from the
// header alone ("KIVR").
constexpr uint32_t KivApplicationId = 0x4B495652;
constexpr int BusyWaitMs = 1000;
// The settings of an open connection. Reads take the file's pages from the system's page
// cache in place (memory-mapped) instead of copying each page with a system call, the bulk
// of a large scan's system time; SQLite keeps the map to its own limit (2 GB by default) and
// reads the rest of a larger file as before. Writes still go through the journal.
constexpr const char* ReadOnlySettings =
    "PRAGMA synchronous=FULL; PRAGMA query_only=1; PRAGMA mmap_size=4294967296";
constexpr const char* ReadWriteSettings =
    "PRAGMA synchronous=FULL; PRAGMA journal_mode=WAL; PRAGMA mmap_size=4294967296";

int16_t statusOfSqlite(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return RecordStatus::Success;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return RecordStatus::FileLocked;
    case SQLITE_FULL:
      return RecordStatus::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return RecordStatus::AccessDenied;
    case SQLITE_CONSTRAINT:
      return RecordStatus::DuplicateKey;
    default:
      return RecordStatus::IoError;
  }
}

// A failure while finding out whether a file is ours: damage means "not a record file", but
// a lack of descriptors, memory or permission is no damage and says so.
int16_t statusOfSqliteAtOpen(sqlite3* db, int rc) {
  // What the file holds decides a corrupt one, whatever system call failed before.
  const bool damaged = (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB;
  int error = db ? sqlite3_system_errno(db) : 0;
  if (!damaged && systemReasonBesideTheFile(error)) return recordStatusOfErrno(error);
  if ((rc & 0xff) == SQLITE_NOMEM) return recordStatusOfErrno(ENOMEM);
  int16_t status = statusOfSqlite(rc);
  if (status == RecordStatus::IoError || status == RecordStatus::DuplicateKey)
    return RecordStatus::NotARecordFile;
  return status;
}

std::string keyTable(size_t key) {
  return "key_" + std::to_string(key);
}

std::string seekSql(size_t key, SeekMode mode) {
  std::string sql = "SELECT k.value, k.position, r.data FROM " + keyTable(key) +
                    " AS k CROSS JOIN records AS r ON r.position = k.position";
  const char* ascending = " ORDER BY k.value, k.position";
  const char* descending = " ORDER BY k.value DESC, k.position DESC";
  switch (mode) {
    case SeekMode::First:
      return sql + ascending;
    case SeekMode::Last:
      return sql + descending;
    case SeekMode::GreaterOrEqual:
      return sql + " WHERE k.value >= ?1" + ascending;
    case SeekMode::Greater:
      return sql + " WHERE k.value > ?1" + ascending;
    case SeekMode::LessOrEqual:
      return sql + " WHERE k.value <= ?1" + descending;
    case SeekMode::Less:
      return sql + " WHERE k.value < ?1" + descending;
    case SeekMode::After:
      return sql + " WHERE (k.value, k.position) > (?1, ?2)" + ascending;
    case SeekMode::Before:
      return sql + " WHERE (k.value, k.position) < (?1, ?2)" + descending;
  }
  return sql;
}

bool ascendingMode(SeekMode mode) {
  return mode == SeekMode::First || mode == SeekMode::GreaterOrEqual || mode == SeekMode::Greater ||
         mode == SeekMode::After;
}

// Reads the first 100 bytes: an SQLite header carrying our application id.
int16_t checkHeader(const std::string& path) {
  int fd = openFileDescriptor(path, O_RDONLY);
  if (fd < 0) return recordStatusOfErrno(errno);
  uint8_t header[100];
  ssize_t got = ::read(fd, header, sizeof header);
  int error = errno;
  ::close(fd);
  if (got < 0 && error != EISDIR) return recordStatusOfErrno(error);
  if (got != ssize_t(sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0)
    return RecordStatus::NotARecordFile;
  uint32_t id = uint32_t(header[68]) << 24 | uint32_t(header[69]) << 16 |
                uint32_t(header[70]) << 8 | header[71];
  return id == KivApplicationId ? RecordStatus::Success : RecordStatus::NotARecordFile;
}

void hardenConnection(sqlite3* db) {
  sqlite3_extended_result_codes(db, 1);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_busy_timeout(db, BusyWaitMs);
}

int16_t openStatus(sqlite3* db, int rc) {
  int error = db ? sqlite3_system_errno(db) : 0;
  if (((rc & 0xff) == SQLITE_CANTOPEN && error != 0) || systemReasonBesideTheFile(error))
    return recordStatusOfErrno(error);
  if ((rc & 0xff) == SQLITE_NOMEM) return recordStatusOfErrno(ENOMEM);
  return statusOfSqlite(rc);
}

// Whether the process may write the file; false only when it is sure not to (permissions, a
// read-only file system).
bool processMayWrite(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ||
         (errno != EACCES && errno != EPERM && errno != EROFS);
}

// How a process that may not write the file opens it. SQLite would make a -wal and a -shm file
// for it when there are none, which it could never checkpoint and remove: they would stay
// behind, its own, and keep the users who write the file from opening it. So it uses those
// of the writers that have the file open, for reading only, or, when there are none (no
// -wal: nobody has the file open, its records are all in the file), reads the file alone.
std::string readerUri(const std::string& path) {
  std::string uri = "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static const char digits[] = "0123456789ABCDEF";
      uri += '%';
      uri += digits[static_cast<unsigned char>(c) >> 4];
      uri += digits[c & 0xF];
    } else {
      uri += c;
    }
  }
  struct stat wal;
  bool walPresent = ::stat((path + "-wal").c_str(), &wal) == 0;
  return uri + (walPresent ? "?mode=ro&readonly_shm=1" : "?mode=ro&immutable=1");
}

void removeSqliteFiles(const std::string& path) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

void syncDirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Builds the new file's schema at `path` (a fresh name) and closes it.
int16_t buildFile(const std::string& path, const FileLayout& layout) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(
      path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    int16_t status = openStatus(db, rc);
    sqlite3_close_v2(db);
    return status;
  }
  hardenConnection(db);
  std::string sql = "PRAGMA page_size=" + std::to_string(layout.pageSize) +
                    "; PRAGMA application_id=" + std::to_string(KivApplicationId) +
                    "; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; BEGIN;"
                    " CREATE TABLE record_file(magic TEXT NOT NULL, format INTEGER NOT NULL,"
                    " layout BLOB NOT NULL, record_count INTEGER NOT NULL);"
                    " CREATE TABLE key_stats(key_number INTEGER PRIMARY KEY,"
                    " distinct_values INTEGER NOT NULL);"
                    " CREATE TABLE records(position INTEGER PRIMARY KEY, data BLOB NOT NULL);";
  for (size_t k = 0; k < layout.keys.size(); ++k) {
    sql += " CREATE TABLE " + keyTable(k) +
           "(value BLOB NOT NULL, position INTEGER NOT NULL, PRIMARY KEY(value, position))"
           " WITHOUT ROWID; INSERT INTO key_stats VALUES(" +
           std::to_string(k) + ", 0);";
  }
  rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_stmt* insert = nullptr;
    rc = sqlite3_prepare_v2(db, "INSERT INTO record_file VALUES(?1, ?2, ?3, 0)", -1, &insert,
                            nullptr);
    if (rc == SQLITE_OK) {
      std::string bytes = encodeFileLayout(layout);
      sqlite3_bind_text(insert, 1, RecordFileMagic, -1, SQLITE_STATIC);
      sqlite3_bind_int(insert, 2, RecordFileFormat);
      sqlite3_bind_blob(insert, 3, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
      rc = sqlite3_step(insert);
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(insert);
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  int16_t status = rc == SQLITE_OK ? RecordStatus::Success : openStatus(db, rc);
  if (sqlite3_close(db) != SQLITE_OK && status == RecordStatus::Success)
    status = RecordStatus::IoError;
  return status;
}

}  // namespace

// ---- creation and opening ----

namespace {

// A new file built under a private name and put in place whole when finished, so no
// half-made file is ever seen.
class SqliteLoader : public RecordLoader {
 public:
  SqliteLoader(const std::string& path, const FileLayout& layout, bool replace)
      : path_(path),
        building_(path + ".new-" + std::to_string(::getpid())),
        layout_(layout),
        replace_(replace) {}
  ~SqliteLoader() override {
    closeDatabase();
    ::unlink(building_.c_str());
    removeSqliteFiles(building_);
  }

  int16_t begin() {
    int16_t settled = settleBeforeUse(changeJournalPath(directoryOfPath(path_)));
    if (settled != RecordStatus::Success) return settled;
    struct stat info;
    bool exists = ::stat(path_.c_str(), &info) == 0;
    if (exists && !replace_) return RecordStatus::FileExists;
    if (exists && !S_ISREG(info.st_mode)) return RecordStatus::AccessDenied;
    if (exists) {  // nobody may have the file open while it is replaced
      int16_t status = guard_.open(path_);
      if (status == RecordStatus::Success) status = guard_.lockFile(true);
      if (status != RecordStatus::Success) return status;
    }
    ::unlink(building_.c_str());
    removeSqliteFiles(building_);
    // What a killed load of this file left behind goes once its process has ended (after an
    // unfinished change has moved what it still had to).
    size_t slash = path_.rfind('/');
    removeLeftovers(directoryOfPath(path_),
                    slash == std::string::npos ? path_ : path_.substr(slash + 1));
    return buildFile(building_, layout_);
  }

  int16_t add(uint32_t position, const uint8_t* record) override {
    if (!validRecordPosition(position)) return RecordStatus::InvalidPositioning;
    int16_t status = db_ ? RecordStatus::Success : openForLoading();
    if (status != RecordStatus::Success) return status;
    sqlite3_bind_int64(insertRecord_, 1, position);
    sqlite3_bind_blob(insertRecord_, 2, record, layout_.recordLength, SQLITE_STATIC);
    status = step(insertRecord_);
    for (size_t k = 0; k < layout_.keys.size() && status == RecordStatus::Success; ++k) {
      sortFormOfRecord(layout_, layout_.keys[k], record, sortForm_);
      sqlite3_bind_blob(insertKey_[k], 1, sortForm_.data(), int(sortForm_.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insertKey_[k], 2, position);
      status = step(insertKey_[k]);
    }
    return status;
  }

  int16_t prepare() override {
    int16_t status = db_ ? storeCounts() : RecordStatus::Success;
    if (status == RecordStatus::Success && db_)
      status = statusOfSqlite(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr));
    closeDatabase();
    // Whoever could write the file it replaces can write this one (SQLite makes every file
    // 0644, whatever the umask and the old file's mode).
    if (status == RecordStatus::Success && !takePermissionsOf(path_, building_))
      status = recordStatusOfErrno(errno);
    return status;
  }

  const std::string& target() const { return path_; }
  const std::string& building() const { return building_; }

  // Before a move that replaces whatever is there: a file that may not be replaced is not.
  int16_t checkTarget() const {
    struct stat info;
    return !replace_ && ::stat(path_.c_str(), &info) == 0 ? RecordStatus::FileExists
                                                          : RecordStatus::Success;
  }

  int16_t moveIntoPlace() {
    removeSqliteFiles(path_);
    if (::rename(building_.c_str(), path_.c_str()) != 0) return recordStatusOfErrno(errno);
    syncDirectoryOf(path_);
    return RecordStatus::Success;
  }

  int16_t commit() override {
    removeSqliteFiles(path_);  // a journal left by an earlier file of that name is not ours
    int rc = replace_ ? ::rename(building_.c_str(), path_.c_str())
                      : ::link(building_.c_str(), path_.c_str());
    if (rc != 0) return errno == EEXIST ? RecordStatus::FileExists : recordStatusOfErrno(errno);
    syncDirectoryOf(path_);
    return RecordStatus::Success;
  }

 private:
  int16_t openForLoading() {
    int rc = sqlite3_open_v2(building_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc == SQLITE_OK) {
      hardenConnection(db_);
      rc = sqlite3_exec(db_, "PRAGMA synchronous=FULL; BEGIN", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(db_, "INSERT INTO records(position, data) VALUES(?1, ?2)", -1,
                              &insertRecord_, nullptr);
    insertKey_.assign(layout_.keys.size(), nullptr);
    for (size_t k = 0; k < layout_.keys.size() && rc == SQLITE_OK; ++k)
      rc = sqlite3_prepare_v2(db_, ("INSERT INTO " + keyTable(k) + " VALUES(?1, ?2)").c_str(), -1,
                              &insertKey_[k], nullptr);
    return rc == SQLITE_OK ? RecordStatus::Success : openStatus(db_, rc);
  }

  // Counted once, as the file is made; from then on every write keeps them.
  int16_t storeCounts() {
    std::string sql = "UPDATE record_file SET record_count = (SELECT count(*) FROM records);";
    for (size_t k = 0; k < layout_.keys.size(); ++k)
      sql += " UPDATE key_stats SET distinct_values = (SELECT count(DISTINCT value) FROM " +
             keyTable(k) + ") WHERE key_number = " + std::to_string(k) + ";";
    int16_t status = statusOfSqlite(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr));
    // A key without duplicates holds each value once.
    for (size_t k = 0; k < layout_.keys.size() && status == RecordStatus::Success; ++k) {
      if (layout_.keys[k].duplicates) continue;
      sqlite3_stmt* query = nullptr;
      std::string probe =
          "SELECT 1 FROM " + keyTable(k) + " GROUP BY value HAVING count(*) > 1 LIMIT 1";
      int rc = sqlite3_prepare_v2(db_, probe.c_str(), -1, &query, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_step(query);
      sqlite3_finalize(query);
      if (rc == SQLITE_ROW)
        status = RecordStatus::DuplicateKey;
      else if (rc != SQLITE_DONE)
        status = statusOfSqlite(rc);
    }
    return status;
  }

  int16_t step(sqlite3_stmt* statement) {
    int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    return rc == SQLITE_DONE ? RecordStatus::Success : statusOfSqlite(rc);
  }

  void closeDatabase() {
    sqlite3_finalize(insertRecord_);
    insertRecord_ = nullptr;
    for (sqlite3_stmt* statement : insertKey_) sqlite3_finalize(statement);
    insertKey_.clear();
    if (db_) sqlite3_close_v2(db_);  // an unfinished load is rolled back with the connection
    db_ = nullptr;
  }

  std::string path_, building_;
  FileLayout layout_;
  bool replace_;
  LockFile guard_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insertRecord_ = nullptr;
  std::vector<sqlite3_stmt*> insertKey_;
  std::string sortForm_;
};

}  // namespace

int16_t SqliteRecordStore::beginLoad(const std::string& path, const FileLayout& layout,
                                     bool replace, std::unique_ptr<RecordLoader>& loader) {
  auto made = std::make_unique<SqliteLoader>(path, layout, replace);
  int16_t status = made->begin();
  if (status == RecordStatus::Success) loader = std::move(made);
  return status;
}

int16_t SqliteRecordStore::finishCopy(const std::string& path, uint32_t& records) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  int16_t status = rc == SQLITE_OK ? RecordStatus::Success : openStatus(db, rc);
  if (status == RecordStatus::Success) {
    hardenConnection(db);
    status = statusOfSqlite(sqlite3_exec(db, "PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE",
                                         nullptr, nullptr, nullptr));
  }
  sqlite3_stmt* count = nullptr;
  if (status == RecordStatus::Success)
    status = statusOfSqlite(
        sqlite3_prepare_v2(db, "SELECT record_count FROM record_file", -1, &count, nullptr));
  if (status == RecordStatus::Success) {
    rc = sqlite3_step(count);
    if (rc == SQLITE_ROW)
      records = uint32_t(sqlite3_column_int64(count, 0));
    else
      status = rc == SQLITE_DONE ? RecordStatus::IoError : statusOfSqlite(rc);
  }
  sqlite3_finalize(count);
  if (sqlite3_close_v2(db) != SQLITE_OK && status == RecordStatus::Success)
    status = RecordStatus::IoError;
  if (status != RecordStatus::Success) return status;
  int fd = openFileDescriptor(path, O_RDWR);
  if (fd < 0) return recordStatusOfErrno(errno);
  int synced = ::fsync(fd);
  int error = errno;
  ::close(fd);
  return synced == 0 ? RecordStatus::Success : recordStatusOfErrno(error);
}

int16_t SqliteRecordStore::backup(const std::string& path, const std::string& toPath,
                                  FileLayout& layout, uint32_t& records) {
  SqliteRecordStore source;
  int16_t status = source.open(path, true);
  if (status == RecordStatus::Success) status = source.lockFile(false);
  if (status != RecordStatus::Success) return status;
  layout = source.layout_;
  // query_only, which keeps a read-only open from writing, refuses VACUUM INTO too, though
  // it writes only the copy.
  status = statusOfSqlite(sqlite3_exec(source.db_, "PRAGMA query_only=0", nullptr, nullptr, nullptr));
  sqlite3_stmt* vacuum = nullptr;
  if (status == RecordStatus::Success)
    status =
        statusOfSqlite(sqlite3_prepare_v2(source.db_, "VACUUM INTO ?1", -1, &vacuum, nullptr));
  if (status == RecordStatus::Success) {
    sqlite3_bind_text(vacuum, 1, toPath.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(vacuum);
    if (rc != SQLITE_DONE) {
      int error = sqlite3_system_errno(source.db_);
      status = (rc & 0xff) == SQLITE_CANTOPEN && error != 0 ? recordStatusOfErrno(error)
                                                             : statusOfSqlite(rc);
    }
  }
  sqlite3_finalize(vacuum);
  source.close();
  if (status == RecordStatus::Success) status = finishCopy(toPath, records);
  return status;
}

SqliteRecordStore::~SqliteRecordStore() {
  close();
}

int16_t SqliteRecordStore::open(const std::string& path, bool readOnly) {
  return openFile(path, readOnly, true);
}

int16_t SqliteRecordStore::openPrivateCopy(const std::string& path) {
  return openFile(path, true, false);
}

int16_t SqliteRecordStore::openFile(const std::string& path, bool readOnly, bool withLocks) {
  close();
  // A private copy is no file of an installation: no change across files is looked for.
  journalPath_ = withLocks ? changeJournalPath(directoryOfPath(path)) : std::string();
  int16_t status = journalPath_.empty() ? RecordStatus::Success : settleBeforeUse(journalPath_);
  if (status == RecordStatus::Success) status = checkHeader(path);
  if (status != RecordStatus::Success) return status;
  path_ = path;
  readOnly_ = readOnly;
  // A read-only open is still a read-write connection, kept from writing by query_only (and
  // by readOnly_ above it): only a connection that may write the database can checkpoint the
  // WAL when it is the last to close, and so remove the -wal and -shm files. One opened with
  // SQLITE_OPEN_READONLY leaves both behind in DADES after every stat, dump or backup. A
  // file the process may not write is opened read-only without them (readerUri).
  const bool mayWrite = processMayWrite(path);
  int rc = mayWrite ? sqlite3_open_v2(path.c_str(), &db_,
                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                    : sqlite3_open_v2(readerUri(path).c_str(), &db_,
                                      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                      nullptr);
  if (rc != SQLITE_OK) {
    status = openStatus(db_, rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return status;
  }
  hardenConnection(db_);
  rc = sqlite3_exec(db_, readOnly ? ReadOnlySettings : ReadWriteSettings, nullptr, nullptr,
                    nullptr);
  status = rc == SQLITE_OK ? validate() : statusOfSqliteAtOpen(db_, rc);
  if (status == RecordStatus::Success) status = prepareStatements();
  if (status == RecordStatus::Success && withLocks) status = locks_.open(path);
  if (status != RecordStatus::Success) close();
  return status;
}

int16_t SqliteRecordStore::validate() {
  sqlite3_stmt* query = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT magic, format, layout, record_count FROM record_file",
                              -1, &query, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(query);
    return statusOfSqliteAtOpen(db_, rc);
  }
  int16_t status = RecordStatus::NotARecordFile;
  rc = sqlite3_step(query);
  if (rc == SQLITE_ROW) {
    const char* magic = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    const void* bytes = sqlite3_column_blob(query, 2);
    int length = sqlite3_column_bytes(query, 2);
    if (magic && std::strcmp(magic, RecordFileMagic) == 0 &&
        sqlite3_column_int(query, 1) == RecordFileFormat && bytes &&
        sqlite3_column_type(query, 3) == SQLITE_INTEGER &&
        parseFileLayout(static_cast<const uint8_t*>(bytes), size_t(length), layout_) ==
            RecordStatus::Success &&
        sqlite3_step(query) == SQLITE_DONE)
      status = RecordStatus::Success;
  } else if (rc != SQLITE_DONE) {
    status = statusOfSqliteAtOpen(db_, rc);
  }
  sqlite3_finalize(query);
  if (status != RecordStatus::Success) return status;

  rc = sqlite3_prepare_v2(db_, "SELECT key_number FROM key_stats ORDER BY key_number", -1, &query,
                          nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(query);
    return statusOfSqliteAtOpen(db_, rc);
  }
  int64_t expected = 0;
  while ((rc = sqlite3_step(query)) == SQLITE_ROW)
    if (sqlite3_column_int64(query, 0) != expected++) break;
  if (rc != SQLITE_DONE || expected != int64_t(layout_.keys.size()))
    status = rc == SQLITE_ROW || rc == SQLITE_DONE ? RecordStatus::NotARecordFile
                                                   : statusOfSqliteAtOpen(db_, rc);
  sqlite3_finalize(query);
  return status;
}

int16_t SqliteRecordStore::prepareStatements() {
  int rc = SQLITE_OK;
  auto prepare = [&](sqlite3_stmt*& statement, const std::string& sql) {
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()) + 1, SQLITE_PREPARE_PERSISTENT,
                              &statement, nullptr);
  };
  keyStatements_.resize(layout_.keys.size());
  for (size_t k = 0; k < layout_.keys.size(); ++k) {
    KeyStatements& key = keyStatements_[k];
    // The eight seek queries of a key are prepared when first used (seekStatement): a run
    // uses a few of them, and preparing them all was almost half of the module's start. The
    // statements here read and write the same key table, so a file whose key tables are not
    // what they should be still fails at its open.
    prepare(key.insert, "INSERT INTO " + keyTable(k) + "(value, position) VALUES(?1, ?2)");
    prepare(key.remove, "DELETE FROM " + keyTable(k) + " WHERE value = ?1 AND position = ?2");
    prepare(key.probe, "SELECT 1 FROM " + keyTable(k) + " WHERE value = ?1 LIMIT 1");
  }
  prepare(readAt_, "SELECT data FROM records WHERE position = ?1");
  prepare(insertRecord_, "INSERT INTO records(position, data) VALUES(NULL, ?1)");
  prepare(updateRecord_, "UPDATE records SET data = ?2 WHERE position = ?1");
  prepare(deleteRecord_, "DELETE FROM records WHERE position = ?1");
  prepare(readCount_, "SELECT record_count FROM record_file");
  prepare(readDistinct_, "SELECT distinct_values FROM key_stats ORDER BY key_number");
  prepare(writeCount_, "UPDATE record_file SET record_count = ?1");
  prepare(writeDistinct_, "UPDATE key_stats SET distinct_values = ?2 WHERE key_number = ?1");
  prepare(begin_, "BEGIN");
  prepare(beginImmediate_, "BEGIN IMMEDIATE");
  prepare(commit_, "COMMIT");
  prepare(rollback_, "ROLLBACK");
  prepare(savepoint_, "SAVEPOINT write_operation");
  prepare(release_, "RELEASE write_operation");
  prepare(rollbackTo_, "ROLLBACK TO write_operation");
  distinct_.assign(layout_.keys.size(), 0);
  return statusOfSqliteAtOpen(db_, rc);
}

int16_t SqliteRecordStore::seekStatement(int key, SeekMode mode, sqlite3_stmt*& statement) {
  statement = nullptr;
  if (key < 0 || size_t(key) >= keyStatements_.size()) return RecordStatus::IoError;
  sqlite3_stmt*& prepared = keyStatements_[size_t(key)].seek[int(mode)];
  if (!prepared) {
    const std::string sql = seekSql(size_t(key), mode);
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()) + 1, SQLITE_PREPARE_PERSISTENT,
                                &prepared, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(prepared);
      prepared = nullptr;
      return statusOfSqlite(rc);
    }
  }
  statement = prepared;
  return RecordStatus::Success;
}

std::array<sqlite3_stmt**, 15> SqliteRecordStore::fileStatements() {
  return {&readAt_,       &insertRecord_, &updateRecord_,  &deleteRecord_, &readCount_,
          &readDistinct_, &writeCount_,   &writeDistinct_, &begin_,        &beginImmediate_,
          &commit_,       &rollback_,     &savepoint_,     &release_,      &rollbackTo_};
}

void SqliteRecordStore::finalizeStatements() {
  for (KeyStatements& key : keyStatements_) {
    for (sqlite3_stmt* statement : key.seek) sqlite3_finalize(statement);
    sqlite3_finalize(key.insert);
    sqlite3_finalize(key.remove);
    sqlite3_finalize(key.probe);
  }
  keyStatements_.clear();
  for (sqlite3_stmt** statement : fileStatements()) {
    sqlite3_finalize(*statement);
    *statement = nullptr;
  }
  cursor_ = nullptr;
}

void SqliteRecordStore::close() {
  if (!db_) return;
  if (state_ == State::Snapshot) endSnapshot();
  if (state_ == State::Writing) rollbackTransaction();
  finalizeStatements();
  dropMemoryCopy();
  sqlite3_close_v2(db_);
  db_ = nullptr;
  locks_.close();
  state_ = State::Idle;
}

void SqliteRecordStore::forgetStatements() {
  keyStatements_.clear();
  for (sqlite3_stmt** statement : fileStatements()) *statement = nullptr;
  cursor_ = nullptr;
}

void SqliteRecordStore::abandon() {
  if (state_ == State::Snapshot) snapshotEnded();
  forgetStatements();
  dropMemoryCopy();
  db_ = nullptr;
  locks_.close();  // the parent's locks stay: its descriptor still refers to them
  state_ = State::Idle;
}

// ---- snapshots ----

int16_t SqliteRecordStore::exec(sqlite3_stmt* statement) {
  int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? RecordStatus::Success : statusOfSqlite(rc);
}

int16_t SqliteRecordStore::ensureRead() {
  if (state_ != State::Idle) return RecordStatus::Success;
  // Another process's change across files left unfinished is completed before it is read.
  int16_t status = journalPath_.empty() ? RecordStatus::Success : settleBeforeUse(journalPath_);
  if (status == RecordStatus::Success) status = exec(begin_);
  if (status != RecordStatus::Success) return status;
  snapshotStarted();
  state_ = State::Snapshot;
  return RecordStatus::Success;
}

void SqliteRecordStore::endSnapshot() {
  if (state_ != State::Snapshot) return;
  resetCursor();
  dropMemoryCopy();
  exec(commit_);
  state_ = State::Idle;
  countsValid_ = false;
  snapshotEnded();
}

// ---- reads ----

void SqliteRecordStore::resetCursor() {
  if (cursor_) sqlite3_reset(cursor_);
  cursor_ = nullptr;
}

int16_t SqliteRecordStore::stepRow(sqlite3_stmt* statement, int key, FoundRecord& found) {
  int rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(statement);
    if (statement == cursor_) cursor_ = nullptr;
    return rc == SQLITE_DONE ? RecordStatus::EndOfFile : statusOfSqlite(rc);
  }
  const void* sortForm = sqlite3_column_blob(statement, 0);
  int sortLength = sqlite3_column_bytes(statement, 0);
  int64_t position = sqlite3_column_int64(statement, 1);
  const void* data = sqlite3_column_blob(statement, 2);
  int dataLength = sqlite3_column_bytes(statement, 2);
  if (!data || dataLength != layout_.recordLength || !validRecordPosition(position) ||
      sortLength != layout_.keys[size_t(key)].length) {
    sqlite3_reset(statement);
    if (statement == cursor_) cursor_ = nullptr;
    return RecordStatus::IoError;
  }
  found.position = uint32_t(position);
  found.data = static_cast<const uint8_t*>(data);
  found.sortForm = static_cast<const uint8_t*>(sortForm);
  found.sortLength = sortLength;
  return RecordStatus::Success;
}

// ---- small files in memory ----

void SqliteRecordStore::dropMemoryCopy() {
  memoryKeys_.clear();
}

const SqliteRecordStore::MemoryKey* SqliteRecordStore::memoryKey(int key) {
  if (state_ != State::Snapshot) return nullptr;
  if (memoryKeys_.empty()) memoryKeys_.resize(layout_.keys.size());
  MemoryKey& memory = memoryKeys_[size_t(key)];
  if (memory.kind == MemoryKey::Kind::Unread) {
    memory.kind = MemoryKey::Kind::TooLarge;  // until every row is read
    uint32_t records = 0;
    const std::vector<uint32_t>* distinct = nullptr;
    if (counts(records, distinct) != RecordStatus::Success || records > SqliteSmallFileRecords)
      return nullptr;
    resetCursor();
    sqlite3_stmt* all = nullptr;
    if (seekStatement(key, SeekMode::First, all) != RecordStatus::Success) return nullptr;
    const size_t keyLength = layout_.keys[size_t(key)].length;
    FoundRecord row;
    int16_t status;
    while ((status = stepRow(all, key, row)) == RecordStatus::Success) {
      if (memory.rows.size() == SqliteSmallFileRecords) {  // more rows than the count said
        sqlite3_reset(all);
        status = RecordStatus::IoError;
        break;
      }
      MemoryRow entry{row.position, memory.bytes.size(), memory.bytes.size() + keyLength};
      memory.bytes.append(reinterpret_cast<const char*>(row.sortForm), keyLength);
      memory.bytes.append(reinterpret_cast<const char*>(row.data), layout_.recordLength);
      memory.rows.push_back(entry);
    }
    if (status != RecordStatus::EndOfFile) {
      memory.rows.clear();
      memory.bytes.clear();
      return nullptr;  // the query, asked again, gives the status
    }
    memory.kind = MemoryKey::Kind::Held;
  }
  return memory.kind == MemoryKey::Kind::Held ? &memory : nullptr;
}

// The same rows, in the same order, as the queries of seekSql give.
int16_t SqliteRecordStore::seekInMemory(const MemoryKey& memory, int key, SeekMode mode,
                                        const std::string& bound, uint32_t boundPosition,
                                        FoundRecord& found) {
  const size_t keyLength = layout_.keys[size_t(key)].length;
  // As SQLite orders blobs: bytes first, then the shorter one first.
  auto order = [&](const MemoryRow& row) {
    int byBytes = std::memcmp(memory.bytes.data() + row.sortForm, bound.data(),
                              std::min(keyLength, bound.size()));
    if (byBytes != 0) return byBytes;
    return keyLength < bound.size() ? -1 : keyLength > bound.size() ? 1 : 0;
  };
  auto orderWithPosition = [&](const MemoryRow& row) {
    int byValue = order(row);
    if (byValue != 0) return byValue;
    return row.position < boundPosition ? -1 : row.position > boundPosition ? 1 : 0;
  };
  const std::vector<MemoryRow>& rows = memory.rows;
  // The rows before the first one that the predicate lets through, in key order.
  auto split = [&](auto below) {
    return size_t(std::partition_point(rows.begin(), rows.end(), below) - rows.begin());
  };
  size_t index = rows.size();  // none
  switch (mode) {
    case SeekMode::First:
      index = 0;
      break;
    case SeekMode::Last:
      index = rows.size() - 1;
      break;
    case SeekMode::GreaterOrEqual:
      index = split([&](const MemoryRow& row) { return order(row) < 0; });
      break;
    case SeekMode::Greater:
      index = split([&](const MemoryRow& row) { return order(row) <= 0; });
      break;
    case SeekMode::After:
      index = split([&](const MemoryRow& row) { return orderWithPosition(row) <= 0; });
      break;
    case SeekMode::LessOrEqual:
      index = split([&](const MemoryRow& row) { return order(row) <= 0; }) - 1;
      break;
    case SeekMode::Less:
      index = split([&](const MemoryRow& row) { return order(row) < 0; }) - 1;
      break;
    case SeekMode::Before:
      index = split([&](const MemoryRow& row) { return orderWithPosition(row) < 0; }) - 1;
      break;
  }
  if (index >= rows.size()) return RecordStatus::EndOfFile;  // also 0 - 1
  const MemoryRow& row = rows[index];
  found.position = row.position;
  found.data = reinterpret_cast<const uint8_t*>(memory.bytes.data() + row.data);
  found.sortForm = reinterpret_cast<const uint8_t*>(memory.bytes.data() + row.sortForm);
  found.sortLength = int(keyLength);
  return RecordStatus::Success;
}

int16_t SqliteRecordStore::seek(int key, SeekMode mode, const std::string& bound,
                                uint32_t boundPosition, FoundRecord& found) {
  int16_t status = ensureRead();
  if (status != RecordStatus::Success) return status;
  if (const MemoryKey* memory = memoryKey(key)) {
    resetCursor();
    return seekInMemory(*memory, key, mode, bound, boundPosition, found);
  }
  bool ascending = ascendingMode(mode);
  // A step that continues the previous read in the same direction takes the next row of the
  // query that read it.
  if ((mode == SeekMode::After || mode == SeekMode::Before) && cursor_ && cursorKey_ == key &&
      cursorAscending_ == ascending && cursorPosition_ == boundPosition) {
    status = stepRow(cursor_, key, found);
    if (status == RecordStatus::Success) cursorPosition_ = found.position;
    return status;
  }
  resetCursor();
  sqlite3_stmt* statement = nullptr;
  status = seekStatement(key, mode, statement);
  if (status != RecordStatus::Success) return status;
  // A copy: the query stays open as the cursor while the caller's bound changes, and SQLite
  // may compare rows with the bound at every step.
  if (mode != SeekMode::First && mode != SeekMode::Last)
    sqlite3_bind_blob(statement, 1, bound.data(), int(bound.size()), SQLITE_TRANSIENT);
  if (mode == SeekMode::After || mode == SeekMode::Before)
    sqlite3_bind_int64(statement, 2, boundPosition);
  status = stepRow(statement, key, found);
  if (status != RecordStatus::Success) return status;
  cursor_ = statement;
  cursorKey_ = key;
  cursorAscending_ = ascending;
  cursorPosition_ = found.position;
  return status;
}

int16_t SqliteRecordStore::readAt(uint32_t position, int key, FoundRecord& found) {
  int16_t status = ensureRead();
  if (status != RecordStatus::Success) return status;
  if (!validRecordPosition(position)) return RecordStatus::InvalidPositioning;
  sqlite3_bind_int64(readAt_, 1, position);
  int rc = sqlite3_step(readAt_);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(readAt_);
    return rc == SQLITE_DONE ? RecordStatus::InvalidPositioning : statusOfSqlite(rc);
  }
  const void* data = sqlite3_column_blob(readAt_, 0);
  if (!data || sqlite3_column_bytes(readAt_, 0) != layout_.recordLength) {
    sqlite3_reset(readAt_);
    return RecordStatus::IoError;
  }
  rowScratch_.assign(static_cast<const char*>(data), layout_.recordLength);
  sqlite3_reset(readAt_);
  foundAt(position, reinterpret_cast<const uint8_t*>(rowScratch_.data()), key, found);
  return RecordStatus::Success;
}

// ---- counts ----

int16_t SqliteRecordStore::loadCounts() {
  int rc = sqlite3_step(readCount_);
  if (rc == SQLITE_ROW) recordCount_ = uint32_t(sqlite3_column_int64(readCount_, 0));
  sqlite3_reset(readCount_);
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? RecordStatus::IoError : statusOfSqlite(rc);
  size_t k = 0;
  while ((rc = sqlite3_step(readDistinct_)) == SQLITE_ROW && k < distinct_.size())
    distinct_[k++] = uint32_t(sqlite3_column_int64(readDistinct_, 0));
  sqlite3_reset(readDistinct_);
  if (k != distinct_.size()) return rc == SQLITE_DONE ? RecordStatus::IoError : statusOfSqlite(rc);
  countsValid_ = true;
  countsDirty_ = false;
  return RecordStatus::Success;
}

int16_t SqliteRecordStore::counts(uint32_t& records, const std::vector<uint32_t>*& distinct) {
  if (!countsValid_) {
    int16_t status = ensureRead();
    if (status == RecordStatus::Success) status = loadCounts();
    if (status != RecordStatus::Success) return status;
  }
  records = recordCount_;
  distinct = &distinct_;
  return RecordStatus::Success;
}

int16_t SqliteRecordStore::flushCounts() {
  if (!countsDirty_) return RecordStatus::Success;
  sqlite3_bind_int64(writeCount_, 1, recordCount_);
  int16_t status = exec(writeCount_);
  for (size_t k = 0; k < distinct_.size() && status == RecordStatus::Success; ++k) {
    sqlite3_bind_int64(writeDistinct_, 1, int64_t(k));
    sqlite3_bind_int64(writeDistinct_, 2, distinct_[k]);
    status = exec(writeDistinct_);
  }
  if (status == RecordStatus::Success) countsDirty_ = false;
  return status;
}

// ---- writes ----

int16_t SqliteRecordStore::beginWrite(bool inTransaction, bool savepoint) {
  if (readOnly_) return RecordStatus::AccessDenied;
  if (inTransaction && lostTransaction_ != RecordStatus::Success) return lostTransaction_;
  resetCursor();
  dropMemoryCopy();  // gone with the snapshot already; writes always read the file itself
  if (state_ != State::Writing) {
    endAllReadSnapshots();
    int16_t status = beginWriteTransaction();
    if (status != RecordStatus::Success) return status;
    state_ = State::Writing;
    userTransaction_ = inTransaction;
    countsValid_ = false;
    highest_.assign(layout_.keys.size(), HighestValue{});
  }
  if (!countsValid_) {
    int16_t status = loadCounts();
    if (status != RecordStatus::Success) {
      if (!userTransaction_) rollbackTransaction();
      return status;
    }
  }
  if (userTransaction_ && savepoint) {
    int16_t status = exec(savepoint_);
    if (status != RecordStatus::Success) return status;
    savedRecordCount_ = recordCount_;
    savedDistinct_ = distinct_;
  }
  return RecordStatus::Success;
}

int16_t SqliteRecordStore::finishWrite(int16_t status) {
  resetCursor();
  if (userTransaction_) {
    if (status != RecordStatus::Success) {
      exec(rollbackTo_);
      recordCount_ = savedRecordCount_;
      distinct_ = savedDistinct_;
    }
    exec(release_);
    return status;
  }
  if (status == RecordStatus::Success) return commitTransaction();
  rollbackTransaction();
  return status;
}

int16_t SqliteRecordStore::commitTransaction() {
  const int16_t lost = lostTransaction_;
  lostTransaction_ = RecordStatus::Success;
  if (state_ != State::Writing) return lost;
  resetCursor();
  int16_t status = flushCounts();
  if (status == RecordStatus::Success) status = exec(commit_);
  if (status != RecordStatus::Success) {
    rollbackTransaction();
    return status;
  }
  state_ = State::Idle;
  userTransaction_ = false;
  countsValid_ = false;
  touched_.clear();
  return status;
}

void SqliteRecordStore::rollbackTransaction() {
  lostTransaction_ = RecordStatus::Success;
  if (state_ != State::Writing) return;
  resetCursor();
  exec(rollback_);
  state_ = State::Idle;
  userTransaction_ = false;
  countsValid_ = false;
  countsDirty_ = false;
  touched_.clear();
}

bool SqliteRecordStore::keyExists(int key, const std::string& sortForm, int16_t& status) {
  sqlite3_stmt* probe = keyStatements_[size_t(key)].probe;
  sqlite3_bind_blob(probe, 1, sortForm.data(), int(sortForm.size()), SQLITE_STATIC);
  int rc = sqlite3_step(probe);
  sqlite3_reset(probe);
  status = rc == SQLITE_ROW || rc == SQLITE_DONE ? RecordStatus::Success : statusOfSqlite(rc);
  return rc == SQLITE_ROW;
}

int16_t SqliteRecordStore::allocatePosition(uint32_t& position) {
  int64_t rowid = sqlite3_last_insert_rowid(db_);
  if (validRecordPosition(rowid)) {
    position = uint32_t(rowid);
    return RecordStatus::Success;
  }
  // The highest position is taken: use the lowest free one instead.
  sqlite3_stmt* query = nullptr;
  int rc = sqlite3_prepare_v2(
      db_,
      "SELECT CASE WHEN NOT EXISTS(SELECT 1 FROM records WHERE position = 1) THEN 1 ELSE"
      " (SELECT r.position + 1 FROM records AS r WHERE r.position < ?1 AND NOT EXISTS"
      " (SELECT 1 FROM records AS s WHERE s.position = r.position + 1) LIMIT 1) END",
      -1, &query, nullptr);
  int64_t free = 0;
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(query, 1, MaxRecordPosition);
    rc = sqlite3_step(query);
    if (rc == SQLITE_ROW) free = sqlite3_column_int64(query, 0);
  }
  sqlite3_finalize(query);
  if (rc != SQLITE_ROW) return statusOfSqlite(rc);
  if (!validRecordPosition(free)) return RecordStatus::DiskFull;
  sqlite3_stmt* move = nullptr;
  rc = sqlite3_prepare_v2(db_, "UPDATE records SET position = ?1 WHERE position = ?2", -1, &move,
                          nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(move, 1, free);
    sqlite3_bind_int64(move, 2, rowid);
    rc = sqlite3_step(move);
  }
  sqlite3_finalize(move);
  if (rc != SQLITE_DONE) return statusOfSqlite(rc);
  position = uint32_t(free);
  return RecordStatus::Success;
}

// Adds (or removes) the key rows of a record, checking unique keys and keeping the
// distinct-value counts.
int16_t SqliteRecordStore::writeKeys(uint32_t position, const uint8_t* record, bool add) {
  int16_t status = RecordStatus::Success;
  for (size_t k = 0; k < layout_.keys.size() && status == RecordStatus::Success; ++k) {
    KeyStatements& key = keyStatements_[k];
    sortFormOfRecord(layout_, layout_.keys[k], record, sortScratch_);
    if (add) {
      bool exists = keyExists(int(k), sortScratch_, status);
      if (status != RecordStatus::Success) break;
      if (exists && !layout_.keys[k].duplicates) return RecordStatus::DuplicateKey;
      if (!exists) ++distinct_[k];
      sqlite3_bind_blob(key.insert, 1, sortScratch_.data(), int(sortScratch_.size()),
                        SQLITE_STATIC);
      sqlite3_bind_int64(key.insert, 2, position);
      status = exec(key.insert);
      if (status == RecordStatus::Success) raiseHighest(k, sortScratch_);
    } else {
      sqlite3_bind_blob(key.remove, 1, sortScratch_.data(), int(sortScratch_.size()),
                        SQLITE_STATIC);
      sqlite3_bind_int64(key.remove, 2, position);
      status = exec(key.remove);
      if (status != RecordStatus::Success) break;
      if (!keyExists(int(k), sortScratch_, status) && status == RecordStatus::Success &&
          distinct_[k] > 0)
        --distinct_[k];
    }
  }
  countsDirty_ = true;
  return status;
}

// Every key's value is looked up before anything is written, so a duplicate of a unique key
// leaves the file as it was: inside the process's transaction an insert needs no savepoint
// (which costs as much as the insert's own statements in a bulk load), and should a statement
// fail after the first row is written, the insert takes its rows back itself.
int16_t SqliteRecordStore::insert(const uint8_t* record, bool inTransaction, uint32_t& position) {
  int16_t status = beginWrite(inTransaction, false);
  if (status != RecordStatus::Success) return status;
  keyFound_.assign(layout_.keys.size(), 0);
  for (size_t k = 0; k < layout_.keys.size() && status == RecordStatus::Success; ++k) {
    sortFormOfRecord(layout_, layout_.keys[k], record, sortScratch_);
    const bool beyond = userTransaction_ && beyondHighest(k, sortScratch_, status);
    if (status != RecordStatus::Success) break;
    keyFound_[k] = beyond ? 0 : keyExists(int(k), sortScratch_, status);
    if (status == RecordStatus::Success && keyFound_[k] && !layout_.keys[k].duplicates)
      status = RecordStatus::DuplicateKey;
  }
  int64_t written = 0;  // the record row's position once it is written
  size_t keysWritten = 0;
  if (status == RecordStatus::Success) {
    sqlite3_bind_blob(insertRecord_, 1, record, layout_.recordLength, SQLITE_STATIC);
    status = exec(insertRecord_);
    if (status == RecordStatus::Success) written = sqlite3_last_insert_rowid(db_);
  }
  if (status == RecordStatus::Success) status = allocatePosition(position);
  if (status == RecordStatus::Success) written = position;
  for (size_t k = 0; k < layout_.keys.size() && status == RecordStatus::Success; ++k) {
    KeyStatements& key = keyStatements_[k];
    sortFormOfRecord(layout_, layout_.keys[k], record, sortScratch_);
    sqlite3_bind_blob(key.insert, 1, sortScratch_.data(), int(sortScratch_.size()), SQLITE_STATIC);
    sqlite3_bind_int64(key.insert, 2, position);
    status = exec(key.insert);
    if (status == RecordStatus::Success) {
      keysWritten = k + 1;
      raiseHighest(k, sortScratch_);
    }
  }
  resetCursor();
  if (!userTransaction_) {
    if (status != RecordStatus::Success) {
      rollbackTransaction();
      return status;
    }
  } else if (status != RecordStatus::Success) {
    if (written != 0 && !undoInsert(written, record, keysWritten)) {
      rollbackTransaction();
      lostTransaction_ = status;
    }
    return status;
  }
  for (size_t k = 0; k < layout_.keys.size(); ++k)
    if (!keyFound_[k]) ++distinct_[k];
  ++recordCount_;
  countsDirty_ = true;
  if (!userTransaction_) return commitTransaction();
  touched_.push_back(position);
  return RecordStatus::Success;
}

namespace {

// Blobs in SQLite's order: bytes first, then the shorter one first.
int compareBlobs(const std::string& one, const std::string& other) {
  int order = std::memcmp(one.data(), other.data(), std::min(one.size(), other.size()));
  if (order != 0) return order;
  return one.size() < other.size() ? -1 : one.size() > other.size() ? 1 : 0;
}

}  // namespace

bool SqliteRecordStore::beyondHighest(size_t key, const std::string& sortForm, int16_t& status) {
  HighestValue& highest = highest_[key];
  if (!highest.known) {
    sqlite3_stmt* query = nullptr;
    const std::string sql = "SELECT max(value) FROM " + keyTable(key);
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &query, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(query);
    if (rc == SQLITE_ROW) {
      highest.any = sqlite3_column_type(query, 0) != SQLITE_NULL;
      const void* blob = sqlite3_column_blob(query, 0);
      if (highest.any && blob)
        highest.value.assign(static_cast<const char*>(blob),
                             size_t(sqlite3_column_bytes(query, 0)));
      highest.known = true;
    }
    sqlite3_finalize(query);
    if (!highest.known) {
      status = statusOfSqlite(rc);
      return false;
    }
  }
  return !highest.any || compareBlobs(sortForm, highest.value) > 0;
}

void SqliteRecordStore::raiseHighest(size_t key, const std::string& sortForm) {
  if (key >= highest_.size()) return;
  HighestValue& highest = highest_[key];
  if (highest.known && (!highest.any || compareBlobs(sortForm, highest.value) > 0)) {
    highest.any = true;
    highest.value = sortForm;
  }
}

bool SqliteRecordStore::undoInsert(int64_t position, const uint8_t* record, size_t keysWritten) {
  // SQLite may have rolled the whole transaction back on the failure (a full disk, an I/O
  // error): there is nothing left to take back then, and nothing left of the transaction.
  if (sqlite3_get_autocommit(db_)) return false;
  bool undone = true;
  for (size_t k = 0; k < keysWritten; ++k) {
    KeyStatements& key = keyStatements_[k];
    sortFormOfRecord(layout_, layout_.keys[k], record, sortScratch_);
    sqlite3_bind_blob(key.remove, 1, sortScratch_.data(), int(sortScratch_.size()), SQLITE_STATIC);
    sqlite3_bind_int64(key.remove, 2, position);
    undone = undone && exec(key.remove) == RecordStatus::Success;
  }
  sqlite3_bind_int64(deleteRecord_, 1, position);
  return exec(deleteRecord_) == RecordStatus::Success && undone;
}

int16_t SqliteRecordStore::update(uint32_t position, const uint8_t* record, bool inTransaction) {
  int16_t status = beginWrite(inTransaction);
  if (status != RecordStatus::Success) return status;
  if (userTransaction_) touched_.push_back(position);
  FoundRecord old;
  status = readAt(position, 0, old);
  if (status == RecordStatus::Success) {
    status = writeKeys(position, old.data, false);
  }
  if (status == RecordStatus::Success) status = writeKeys(position, record, true);
  if (status == RecordStatus::Success) {
    sqlite3_bind_int64(updateRecord_, 1, position);
    sqlite3_bind_blob(updateRecord_, 2, record, layout_.recordLength, SQLITE_STATIC);
    status = exec(updateRecord_);
  }
  return finishWrite(status);
}

int16_t SqliteRecordStore::remove(uint32_t position, bool inTransaction) {
  int16_t status = beginWrite(inTransaction);
  if (status != RecordStatus::Success) return status;
  if (userTransaction_) touched_.push_back(position);
  FoundRecord old;
  status = readAt(position, 0, old);
  if (status == RecordStatus::Success) status = writeKeys(position, old.data, false);
  if (status == RecordStatus::Success) {
    sqlite3_bind_int64(deleteRecord_, 1, position);
    status = exec(deleteRecord_);
  }
  if (status == RecordStatus::Success) {
    --recordCount_;
    countsDirty_ = true;
  }
  return finishWrite(status);
}

// ---- changes across files ----

namespace {

// A journal names the files whole, for a program started elsewhere.
std::string absolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace

int16_t SqliteRecordStore::beginWriteTransaction() {
  int16_t status = exec(beginImmediate_);
  // Looked for once the file is held, so that no change of another process can take it in
  // between; completing one needs the file, so it is let go of meanwhile.
  if (status != RecordStatus::Success || journalPath_.empty() || !changePendingAt(journalPath_))
    return status;
  exec(rollback_);
  status = settleBeforeUse(journalPath_);
  return status == RecordStatus::Success ? exec(beginImmediate_) : status;
}

int16_t SqliteRecordStore::readChangeMark(uint32_t& mark) {
  sqlite3_stmt* query = nullptr;
  int rc = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &query, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(query);
  if (rc == SQLITE_ROW) mark = uint32_t(sqlite3_column_int64(query, 0));
  sqlite3_finalize(query);
  return rc == SQLITE_ROW ? RecordStatus::Success : statusOfSqlite(rc);
}

int16_t SqliteRecordStore::writeChangeMark(uint32_t mark) {
  // The file header's user version, written with the transaction's other pages.
  const std::string sql = "PRAGMA user_version = " + std::to_string(int32_t(mark));
  return statusOfSqlite(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr));
}

int16_t SqliteRecordStore::changedRecords(std::vector<JournalImage>& images) {
  std::sort(touched_.begin(), touched_.end());
  touched_.erase(std::unique(touched_.begin(), touched_.end()), touched_.end());
  for (uint32_t position : touched_) {
    FoundRecord found;
    JournalImage image;
    image.position = position;
    int16_t status = readAt(position, 0, found);
    if (status == RecordStatus::Success) {
      image.present = true;
      image.record.assign(reinterpret_cast<const char*>(found.data), layout_.recordLength);
    } else if (status != RecordStatus::InvalidPositioning) {
      return status;
    }
    images.push_back(std::move(image));
  }
  return RecordStatus::Success;
}

int16_t SqliteRecordStore::applyImages(const std::vector<JournalImage>& images, uint32_t mark) {
  int16_t status = beginWrite(true, false);
  if (status != RecordStatus::Success) return status;
  // Every record the change touched goes first and the change's own come back after, so no
  // value of a unique key is held twice midway.
  for (const JournalImage& image : images) {
    FoundRecord old;
    int16_t found = readAt(image.position, 0, old);
    if (found == RecordStatus::InvalidPositioning) continue;
    status = found;
    if (status == RecordStatus::Success) status = writeKeys(image.position, old.data, false);
    if (status == RecordStatus::Success) {
      sqlite3_bind_int64(deleteRecord_, 1, image.position);
      status = exec(deleteRecord_);
      --recordCount_;
    }
    if (status != RecordStatus::Success) break;
  }
  sqlite3_stmt* insertAt = nullptr;
  if (status == RecordStatus::Success)
    status = statusOfSqlite(sqlite3_prepare_v2(
        db_, "INSERT INTO records(position, data) VALUES(?1, ?2)", -1, &insertAt, nullptr));
  for (const JournalImage& image : images) {
    if (status != RecordStatus::Success) break;
    if (!image.present) continue;
    if (image.record.size() != layout_.recordLength || !validRecordPosition(image.position)) {
      status = RecordStatus::IoError;
      break;
    }
    const auto* record = reinterpret_cast<const uint8_t*>(image.record.data());
    status = writeKeys(image.position, record, true);
    if (status == RecordStatus::Success) {
      sqlite3_bind_int64(insertAt, 1, image.position);
      sqlite3_bind_blob(insertAt, 2, record, layout_.recordLength, SQLITE_STATIC);
      status = exec(insertAt);
      ++recordCount_;
    }
  }
  sqlite3_finalize(insertAt);
  if (status == RecordStatus::Success) status = writeChangeMark(mark);
  if (status == RecordStatus::Success) return commitTransaction();
  rollbackTransaction();
  return status;
}

int16_t SqliteRecordStore::commitTogether(const std::vector<SqliteRecordStore*>& stores) {
  const std::string directory = directoryOfPath(absolutePath(stores.front()->path_));
  ChangeJournal journal;
  int16_t status = RecordStatus::Success;
  for (SqliteRecordStore* store : stores) {
    if (directoryOfPath(absolutePath(store->path_)) != directory)
      status = RecordStatus::InvalidOperation;
    uint32_t mark = 0;
    if (status == RecordStatus::Success) status = store->readChangeMark(mark);
    journal.mark = std::max(journal.mark, mark);
    JournalFile file;
    file.path = absolutePath(store->path_);
    if (status == RecordStatus::Success) status = store->changedRecords(file.images);
    journal.files.push_back(std::move(file));
  }
  // A mark none of the files holds yet: each takes it with its commit.
  journal.mark = journal.mark + 1 == 0 ? 1 : journal.mark + 1;
  for (SqliteRecordStore* store : stores)
    if (status == RecordStatus::Success) status = store->writeChangeMark(journal.mark);
  ChangeJournalWriter writer;
  if (status == RecordStatus::Success) status = writer.write(directory, journal);
  if (status != RecordStatus::Success) {
    for (SqliteRecordStore* store : stores) store->rollbackTransaction();
    return status;
  }
  crashPoint("journal-written");
  int16_t failed = RecordStatus::Success;
  for (size_t i = 0; i < stores.size(); ++i) {
    status = stores[i]->commitTransaction();
    if (failed == RecordStatus::Success) failed = status;
    crashPoint("file-committed-" + std::to_string(i + 1));
  }
  if (failed == RecordStatus::Success) {
    writer.finish();
    return failed;
  }
  // The change is decided: what a file could not take now is given to it from the journal.
  writer.release();
  return settlePendingChange(directory) == RecordStatus::Success ? RecordStatus::Success : failed;
}

int16_t SqliteRecordStore::commitLoadsTogether(
    const std::vector<std::unique_ptr<RecordLoader>>& loaders) {
  if (loaders.size() < 2) {
    for (const std::unique_ptr<RecordLoader>& loader : loaders) {
      int16_t status = loader->commit();
      if (status != RecordStatus::Success) return status;
    }
    return RecordStatus::Success;
  }
  std::vector<SqliteLoader*> files;
  ChangeJournal journal;
  for (const std::unique_ptr<RecordLoader>& loader : loaders) {
    auto* file = dynamic_cast<SqliteLoader*>(loader.get());
    if (!file) return RecordStatus::InvalidOperation;
    if (!files.empty() && directoryOfPath(absolutePath(file->target())) !=
                              directoryOfPath(absolutePath(files[0]->target())))
      return RecordStatus::InvalidOperation;
    int16_t status = file->checkTarget();
    if (status != RecordStatus::Success) return status;
    files.push_back(file);
    journal.moves.push_back({absolutePath(file->building()), absolutePath(file->target())});
  }
  const std::string directory = directoryOfPath(absolutePath(files[0]->target()));
  crashPoint("files-prepared");
  ChangeJournalWriter writer;
  int16_t status = writer.write(directory, journal);
  if (status != RecordStatus::Success) return status;
  crashPoint("journal-written");
  for (size_t i = 0; i < files.size() && status == RecordStatus::Success; ++i) {
    status = files[i]->moveIntoPlace();
    crashPoint("file-moved-" + std::to_string(i + 1));
  }
  if (status == RecordStatus::Success) {
    writer.finish();
    return status;
  }
  writer.release();
  return settlePendingChange(directory) == RecordStatus::Success ? RecordStatus::Success : status;
}
