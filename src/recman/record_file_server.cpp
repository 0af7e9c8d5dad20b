#include "recman/record_file_server.h"

#include <filesystem>
#include "config/ini_file.h"
#include "platform/files.h"
#include "recman/postgres_record_store.h"
#include "recman/record_manager.h"
#include "recman/record_storage.h"

namespace {

// A connection string never starts or ends with blanks or quotes: those around it (a comment
// after a quoted value leaves both) are dropped.
std::string connectionString(const std::string& value) {
  size_t first = value.find_first_not_of(" \t\"");
  if (first == std::string::npos) return "";
  return value.substr(first, value.find_last_not_of(" \t\"") - first + 1);
}

}  // namespace

std::string recordFileServer(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path file = fs::absolute(fs::path(path), error).lexically_normal();
  if (error) return "";
  fs::path root = file.parent_path().parent_path();
  return connectionString(readIniValue((root / "Quon.ini").string(), "Dades", "Servidor"));
}

std::string recordFileBaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\:");
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  return last.substr(0, last.find('.'));
}

int16_t listServerRecordFiles(const std::string& server, std::vector<std::string>& names) {
  return PostgresRecordStore::listFiles(server, names);
}

int16_t copyRecordFile(const std::string& fromServer, const std::string& fromPath,
                       const std::string& toServer, const std::string& toPath, bool replace,
                       uint32_t& records) {
  records = 0;
  std::unique_ptr<RecordStore> source;
  int16_t status = openRecordStoreOn(fromServer, fromPath, true, source);
  if (status == RecordStatus::Success) status = source->lockFile(false);
  if (status != RecordStatus::Success) return status;
  std::unique_ptr<RecordLoader> loader;
  status = beginRecordLoad(toServer, toPath, source->layout(), replace, loader);
  if (status != RecordStatus::Success) return status;

  // Along key 0 in one snapshot: the store's snapshot only ends when asked to.
  FoundRecord found;
  status = source->seek(0, SeekMode::First, std::string(), 0, found);
  std::string sortForm;
  while (status == RecordStatus::Success) {
    status = loader->add(found.position, found.data);
    if (status != RecordStatus::Success) return status;
    ++records;
    sortForm.assign(reinterpret_cast<const char*>(found.sortForm), size_t(found.sortLength));
    status = source->seek(0, SeekMode::After, sortForm, found.position, found);
  }
  if (status != RecordStatus::EndOfFile) return status;
  source->endSnapshot();
  return loader->finish();
}
