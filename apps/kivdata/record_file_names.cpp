#include "record_file_names.h"

#include "recman/record_file_server.h"

std::string shownServer(const std::string& connectionString) {
  const std::string place = serverPlace(connectionString);
  if (place == "?") return "server (its connection string cannot be read)";
  return "server " + (place.empty() ? std::string("(libpq's default host and database)") : place);
}

std::string shownServerTable(const std::string& connectionString, const std::string& name) {
  return "table " + recordFileBaseName(name) + " on " + shownServer(connectionString);
}

std::string shownRecordFile(const std::string& path) {
  const std::string server = recordFileServer(path);
  return server.empty() ? path : shownServerTable(server, path);
}
