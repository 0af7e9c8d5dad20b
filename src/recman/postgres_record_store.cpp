#include "recman/postgres_record_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/crash_point.h"
#include "recman/key_order.h"
#include "recman/record_file_server.h"
#include "recman/record_manager.h"
#include "recman/record_packing.h"

namespace {

constexpr const char* Registry = "kiv_record_files";
// The format of a table whose records may be stored packed (record_packing.h). A table of the
// first format is written as before, so that programs older than packing go on reading it;
// they refuse a table of this one as not a record file instead of reading its packed records
// as damaged ones. A table gets it when it is made (created or copied).
constexpr int PackedRecordFormat = 2;
static_assert(PackedRecordFormat != RecordFileFormat);
constexpr int64_t AfterPositions = MaxRecordPosition + 1;
// Held while the list of record files is made (transaction-level advisory lock, key 'KIVR').
constexpr const char* RegistryLock = "SELECT pg_advisory_xact_lock(1263097426)";
constexpr int FirstBatch = 16;
// A scan's batches: each costs the server a statement of its own (bind, plan, an index
// descent), so fewer and larger ones spare it about a tenth of its work on a long scan; the
// window holds four of them (some 4 MB of 448-byte records).
constexpr int LargestBatch = 2048;
constexpr size_t WindowRows = 8192;
// The longest identifier the server keeps whole.
constexpr size_t LongestName = 63;

const char* const RegistryDefinition[] = {
    "CREATE TABLE IF NOT EXISTS kiv_record_files(name text PRIMARY KEY, magic text NOT NULL,"
    " format integer NOT NULL, layout bytea NOT NULL, record_count bigint NOT NULL,"
    " distinct_values bigint[] NOT NULL)",
    "CREATE UNIQUE INDEX IF NOT EXISTS kiv_record_files_folded ON kiv_record_files(lower(name))"};

// Names of record files are what a table can be named without surprises.
bool usableName(const std::string& name) {
  if (name.empty() || name.size() > LongestName) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::string keyColumn(size_t key) {
  return "key_" + std::to_string(key);
}

std::string joined(size_t count, const std::function<std::string(size_t)>& part,
                   const char* separator = ", ") {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i ? separator : "") + part(i);
  return text;
}

std::string parameter(size_t number) {
  return "$" + std::to_string(number);
}

bool boolValue(const PGresult* result, int row, int column) {
  const char* value = PQgetvalue(result, row, column);
  return PQfformat(result, column) == 1 ? value[0] != 0 : value[0] == 't';
}

// "{1,2,3}" into numbers.
bool parseCounts(const char* text, std::vector<uint32_t>& counts) {
  if (*text != '{') return false;
  ++text;
  for (uint32_t& count : counts) {
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (end == text || value < 0) return false;
    count = uint32_t(std::min<long long>(value, 0xFFFFFFFFLL));
    text = end + (*end == ',' ? 1 : 0);
  }
  return *text == '}';
}

// A failure because the list of record files is not there: no file was ever made in that
// database.
bool registryMissing(const PGresult* result) {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  return state && std::strcmp(state, "42P01") == 0;  // undefined table
}

bool succeeded(const PGresult* result) {
  ExecStatusType status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// ---- creation and bulk loading ----

class PostgresLoader : public RecordLoader {
 public:
  // With `shared`, the load is part of the transaction of that session (a group of files
  // that appear together), which its owner commits; otherwise it has a session of its own.
  PostgresLoader(const std::string& name, const FileLayout& layout, bool replace,
                 std::shared_ptr<PgSession> shared)
      : name_(name),
        table_(pgQuoted(name)),
        layout_(layout),
        replace_(replace),
        ownTransaction_(!shared),
        session_(shared ? std::move(shared) : std::make_shared<PgSession>()) {}

  ~PostgresLoader() override {
    if (copying_) {  // the rows sent so far are thrown away with the transaction
      PQputCopyEnd(session_->connection(), "load abandoned");
      while (PGresult* result = PQgetResult(session_->connection())) PQclear(result);
    }
    // Unfinished, the load is rolled back; the group's owner ends a shared session.
    if (ownTransaction_) session_->closeReleasing();
  }

  int16_t begin(const std::string& server) {
    if (!usableName(name_)) return RecordStatus::InvalidOperation;
    int16_t status = RecordStatus::Success;
    // The list of record files, made by the first creation in the database: creators wait
    // for each other only for that moment. A shared session did it with its first file.
    if (!session_->connection()) {
      status = session_->connect(server, false, false);  // a bulk load: no bound on its answers
      if (status == RecordStatus::Success) status = exec("BEGIN");
      if (status == RecordStatus::Success) status = exec(RegistryLock);
      for (const char* definition : RegistryDefinition)
        if (status == RecordStatus::Success) status = exec(definition);
      if (status == RecordStatus::Success) status = exec("COMMIT");
      if (status == RecordStatus::Success) status = exec("BEGIN");
    }
    if (status == RecordStatus::Success) status = dropExisting();
    if (status != RecordStatus::Success) return status;
    std::string columns = joined(
        layout_.keys.size(), [](size_t k) { return ", " + keyColumn(k) + " bytea NOT NULL"; }, "");
    status = exec("CREATE TABLE " + table_ +
                  "(position integer GENERATED BY DEFAULT AS IDENTITY (MINVALUE 1 MAXVALUE " +
                  std::to_string(MaxRecordPosition) + " CYCLE) PRIMARY KEY, data bytea NOT NULL" +
                  columns + ")");
    if (status != RecordStatus::Success) return status;
    std::string creation = encodeFileLayout(layout_);
    std::string zeros = "{" +
                        joined(
                            layout_.keys.size(), [](size_t) { return "0"; }, ",") +
                        "}";
    status = exec(std::string("INSERT INTO ") + Registry +
                      "(name, magic, format, layout, record_count, distinct_values)"
                      " VALUES($1, $2, $3::integer, $4, 0, $5::bigint[])",
                  {PgParam::text(name_), PgParam::text(RecordFileMagic),
                   PgParam::text(std::to_string(PackedRecordFormat)),
                   PgParam::data(creation.data(), creation.size()), PgParam::text(zeros)},
                  {PgText, PgText, PgText, PgBytea, PgText});
    // Another creation of that name got there first.
    return status == RecordStatus::DuplicateKey ? RecordStatus::FileExists : status;
  }

  int16_t add(uint32_t position, const uint8_t* record) override {
    if (!validRecordPosition(position)) return RecordStatus::InvalidPositioning;
    if (!copying_) {
      std::string columns = joined(
          layout_.keys.size(), [](size_t k) { return ", " + keyColumn(k); }, "");
      PgResult start(PQexec(session_->connection(), ("COPY " + table_ + "(position, data" + columns +
                                                    ") FROM STDIN (FORMAT binary)")
                                                       .c_str()));
      if (PQresultStatus(start.get()) != PGRES_COPY_IN)
        return pgStatus(start.get(), session_->connection());
      copying_ = true;
      buffer_.assign("PGCOPY\n\xFF\r\n\0", 11);
      buffer_.append(8, '\0');  // flags and header extension length
    }
    appendInt(2, uint32_t(2 + layout_.keys.size()));
    appendInt(4, 4);
    appendInt(4, position);
    if (packRecord(record, layout_.recordLength, packed_)) {
      appendInt(4, uint32_t(packed_.size()));
      buffer_ += packed_;
    } else {
      appendInt(4, layout_.recordLength);
      buffer_.append(reinterpret_cast<const char*>(record), layout_.recordLength);
    }
    for (const KeyDefinition& key : layout_.keys) {
      sortFormOfRecord(layout_, key, record, sortForm_);
      appendInt(4, uint32_t(sortForm_.size()));
      buffer_ += sortForm_;
    }
    return buffer_.size() >= (1 << 20) ? flush() : RecordStatus::Success;
  }

  int16_t prepare() override {
    int16_t status = RecordStatus::Success;
    if (copying_) {
      appendInt(2, 0xFFFF);
      status = flush();
      if (status == RecordStatus::Success && PQputCopyEnd(session_->connection(), nullptr) != 1)
        status = RecordStatus::ServerUnreachable;
      PgResult end(PQgetResult(session_->connection()));
      while (PGresult* extra = PQgetResult(session_->connection())) PQclear(extra);
      copying_ = false;
      if (status == RecordStatus::Success && !succeeded(end.get()))
        status = pgStatus(end.get(), session_->connection());
    }
    // A key without duplicates holds each value once.
    for (size_t k = 0; k < layout_.keys.size() && status == RecordStatus::Success; ++k) {
      if (layout_.keys[k].duplicates) continue;
      PgResult twice(PQexec(session_->connection(), ("SELECT 1 FROM " + table_ + " GROUP BY " +
                                                    keyColumn(k) + " HAVING count(*) > 1 LIMIT 1")
                                                       .c_str()));
      if (!succeeded(twice.get()))
        status = pgStatus(twice.get(), session_->connection());
      else if (PQntuples(twice.get()) > 0)
        status = RecordStatus::DuplicateKey;
    }
    for (size_t k = 0; k < layout_.keys.size() && status == RecordStatus::Success; ++k)
      status = exec("CREATE INDEX ON " + table_ + "(" + keyColumn(k) + ", position)");
    if (status == RecordStatus::Success)
      status = exec(
          "SELECT setval(pg_get_serial_sequence($1, 'position'),"
          " coalesce(max(position), 1), max(position) IS NOT NULL) FROM " +
              table_,
          {PgParam::text(table_)}, {PgText});
    // Counted once, as the file is made; from then on every write keeps them.
    if (status == RecordStatus::Success)
      status = exec(
          std::string("UPDATE ") + Registry + " SET record_count = (SELECT count(*) FROM " +
              table_ + "), distinct_values = ARRAY[" +
              joined(layout_.keys.size(),
                     [&](size_t k) {
                       return "(SELECT count(DISTINCT " + keyColumn(k) + ") FROM " + table_ + ")";
                     }) +
              "]::bigint[] WHERE name = $1",
          {PgParam::text(name_)}, {PgText});
    // Statistics for the planner at once, rather than whenever the server gets to it.
    if (status == RecordStatus::Success) status = exec("ANALYZE " + table_);
    return status;
  }

  int16_t commit() override {
    if (!ownTransaction_) return RecordStatus::Success;  // the group's owner commits
    return PostgresRecordStore::commitLoads(*session_);
  }

 private:
  int16_t exec(const std::string& sql, std::vector<PgParam> parameters = {},
               std::vector<Oid> types = {}) {
    PgStatement statement{sql, std::move(types), false, false};
    session_->queue(statement, std::move(parameters));
    return session_->run();
  }

  // An earlier file of that name, when it may be replaced; nobody may have it open.
  int16_t dropExisting() {
    PgStatement lookUp{std::string("SELECT name, to_regclass(quote_ident(name))::oid FROM ") +
                           Registry + " WHERE lower(name) = lower($1)",
                       {PgText},
                       false,
                       false};
    size_t at = session_->queue(lookUp, {PgParam::text(name_)});
    int16_t status = session_->run();
    if (status != RecordStatus::Success) return status;
    PGresult* found = session_->result(at);
    if (PQntuples(found) == 0) return RecordStatus::Success;
    if (!replace_) return RecordStatus::FileExists;
    std::string oldName = PQgetvalue(found, 0, 0);
    if (!PQgetisnull(found, 0, 1)) {
      std::string oid = PQgetvalue(found, 0, 1);
      PgStatement lock{"SELECT pg_try_advisory_lock($1::oid::integer, 0)", {PgText}, false, false};
      at = session_->queue(lock, {PgParam::text(oid)});
      status = session_->run();
      if (status != RecordStatus::Success) return status;
      if (!boolValue(session_->result(at), 0, 0)) return RecordStatus::FileLocked;
      status = exec("DROP TABLE IF EXISTS " + pgQuoted(oldName));
    }
    if (status == RecordStatus::Success)
      status = exec(std::string("DELETE FROM ") + Registry + " WHERE name = $1",
                    {PgParam::text(oldName)}, {PgText});
    return status;
  }

  void appendInt(int bytes, uint32_t value) {
    for (int i = bytes - 1; i >= 0; --i) buffer_ += char(value >> (8 * i));
  }

  int16_t flush() {
    if (!buffer_.empty() &&
        PQputCopyData(session_->connection(), buffer_.data(), int(buffer_.size())) != 1)
      return RecordStatus::ServerUnreachable;
    buffer_.clear();
    return RecordStatus::Success;
  }

  std::string name_, table_;
  FileLayout layout_;
  bool replace_;
  bool ownTransaction_;
  std::shared_ptr<PgSession> session_;  // an unfinished load is rolled back with it
  bool copying_ = false;
  std::string buffer_, sortForm_, packed_;
};

}  // namespace

int16_t PostgresRecordStore::beginLoad(const std::string& server, const std::string& name,
                                       const FileLayout& layout, bool replace,
                                       std::unique_ptr<RecordLoader>& loader,
                                       std::shared_ptr<PgSession> shared) {
  auto made = std::make_unique<PostgresLoader>(name, layout, replace, std::move(shared));
  int16_t status = made->begin(server);
  if (status == RecordStatus::Success) loader = std::move(made);
  return status;
}

int16_t PostgresRecordStore::commitLoads(PgSession& session) {
  if (!session.connection()) return RecordStatus::Success;
  crashPoint("server-commit");
  session.queue("COMMIT");
  int16_t status = session.run();
  crashPoint("server-committed");
  session.closeReleasing();  // the replaced files' locks gone before the caller goes on
  return status;
}

int16_t PostgresRecordStore::listFiles(const std::string& server, std::vector<std::string>& names) {
  names.clear();
  PgSession session;
  int16_t status = session.connect(server, false);
  if (status != RecordStatus::Success) return status;
  PgStatement list{
      std::string("SELECT name FROM ") + Registry + " ORDER BY name", {}, false, false};
  size_t at = session.queue(list, {});
  status = session.run();
  PGresult* result = session.result(at);
  if (status != RecordStatus::Success)
    return registryMissing(result) ? RecordStatus::Success : status;
  for (int row = 0; row < PQntuples(result); ++row) names.push_back(PQgetvalue(result, row, 0));
  return RecordStatus::Success;
}

// ---- the process's transaction ----

// One transaction of a server for the process's transaction, on a connection of its own.
struct PgProcessTransaction {
  PgSession session;
  std::string server;
  int members = 0;                       // files that wrote in it and have not left it
  int16_t lost = RecordStatus::Success;  // a failure that dropped it whole
  bool ended = false;                    // committed or rolled back
};

namespace {

// The transaction of each server while a file writes in it.
std::vector<std::weak_ptr<PgProcessTransaction>>& serverTransactions =
    *new std::vector<std::weak_ptr<PgProcessTransaction>>;

}  // namespace

PgSession& PostgresRecordStore::data() {
  return transaction_ ? transaction_->session : session_;
}

int16_t PostgresRecordStore::joinTransaction(bool& fresh) {
  fresh = false;
  for (const std::weak_ptr<PgProcessTransaction>& held : serverTransactions) {
    std::shared_ptr<PgProcessTransaction> open = held.lock();
    if (open && open->server == server_ && !open->ended) transaction_ = open;
  }
  if (!transaction_) {
    auto made = std::make_shared<PgProcessTransaction>();
    made->server = server_;
    int16_t status = made->session.connect(server_, true);
    if (status != RecordStatus::Success) return status;
    std::erase_if(serverTransactions, [](const auto& held) { return held.expired(); });
    serverTransactions.push_back(made);
    transaction_ = made;
    fresh = true;
  }
  ++transaction_->members;
  return RecordStatus::Success;
}

int16_t PostgresRecordStore::leaveTransaction(bool commit) {
  std::shared_ptr<PgProcessTransaction> transaction = std::move(transaction_);
  transaction_.reset();
  if (!transaction) return RecordStatus::Success;
  PgSession& session = transaction->session;
  int16_t status = transaction->lost;
  if (!commit && !transaction->ended) {
    transaction->ended = true;
    transaction->lost = RecordStatus::InvalidOperation;  // dropped: nobody commits it now
    session.queue("ROLLBACK");
    session.run();
  }
  if (--transaction->members > 0 || transaction->ended) return commit ? status : 0;
  // The last file ends it: one COMMIT for every file written.
  transaction->ended = true;
  crashPoint("server-commit");
  session.queue("COMMIT");
  status = session.run();
  if (status != RecordStatus::Success) {
    session.queue("ROLLBACK");
    session.run();
  }
  crashPoint("server-committed");
  return status;
}

// ---- opening ----

PostgresRecordStore::~PostgresRecordStore() {
  close();
}

int16_t PostgresRecordStore::open(const std::string& server, const std::string& name,
                                  bool readOnly) {
  close();
  if (!usableName(name)) return RecordStatus::FileNotFound;
  readOnly_ = readOnly;
  server_ = server;
  int16_t status = session_.connect(server, true);
  if (status == RecordStatus::Success) status = validate(name);
  if (status != RecordStatus::Success) {
    close();
    return status;
  }
  openedLayout_ = encodeFileLayout(layout_);
  buildStatements();
  windows_.clear();
  windows_.resize(layout_.keys.size());
  distinct_.assign(layout_.keys.size(), 0);
  return status;
}

// A table (or view...) of that name that is not in the list of record files: not ours.
bool PostgresRecordStore::unlistedTable(const std::string& name) {
  PgStatement lookUp{
      "SELECT 1 FROM pg_class WHERE relnamespace = current_schema()::regnamespace"
      " AND lower(relname) = lower($1)",
      {PgText},
      false,
      false};
  size_t at = session_.queue(lookUp, {PgParam::text(name)});
  return session_.run() == RecordStatus::Success && PQntuples(session_.result(at)) > 0;
}

// The file's row in the registry, its creation data and its table's columns.
int16_t PostgresRecordStore::validate(const std::string& name) {
  PgStatement lookUp{
      std::string("SELECT r.name, r.magic, r.format, r.layout, c.oid,"
                  " (SELECT string_agg(a.attname || ' ' || format_type(a.atttypid, NULL), ','"
                  " ORDER BY a.attnum) FROM pg_attribute AS a WHERE a.attrelid = c.oid"
                  " AND a.attnum > 0 AND NOT a.attisdropped) FROM ") +
          Registry +
          " AS r LEFT JOIN pg_class AS c ON c.oid = to_regclass(quote_ident(r.name))"
          " AND c.relkind = 'r' WHERE lower(r.name) = lower($1)",
      {PgText},
      true,
      false};
  size_t at = session_.queue(lookUp, {PgParam::text(name)});
  int16_t status = session_.run();
  PGresult* found = session_.result(at);
  if (status != RecordStatus::Success && !registryMissing(found)) return status;
  if (status != RecordStatus::Success || PQntuples(found) == 0)
    return unlistedTable(name) ? RecordStatus::NotARecordFile : RecordStatus::FileNotFound;
  if (PQntuples(found) != 1 || PQgetisnull(found, 0, 4) || PQgetisnull(found, 0, 5) ||
      PQgetisnull(found, 0, 1) || PQgetisnull(found, 0, 2) || PQgetlength(found, 0, 2) != 4 ||
      PQgetisnull(found, 0, 3))
    return RecordStatus::NotARecordFile;
  std::string magic(PQgetvalue(found, 0, 1), size_t(PQgetlength(found, 0, 1)));
  int format = pgInt4(PQgetvalue(found, 0, 2));
  if (magic != RecordFileMagic || (format != RecordFileFormat && format != PackedRecordFormat) ||
      parseFileLayout(reinterpret_cast<const uint8_t*>(PQgetvalue(found, 0, 3)),
                      size_t(PQgetlength(found, 0, 3)), layout_) != RecordStatus::Success)
    return RecordStatus::NotARecordFile;
  std::string columns = "position integer,data bytea";
  for (size_t k = 0; k < layout_.keys.size(); ++k) columns += "," + keyColumn(k) + " bytea";
  if (std::string(PQgetvalue(found, 0, 5), size_t(PQgetlength(found, 0, 5))) != columns)
    return RecordStatus::NotARecordFile;
  name_.assign(PQgetvalue(found, 0, 0), size_t(PQgetlength(found, 0, 0)));
  packs_ = format == PackedRecordFormat;
  tableOid_ = uint32_t(pgInt4(PQgetvalue(found, 0, 4)));
  return RecordStatus::Success;
}

void PostgresRecordStore::buildStatements() {
  const std::string table = pgQuoted(name_);
  const size_t keys = layout_.keys.size();
  keyStatements_.assign(keys, KeyStatements());
  for (size_t k = 0; k < keys; ++k) {
    std::string column = keyColumn(k);
    std::string select = "SELECT position, " + column + ", data FROM " + table;
    std::string up = " ORDER BY " + column + ", position LIMIT ";
    std::string down = " ORDER BY " + column + " DESC, position DESC LIMIT ";
    const char* conditions[] = {"", " >= $1", " > $1", "", "", " <= $1", " < $1", ""};
    for (int s = 0; s < 8; ++s) {
      bool ascending = s < 4;
      PgStatement& statement = keyStatements_[k].seek[s];
      if (s % 4 == 0) {
        statement = {select + (ascending ? up : down) + "$1", {PgInt4}};
      } else if (s % 4 == 3) {
        statement = {select + " WHERE (" + column + ", position) " + (ascending ? ">=" : "<=") +
                         " ($1, $2)" + (ascending ? up : down) + "$3",
                     {PgBytea, PgInt4, PgInt4}};
      } else {
        statement = {select + " WHERE " + column + conditions[s] + (ascending ? up : down) + "$2",
                     {PgBytea, PgInt4}};
      }
    }
  }
  readAt_ = {"SELECT data FROM " + table + " WHERE position = $1", {PgInt4}};
  counts_ = {
      std::string("SELECT record_count, distinct_values FROM ") + Registry + " WHERE name = $1",
      {PgText},
      false};
  lockWriter_ = {std::string("SELECT 1 FROM ") + Registry + " WHERE name = $1 FOR UPDATE",
                 {PgText}};

  std::vector<size_t> unique;
  for (size_t k = 0; k < keys; ++k)
    if (!layout_.keys[k].duplicates) unique.push_back(k);
  auto noClash = [&](const char* flag) {
    if (unique.empty()) return std::string("true");
    return "NOT (" +
           joined(
               unique.size(), [&](size_t u) { return flag + std::to_string(unique[u]); }, " OR ") +
           ")";
  };
  auto keyTypes = [&](std::vector<Oid> types) {
    types.insert(types.end(), keys, PgBytea);
    types.push_back(PgText);
    return types;
  };
  // Insert: $1 the record, $2.. the sort forms, then the name. Whether each key's value is
  // held already decides a clash on a unique key and the distinct-value counts.
  const std::string insertWrite = "WITH probe AS (SELECT " +
                                  joined(keys,
                                         [&](size_t k) {
                                           return "EXISTS(SELECT 1 FROM " + table + " WHERE " +
                                                  keyColumn(k) + " = " + parameter(k + 2) +
                                                  ") AS e" + std::to_string(k);
                                         }) +
                                  "), added AS (INSERT INTO " + table + "(data" +
                                  joined(
                                      keys, [](size_t k) { return ", " + keyColumn(k); }, "") +
                                  ") SELECT $1" +
                                  joined(
                                      keys, [](size_t k) { return ", " + parameter(k + 2); }, "") +
                                  " FROM probe WHERE " + noClash("e") +
                                  " ON CONFLICT (position) DO NOTHING RETURNING position)";
  const std::string insertCounted =
      ", counted AS (UPDATE " + std::string(Registry) +
      " SET record_count = record_count + 1, distinct_values = ARRAY[" +
      joined(keys,
             [](size_t k) {
               return "distinct_values[" + std::to_string(k + 1) + "] + (NOT p.e" +
                      std::to_string(k) + ")::integer";
             }) +
      "]::bigint[] FROM probe AS p, added WHERE name = " + parameter(keys + 2) + ")";
  const std::string insertAnswer = " SELECT (SELECT position FROM added), " +
                                   joined(keys, [](size_t k) { return "e" + std::to_string(k); }) +
                                   " FROM probe";
  insert_ = {insertWrite + insertCounted + insertAnswer, keyTypes({PgBytea}), false};
  insertInTransaction_ = {insertWrite + insertAnswer, keyTypes({PgBytea}), false};
  // Update: $1 the position, $2 the record, $3.. the sort forms, then the name.
  auto distinctChange = [&](size_t k) {
    std::string n = std::to_string(k);
    return "CASE WHEN p.o" + n + " = " + parameter(k + 3) + " THEN 0 ELSE (CASE WHEN p.s" + n +
           " THEN 0 ELSE -1 END) + (CASE WHEN p.e" + n + " THEN 0 ELSE 1 END) END";
  };
  const std::string updateWrite =
      "WITH old AS (SELECT " +
      joined(keys, [](size_t k) { return keyColumn(k) + " AS o" + std::to_string(k); }) + " FROM " +
      table + " WHERE position = $1), probe AS (SELECT old.*, " +
      joined(keys,
             [&](size_t k) {
               std::string n = std::to_string(k);
               return "EXISTS(SELECT 1 FROM " + table + " WHERE " + keyColumn(k) + " = " +
                      parameter(k + 3) + " AND position <> $1) AS e" + n +
                      ", EXISTS(SELECT 1 FROM " + table + " WHERE " + keyColumn(k) + " = old.o" +
                      n + " AND position <> $1) AS s" + n;
             }) +
      " FROM old), changed AS (UPDATE " + table + " SET data = $2" +
      joined(
          keys, [](size_t k) { return ", " + keyColumn(k) + " = " + parameter(k + 3); }, "") +
      " FROM probe WHERE position = $1 AND " + noClash("e") + " RETURNING 1)";
  const std::string updateAnswer =
      " SELECT (SELECT count(*) FROM old), (SELECT count(*) FROM changed)";
  update_ = {updateWrite + ", counted AS (UPDATE " + Registry + " SET distinct_values = ARRAY[" +
                 joined(keys,
                        [&](size_t k) {
                          return "distinct_values[" + std::to_string(k + 1) + "] + " +
                                 distinctChange(k);
                        }) +
                 "]::bigint[] FROM probe AS p, changed WHERE name = " + parameter(keys + 3) + ")" +
                 updateAnswer,
             keyTypes({PgInt4, PgBytea}), false};
  updateInTransaction_ = {
      updateWrite + updateAnswer +
          joined(
              keys,
              [&](size_t k) { return ", (SELECT " + distinctChange(k) + " FROM probe AS p)"; }, ""),
      keyTypes({PgInt4, PgBytea}), false};
  // Delete: $1 the position, $2 the name.
  auto lastOfValue = [&](size_t k) {
    return "(NOT EXISTS(SELECT 1 FROM " + table + " AS t WHERE t." + keyColumn(k) + " = g." +
           keyColumn(k) + " AND t.position <> $1))::integer";
  };
  const std::string removeWrite = "WITH gone AS (DELETE FROM " + table +
                                  " WHERE position = $1 RETURNING " +
                                  joined(keys, [](size_t k) { return keyColumn(k); }) + ")";
  remove_ = {removeWrite + ", counted AS (UPDATE " + Registry +
                 " SET record_count = record_count - 1, distinct_values = ARRAY[" +
                 joined(keys,
                        [&](size_t k) {
                          return "distinct_values[" + std::to_string(k + 1) + "] - " +
                                 lastOfValue(k);
                        }) +
                 "]::bigint[] FROM gone AS g WHERE name = $2) SELECT count(*) FROM gone",
             {PgInt4, PgText},
             false};
  removeInTransaction_ = {
      removeWrite + " SELECT count(*)" +
          joined(
              keys, [&](size_t k) { return ", coalesce(max(" + lastOfValue(k) + "), 0)"; }, "") +
          " FROM gone AS g",
      {PgInt4, PgText},
      false};
  // The changes of a transaction's writes: $1 to the records, $2.. to each key's values.
  std::vector<Oid> countTypes(keys + 1, PgInt4);
  countTypes.push_back(PgText);
  addCounts_ = {std::string("UPDATE ") + Registry + " SET record_count = record_count + $1" +
                    ", distinct_values = ARRAY[" +
                    joined(keys,
                           [&](size_t k) {
                             return "distinct_values[" + std::to_string(k + 1) + "] + " +
                                    parameter(k + 2);
                           }) +
                    "]::bigint[] WHERE name = " + parameter(keys + 2),
                countTypes, false};
  tryLock_ = {"SELECT pg_try_advisory_lock($1, $2)", {PgInt4, PgInt4}};
  tryLockShared_ = {"SELECT pg_try_advisory_lock_shared($1, $2)", {PgInt4, PgInt4}};
  lock_ = {"SELECT pg_advisory_lock($1, $2)", {PgInt4, PgInt4}};
  unlock_ = {"SELECT pg_advisory_unlock($1, $2)", {PgInt4, PgInt4}};
  lockedByOther_ = {
      "SELECT CASE WHEN pg_try_advisory_lock($1, $2)"
      " THEN NOT pg_advisory_unlock($1, $2) ELSE true END",
      {PgInt4, PgInt4}};
  // The lowest free position becomes the sequence's next value; no row: none is free.
  freePosition_ = {"WITH free AS (SELECT 1 AS p WHERE NOT EXISTS (SELECT 1 FROM " + table +
                       " WHERE position = 1) UNION ALL (SELECT t.position + 1 FROM " + table +
                       " AS t WHERE t.position < " + std::to_string(MaxRecordPosition) +
                       " AND NOT EXISTS (SELECT 1 FROM " + table +
                       " AS u WHERE u.position = t.position + 1) ORDER BY t.position LIMIT 1))"
                       " SELECT setval(pg_get_serial_sequence($1, 'position'), p, false)"
                       " FROM free ORDER BY p LIMIT 1",
                   {PgText},
                   false,
                   false};
}

void PostgresRecordStore::close() {
  snapshotEnded();
  dropCaches();
  readAtResult_.reset();
  // The session's end rolls back what is open and releases its locks, once the server has
  // noticed. A file held exclusively is let go of first and waited for, so that whoever
  // waits for it (a restore that checked it, the module trying every 3 seconds) has it as
  // soon as its holder has closed it.
  if (heldExclusively_ && !session_.broken()) {
    session_.queue(unlock_, {PgParam::int4(lockKey()), PgParam::int4(0)});
    session_.run();
  }
  heldExclusively_ = false;
  fileLocked_ = false;
  heldRecords_.clear();
  if (transaction_) leaveTransaction(false);
  session_.close();
  state_ = State::Idle;
  userTransaction_ = false;
}

void PostgresRecordStore::abandon() {
  session_.abandon();
  if (transaction_) transaction_->session.abandon();  // the parent's, as the file's own
  transaction_.reset();
  heldExclusively_ = false;
  snapshotEnded();
  state_ = State::Idle;
}

// ---- locks ----

int16_t PostgresRecordStore::tryFileLock(bool exclusive) {
  size_t at = session_.queue(exclusive ? tryLock_ : tryLockShared_,
                             {PgParam::int4(lockKey()), PgParam::int4(0)});
  int16_t status = session_.run();
  if (status != RecordStatus::Success) return status;
  return boolValue(session_.result(at), 0, 0) ? RecordStatus::Success : RecordStatus::FileLocked;
}

int16_t PostgresRecordStore::lockFile(bool exclusive) {
  int16_t status = retried([&] { return tryFileLock(exclusive); });
  if (status != RecordStatus::Success) return status;
  fileLocked_ = true;
  heldExclusively_ = heldExclusively_ || exclusive;
  return RecordStatus::Success;
}

int16_t PostgresRecordStore::tryRecordLock(uint32_t position) {
  size_t at =
      session_.queue(tryLock_, {PgParam::int4(lockKey()), PgParam::int4(int32_t(position))});
  int16_t status = session_.run();
  if (status != RecordStatus::Success) return status;
  return boolValue(session_.result(at), 0, 0) ? RecordStatus::Success : RecordStatus::RecordLocked;
}

int16_t PostgresRecordStore::lockRecord(uint32_t position, bool wait) {
  int16_t status;
  if (wait) {
    status = ensureConnected();
    if (status != RecordStatus::Success) return status;
    std::vector<PgParam> key = {PgParam::int4(lockKey()), PgParam::int4(int32_t(position))};
    session_.queue("SET lock_timeout = 0");  // waits as long as the holder holds it
    session_.queue(lock_, key);
    session_.queue("SET lock_timeout = 1000");
    status = session_.runWithoutBound();
  } else {
    status = retried([&] { return tryRecordLock(position); });
  }
  if (status == RecordStatus::Success &&
      std::find(heldRecords_.begin(), heldRecords_.end(), position) == heldRecords_.end())
    heldRecords_.push_back(position);
  return status;
}

void PostgresRecordStore::unlockRecord(uint32_t position) {
  heldRecords_.erase(std::remove(heldRecords_.begin(), heldRecords_.end(), position),
                     heldRecords_.end());
  if (session_.broken()) return;  // the lock went with the connection
  session_.queue(unlock_, {PgParam::int4(lockKey()), PgParam::int4(int32_t(position))});
  session_.send();
}

bool PostgresRecordStore::recordLockedByOther(uint32_t position) {
  bool locked = false;
  retried([&] {
    size_t at = session_.queue(lockedByOther_,
                               {PgParam::int4(lockKey()), PgParam::int4(int32_t(position))});
    int16_t status = session_.run();
    locked = status == RecordStatus::Success && boolValue(session_.result(at), 0, 0);
    return status;
  });
  return locked;
}

// ---- a lost connection ----

int16_t PostgresRecordStore::ensureConnected() {
  if (!session_.broken()) return RecordStatus::Success;
  if (state_ == State::Snapshot) return RecordStatus::ServerUnreachable;
  if (state_ == State::Writing) {
    // The process's transaction went with the connection: its end will say so.
    if (failedTransaction_ == RecordStatus::Success)
      failedTransaction_ = RecordStatus::ServerUnreachable;
    forgetPendingCounts();
    state_ = State::Idle;
    userTransaction_ = false;
  }
  return reconnect();
}

// A new connection to the same file: found again as it was opened, its statements prepared
// anew, and the locks this open held taken again (they went with the old session). A file
// that has since been made anew with other records gives IoError, one another process now
// holds exclusively FileLocked, a record another holds now RecordLocked: the connection is
// then dropped again, and the next call tries anew.
int16_t PostgresRecordStore::reconnect() {
  dropCaches();
  readAtResult_.reset();
  int16_t status = session_.connect(server_, true);
  if (status == RecordStatus::Success) status = validate(name_);
  if (status == RecordStatus::Success && encodeFileLayout(layout_) != openedLayout_)
    status = RecordStatus::IoError;
  if (status == RecordStatus::Success) buildStatements();
  if (status == RecordStatus::Success && fileLocked_) status = tryFileLock(heldExclusively_);
  for (uint32_t position : heldRecords_)
    if (status == RecordStatus::Success) status = tryRecordLock(position);
  if (status != RecordStatus::Success) session_.close();
  return status;
}

// Runs one attempt of a call that changes nothing on the server. When the connection turns
// out to be lost and the call began no later than the snapshot it reads in (nothing of the
// snapshot was read before: a server restarted while the file was idle), the attempt is made
// once more on a new connection. A wait given up is not tried again.
template <typename Attempt>
int16_t PostgresRecordStore::retried(Attempt attempt) {
  const bool fresh = state_ == State::Idle;
  int16_t status = ensureConnected();
  if (status != RecordStatus::Success) return status;
  status = attempt();
  if (status != RecordStatus::ServerUnreachable || !fresh || !session_.broken() ||
      session_.gaveUp())
    return status;
  abandonSnapshot();
  status = reconnect();
  return status == RecordStatus::Success ? attempt() : status;
}

// The snapshot begun on a connection found lost at its first command: nothing was read in it.
void PostgresRecordStore::abandonSnapshot() {
  if (state_ == State::Snapshot) snapshotEnded();
  state_ = State::Idle;
  dropCaches();
  readAtResult_.reset();
}

// ---- snapshots and the rows kept in them ----

void PostgresRecordStore::ensureRead() {
  if (state_ != State::Idle) return;
  session_.queue("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  state_ = State::Snapshot;
  snapshotStarted();
}

void PostgresRecordStore::dropCaches() {
  if (ahead_.valid) session_.dropAhead();
  ahead_.valid = false;
  for (Window& window : windows_) {
    window.valid = false;
    window.rows.clear();
    window.batches.clear();
    releaseBlocks(window.unpacked);
    window.delivered = size_t(-1);
  }
  countsValid_ = false;
}

void PostgresRecordStore::endSnapshot() {
  if (state_ != State::Snapshot) return;
  dropCaches();
  readAtResult_.reset();
  session_.queue("COMMIT");
  session_.send();  // nothing to wait for: the server ends it at once
  state_ = State::Idle;
  snapshotEnded();
}

namespace {

struct PlaceView {
  int infinity;
  const uint8_t* sortForm;
  size_t sortLength;
  int64_t position;
};

// Byte order of the sort forms (a shorter prefix first), then position.
int compareViews(const PlaceView& a, const PlaceView& b) {
  if (a.infinity != b.infinity || a.infinity != 0)
    return a.infinity < b.infinity ? -1 : a.infinity > b.infinity;
  int bytes = std::memcmp(a.sortForm, b.sortForm, std::min(a.sortLength, b.sortLength));
  if (bytes != 0) return bytes < 0 ? -1 : 1;
  if (a.sortLength != b.sortLength) return a.sortLength < b.sortLength ? -1 : 1;
  return a.position < b.position ? -1 : a.position > b.position;
}

}  // namespace

PostgresRecordStore::Block PostgresRecordStore::takeBlock(size_t bytes) {
  for (Block& spare : spareBlocks_)
    if (spare.capacity >= bytes) {
      Block block = std::move(spare);
      std::swap(spare, spareBlocks_.back());
      spareBlocks_.pop_back();
      return block;
    }
  return Block{std::unique_ptr<uint8_t[]>(new uint8_t[bytes]), bytes};
}

// Keeps a few blocks of a dropped window for the next batches: a window holds four batches.
void PostgresRecordStore::releaseBlocks(std::vector<Block>& blocks) {
  for (Block& block : blocks)
    if (spareBlocks_.size() < 4) spareBlocks_.push_back(std::move(block));
  blocks.clear();
}

bool PostgresRecordStore::samePlace(const Place& a, const Place& b) {
  return a.infinity == b.infinity &&
         (a.infinity != 0 || (a.position == b.position && a.sortForm == b.sortForm));
}

int16_t PostgresRecordStore::deliverRow(int key, const CachedRow& row, FoundRecord& found) {
  if (!row.data || row.sortLength != layout_.keys[size_t(key)].length) return RecordStatus::IoError;
  found.position = row.position;
  found.data = row.data;
  found.sortForm = row.sortForm;
  found.sortLength = row.sortLength;
  return RecordStatus::Success;
}

// Fetches a batch of rows from `from` on, in the direction of the read. `join`: the batch
// starts right beyond the window's edge and joins it; otherwise it replaces the window.
// `grow`: a scan, whose batches grow; any other read starts small.
int16_t PostgresRecordStore::fetch(int key, const Place& from, bool ascending, bool join,
                                   bool grow) {
  Window& window = windows_[size_t(key)];
  PgResult batch;
  int limit = 0;
  if (ahead_.valid && ahead_.key == key && ahead_.ascending == ascending &&
      samePlace(ahead_.from, from)) {
    // The batch asked for ahead is the one wanted.
    std::vector<PgResult> results;
    int16_t status = RecordStatus::Success;
    ahead_.valid = false;
    if (session_.takeAhead(results, status) && status == RecordStatus::Success &&
        results.size() == 1) {
      batch = std::move(results[0]);
      limit = ahead_.limit;
    }
  } else if (ahead_.valid) {
    session_.dropAhead();
    ahead_.valid = false;
  }
  if (!batch) {
    limit = grow ? std::min(std::max(window.batchSize, FirstBatch) * 4, LargestBatch) : FirstBatch;
    size_t at = queueSeek(key, from, ascending, limit);
    int16_t status = data().run();
    if (status != RecordStatus::Success) return status;
    batch = data().take(at);
  }
  window.batchSize = limit;
  const PGresult* rows = batch.get();
  int count = PQntuples(rows);
  if (PQnfields(rows) != 3) return RecordStatus::IoError;

  std::vector<CachedRow> fetched;
  fetched.reserve(size_t(count));
  // Packed records are unpacked into one block for the batch; the others are used where the
  // result holds them.
  const size_t length = layout_.recordLength;
  size_t packedRows = 0;
  for (int row = 0; row < count; ++row)
    if (size_t(PQgetlength(rows, row, 2)) != length) ++packedRows;
  Block unpacked = packedRows ? takeBlock(packedRows * length) : Block();
  uint8_t* next = unpacked.bytes.get();
  for (int row = 0; row < count; ++row) {
    CachedRow cached;
    cached.position =
        uint32_t(PQgetlength(rows, row, 0) == 4 ? pgInt4(PQgetvalue(rows, row, 0)) : 0);
    cached.sortForm = reinterpret_cast<const uint8_t*>(PQgetvalue(rows, row, 1));
    cached.sortLength = PQgetlength(rows, row, 1);
    const auto* stored = reinterpret_cast<const uint8_t*>(PQgetvalue(rows, row, 2));
    size_t storedLength = size_t(PQgetlength(rows, row, 2));
    if (storedLength == length) {
      cached.data = stored;
    } else {
      cached.data = unpackRecord(stored, storedLength, next, length) ? next : nullptr;
      next += length;
    }
    if (!validRecordPosition(cached.position)) cached.data = nullptr;
    fetched.push_back(cached);
  }
  if (!ascending) std::reverse(fetched.begin(), fetched.end());

  // What the batch covers: from `from` to its last row, or to the end when it came short.
  Place edge;
  if (count < limit) {
    edge.infinity = ascending ? 1 : -1;
  } else {
    const CachedRow& last = ascending ? fetched.back() : fetched.front();
    edge.sortForm.assign(reinterpret_cast<const char*>(last.sortForm), size_t(last.sortLength));
    edge.position = last.position;
  }
  bool keep = join && window.valid && window.rows.size() + fetched.size() <= WindowRows;
  if (!keep) {
    window.rows.clear();
    window.batches.clear();
    releaseBlocks(window.unpacked);
    (ascending ? window.low : window.high) = from;
  }
  if (ascending) {
    window.rows.insert(window.rows.end(), fetched.begin(), fetched.end());
    window.high = edge;
  } else {
    window.rows.insert(window.rows.begin(), fetched.begin(), fetched.end());
    window.low = edge;
  }
  window.batches.push_back(std::move(batch));
  if (unpacked.bytes) window.unpacked.push_back(std::move(unpacked));
  window.valid = true;
  window.delivered = size_t(-1);  // the rows have moved

  // A scan asks for its next batch at once, so the server reads it while this one is used
  // (not on the process's transaction's connection, which other files use too).
  if (grow && edge.infinity == 0 && !transaction_) {
    ahead_.from = edge;
    ahead_.from.position += ascending ? 1 : -1;
    ahead_.limit = std::min(limit * 4, LargestBatch);
    queueSeek(key, ahead_.from, ascending, ahead_.limit);
    ahead_.valid = session_.sendAhead();
    ahead_.key = key;
    ahead_.ascending = ascending;
  }
  return RecordStatus::Success;
}

// Queues the query of a batch of `limit` rows of a key from `from` on, in one direction.
size_t PostgresRecordStore::queueSeek(int key, const Place& from, bool ascending, int limit) {
  PgStatement* statements = keyStatements_[size_t(key)].seek;
  std::vector<PgParam> parameters;
  PgStatement* statement;
  int64_t position = from.position;
  if (from.infinity != 0) {
    statement = &statements[ascending ? 0 : 4];
  } else if (ascending ? position <= 1 : position >= MaxRecordPosition) {
    statement = &statements[ascending ? 1 : 5];  // every record of that sort form
  } else if (ascending ? position >= AfterPositions : position <= 0) {
    statement = &statements[ascending ? 2 : 6];  // none of them
  } else {
    statement = &statements[ascending ? 3 : 7];
  }
  if (from.infinity == 0)
    parameters.push_back(PgParam::data(from.sortForm.data(), from.sortForm.size()));
  if (statement == &statements[3] || statement == &statements[7])
    parameters.push_back(PgParam::int4(int32_t(position)));
  parameters.push_back(PgParam::int4(limit));
  return data().queue(*statement, std::move(parameters));
}

int16_t PostgresRecordStore::seek(int key, SeekMode mode, const std::string& bound,
                                  uint32_t boundPosition, FoundRecord& found) {
  return retried([&] { return seekOnce(key, mode, bound, boundPosition, found); });
}

int16_t PostgresRecordStore::seekOnce(int key, SeekMode mode, const std::string& bound,
                                      uint32_t boundPosition, FoundRecord& found) {
  ensureRead();
  Place target;
  target.sortForm = bound;
  bool ascending = true;
  switch (mode) {
    case SeekMode::First:
      target.infinity = -1;
      break;
    case SeekMode::Last:
      target.infinity = 1;
      ascending = false;
      break;
    case SeekMode::GreaterOrEqual:
      target.position = 0;
      break;
    case SeekMode::Greater:
      target.position = AfterPositions;
      break;
    case SeekMode::LessOrEqual:
      target.position = AfterPositions;
      ascending = false;
      break;
    case SeekMode::Less:
      target.position = 0;
      ascending = false;
      break;
    case SeekMode::After:
      target.position = int64_t(boundPosition) + 1;
      break;
    case SeekMode::Before:
      target.position = int64_t(boundPosition) - 1;
      ascending = false;
      break;
  }
  bool step = mode == SeekMode::After || mode == SeekMode::Before;
  auto view = [](const Place& place) {
    return PlaceView{place.infinity, reinterpret_cast<const uint8_t*>(place.sortForm.data()),
                     place.sortForm.size(), place.position};
  };
  auto rowView = [](const CachedRow& row) {
    return PlaceView{0, row.sortForm, size_t(row.sortLength), int64_t(row.position)};
  };
  const PlaceView wanted = view(target);

  // A step from the row read last takes its neighbour in the window without a search: the
  // window's rows are every row between its ends, in key order.
  if (step) {
    Window& window = windows_[size_t(key)];
    if (window.valid && window.delivered < window.rows.size()) {
      const CachedRow& last = window.rows[window.delivered];
      size_t next = ascending ? window.delivered + 1 : window.delivered - 1;  // -1 wraps
      if (next < window.rows.size() && last.position == boundPosition &&
          size_t(last.sortLength) == bound.size() &&
          std::memcmp(last.sortForm, bound.data(), bound.size()) == 0) {
        window.delivered = next;
        return deliverRow(key, window.rows[next], found);
      }
    }
  }

  for (int round = 0; round < 3; ++round) {
    Window& window = windows_[size_t(key)];
    Place from = target;
    bool join = false;
    if (window.valid && compareViews(view(window.low), wanted) <= 0 &&
        compareViews(wanted, view(window.high)) <= 0) {
      auto& rows = window.rows;
      if (ascending) {
        auto it = std::lower_bound(rows.begin(), rows.end(), wanted,
                                   [&](const CachedRow& row, const PlaceView& place) {
                                     return compareViews(rowView(row), place) < 0;
                                   });
        if (it != rows.end()) {
          window.delivered = size_t(it - rows.begin());
          return deliverRow(key, *it, found);
        }
        if (window.high.infinity > 0) return RecordStatus::EndOfFile;
        from = window.high;
        from.position = std::min(from.position + 1, AfterPositions);
      } else {
        auto it = std::upper_bound(rows.begin(), rows.end(), wanted,
                                   [&](const PlaceView& place, const CachedRow& row) {
                                     return compareViews(place, rowView(row)) < 0;
                                   });
        if (it != rows.begin()) {
          window.delivered = size_t(it - rows.begin()) - 1;
          return deliverRow(key, *(it - 1), found);
        }
        if (window.low.infinity < 0) return RecordStatus::EndOfFile;
        from = window.low;
        from.position = std::max<int64_t>(from.position - 1, 0);
      }
      join = true;  // nothing lies between the target and the window's edge
    }
    int16_t status = fetch(key, from, ascending, join, join || step);
    if (status != RecordStatus::Success) return status;
  }
  return RecordStatus::IoError;
}

int16_t PostgresRecordStore::readAt(uint32_t position, int key, FoundRecord& found) {
  return retried([&] { return readAtOnce(position, key, found); });
}

int16_t PostgresRecordStore::readAtOnce(uint32_t position, int key, FoundRecord& found) {
  ensureRead();
  if (!validRecordPosition(position)) return RecordStatus::InvalidPositioning;
  size_t at = data().queue(readAt_, {PgParam::int4(int32_t(position))});
  int16_t status = data().run();
  if (status != RecordStatus::Success) return status;
  readAtResult_ = data().take(at);
  const PGresult* row = readAtResult_.get();
  if (PQntuples(row) == 0) return RecordStatus::InvalidPositioning;
  readAtRecord_.resize(layout_.recordLength);
  if (!unpackRecord(reinterpret_cast<const uint8_t*>(PQgetvalue(row, 0, 0)),
                    size_t(PQgetlength(row, 0, 0)), readAtRecord_.data(), readAtRecord_.size()))
    return RecordStatus::IoError;
  foundAt(position, readAtRecord_.data(), key, found);
  return RecordStatus::Success;
}

int16_t PostgresRecordStore::readCounts() {
  ensureRead();
  size_t at = data().queue(counts_, {PgParam::text(name_)});
  int16_t status = data().run();
  if (status != RecordStatus::Success) return status;
  const PGresult* row = data().result(at);
  if (PQntuples(row) != 1 || !parseCounts(PQgetvalue(row, 0, 1), distinct_))
    return RecordStatus::IoError;
  recordCount_ = uint32_t(std::strtoul(PQgetvalue(row, 0, 0), nullptr, 10));
  countsValid_ = true;
  return RecordStatus::Success;
}

int16_t PostgresRecordStore::counts(uint32_t& records, const std::vector<uint32_t>*& distinct) {
  if (!countsValid_) {
    int16_t status = retried([&] { return readCounts(); });
    if (status != RecordStatus::Success) return status;
  }
  // The stored counts with what the process's transaction has changed in them.
  pendingDistinct_.resize(distinct_.size(), 0);
  countedDistinct_.resize(distinct_.size());
  for (size_t k = 0; k < distinct_.size(); ++k)
    countedDistinct_[k] = uint32_t(int64_t(distinct_[k]) + pendingDistinct_[k]);
  records = uint32_t(int64_t(recordCount_) + pendingRecords_);
  distinct = &countedDistinct_;
  return RecordStatus::Success;
}

void PostgresRecordStore::forgetPendingCounts() {
  pendingRecords_ = 0;
  pendingDistinct_.assign(layout_.keys.size(), 0);
}

// ---- writes ----

// Runs one write statement in a transaction of its own (begun, the file's row locked, the
// statement, committed: one round trip), or in the process's transaction, where each write
// runs under a savepoint so that a failing one undoes only itself. `outcome` receives the
// statement's result.
int16_t PostgresRecordStore::write(PgStatement& statement, std::vector<PgParam> parameters,
                                   bool inTransaction, PgResult& outcome) {
  if (readOnly_) return RecordStatus::AccessDenied;
  if (inTransaction && failedTransaction_ != RecordStatus::Success) return failedTransaction_;
  endAllReadSnapshots();
  dropCaches();
  int16_t connected = ensureConnected();
  if (connected != RecordStatus::Success) return connected;
  if (inTransaction && failedTransaction_ != RecordStatus::Success) return failedTransaction_;
  const bool joining = state_ != State::Writing;
  bool fresh = false;  // this write begins the transaction it runs in
  if (joining) {
    userTransaction_ = inTransaction;
    fresh = !inTransaction;
    if (inTransaction) {
      int16_t status = joinTransaction(fresh);
      if (status != RecordStatus::Success) return status;
    }
    if (fresh) data().queue("BEGIN ISOLATION LEVEL READ COMMITTED");
    state_ = State::Writing;
  }
  PgSession& session = data();
  // Within the process's transaction the file's lock goes under the savepoint too: a file that
  // another writer holds fails only its own write.
  if (userTransaction_) session.queue("SAVEPOINT write_operation");
  if (joining) session.queue(lockWriter_, {PgParam::text(name_)});
  size_t at = session.queue(statement, std::move(parameters));
  session.queue(userTransaction_ ? "RELEASE write_operation" : "COMMIT");
  int16_t status = session.run();
  if (status == RecordStatus::Success) {
    outcome = session.take(at);
    if (!userTransaction_) state_ = State::Idle;
    return status;
  }
  if (!fresh) {
    session.queue("ROLLBACK TO write_operation");
    session.queue("RELEASE write_operation");
    if (session.run() == RecordStatus::Success) {
      if (joining) {  // nothing of this file is in the transaction: it has not joined it
        --transaction_->members;
        transaction_.reset();
        state_ = State::Idle;
        userTransaction_ = false;
      }
      return status;
    }
  }
  session.queue("ROLLBACK");
  session.run();
  forgetPendingCounts();
  // Lost with the transaction: the earlier writes in it, on this file and on the others
  // written in it. Their end will say so.
  if (!fresh) failedTransaction_ = status;
  if (transaction_) {
    transaction_->ended = true;
    if (!fresh) transaction_->lost = status;
    leaveTransaction(false);
  }
  state_ = State::Idle;
  userTransaction_ = false;
  return status;
}

// What is stored of a record: its packed form when that is shorter and the table's format
// allows it.
PgParam PostgresRecordStore::storedForm(const uint8_t* record) {
  if (packs_ && packRecord(record, layout_.recordLength, sortScratch_))
    return PgParam::data(sortScratch_.data(), sortScratch_.size());
  return PgParam::data(record, layout_.recordLength);
}

std::vector<PgParam> PostgresRecordStore::keyParameters(const uint8_t* record) {
  std::vector<PgParam> parameters;
  for (const KeyDefinition& key : layout_.keys) {
    sortFormOfRecord(layout_, key, record, sortScratch_);
    parameters.push_back(PgParam::data(sortScratch_.data(), sortScratch_.size()));
  }
  parameters.push_back(PgParam::text(name_));
  return parameters;
}

int16_t PostgresRecordStore::insert(const uint8_t* record, bool inTransaction, uint32_t& position) {
  for (;;) {
    std::vector<PgParam> parameters = {storedForm(record)};
    for (PgParam& parameter : keyParameters(record)) parameters.push_back(std::move(parameter));
    PgResult outcome;
    int16_t status = write(inTransaction ? insertInTransaction_ : insert_, std::move(parameters),
                           inTransaction, outcome);
    if (status != RecordStatus::Success) return status;
    const PGresult* row = outcome.get();
    if (PQntuples(row) != 1) return RecordStatus::IoError;
    if (!PQgetisnull(row, 0, 0)) {
      position = uint32_t(std::strtoul(PQgetvalue(row, 0, 0), nullptr, 10));
      if (inTransaction) {
        pendingDistinct_.resize(layout_.keys.size(), 0);
        ++pendingRecords_;
        for (size_t k = 0; k < layout_.keys.size(); ++k)
          if (!boolValue(row, 0, int(k) + 1)) ++pendingDistinct_[k];
      }
      return RecordStatus::Success;
    }
    for (size_t k = 0; k < layout_.keys.size(); ++k)
      if (!layout_.keys[k].duplicates && boolValue(row, 0, int(k) + 1))
        return RecordStatus::DuplicateKey;
    // The sequence has gone round onto a living record: go on from the lowest free position.
    status = findFreePosition();
    if (status != RecordStatus::Success) return status;
  }
}

int16_t PostgresRecordStore::findFreePosition() {
  size_t at = data().queue(freePosition_, {PgParam::text(pgQuoted(name_))});
  int16_t status = data().run();
  if (status != RecordStatus::Success) return status;
  return PQntuples(data().result(at)) == 1 ? RecordStatus::Success : RecordStatus::DiskFull;
}

int16_t PostgresRecordStore::update(uint32_t position, const uint8_t* record, bool inTransaction) {
  std::vector<PgParam> parameters = {PgParam::int4(int32_t(position)), storedForm(record)};
  for (PgParam& parameter : keyParameters(record)) parameters.push_back(std::move(parameter));
  PgResult outcome;
  int16_t status = write(inTransaction ? updateInTransaction_ : update_, std::move(parameters),
                         inTransaction, outcome);
  if (status != RecordStatus::Success) return status;
  const PGresult* row = outcome.get();
  if (PQntuples(row) != 1) return RecordStatus::IoError;
  if (std::strcmp(PQgetvalue(row, 0, 0), "0") == 0) return RecordStatus::InvalidPositioning;
  if (std::strcmp(PQgetvalue(row, 0, 1), "0") == 0) return RecordStatus::DuplicateKey;
  if (inTransaction) {
    pendingDistinct_.resize(layout_.keys.size(), 0);
    for (size_t k = 0; k < layout_.keys.size(); ++k)
      pendingDistinct_[k] += std::strtoll(PQgetvalue(row, 0, int(k) + 2), nullptr, 10);
  }
  return RecordStatus::Success;
}

int16_t PostgresRecordStore::remove(uint32_t position, bool inTransaction) {
  PgResult outcome;
  int16_t status =
      write(inTransaction ? removeInTransaction_ : remove_,
            {PgParam::int4(int32_t(position)), PgParam::text(name_)}, inTransaction, outcome);
  if (status != RecordStatus::Success) return status;
  const PGresult* row = outcome.get();
  if (PQntuples(row) != 1) return RecordStatus::IoError;
  if (std::strcmp(PQgetvalue(row, 0, 0), "0") == 0) return RecordStatus::InvalidPositioning;
  if (inTransaction) {
    pendingDistinct_.resize(layout_.keys.size(), 0);
    --pendingRecords_;
    for (size_t k = 0; k < layout_.keys.size(); ++k)
      pendingDistinct_[k] -= std::strtoll(PQgetvalue(row, 0, int(k) + 1), nullptr, 10);
  }
  return RecordStatus::Success;
}

int16_t PostgresRecordStore::commitTransaction() {
  int16_t lost = failedTransaction_;
  failedTransaction_ = RecordStatus::Success;
  if (state_ != State::Writing) return lost;
  PgSession& session = data();
  const bool dropped = transaction_ && transaction_->lost != RecordStatus::Success;
  bool changed = pendingRecords_ != 0;
  for (int64_t change : pendingDistinct_) changed = changed || change != 0;
  if (changed && !dropped) {
    std::vector<PgParam> parameters = {PgParam::int4(int32_t(pendingRecords_))};
    for (size_t k = 0; k < layout_.keys.size(); ++k)
      parameters.push_back(
          PgParam::int4(int32_t(k < pendingDistinct_.size() ? pendingDistinct_[k] : 0)));
    parameters.push_back(PgParam::text(name_));
    session.queue(addCounts_, std::move(parameters));
  }
  forgetPendingCounts();
  int16_t status;
  if (transaction_) {
    // The counts go with the shared transaction; the last of its files commits it.
    status = changed && !dropped ? session.run() : RecordStatus::Success;
    if (status == RecordStatus::Success) {
      status = leaveTransaction(true);
    } else {
      transaction_->lost = status;
      leaveTransaction(false);
    }
  } else {
    session.queue("COMMIT");
    status = session.run();
    if (status != RecordStatus::Success) {
      session.queue("ROLLBACK");
      session.run();
    }
  }
  state_ = State::Idle;
  userTransaction_ = false;
  dropCaches();
  return status;
}

void PostgresRecordStore::rollbackTransaction() {
  failedTransaction_ = RecordStatus::Success;
  forgetPendingCounts();
  if (state_ != State::Writing) return;
  if (transaction_) {
    leaveTransaction(false);
  } else {
    session_.queue("ROLLBACK");
    session_.run();
  }
  state_ = State::Idle;
  userTransaction_ = false;
  dropCaches();
}
