#include "recman/record_storage.h"

#include <time.h>

#include <algorithm>

#include "recman/key_order.h"
#include "recman/postgres_record_store.h"
#include "recman/postgres_session.h"
#include "recman/record_file_server.h"
#include "recman/record_manager.h"
#include "recman/sqlite_record_store.h"

namespace {

constexpr int64_t SnapshotLifetimeNs = 100'000'000;

// The snapshot's age is checked at every call: the coarse monotonic clock is a read of a
// value the kernel keeps (a few milliseconds fine), without the fine clock's counter read.
int64_t coarseNowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Stores holding a read snapshot, and when the first of them began it. Never destroyed, so
// that open files closed during the process's exit can still take themselves off it.
std::vector<RecordStore*>& snapshotStores = *new std::vector<RecordStore*>;
int64_t snapshotStartNs = 0;
// Set while a scan must read one state whatever it takes: the snapshot does not age then.
bool snapshotHeld = false;

}  // namespace

RecordStore::~RecordStore() {
  snapshotEnded();
}

void RecordStore::snapshotStarted() {
  if (snapshotStores.empty()) snapshotStartNs = coarseNowNs();
  if (std::find(snapshotStores.begin(), snapshotStores.end(), this) == snapshotStores.end())
    snapshotStores.push_back(this);
}

void RecordStore::snapshotEnded() {
  snapshotStores.erase(std::remove(snapshotStores.begin(), snapshotStores.end(), this),
                       snapshotStores.end());
}

void RecordStore::foundAt(uint32_t position, const uint8_t* data, int key, FoundRecord& found) {
  found.position = position;
  found.data = data;
  sortFormOfRecord(layout_, layout_.keys[size_t(key)], data, foundSortForm_);
  found.sortForm = reinterpret_cast<const uint8_t*>(foundSortForm_.data());
  found.sortLength = int(foundSortForm_.size());
}

void endAllReadSnapshots() {
  snapshotHeld = false;
  while (!snapshotStores.empty()) {
    RecordStore* store = snapshotStores.back();
    store->endSnapshot();
    snapshotStores.erase(std::remove(snapshotStores.begin(), snapshotStores.end(), store),
                         snapshotStores.end());
  }
}

void holdReadSnapshot() { snapshotHeld = true; }

void expireOldReadSnapshots() {
  if (!snapshotHeld && !snapshotStores.empty() &&
      coarseNowNs() - snapshotStartNs > SnapshotLifetimeNs)
    endAllReadSnapshots();
}

int16_t openRecordStoreOn(const std::string& server, const std::string& path, bool readOnly,
                          std::unique_ptr<RecordStore>& store) {
  int16_t status;
  if (server.empty()) {
    auto file = std::make_unique<SqliteRecordStore>();
    status = file->open(path, readOnly);
    if (status == RecordStatus::Success) store = std::move(file);
  } else {
    auto table = std::make_unique<PostgresRecordStore>();
    status = table->open(server, recordFileBaseName(path), readOnly);
    if (status == RecordStatus::Success) store = std::move(table);
  }
  return status;
}

int16_t openRecordStore(const std::string& path, bool readOnly,
                        std::unique_ptr<RecordStore>& store) {
  return openRecordStoreOn(recordFileServer(path), path, readOnly, store);
}

int16_t beginRecordLoad(const std::string& server, const std::string& path,
                        const FileLayout& layout, bool replace,
                        std::unique_ptr<RecordLoader>& loader) {
  if (server.empty()) return SqliteRecordStore::beginLoad(path, layout, replace, loader);
  return PostgresRecordStore::beginLoad(server, recordFileBaseName(path), layout, replace, loader);
}

int16_t createRecordStore(const std::string& path, const FileLayout& layout, bool replace) {
  std::unique_ptr<RecordLoader> loader;
  int16_t status = beginRecordLoad(recordFileServer(path), path, layout, replace, loader);
  return status == RecordStatus::Success ? loader->finish() : status;
}

int16_t RecordLoader::finish() {
  int16_t status = prepare();
  return status == RecordStatus::Success ? commit() : status;
}

RecordLoadGroup::RecordLoadGroup(const std::string& server) : server_(server) {
  if (!server_.empty()) session_ = std::make_shared<PgSession>();
}

RecordLoadGroup::~RecordLoadGroup() {
  loaders_.clear();  // unfinished files go first, then the session with its transaction
  if (session_) session_->closeReleasing();
}

int16_t RecordLoadGroup::begin(const std::string& path, const FileLayout& layout, bool replace,
                               RecordLoader*& loader) {
  std::unique_ptr<RecordLoader> made;
  int16_t status =
      server_.empty()
          ? SqliteRecordStore::beginLoad(path, layout, replace, made)
          : PostgresRecordStore::beginLoad(server_, recordFileBaseName(path), layout, replace,
                                           made, session_);
  if (status != RecordStatus::Success) return status;
  loader = made.get();
  loaders_.push_back(std::move(made));
  return status;
}

int16_t RecordLoadGroup::commit() {
  if (session_) return PostgresRecordStore::commitLoads(*session_);
  return SqliteRecordStore::commitLoadsTogether(loaders_);
}
