// Correcting and removing records with kivdata: import --replace and --dry-run, and delete,
// on SQLite files and on a PostgreSQL server, checked through export and dump.
#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "table_installation.h"

namespace {

// Two properties; apartments 1/1 (let), 1/2 (vacant) and 2/1 (vacant); the fixed concept 1
// and the extra concepts 11 and 30.
const char* const kProperties =
    "code,address,address_flag\n"
    "1,C/ MAJOR 1,\n"
    "2,PL. NOVA 2,P\n";
const char* const kConcepts =
    "code,name,kind\n"
    "1,Lloguer,0\n"
    "E11,P\xC3\xA0rquing,0\n"
    "E30,Bonificaci\xC3\xB3,2\n";
const char* const kApartments =
    "property,apartment,designation,own_address,tenant,extra1_code,last_code\n"
    "1,1,BAIXOS,,10025,11,0\n"
    "1,2,1r 1a,,0,0,30\n"
    "2,1,\xC3\x80TIC,C/ NOVA 4,0,0,0\n";

const char* const kTables[] = {"properties", "concepts", "apartments"};

class TableCommands : public testing::TestWithParam<Backend> {
 protected:
  TableCommands() : db(GetParam()) {}

  void SetUp() override {
    ASSERT_TRUE(db.ready()) << db.problem();
    const std::map<std::string, const char*> rows = {
        {"properties", kProperties}, {"concepts", kConcepts}, {"apartments", kApartments}};
    for (const char* table : kTables) {
      ToolRun imported =
          db.run({"import", table, TableInstallation::file(table), "-"}, rows.at(table));
      ASSERT_EQ(imported.exitCode, 0) << table << ": " << imported.err;
    }
  }

  // The keys of a table as its export lists them: "1/1 1/2 2/1".
  std::string keys(const std::string& table) {
    std::istringstream lines(db.exported(table));
    std::string line, text;
    std::getline(lines, line);  // the header
    const int columns = table == "apartments" ? 2 : 1;
    while (std::getline(lines, line)) {
      size_t end = line.find(',');
      if (columns == 2) end = line.find(',', end + 1);
      std::string key = line.substr(0, end);
      if (columns == 2) key[key.find(',')] = '/';
      text += (text.empty() ? "" : " ") + key;
    }
    return text;
  }

  std::vector<std::string> dumps() {
    std::vector<std::string> all;
    for (const char* table : kTables) all.push_back(db.dump(table));
    return all;
  }

  TableInstallation db;
};

const char* const kApartmentsHeader =
    "property,apartment,designation,own_address,tenant,amount1,amount2,amount3,amount4,amount5,"
    "amount6,amount7,amount8,amount9,amount10,extra1_code,extra1_amount,extra2_code,"
    "extra2_amount,extra3_code,extra3_amount,last_code,last_amount\n";

// A row of each kind: one whose key is stored with other values (replaced in the columns the
// file names only), one stored with the same values (unchanged), one new (added); a dry run
// first stores nothing.
TEST_P(TableCommands, ReplaceChangesTheNamedColumnsOnlyAndDryRunStoresNothing) {
  struct Case {
    std::string table, csv, tally, exported;
  } cases[] = {
      {"apartments",
       "apartment,property,tenant,designation\n2,1,20117,1r 1a\n1,1,10025,BAIXOS\n3,2,0,2n\n",
       "1 added, 1 replaced, 1 unchanged",
       std::string(kApartmentsHeader) +
           "1,1,BAIXOS,,10025,0,0,0,0,0,0,0,0,0,0,11,0,0,0,0,0,0,0\n"
           "1,2,1r 1a,,20117,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,30,0\n"
           "2,1,\xC3\x80TIC,C/ NOVA 4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
           "2,3,2n,,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"},
      {"properties", "code,address_flag\n1,P\n2,P\n3,\n", "1 added, 1 replaced, 1 unchanged",
       "code,address,address_flag\n1,C/ MAJOR 1,P\n2,PL. NOVA 2,P\n3,,\n"},
      // 129 is how earlier versions wrote the extra concept 1.
      {"concepts", "kind,code\n1,129\n2,E30\n5,E11\n", "1 added, 1 replaced, 1 unchanged",
       "code,name,kind\n1,Lloguer,0\nE1,,1\nE11,P\xC3\xA0rquing,5\nE30,Bonificaci\xC3\xB3,2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string file = TableInstallation::file(c.table);
    const std::vector<std::string> before = dumps();
    db.write("fix.csv", c.csv);
    ToolRun dry = db.run({"import", c.table, file, "fix.csv", "--replace", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_NE(dry.out.find("dry run: 3 " + c.table + " checked against "), std::string::npos);
    EXPECT_NE(dry.out.find(": " + c.tally + "; nothing was stored"), std::string::npos) << dry.out;
    EXPECT_EQ(dumps(), before);

    ToolRun replaced = db.run({"import", c.table, file, "fix.csv", "--replace"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_NE(replaced.out.find("imported 3 " + c.table + " into "), std::string::npos);
    EXPECT_NE(replaced.out.find(": " + c.tally + "\n"), std::string::npos) << replaced.out;
    EXPECT_EQ(db.exported(c.table), c.exported);

    // The same file again changes nothing.
    ToolRun again = db.run({"import", c.table, file, "fix.csv", "--replace"});
    EXPECT_NE(again.out.find(": 0 added, 0 replaced, 3 unchanged"), std::string::npos) << again.out;
  }
}

// Whether a row's key is stored already is asked for every row of a file that held records
// before the import, whatever the first row does.
TEST_P(TableCommands, ReplaceFindsStoredKeysAfterAnAddedRow) {
  db.write("fix.csv", "property,apartment,tenant\n2,7,0\n1,2,20117\n1,1,10025\n");
  ToolRun replaced = db.run(
      {"import", "apartments", TableInstallation::file("apartments"), "fix.csv", "--replace"});
  EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_NE(replaced.out.find(": 1 added, 1 replaced, 1 unchanged\n"), std::string::npos)
      << replaced.out;
  EXPECT_EQ(keys("apartments"), "1/1 1/2 2/1 2/7");
  EXPECT_NE(db.exported("apartments").find("\n1,2,1r 1a,,20117,"), std::string::npos);
}

// The record manager promises a record keeps its position while it lives: a replace must be
// an update, not a delete and a new insert.
TEST_P(TableCommands, ReplacedRecordsKeepTheirPositions) {
  const std::string first = "\x80\x81\x80\x81", second = "\x80\x81\x80\x82";
  const uint32_t firstAt = db.positionOf("apartments", first);
  const uint32_t secondAt = db.positionOf("apartments", second);
  ASSERT_NE(firstAt, 0u);
  ASSERT_NE(secondAt, 0u);
  ToolRun replaced = db.run({"import", "apartments", TableInstallation::file("apartments"), "-",
                             "--replace"},
                            "property,apartment,tenant\n1,1,7\n1,2,8\n");
  ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_EQ(db.positionOf("apartments", first), firstAt);
  EXPECT_EQ(db.positionOf("apartments", second), secondAt);
}

// One administrator's session, step by step: what each delete says and the keys each table
// holds after it.
TEST_P(TableCommands, DeleteRemovesTheKeysGivenOrNothing) {
  struct Step {
    std::vector<std::string> arguments;
    std::string input;  // keys.csv
    int exitCode;
    std::string said;
    std::string properties, apartments, concepts;  // the keys left
  } steps[] = {
      {{"properties", "1"}, "", 1,
       "key 1: property 1 still has 2 apartments in ", "1 2", "1/1 1/2 2/1", "1 E11 E30"},
      {{"apartments", "1/2", "9/9"}, "", 1, "key 9/9: ", "1 2", "1/1 1/2 2/1", "1 E11 E30"},
      {{"apartments", "1/2", "2/1", "1/2"}, "", 1, "key 1/2: 1/2 is named twice (first at key 1/2)",
       "1 2", "1/1 1/2 2/1", "1 E11 E30"},
      {{"apartments", "--from", "keys.csv"}, "property,apartment\n1,2\n1,3\n", 1,
       "keys.csv line 3: ", "1 2", "1/1 1/2 2/1", "1 E11 E30"},
      // An export cut down to the rows to delete serves as the keys.
      {{"apartments", "--from", "keys.csv"},
       std::string(kApartmentsHeader) + "1,2,1r 1a,,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,30,0\n", 0,
       "deleted 1 apartment from ", "1 2", "1/1 2/1", "1 E11 E30"},
      {{"properties", "1", "--with-apartments"}, "", 0, " and its 1 apartment from ", "2",
       "2/1", "1 E11 E30"},
      {{"concepts", "E30", "129"}, "", 1, "key 129: ", "2", "2/1", "1 E11 E30"},
      {{"concepts", "E11", "1"}, "", 0, "deleted 2 concepts from ", "2", "2/1", "E30"},
      {{"properties", "2", "--with-apartments"}, "", 0, "deleted 1 property from ", "", "",
       "E30"},
  };
  for (const Step& step : steps) {
    std::vector<std::string> arguments = {"delete", step.arguments[0],
                                          TableInstallation::file(step.arguments[0])};
    arguments.insert(arguments.end(), step.arguments.begin() + 1, step.arguments.end());
    SCOPED_TRACE(testing::PrintToString(arguments));
    db.write("keys.csv", step.input);
    ToolRun deleted = db.run(arguments);
    EXPECT_EQ(deleted.exitCode, step.exitCode) << deleted.err;
    const std::string& said = step.exitCode == 0 ? deleted.out : deleted.err;
    EXPECT_NE(said.find(step.said), std::string::npos) << said;
    if (step.exitCode != 0) {
      EXPECT_NE(deleted.err.find("; nothing was deleted\n"), std::string::npos) << deleted.err;
    }
    EXPECT_EQ(keys("properties"), step.properties);
    EXPECT_EQ(keys("apartments"), step.apartments);
    EXPECT_EQ(keys("concepts"), step.concepts);
  }
}

// A concept an apartment still uses (a fixed amount other than 0, an extra or last code) is
// not deleted, or its amounts would move to RESTA without a word: the refusal names the
// apartments (ten of them, and their count) and what to do, and nothing is deleted.
TEST_P(TableCommands, DeleteRefusesAConceptApartmentsStillUse) {
  std::string rows = "property,apartment,tenant,amount1\n1,1,10025,85000\n2,1,0,0\n";
  for (int n = 2; n <= 12; ++n) rows += "2," + std::to_string(n) + ",0,100\n";
  db.write("rent.csv", rows);
  ToolRun replaced = db.run({"import", "apartments", TableInstallation::file("apartments"),
                             "rent.csv", "--replace", "--amounts", "hundredths"});
  ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
  const std::string apartments = "2/1 2/2 2/3 2/4 2/5 2/6 2/7 2/8 2/9 2/10 2/11 2/12";

  // What the refusal says before and after the apartments file's name.
  const struct {
    std::vector<std::string> keys;
    std::string said, named;
  } refused[] = {
      {{"1"}, "key 1: concept 1 is still used by 12 apartments in ",
       " (1/1, 2/2, 2/3, 2/4, 2/5, 2/6, 2/7, 2/8, 2/9, 2/10 ...); their amounts would be listed "
       "as RESTA. Give those apartments another concept, or set the amount to 0 (kivdata import "
       "apartments --replace), then delete it; nothing was deleted\n"},
      {{"E11"}, "key E11: concept E11 is still used by 1 apartment in ", " (1/1); "},
      {{"E30"}, "key E30: concept E30 is still used by 1 apartment in ", " (1/2); "},
      {{"E30", "E11"}, "key E30: concept E30 is still used by 1 apartment in ", " (1/2); "},
  };
  const std::vector<std::string> before = dumps();
  for (const auto& c : refused) {
    std::vector<std::string> arguments = {"delete", "concepts",
                                          TableInstallation::file("concepts")};
    arguments.insert(arguments.end(), c.keys.begin(), c.keys.end());
    SCOPED_TRACE(testing::PrintToString(arguments));
    ToolRun deleted = db.run(arguments);
    EXPECT_EQ(deleted.exitCode, 1);
    const size_t said = deleted.err.find(c.said);
    ASSERT_NE(said, std::string::npos) << deleted.err;
    EXPECT_NE(deleted.err.find("DepartaV", said), std::string::npos) << deleted.err;
    EXPECT_NE(deleted.err.find(c.named, said), std::string::npos) << deleted.err;
    EXPECT_EQ(dumps(), before);
  }

  // With the amounts at 0 and the codes changed, nothing uses the concepts any more.
  rows = "property,apartment,amount1,extra1_code,last_code\n1,1,0,0,0\n1,2,0,0,0\n";
  for (int n = 2; n <= 12; ++n) rows += "2," + std::to_string(n) + ",0,0,0\n";
  db.write("rent.csv", rows);
  replaced = db.run({"import", "apartments", TableInstallation::file("apartments"), "rent.csv",
                     "--replace"});
  ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
  ToolRun deleted = db.run({"delete", "concepts", TableInstallation::file("concepts"), "1", "E11",
                            "E30"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_NE(deleted.out.find("deleted 3 concepts from "), std::string::npos) << deleted.out;
  EXPECT_EQ(keys("concepts"), "");
  EXPECT_EQ(keys("apartments"), "1/1 1/2 " + apartments);
}

// Property 2 gives each apartment its own address (address_flag P): a row that leaves one of
// its apartments without one is stored, with a warning naming its line, as the record ends
// up (a --replace row without the column keeps the stored address).
TEST_P(TableCommands, ImportWarnsOfAnApartmentWithoutItsOwnAddress) {
  const struct {
    std::vector<std::string> options;
    std::string rows;
    std::string warned;  // "" for none
  } cases[] = {
      {{},
       "property,apartment,own_address,tenant\n1,3,,0\n2,2,,0\n2,3,C/ NOVA 6,0\n2,4,,0\n",
       "kivdata import: warning: rows.csv lines 3, 5: 2 apartments of a property with "
       "address_flag P have no own_address: the listing shows them with a blank address; give "
       "own_address (kivdata import apartments --replace)\n"},
      {{"--replace", "--dry-run"}, "property,apartment,own_address\n2,1,\n",
       "kivdata import: warning: rows.csv line 2: 1 apartment of a property with address_flag "
       "P has no own_address: the listing shows it "},
      {{"--replace"}, "property,apartment,tenant\n2,1,0\n", ""},
      {{"--replace"}, "property,apartment,own_address\n2,2,C/ NOVA 8\n2,4,C/ NOVA 9\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    db.write("rows.csv", c.rows);
    std::vector<std::string> arguments = {"import", "apartments",
                                          TableInstallation::file("apartments"), "rows.csv"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ToolRun imported = db.run(arguments);
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    if (c.warned.empty())
      EXPECT_EQ(imported.err.find("warning"), std::string::npos) << imported.err;
    else
      EXPECT_NE(imported.err.find(c.warned), std::string::npos) << imported.err;
  }
  EXPECT_EQ(keys("apartments"), "1/1 1/2 1/3 2/1 2/2 2/3 2/4");
}

TEST_P(TableCommands, DeleteUsageFaultsExitWithTwo) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"apartments", "12"}, "key \"12\": an apartment is named by its property and its number"},
      {{"apartments", "1/x"}, "key \"1/x\": apartment \"x\" is not a whole number"},
      {{"concepts", "11"}, "key \"11\": code \"11\" is neither a fixed concept"},
      {{"apartments"}, "no key given"},
      {{"apartments", "1/1", "--from", "keys.csv"}, "either as arguments or with --from"},
      {{"concepts", "1", "--with-apartments"}, "--with-apartments goes with properties only"},
      {{"properties", "1", "--with-apartments=yes"}, "option --with-apartments takes no value"},
  };
  const std::vector<std::string> before = dumps();
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"delete", c.arguments[0],
                                          TableInstallation::file(c.arguments[0])};
    arguments.insert(arguments.end(), c.arguments.begin() + 1, c.arguments.end());
    ToolRun wrong = db.run(arguments);
    EXPECT_EQ(wrong.exitCode, 2) << c.message;
    EXPECT_NE(wrong.err.find(c.message), std::string::npos) << wrong.err;
  }
  EXPECT_EQ(dumps(), before);
}

// A record another process holds locked stops a replace or a delete that reaches it, and
// the rows before it are not kept either.
TEST_P(TableCommands, LockedRecordStopsTheWholeReplaceOrDelete) {
  uint32_t position = db.positionOf("apartments", "\x80\x81\x80\x82");
  ASSERT_NE(position, 0u);
  BackgroundTool holder({"lock", TableInstallation::file("apartments"), "--record",
                         std::to_string(position), "--seconds", "120"},
                        db.root());
  ASSERT_TRUE(holder.waitForOutput("locked record " + std::to_string(position) + " of ", 60));
  const std::vector<std::string> before = dumps();
  const std::vector<std::string> attempts[] = {
      {"import", "apartments", TableInstallation::file("apartments"), "fix.csv", "--replace"},
      {"delete", "apartments", TableInstallation::file("apartments"), "1/1", "1/2"},
      {"delete", "properties", TableInstallation::file("properties"), "1", "--with-apartments"},
  };
  db.write("fix.csv", "property,apartment,tenant\n1,1,99\n1,2,98\n");
  for (const std::vector<std::string>& attempt : attempts) {
    ToolRun refused = db.run(attempt);
    EXPECT_EQ(refused.exitCode, 1) << attempt[0];
    EXPECT_NE(refused.err.find("record locked by another process (status 84)"), std::string::npos)
        << refused.err;
    EXPECT_EQ(dumps(), before);
  }
  holder.stop(SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Backends, TableCommands, testing::Values(Backend::Files, Backend::Server),
                         [](const auto& backendInfo) { return backendName(backendInfo.param); });

}  // namespace
