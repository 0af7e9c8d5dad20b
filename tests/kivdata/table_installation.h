// An installation holding the three record files of the CSV tables, made with kivdata from
// the description files of dist/ddf: SQLite files under DADES, or tables of a schema of its
// own on the test server (KIV_TEST_POSTGRES), named by Servidor in its Quon.ini.
#pragma once

#include <string>
#include <vector>

#include "paths.h"
#include "tool_runner.h"

enum class Backend { Files, Server };

std::string backendName(Backend backend);

class TableInstallation {
 public:
  explicit TableInstallation(Backend backend);
  ~TableInstallation();
  TableInstallation(const TableInstallation&) = delete;
  TableInstallation& operator=(const TableInstallation&) = delete;

  // False when the files cannot be made or the server cannot be had; problem() says why.
  bool ready() const { return ready_; }
  const std::string& problem() const { return problem_; }
  const std::string& root() const { return root_.path(); }
  // "DADES/FinquesV": the record file as the commands are given it (run in the root).
  static std::string file(const std::string& table);

  // kivdata run in the root.
  ToolRun run(const std::vector<std::string>& arguments, const std::string& input = "") const;
  // Writes a file of the root (a CSV to import, say) and gives its name.
  std::string write(const std::string& name, const std::string& bytes) const;
  // Every record of the table's file in hex, in key order ("" when it cannot be read).
  std::string dump(const std::string& table) const;
  // The table as export writes it, amounts as whole hundredths.
  std::string exported(const std::string& table) const;
  // The position of the record whose key 0 is `key` (its bytes); 0 when there is none.
  uint32_t positionOf(const std::string& table, const std::string& key) const;

 private:
  TempDir root_;
  std::string base_, schema_;
  bool ready_ = false;
  std::string problem_;
};
