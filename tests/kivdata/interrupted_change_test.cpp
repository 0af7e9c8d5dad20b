// Changes across record files killed halfway: kivdata delete --with-apartments and restore,
// killed at each step they take (KIV_TEST_KILL_AT), on SQLite files and on a PostgreSQL
// server. Whatever the step, the next program finds the files as they were before or as the
// change left them, never part of each; a change left unfinished is completed by the next
// program to use the files and named, and what a killed run left in DADES is removed or
// named by check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "record_file.h"
#include "table_installation.h"

namespace fs = std::filesystem;

namespace {

const char* const kProperties =
    "code,address,address_flag\n"
    "1,C/ MAJOR 1,\n"
    "2,PL. NOVA 2,P\n";
const char* const kConcepts =
    "code,name,kind\n"
    "1,Lloguer,0\n"
    "E11,P\xC3\xA0rquing,0\n";
const char* const kApartments =
    "property,apartment,designation,own_address,tenant,extra1_code,last_code\n"
    "1,1,BAIXOS,,10025,11,0\n"
    "1,2,1r 1a,,0,0,0\n"
    "2,1,\xC3\x80TIC,C/ NOVA 4,0,0,0\n";
const char* const kTables[] = {"properties", "concepts", "apartments"};

// The process that runs kivdata kills itself at `step` while this lives.
class KillAt {
 public:
  explicit KillAt(const std::string& step) { ::setenv("KIV_TEST_KILL_AT", step.c_str(), 1); }
  ~KillAt() { ::unsetenv("KIV_TEST_KILL_AT"); }
};

class InterruptedChange : public testing::TestWithParam<Backend> {
 protected:
  // A fresh installation with two properties, three apartments and two concepts.
  std::unique_ptr<TableInstallation> filled() {
    auto db = std::make_unique<TableInstallation>(GetParam());
    if (!db->ready()) {
      ADD_FAILURE() << db->problem();
      return db;
    }
    if (onFiles()) db->write("Quon.ini", "[Dades]\r\n");  // an installation to back up
    const std::map<std::string, const char*> rows = {
        {"properties", kProperties}, {"concepts", kConcepts}, {"apartments", kApartments}};
    for (const char* table : kTables) {
      ToolRun imported =
          db->run({"import", table, TableInstallation::file(table), "-"}, rows.at(table));
      EXPECT_EQ(imported.exitCode, 0) << table << ": " << imported.err;
    }
    return db;
  }

  static std::vector<std::string> dumps(const TableInstallation& db) {
    std::vector<std::string> all;
    for (const char* table : kTables) all.push_back(db.dump(table));
    return all;
  }

  static bool onFiles() { return GetParam() == Backend::Files; }

  // What DADES holds besides the record files and their companions.
  static std::vector<std::string> strayFiles(const TableInstallation& db) {
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(db.root() + "/DADES")) {
      std::string name = entry.path().filename().string();
      if (name.find(".new-") != std::string::npos || name == "kiv-journal") stray.push_back(name);
    }
    return stray;
  }
};

// The keys of properties and apartments as dumps give them, before and after deleting
// property 1 with its apartments.
TEST_P(InterruptedChange, DeleteWithApartmentsKilledAtEachStepLeavesOneWholeState) {
  // Steps before the change is decided leave the files as they were; from then on the next
  // program finds it made.
  struct Step {
    const char* name;
    bool made;
  };
  const std::vector<Step> steps =
      onFiles() ? std::vector<Step>{{"journal-written", true},
                                    {"file-committed-1", true},
                                    {"file-committed-2", true}}
                : std::vector<Step>{{"server-commit", false}, {"server-committed", true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::unique_ptr<TableInstallation> db = filled();
    ASSERT_TRUE(db->ready());
    const std::vector<std::string> before = dumps(*db);
    const std::vector<std::string> deleteOne = {
        "delete", "properties", TableInstallation::file("properties"), "1", "--with-apartments"};
    {
      KillAt kill(step.name);
      ToolRun killed = db->run(deleteOne);
      ASSERT_EQ(killed.exitCode, -1) << "not killed at " << step.name << ": " << killed.err;
    }
    // The next command, whichever it is, finds one whole state.
    ToolRun next = db->run({"export", "apartments", TableInstallation::file("apartments")});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    const std::string apartmentsLeft = step.made ? "\n2,1," : "\n1,1,";
    EXPECT_NE(next.out.find(apartmentsLeft), std::string::npos) << next.out;
    if (step.made) {
      EXPECT_EQ(next.out.find("\n1,1,"), std::string::npos) << next.out;
      EXPECT_EQ(db->positionOf("properties", std::string("\x80\x81", 2)), 0u);
    } else {
      EXPECT_EQ(dumps(*db), before);
    }
    if (onFiles()) {
      EXPECT_NE(next.err.find("/DADES/DepartaV.dat that an interrupted run had left unfinished"),
                std::string::npos)
          << next.err;
      EXPECT_TRUE(strayFiles(*db).empty()) << testing::PrintToString(strayFiles(*db));
    }
    // A retry says plainly what is there; a delete that was not made is made now.
    ToolRun retry = db->run(deleteOne);
    EXPECT_EQ(retry.exitCode, step.made ? 1 : 0) << retry.err;
    if (step.made) {
      EXPECT_NE(retry.err.find("holds no record with the key 1"), std::string::npos) << retry.err;
    }
    EXPECT_EQ(db->positionOf("apartments", std::string("\x80\x81\x80\x81", 4)), 0u);
  }
}

// A backup restored over files changed since: killed at each step, the three files are all
// the backup's or all as they were.
TEST_P(InterruptedChange, RestoreKilledAtEachStepLeavesOneWholeState) {
  struct Step {
    const char* name;
    bool made;
  };
  const std::vector<Step> steps =
      onFiles() ? std::vector<Step>{{"files-prepared", false},
                                    {"journal-written", true},
                                    {"file-moved-1", true},
                                    {"file-moved-2", true},
                                    {"file-moved-3", true}}
                : std::vector<Step>{{"server-commit", false}, {"server-committed", true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::unique_ptr<TableInstallation> db = filled();
    ASSERT_TRUE(db->ready());
    TempDir backups;
    const std::string backup = backups.file("backup");
    ToolRun backedUp = db->run({"backup", ".", backup});
    ASSERT_EQ(backedUp.exitCode, 0) << backedUp.err;
    const std::vector<std::string> backedUpState = dumps(*db);
    ASSERT_EQ(db->run({"delete", "properties", TableInstallation::file("properties"), "1",
                       "--with-apartments"})
                  .exitCode,
              0);
    ASSERT_EQ(db->run({"delete", "concepts", TableInstallation::file("concepts"), "E11"}).exitCode,
              0);
    const std::vector<std::string> changed = dumps(*db);
    {
      KillAt kill(step.name);
      ToolRun killed = db->run({"restore", backup, "."});
      ASSERT_EQ(killed.exitCode, -1) << "not killed at " << step.name << ": " << killed.err;
    }
    EXPECT_EQ(dumps(*db), step.made ? backedUpState : changed);
    if (!onFiles()) continue;
    EXPECT_EQ(fs::exists(db->root() + "/DADES/kiv-journal"), false);
    if (step.made) {
      EXPECT_TRUE(strayFiles(*db).empty()) << testing::PrintToString(strayFiles(*db));
      continue;
    }
    // Killed before the change was decided: its new files are left, named by check, and
    // taken away by the next restore, which then restores.
    EXPECT_EQ(strayFiles(*db).size(), 3u) << testing::PrintToString(strayFiles(*db));
    ToolRun checked = db->run({"check", "."});
    EXPECT_NE(checked.out.find("DADES/FinquesV.dat.new-"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("left behind by a run that was stopped before it finished"),
              std::string::npos)
        << checked.out;
    ToolRun restored = db->run({"restore", backup, "."});
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(dumps(*db), backedUpState);
    EXPECT_TRUE(strayFiles(*db).empty()) << testing::PrintToString(strayFiles(*db));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, InterruptedChange,
                         testing::Values(Backend::Files, Backend::Server),
                         [](const auto& backendInfo) { return backendName(backendInfo.param); });

// Every record file of DADES under `root`, dumped.
std::vector<std::string> dumpsUnder(const std::string& root) {
  std::vector<std::string> all;
  for (const char* name : {"DepartaV", "FinquesV", "TVRebut"})
    all.push_back(runTool({"dump", "DADES/" + std::string(name)}, root).out);
  return all;
}

// copy --existing replace over the files of another directory, killed at each step: the
// target holds all the old files or all the new ones.
TEST(InterruptedCopy, KilledAtEachStepLeavesTheTargetWhole) {
  const struct {
    const char* name;
    bool made;
  } steps[] = {{"files-prepared", false},
               {"journal-written", true},
               {"file-moved-1", true},
               {"file-moved-2", true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    TableInstallation source(Backend::Files);
    ASSERT_TRUE(source.ready()) << source.problem();
    const std::map<std::string, const char*> rows = {
        {"properties", kProperties}, {"concepts", kConcepts}, {"apartments", kApartments}};
    for (const char* table : kTables)
      ASSERT_EQ(source.run({"import", table, TableInstallation::file(table), "-"}, rows.at(table))
                    .exitCode,
                0);
    TempDir target;
    fs::create_directories(target.file("DADES"));
    const std::vector<std::string> copy = {"copy", source.root() + "/DADES",
                                           target.file("DADES"), "--existing", "replace"};
    ASSERT_EQ(runTool(copy, target.path()).exitCode, 0);
    const std::vector<std::string> old = dumpsUnder(target.path());
    ASSERT_EQ(source.run({"delete", "properties", TableInstallation::file("properties"), "1",
                          "--with-apartments"})
                  .exitCode,
              0);
    {
      KillAt kill(step.name);
      ASSERT_EQ(runTool(copy, target.path()).exitCode, -1);
    }
    EXPECT_EQ(dumpsUnder(target.path()), step.made ? dumpsUnder(source.root()) : old);
    EXPECT_NE(dumpsUnder(source.root()), old);
  }
}

// The journal of SQLite files: what other programs do while it is there.
class UnfinishedJournal : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.ready()) << db.problem();
    const std::map<std::string, const char*> rows = {
        {"properties", kProperties}, {"concepts", kConcepts}, {"apartments", kApartments}};
    for (const char* table : kTables)
      ASSERT_EQ(db.run({"import", table, TableInstallation::file(table), "-"}, rows.at(table))
                    .exitCode,
                0);
    KillAt kill("file-committed-1");
    ASSERT_EQ(db.run({"delete", "properties", TableInstallation::file("properties"), "1",
                      "--with-apartments"})
                  .exitCode,
              -1);
    journal = db.root() + "/DADES/kiv-journal";
    ASSERT_TRUE(fs::exists(journal));
  }

  TableInstallation db{Backend::Files};
  std::string journal;
};

// Never completed while its writer runs (here: while someone holds its lock, as the writer
// does): the files are refused with "file locked" and the journal stays; once it is let go,
// the next program completes it.
TEST_F(UnfinishedJournal, IsLeftAloneWhileItsWriterRuns) {
  int held = ::open(journal.c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &range), 0);
  ToolRun refused = db.run({"export", "apartments", TableInstallation::file("apartments")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("file locked by another process (status 85)"), std::string::npos)
      << refused.err;
  ToolRun checked = db.run({"check", "."});
  EXPECT_NE(checked.out.find("a program is making a change across the record files"),
            std::string::npos)
      << checked.out;
  EXPECT_TRUE(fs::exists(journal));
  ::close(held);

  ToolRun checkedAgain = db.run({"check", "."});
  EXPECT_NE(checkedAgain.out.find("a program ended before it finished its change to "),
            std::string::npos)
      << checkedAgain.out;
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(db.positionOf("apartments", std::string("\x80\x81\x80\x81", 4)), 0u);
}

// The record manager's own Open, as the module opens its files at start-up, completes the
// change before the file is read.
TEST_F(UnfinishedJournal, IsCompletedByTheRecordManagersOpen) {
  RecordFile apartments;
  ASSERT_EQ(apartments.open(db.root() + "/DADES/DepartaV.dat", RecordOpenMode::ReadOnly),
            RecordStatus::Success);
  std::string record;
  ASSERT_EQ(apartments.first(0, record), RecordStatus::Success);
  EXPECT_EQ(record.substr(0, 2), std::string("\x80\x82", 2)) << "apartment 1/1 is still there";
  EXPECT_FALSE(fs::exists(journal));
}

// A program that had the files open before the crash (the module between two listings)
// reads the change completed at its next read, not one file changed and the other not.
TEST(UnfinishedJournalReader, OpenedBeforeTheCrashReadsTheChangeCompleted) {
  TableInstallation db(Backend::Files);
  ASSERT_TRUE(db.ready()) << db.problem();
  const std::map<std::string, const char*> rows = {
      {"properties", kProperties}, {"concepts", kConcepts}, {"apartments", kApartments}};
  for (const char* table : kTables)
    ASSERT_EQ(db.run({"import", table, TableInstallation::file(table), "-"}, rows.at(table))
                  .exitCode,
              0);
  RecordFile apartments;
  ASSERT_EQ(apartments.open(db.root() + "/DADES/DepartaV.dat", RecordOpenMode::ReadOnly),
            RecordStatus::Success);
  std::string record;
  ASSERT_EQ(apartments.first(0, record), RecordStatus::Success);
  ASSERT_EQ(record.substr(0, 2), std::string("\x80\x81", 2));
  endReadSnapshot();
  {
    KillAt kill("file-committed-1");
    ASSERT_EQ(db.run({"delete", "properties", TableInstallation::file("properties"), "1",
                      "--with-apartments"})
                  .exitCode,
              -1);
  }
  ASSERT_EQ(apartments.first(0, record), RecordStatus::Success);
  EXPECT_EQ(record.substr(0, 2), std::string("\x80\x82", 2)) << "apartment 1/1 is still there";
  EXPECT_FALSE(fs::exists(db.root() + "/DADES/kiv-journal"));
}

// A journal that cannot be read whole is not guessed at: the files are refused (I/O error)
// and check says how to mend.
TEST_F(UnfinishedJournal, DamagedIsRefusedAndNamed) {
  writeFile(journal, readFile(journal).substr(0, 40));
  ToolRun refused = db.run({"dump", TableInstallation::file("apartments")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("(status 2)"), std::string::npos) << refused.err;
  ToolRun checked = db.run({"check", "."});
  EXPECT_NE(checked.out.find("cannot be read"), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find("kivdata restore"), std::string::npos) << checked.out;
  EXPECT_TRUE(fs::exists(journal));
}

// New files a load leaves under "<file>.new-<pid>" are removed by the next load of that file
// once their process has ended, never while it runs.
TEST(LoadLeftovers, AreRemovedOnlyOnceTheirProcessHasEnded) {
  TableInstallation db(Backend::Files);
  ASSERT_TRUE(db.ready()) << db.problem();
  db.write("Quon.ini", "[Dades]\r\n");
  for (const char* table : kTables)
    ASSERT_EQ(db.run({"import", table, TableInstallation::file(table), "-"},
                     std::map<std::string, const char*>{{"properties", kProperties},
                                                        {"concepts", kConcepts},
                                                        {"apartments", kApartments}}
                         .at(table))
                  .exitCode,
              0);
  pid_t ended = ::fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string dades = db.root() + "/DADES/";
  const std::string dead = dades + "FinquesV.dat.new-" + std::to_string(ended);
  const std::string living = dades + "FinquesV.dat.new-" + std::to_string(::getpid());
  writeFile(dead, "half a file");
  writeFile(dead + "-wal", "its journal");
  writeFile(living, "being written");
  TempDir backups;
  ASSERT_EQ(db.run({"backup", ".", backups.file("b")}).exitCode, 0);
  ToolRun restored = db.run({"restore", backups.file("b"), "."});
  EXPECT_EQ(restored.exitCode, 0) << restored.err;
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(dead + "-wal"));
  EXPECT_TRUE(fs::exists(living));
}

}  // namespace
