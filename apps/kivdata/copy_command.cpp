// copy: every record file of an installation from one back end to the other (or to another
// directory or database of the same kind), all of them or none.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "check_report.h"
#include "commands.h"
#include "recman/record_file_server.h"
#include "record_file.h"
#include "record_file_names.h"

namespace fs = std::filesystem;

namespace {

// Where record files are: a directory of SQLite files, or a server's database.
struct RecordFileStore {
  std::string server;     // the connection string; empty for a directory
  std::string directory;  // the directory of the SQLite files
};

bool isConnectionString(const std::string& text) {
  return text.find('=') != std::string::npos || text.rfind("postgresql://", 0) == 0 ||
         text.rfind("postgres://", 0) == 0;
}

bool storeOf(const std::string& argument, RecordFileStore& store, std::string& problem) {
  if (isConnectionString(argument)) {
    store.server = argument;
    return true;
  }
  std::error_code error;
  if (!fs::is_directory(argument, error)) {
    problem = argument + " is neither a directory nor a connection string";
    return false;
  }
  store.directory = argument;
  return true;
}

// The same directory (under any name) or the same connection string on both sides.
bool sameStore(const RecordFileStore& a, const RecordFileStore& b) {
  if (!a.server.empty() || !b.server.empty()) return a.server == b.server;
  std::error_code error;
  return fs::equivalent(a.directory, b.directory, error);
}

// The names of the record files of a store, in name order.
bool fileNames(const RecordFileStore& store, std::vector<std::string>& names,
               std::string& problem) {
  if (!store.server.empty()) {
    int16_t status = listServerRecordFiles(store.server, names);
    if (status != RecordStatus::Success)
      problem = "cannot list the record files of " + shownServer(store.server) + ": " +
                describeStatus(status);
    return status == RecordStatus::Success;
  }
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(store.directory, error)) {
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (extension == ".dat" && entry.is_regular_file(error))
      names.push_back(entry.path().stem().string());
  }
  if (error) problem = "cannot read the directory " + store.directory + ": " + error.message();
  std::sort(names.begin(), names.end());
  return !error;
}

std::string pathIn(const RecordFileStore& store, const std::string& name) {
  return store.server.empty() ? (fs::path(store.directory) / (name + ".dat")).string() : name;
}

// The record file `name` of the store as messages name it: a path or a table of a server.
std::string shownIn(const RecordFileStore& store, const std::string& name) {
  return store.server.empty() ? pathIn(store, name) : shownServerTable(store.server, name);
}

// The store as messages name it: a directory or a server.
std::string shownStore(const RecordFileStore& store) {
  return store.server.empty() ? store.directory : shownServer(store.server);
}

}  // namespace

int runCopy(const ParsedArguments& arguments) {
  RecordFileStore from, to;
  std::string problem;
  std::string existing = arguments.option("existing", "keep");
  if (existing != "keep" && existing != "replace")
    return commandUsage("copy", "--existing must be keep or replace, not \"" + existing + "\"");
  if (!storeOf(arguments.positional[0], from, problem) ||
      !storeOf(arguments.positional[1], to, problem))
    return commandUsage("copy", problem);
  if (sameStore(from, to))
    return commandUsage("copy", "FROM and TO are the same record files");

  std::vector<std::string> names;
  if (!fileNames(from, names, problem)) return commandFailed("copy", problem);
  // A file the module could not open is not made: every name is looked at before the first copy.
  if (to.server.empty())
    for (const std::string& name : names) {
      const std::string tooLong = recordPathProblem(pathIn(to, name));
      if (!tooLong.empty()) return commandFailed("copy", tooLong + "; nothing was copied");
    }
  // All of them or none: a run stopped halfway leaves TO as it was.
  std::vector<RecordFileCopy> files;
  for (const std::string& name : names) files.push_back({pathIn(from, name), pathIn(to, name)});
  size_t failed = 0;
  int16_t status = copyRecordFiles(from.server, to.server, existing == "replace", files, failed);
  if (status != RecordStatus::Success) {
    if (failed == files.size())
      return commandFailed("copy", "cannot put the copies in place in " + shownStore(to) + ": " +
                                       describeStatus(status) + "; nothing was copied");
    // A file held by another program: which one holds it, where the system tells.
    const std::string holders = status == RecordStatus::FileLocked
                                    ? recordFileHolders(files[failed].fromPath) +
                                          recordFileHolders(files[failed].toPath)
                                    : "";
    return commandFailed("copy", "cannot copy " + shownIn(from, names[failed]) + " to " +
                                     shownIn(to, names[failed]) + ": " + describeStatus(status) +
                                     holders + "; nothing was copied");
  }
  size_t copied = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].notARecordFile) {
      commandDone("skipped " + shownIn(from, names[i]) + ": not a record file");
      continue;
    }
    ++copied;
    commandDone("copied " + names[i] + ": " + plural(files[i].records, "record"));
  }
  commandDone("copied " + std::to_string(copied) + " record files");
  return kExitSuccess;
}
