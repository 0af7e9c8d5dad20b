#include "table_installation.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "recman/record_manager.h"

namespace {

const std::map<std::string, std::string> kFileOfTable = {
    {"properties", "FinquesV"}, {"apartments", "DepartaV"}, {"concepts", "TVRebut"}};

bool onServer(const std::string& connection, const std::string& sql, std::string& problem) {
  PGconn* server = PQconnectdb(connection.c_str());
  bool ok = PQstatus(server) == CONNECTION_OK;
  if (ok) {
    PGresult* result = PQexec(server, sql.c_str());
    ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
  }
  if (!ok) problem = PQerrorMessage(server);
  PQfinish(server);
  return ok;
}

}  // namespace

std::string backendName(Backend backend) { return backend == Backend::Files ? "Files" : "Server"; }

std::string TableInstallation::file(const std::string& table) {
  return "DADES/" + kFileOfTable.at(table);
}

TableInstallation::TableInstallation(Backend backend) {
  std::filesystem::create_directories(root_.file("DADES"));
  if (backend == Backend::Server) {
    const char* given = std::getenv("KIV_TEST_POSTGRES");
    if (!given || !*given) {
      problem_ = "KIV_TEST_POSTGRES is not set, so there is no PostgreSQL server to test on: "
                 "run the tests with `make test`, or under scripts/test-postgres-cluster run";
      return;
    }
    static int made = 0;
    base_ = given;
    schema_ = "kivtables_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
    if (!onServer(base_, "CREATE SCHEMA " + schema_, problem_)) {
      problem_ = "cannot make a schema on the test server: " + problem_;
      schema_.clear();
      return;
    }
    writeFile(root_.file("Quon.ini"), "[Dades]\r\nServidor=" + base_ +
                                          " options='-c search_path=" + schema_ + "'\r\n");
  }
  for (const auto& [table, name] : kFileOfTable) {
    ToolRun created =
        run({"create", file(table), sourceDir() + "/dist/ddf/" + name + ".xdf"});
    if (created.exitCode != 0) {
      problem_ = "kivdata create " + name + ": " + created.err;
      return;
    }
  }
  ready_ = true;
}

TableInstallation::~TableInstallation() {
  std::string ignored;
  if (!schema_.empty())
    onServer(base_, "SET client_min_messages TO warning; DROP SCHEMA " + schema_ + " CASCADE",
             ignored);
}

ToolRun TableInstallation::run(const std::vector<std::string>& arguments,
                               const std::string& input) const {
  return runTool(arguments, root_.path(), input);
}

std::string TableInstallation::write(const std::string& name, const std::string& bytes) const {
  writeFile(root_.file(name), bytes);
  return name;
}

std::string TableInstallation::dump(const std::string& table) const {
  ToolRun dumped = run({"dump", file(table)});
  return dumped.exitCode == 0 ? dumped.out : "";
}

std::string TableInstallation::exported(const std::string& table) const {
  ToolRun exported = run({"export", table, file(table), "--amounts", "hundredths"});
  return exported.exitCode == 0 ? exported.out : "export failed: " + exported.err;
}

uint32_t TableInstallation::positionOf(const std::string& table, const std::string& key) const {
  uint8_t block[RecordManagerPositionBlockSize] = {};
  std::string name = root_.file(file(table) + ".dat");
  std::vector<uint8_t> nameKey(name.begin(), name.end());
  nameKey.push_back(0);
  uint8_t data[RecordMaxLength] = {};
  int32_t length = 0;
  if (recordManagerCall(RecordOp::Open, block, data, &length, nameKey.data(),
                        static_cast<uint8_t>(nameKey.size()), RecordOpenMode::ReadOnly) != 0)
    return 0;
  uint8_t keyBuffer[RecordMaxKeyLength] = {};
  std::copy(key.begin(), key.end(), keyBuffer);
  length = sizeof data;
  uint32_t position = 0;
  if (recordManagerCall(RecordOp::GetEqual, block, data, &length, keyBuffer, sizeof keyBuffer,
                        0) == RecordStatus::Success) {
    length = sizeof data;
    if (recordManagerCall(RecordOp::GetPosition, block, data, &length, keyBuffer,
                          sizeof keyBuffer, 0) == RecordStatus::Success)
      position = static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24);
  }
  recordManagerCall(RecordOp::Reset, block, data, &length, keyBuffer, 0, 0);
  return position;
}
