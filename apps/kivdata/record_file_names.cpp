#include "record_file_names.h"

#include <libpq-fe.h>

#include <cstring>

#include "recman/record_file_server.h"

namespace {

// A value as a connection string writes it: in single quotes when it is empty or holds a
// blank, a quote or a backslash.
std::string connectionValue(const std::string& value) {
  if (!value.empty() && value.find_first_of(" \t'\\") == std::string::npos) return value;
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

std::string shownServer(const std::string& connectionString) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connectionString.c_str(), &error);
  if (error) PQfreemem(error);
  if (!options) return "server (its connection string cannot be read)";
  std::string host, hostAddress, database;
  for (PQconninfoOption* option = options; option->keyword; ++option) {
    if (!option->val) continue;
    if (std::strcmp(option->keyword, "host") == 0) host = option->val;
    if (std::strcmp(option->keyword, "hostaddr") == 0) hostAddress = option->val;
    if (std::strcmp(option->keyword, "dbname") == 0) database = option->val;
  }
  PQconninfoFree(options);
  std::string shown;
  if (!host.empty())
    shown = "host=" + connectionValue(host);
  else if (!hostAddress.empty())
    shown = "hostaddr=" + connectionValue(hostAddress);
  if (!database.empty()) shown += (shown.empty() ? "" : " ") + ("dbname=" + connectionValue(database));
  return "server " + (shown.empty() ? std::string("(libpq's default host and database)") : shown);
}

std::string shownServerTable(const std::string& connectionString, const std::string& name) {
  return "table " + recordFileBaseName(name) + " on " + shownServer(connectionString);
}

std::string shownRecordFile(const std::string& path) {
  const std::string server = recordFileServer(path);
  return server.empty() ? path : shownServerTable(server, path);
}
