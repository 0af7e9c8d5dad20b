// Paths the record manager cannot take: every command that names a record file, or makes
// one, refuses them with the path, its length and the limit, and makes nothing under
// another name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "paths.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

const std::string kLimitText = "the record manager takes paths of 255 bytes at most";

// A relative directory path of exactly `length` bytes, in components of up to 100 bytes.
std::string nestedPath(size_t length) {
  std::string path;
  char letter = 'a';
  while (path.size() < length) {
    if (!path.empty()) path += '/';
    const size_t part = std::min<size_t>(100, length - path.size());
    path += std::string(part, letter++);
  }
  return path;
}

std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(directory, error))
    names.push_back(entry.path().string());
  return names;
}

class RecordPaths : public testing::Test {
 protected:
  void SetUp() override {
    const std::string ddf = sourceDir() + "/dist/ddf/";
    for (const char* name : {"FinquesV", "DepartaV", "TVRebut"})
      writeFile(dir.file(std::string(name) + ".xdf"), readFile(ddf + name + ".xdf"));
    writeFile(dir.file("properties.csv"), "code,address\n1,PL. MAJOR 1\n");
    writeFile(dir.file("in.hex"), "");
  }

  ToolRun run(const std::vector<std::string>& arguments) {
    return runTool(arguments, dir.path());
  }

  TempDir dir;
};

// The shape of the fault: a directory whose FinquesV.dat is 260 bytes long, cut by the
// record manager's key buffer to ".../Finques". Each command is refused and the directory
// stays empty; those that make a directory of their own leave none.
TEST_F(RecordPaths, EveryCommandRefusesAPathTooLong) {
  const std::string deep = nestedPath(260 - std::string("/FinquesV.dat").size());
  const std::string file = deep + "/FinquesV";
  // init and demo make DIR; the first record file each makes in it is DADES/DepartaV.dat
  // (init) or DADES/FinquesV.dat (demo), both 19 bytes below DIR.
  const std::string newParent = nestedPath(200);
  const std::string newDir = newParent + "/" + std::string(260 - 201 - 19, 'n');
  ASSERT_TRUE(fs::create_directories(dir.file(deep)));
  ASSERT_TRUE(fs::create_directories(dir.file(newParent)));
  ASSERT_TRUE(fs::create_directories(dir.file("short")));
  ASSERT_EQ(run({"create", "short/FinquesV", "FinquesV.xdf"}).exitCode, 0);

  struct Case {
    std::vector<std::string> arguments;
    std::string refusedPath;  // the path the message names
  } cases[] = {
      {{"create", file, "FinquesV.xdf"}, file + ".dat"},
      {{"stat", file}, file + ".dat"},
      {{"dump", file}, file + ".dat"},
      {{"load", file, "in.hex"}, file + ".dat"},
      {{"lock", file, "--seconds", "0"}, file + ".dat"},
      {{"import", "properties", file, "properties.csv"}, file + ".dat"},
      {{"export", "properties", file, "out.csv"}, file + ".dat"},
      {{"delete", "properties", file, "1"}, file + ".dat"},
      {{"copy", "short", deep}, deep + "/FinquesV.dat"},
      {{"init", newDir}, newDir + "/DADES/DepartaV.dat"},
      {{"demo", newDir, "--properties", "2"}, newDir + "/DADES/FinquesV.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    ASSERT_EQ(c.refusedPath.size(), 260u);
    ToolRun refused = run(c.arguments);
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_EQ(refused.err.rfind("kivdata " + c.arguments[0] + ": ", 0), 0u) << refused.err;
    EXPECT_NE(refused.err.find("260 bytes long; " + kLimitText), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find(c.refusedPath.substr(c.refusedPath.size() - 40)),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(entriesOf(dir.file(deep)).empty());
    EXPECT_FALSE(fs::exists(dir.file(newDir)));
  }
}

// 255 bytes are taken whole, 256 are not.
TEST_F(RecordPaths, TheLimitItself) {
  const std::string deep = nestedPath(255 - std::string("/FinquesV.dat").size());
  ASSERT_TRUE(fs::create_directories(dir.file(deep)));
  ToolRun made = run({"create", deep + "/FinquesV", "FinquesV.xdf"});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(entriesOf(dir.file(deep)), std::vector<std::string>{dir.file(deep + "/FinquesV.dat")});
  EXPECT_EQ(run({"stat", deep + "/FinquesV"}).exitCode, 0);

  ToolRun refused = run({"create", deep + "/FinquesVX", "FinquesV.xdf"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("256 bytes long; " + kLimitText), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir.file(deep + "/FinquesVX.dat")));
  for (const std::string& entry : entriesOf(dir.file(deep)))
    EXPECT_EQ(entry.rfind(dir.file(deep + "/FinquesV.dat"), 0), 0u) << entry;
}

}  // namespace
