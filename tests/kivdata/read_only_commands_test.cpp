// The commands that only read record files leave DADES as they found it: the record files and
// their -lock side files (which stay by design: record locks are taken on them), and no -wal
// or -shm file once nobody has a file open.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "paths.h"
#include "tool_runner.h"

namespace {

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadOnlyCommands, LeaveOnlyTheRecordFilesAndTheirLockFilesInDades) {
  TempDir dir;
  ASSERT_EQ(runTool({"demo", "inst", "--properties", "6", "--date", "20240305"}, dir.path())
                .exitCode,
            0);
  const std::string dades = dir.file("inst/DADES");
  const std::vector<std::string> records = {"DepartaV.dat", "DepartaV.dat-lock",
                                            "FinquesV.dat", "FinquesV.dat-lock",
                                            "TVRebut.dat",  "TVRebut.dat-lock"};
  ASSERT_EQ(namesIn(dades), records);

  const struct {
    std::vector<std::string> arguments;
    std::string said;  // a part of its standard output: the command did its work
  } commands[] = {
      {{"stat", "inst/DADES/DepartaV"}, "records: "},
      {{"dump", "inst/DADES/FinquesV"}, "\n"},
      {{"dump", "inst/DADES/TVRebut", "--format", "seq"}, ","},
      {{"export", "apartments", "inst/DADES/DepartaV"}, "property"},
      {{"export", "concepts", "inst/DADES/TVRebut", "concepts.csv"}, "exported"},
      {{"check", "inst", "--session", "inst/SESSIO"}, "checks: "},
      {{"backup", "inst", "nightly"}, "backed up 3 record files to nightly"},
  };
  for (const auto& command : commands) {
    ToolRun run = runTool(command.arguments, dir.path());
    // check fails (1) on a machine without the PDF font or a printer; it has read all the same
    bool ran = run.exitCode == 0 || (command.arguments[0] == "check" && run.exitCode == 1);
    EXPECT_TRUE(ran) << command.arguments[0] << ": " << run.exitCode << " " << run.err;
    EXPECT_NE(run.out.find(command.said), std::string::npos)
        << command.arguments[0] << ": " << run.out << run.err;
    EXPECT_EQ(namesIn(dades), records) << command.arguments[0];
  }
  // The backup is itself a directory of record files, and nothing else is in it.
  EXPECT_EQ(namesIn(dir.file("nightly")),
            (std::vector<std::string>{"DepartaV.dat", "FinquesV.dat", "MANIFEST.txt",
                                      "TVRebut.dat"}));
}

}  // namespace
