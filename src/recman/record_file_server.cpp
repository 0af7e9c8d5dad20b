/*
 * Finds which back end holds an installation's record files and copies record files between SQLite
 * files and a PostgreSQL server. recordFileServer reads the Servidor value from Quon.ini in the
 * installation root, and serverPlace cuts a connection string down to its host and database for
 * display. Every copy opens a source RecordStore with a shared file lock and walks it along key 0
 * in copyRecords, feeding each record and its position to a RecordLoader. A single copy finishes
 * its own loader. A group gets its loaders from a RecordLoadGroup, prepares each one, and calls
 * commit only after the last file is ready.
 */
#include "recman/record_file_server.h"

#include <libpq-fe.h>

#include <cstring>
#include <filesystem>

#include "config/ini_file.h"
#include "platform/files.h"
#include "recman/postgres_record_store.h"
#include "recman/record_manager.h"
#include "recman/record_storage.h"
#include "recman/sqlite_record_store.h"

namespace {

// A connection string never starts or ends with blanks or quotes: those around it (a comment
// after a quoted value leaves both) are dropped.
std::string connectionString(const std::string& value) {
  // Only leading and trailing blanks, tabs and double quotes go; inner ones stay. For example, a
  // padded, quoted "host=db dbname=kiv" gives host=db dbname=kiv, and a value made only of such
  // characters gives empty, which means SQLite files.
  size_t first = value.find_first_not_of(" \t\"");
  if (first == std::string::npos) return "";
  // find_last_not_of cannot miss here, because find_first_not_of already found such a character.
  return value.substr(first, value.find_last_not_of(" \t\"") - first + 1);
}

// A value as a connection string writes it: in single quotes when it is empty or holds a
// blank, a quote or a backslash.
std::string connectionValue(const std::string& value) {
  // For example, kiv stays kiv, my db becomes 'my db', O'Brien becomes 'O\'Brien', and an empty
  // value becomes ''.
  if (!value.empty() && value.find_first_of(" \t'\\") == std::string::npos) return value;
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

std::string serverPlace(const std::string& connectionString) {
  char* error = nullptr;
  // PQconninfoParse reads both the key=value and the URI forms and returns every option it knows,
  // with val null for those not given. Its error message is freed whether or not parsing
  // succeeded, and a null result means the string could not be read.
  PQconninfoOption* options = PQconninfoParse(connectionString.c_str(), &error);
  if (error) PQfreemem(error);
  if (!options) return "?";
  std::string host, hostAddress, database;
  // The option array ends at an entry whose keyword is null.
  for (PQconninfoOption* option = options; option->keyword; ++option) {
    if (!option->val) continue;
    if (std::strcmp(option->keyword, "host") == 0) host = option->val;
    if (std::strcmp(option->keyword, "hostaddr") == 0) hostAddress = option->val;
    if (std::strcmp(option->keyword, "dbname") == 0) database = option->val;
  }
  PQconninfoFree(options);
  std::string shown;
  // A host wins over a host address, and only one of them is shown. For example, "host=db
  // port=5433 user=u dbname=kiv" gives "host=db dbname=kiv".
  if (!host.empty())
    shown = "host=" + connectionValue(host);
  else if (!hostAddress.empty())
    shown = "hostaddr=" + connectionValue(hostAddress);
  if (!database.empty())
    shown += (shown.empty() ? "" : " ") + ("dbname=" + connectionValue(database));
  return shown;
}

std::string recordFileServer(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  // A relative path is taken from the current directory, and lexically_normal removes . and .. so
  // the two parent_path steps move by real components. For example, /srv/KIV/DADES/FinquesV gives
  // root /srv/KIV, so /srv/KIV/Quon.ini is read.
  fs::path file = fs::absolute(fs::path(path), error).lexically_normal();
  // A path that cannot be made absolute counts as an installation with SQLite files.
  if (error) return "";
  fs::path root = file.parent_path().parent_path();
  return connectionString(readIniValue((root / "Quon.ini").string(), "Dades", "Servidor"));
}

std::string recordFileBaseName(const std::string& path) {
  // Slash, backslash and colon all end a component, so DOS forms such as C:FinquesV.dat also give
  // FinquesV.
  size_t slash = path.find_last_of("/\\:");
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // With no dot, find returns npos and the whole last component is kept.
  return last.substr(0, last.find('.'));
}

int16_t listServerRecordFiles(const std::string& server, std::vector<std::string>& names) {
  return PostgresRecordStore::listFiles(server, names);
}

namespace {

// Every record of `source` along key 0, in the snapshot the store keeps until asked to end it.
int16_t copyRecords(RecordStore& source, RecordLoader& loader, uint32_t& records) {
  FoundRecord found;
  // The walk starts at the first record of key 0 with an empty bound. Each later seek goes after
  // the last sort form and position, so records whose key 0 values are equal are still stepped
  // through one by one.
  int16_t status = source.seek(0, SeekMode::First, std::string(), 0, found);
  std::string sortForm;
  while (status == RecordStatus::Success) {
    // The copy stops at the loader's first refusal, and records counts only the records the loader
    // accepted.
    status = loader.add(found.position, found.data);
    if (status != RecordStatus::Success) return status;
    ++records;
    sortForm.assign(reinterpret_cast<const char*>(found.sortForm), size_t(found.sortLength));
    status = source.seek(0, SeekMode::After, sortForm, found.position, found);
  }
  source.endSnapshot();
  // EndOfFile is the normal end of the walk and becomes Success.
  return status == RecordStatus::EndOfFile ? RecordStatus::Success : status;
}

int16_t openSource(const std::string& server, const std::string& path,
                   std::unique_ptr<RecordStore>& source) {
  int16_t status = openRecordStoreOn(server, path, true, source);
  // The lock is the shared one that readers take, so a process holding the file exclusively makes
  // this call fail.
  if (status == RecordStatus::Success) status = source->lockFile(false);
  return status;
}

}  // namespace

int16_t copyRecordFile(const std::string& fromServer, const std::string& fromPath,
                       const std::string& toServer, const std::string& toPath, bool replace,
                       uint32_t& records) {
  // Reset first, so a failure before any record is copied reports 0.
  records = 0;
  std::unique_ptr<RecordStore> source;
  int16_t status = openSource(fromServer, fromPath, source);
  if (status != RecordStatus::Success) return status;
  std::unique_ptr<RecordLoader> loader;
  status = beginRecordLoad(toServer, toPath, source->layout(), replace, loader);
  if (status == RecordStatus::Success) status = copyRecords(*source, *loader, records);
  // The loader is finished only when every step succeeded; otherwise it is dropped unfinished.
  return status == RecordStatus::Success ? loader->finish() : status;
}

int16_t copyRecordFiles(const std::string& fromServer, const std::string& toServer, bool replace,
                        std::vector<RecordFileCopy>& files, size_t& failed) {
  RecordLoadGroup group(toServer);
  // failed doubles as the loop index, so an early return leaves it at the file that stopped the
  // copy.
  for (failed = 0; failed < files.size(); ++failed) {
    RecordFileCopy& file = files[failed];
    file.records = 0;
    std::unique_ptr<RecordStore> source;
    int16_t status = openSource(fromServer, file.fromPath, source);
    // A file that is not a record file is skipped only when copying from SQLite files; from a
    // server, NotARecordFile stops the whole group.
    file.notARecordFile = status == RecordStatus::NotARecordFile && fromServer.empty();
    if (file.notARecordFile) continue;
    RecordLoader* loader = nullptr;
    if (status == RecordStatus::Success)
      status = group.begin(file.toPath, source->layout(), replace, loader);
    if (status == RecordStatus::Success) status = copyRecords(*source, *loader, file.records);
    // prepare readies this file without putting it in place; group.commit does that for all files
    // at once.
    if (status == RecordStatus::Success) status = loader->prepare();
    if (status != RecordStatus::Success) return status;
  }
  return group.commit();
}

int16_t backupRecordFile(const std::string& server, const std::string& path,
                         const std::string& toPath, FileLayout& layout, uint32_t& records) {
  records = 0;
  // From SQLite files, the backup is done entirely by SqliteRecordStore::backup, which also fills
  // layout and records.
  if (server.empty()) return SqliteRecordStore::backup(path, toPath, layout, records);
  std::unique_ptr<RecordStore> source;
  int16_t status = openSource(server, path, source);
  if (status != RecordStatus::Success) return status;
  layout = source->layout();
  std::unique_ptr<RecordLoader> loader;
  // The target is always an SQLite file (empty server) and is never replaced.
  status = beginRecordLoad("", toPath, layout, false, loader);
  uint32_t copied = 0;
  if (status == RecordStatus::Success) status = copyRecords(*source, *loader, copied);
  if (status == RecordStatus::Success) status = loader->finish();
  if (status == RecordStatus::Success) status = SqliteRecordStore::finishCopy(toPath, records);
  // records is the count finishCopy reads back from the written file. For example, 500 copied
  // against 499 read back gives IoError.
  return status == RecordStatus::Success && records != copied ? RecordStatus::IoError : status;
}

int16_t countRecordFileCopy(const std::string& path, uint16_t& recordLength, uint32_t& records) {
  records = 0;
  SqliteRecordStore source;
  int16_t status = source.openPrivateCopy(path);
  if (status != RecordStatus::Success) return status;
  recordLength = source.layout().recordLength;
  FoundRecord found;
  status = source.seek(0, SeekMode::First, std::string(), 0, found);
  std::string sortForm;
  while (status == RecordStatus::Success) {
    // Every successful seek is one record; nothing is loaded.
    ++records;
    sortForm.assign(reinterpret_cast<const char*>(found.sortForm), size_t(found.sortLength));
    status = source.seek(0, SeekMode::After, sortForm, found.position, found);
  }
  source.endSnapshot();
  return status == RecordStatus::EndOfFile ? RecordStatus::Success : status;
}

int16_t restoreRecordFiles(const std::string& toServer, std::vector<RecordFileRestore>& files,
                           size_t& failed) {
  RecordLoadGroup group(toServer);
  for (failed = 0; failed < files.size(); ++failed) {
    RecordFileRestore& file = files[failed];
    file.records = 0;
    // A restore source is always an SQLite file, opened fresh for each entry and freed at the end
    // of its iteration.
    auto source = std::make_unique<SqliteRecordStore>();
    int16_t status = source->openPrivateCopy(file.fromPath);
    if (status != RecordStatus::Success) return status;
    file.recordLength = source->layout().recordLength;
    RecordLoader* loader = nullptr;
    // replace is always set, so an existing target is replaced and a missing one is made.
    status = group.begin(file.toPath, source->layout(), true, loader);
    if (status == RecordStatus::Success) status = copyRecords(*source, *loader, file.records);
    // The check comes after the full copy, so the caller sees what the file held. For example, if
    // 1200 records are expected and 1199 are copied, the status is IoError and records stays 1199.
    if (status == RecordStatus::Success &&
        (file.records != file.expectedRecords || file.recordLength != file.expectedRecordLength))
      status = RecordStatus::IoError;
    if (status == RecordStatus::Success) status = loader->prepare();
    if (status != RecordStatus::Success) return status;
  }
  failed = files.size();
  return group.commit();
}
