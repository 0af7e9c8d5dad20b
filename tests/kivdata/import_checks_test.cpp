// What import refuses although every value fits its field: rows the listing would misread or
// never show, each with its line, column and value and what to write instead; and the one
// numbering of receipt concepts. On SQLite files and on a PostgreSQL server.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "table_installation.h"

namespace {

class ImportChecks : public testing::TestWithParam<Backend> {
 protected:
  ImportChecks() : db(GetParam()) {}
  void SetUp() override { ASSERT_TRUE(db.ready()) << db.problem(); }

  void import(const std::string& table, const std::string& csv) {
    ToolRun imported = db.run({"import", table, TableInstallation::file(table), "-"}, csv);
    ASSERT_EQ(imported.exitCode, 0) << table << ": " << imported.err;
  }

  std::vector<std::string> dumps() {
    std::vector<std::string> all;
    for (const char* table : {"properties", "apartments", "concepts"})
      all.push_back(db.dump(table));
    return all;
  }

  TableInstallation db;
};

TEST_P(ImportChecks, EachFaultIsRefusedWithItsPlaceAndTheFix) {
  import("properties", "code,address\n1,C/ MAJOR 1\n");
  import("concepts", "code,name,kind\n1,Lloguer,0\nE11,P\xC3\xA0rquing,0\nE30,Descompte,2\n");
  import("apartments", "property,apartment,tenant\n1,1,0\n");
  struct Case {
    std::string table, csv;
    bool replace;
    std::string message;
  } cases[] = {
      {"apartments", "property,apartment,tenant\n1,2,0\n7,1,0\n", false,
       "in.csv line 3, column 1 (property): property 7 is not in the properties file "},
      {"apartments", "property,apartment,tenant,extra2_code\n1,2,0,12\n", false,
       "in.csv line 2, column 4 (extra2_code): the concepts file "},
      {"apartments", "property,apartment,tenant,extra2_code\n1,2,0,12\n", false,
       " holds no extra concept 12 (E12), so the listing would count its amount in the rest; "
       "it holds E11, E30: write one of those numbers, 0 for none, or add E12 to the concepts "
       "first"},
      {"apartments", "property,apartment,tenant,last_code\n1,2,0,139\n", false,
       "in.csv line 2, column 4 (last_code): 139 is not the number of an extra concept (1 to 99, "
       "or 0 for none); the concepts table of earlier versions numbered the extra concept 11 "
       "139: write 11"},
      {"apartments", "property,apartment,tenant,extra1_code\n1,2,0,-11\n", false,
       "column 4 (extra1_code): -11 is not the number of an extra concept (1 to 99, or 0 for "
       "none); write the number the concepts table gives after its E (11 for E11)"},
      {"apartments", "property,apartment,designation\n1,2,BAIXOS\n", false,
       "in.csv line 1: no column tenant, so every apartment would be stored as vacant; add the "
       "column tenant (the tenant's code, 0 or empty for a vacant apartment)"},
      // With --replace an absent column keeps its value, but a new apartment would be vacant.
      {"apartments", "property,apartment,designation\n1,1,BAIXOS\n1,2,1r 1a\n", true,
       "in.csv line 3: this row adds an apartment, and the file has no column tenant"},
      {"apartments", "property,apartment,extra3_code\n1,1,30\n1,1,11\n", true,
       "in.csv line 3, column 1 (property): duplicate key, the same as line 2; a --replace file "
       "gives each record once"},
      // Every fault in the file is named in line order, repeated keys and values that do not
      // fit, however far apart the rows of a repeated key are.
      {"apartments", "property,apartment,tenant\n1,3,0\n1,2,0\n1,3,0\n1,4,x\n", false,
       "in.csv line 4, column 1 (property): duplicate key, the same as line 2\nkivdata import: "
       "in.csv line 5, column 3 (tenant): \"x\" is not a whole number\n"},
      {"apartments", "property,apartment,tenant\n1,5,0\n1,6,0\n1,6,0\n1,5,0\n", false,
       "in.csv line 4, column 1 (property): duplicate key, the same as line 3\nkivdata import: "
       "in.csv line 5, column 1 (property): duplicate key, the same as line 2\n"},
      {"apartments", "property,apartment,tenant\n1,3,0\n1,2,x\n1,3,0\n", false,
       "in.csv line 3, column 3 (tenant): \"x\" is not a whole number"},
      // A replace is checked as an import is.
      {"apartments", "property,apartment,extra1_code\n1,1,5\n", true,
       "in.csv line 2, column 3 (extra1_code): the concepts file "},
      {"apartments", "property,apartment,tenant\n1,1,4\n", false,
       "in.csv line 2, column 1 (property): duplicate key, a record with this key is already "
       "stored (--replace replaces it)"},
      {"properties", "code,address,address_flag\n2,C/ NOU 2,Q\n", false,
       "in.csv line 2, column 3 (address_flag): \"Q\" is neither P nor blank; write P when the "
       "property's apartments carry their own address (own_address), or leave it blank when "
       "they take the property's"},
      {"properties", "address_flag,code\nX,1\n", true,
       "in.csv line 2, column 1 (address_flag): \"X\" is neither P nor blank"},
      {"concepts", "code,name\n0,Res\n", false,
       "in.csv line 2, column 1 (code): \"0\" is neither a fixed concept (1 to 10) nor an extra "
       "one (E1 to E99); write 1 to 10 for a fixed concept, or E and the number of an extra one "
       "(E11)"},
      {"concepts", "code,name\n11,Traster\n", false,
       "in.csv line 2, column 1 (code): \"11\" is neither a fixed concept (1 to 10) nor an extra "
       "one (E1 to E99); write E11 for the extra concept 11"},
      {"concepts", "code,name\nE100,Obres\n", false, "\"E100\" is neither a fixed concept"},
      {"concepts", "code,name\n228,Obres\n", false, "\"228\" is neither a fixed concept"},
      // The extra concept 1, written both ways.
      {"concepts", "code,name\nE1,Obres\n129,Obres\n", true,
       "in.csv line 3, column 1 (code): duplicate key, the same as line 2"},
  };
  const std::vector<std::string> before = dumps();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    db.write("in.csv", c.csv);
    std::vector<std::string> arguments = {"import", c.table, TableInstallation::file(c.table),
                                          "in.csv"};
    if (c.replace) arguments.push_back("--replace");
    ToolRun refused = db.run(arguments);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("; nothing was imported into "), std::string::npos) << refused.err;
    arguments.push_back("--dry-run");
    ToolRun dry = db.run(arguments);
    EXPECT_EQ(dry.exitCode, 1) << "a dry run finds the same fault";
    EXPECT_NE(dry.err.find(c.message), std::string::npos) << dry.err;
    EXPECT_EQ(dumps(), before);
  }
}

// The files an apartments import looks things up in are the installation's, beside the
// apartments file: the same rows pass once the property and the concept are there.
TEST_P(ImportChecks, RowsPassOnceWhatTheyNameIsStored) {
  const std::string rows = "property,apartment,tenant,extra1_code\n4,1,0,0\n4,2,0,21\n";
  const std::vector<std::string> command = {"import", "apartments",
                                            TableInstallation::file("apartments"), "-"};
  ToolRun refused = db.run(command, rows);
  EXPECT_NE(refused.err.find("property 4 is not in the properties file"), std::string::npos)
      << refused.err;
  import("properties", "code,address\n4,C/ QUATRE 4\n");
  refused = db.run(command, rows);
  EXPECT_NE(refused.err.find("line 3, column 4 (extra1_code): the concepts file "),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("it holds no extra concept at all"), std::string::npos) << refused.err;
  import("concepts", "code,name,kind\nE21,IVA,6\n");
  import("apartments", rows);
  EXPECT_EQ(db.dump("apartments").size(), 2 * (2 * 448 + 1));
}

// The rows are read and checked while the first ones are stored; the faults of both are told
// together in line order, and nothing is stored: here the first row is stored already (no
// --replace), a row past the first thousand has no tenant code, and a row names no property.
TEST_P(ImportChecks, FaultsReadingAndStoringAreToldTogetherInLineOrder) {
  import("properties", "code,address\n1,C/ MAJOR 1\n");
  import("apartments", "property,apartment,tenant\n1,1,0\n");
  std::string rows = "property,apartment,tenant\n";
  for (int apartment = 1; apartment <= 1500; ++apartment)
    rows += (apartment == 1450 ? "2," : "1,") + std::to_string(apartment) +
            (apartment == 1400 ? ",x\n" : ",0\n");
  db.write("in.csv", rows);
  const std::vector<std::string> before = dumps();
  ToolRun refused =
      db.run({"import", "apartments", TableInstallation::file("apartments"), "in.csv"});
  EXPECT_EQ(refused.exitCode, 1);
  const std::string told[] = {
      "kivdata import: in.csv line 2, column 1 (property): duplicate key, a record with this key "
      "is already stored (--replace replaces it)\n",
      "kivdata import: in.csv line 1401, column 3 (tenant): \"x\" is not a whole number\n",
      "kivdata import: in.csv line 1451, column 1 (property): property 2 is not in the "
      "properties file ",
      "kivdata import: 3 rows of in.csv refused, for property (2), tenant (1); nothing was "
      "imported into "};
  size_t at = 0;
  for (const std::string& line : told) {
    const size_t found = refused.err.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\nin\n" << refused.err;
    at = found + line.size();
  }
  EXPECT_EQ(dumps(), before);
}

// A large file's records are not all held at once: while its rows come in key order, the
// reading stays a bounded number of rows ahead of the storing and the stored ones are let
// go. A fault far past the first rows stored still stores nothing, and a key repeated from
// one of those rows is still found and named with its earlier line.
TEST_P(ImportChecks, ALargeFileImportsOrStoresNothingWhereverItsFaultIs) {
  if (GetParam() != Backend::Files)
    GTEST_SKIP() << "the rows are read alike for both; 40,000 take long on the server";
  constexpr int kProperties = 200, kApartments = 200;  // rows 2 to 40001 of the file
  std::string properties = "code,address\n";
  for (int property = 1; property <= kProperties; ++property)
    properties += std::to_string(property) + ",C/ MAJOR " + std::to_string(property) + "\n";
  import("properties", properties);
  struct Case {
    std::string header;
    int line;             // the line written otherwise, 0 for none
    std::string written;  // what it holds
    std::string message;  // empty when the file imports
  } cases[] = {
      {"tenant", 39000, "195,199,x",
       "in.csv line 39000, column 3 (tenant): \"x\" is not a whole number"},
      {"tenant", 39000, "1,2,0",
       "in.csv line 39000, column 1 (property): duplicate key, the same as line 3"},
      // Refused before anything is stored, while the reading is well ahead.
      {"designation", 0, "", "in.csv line 1: no column tenant"},
      {"tenant", 0, "", ""},
  };
  const std::vector<std::string> before = dumps();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string rows = "property,apartment," + c.header + "\n";
    int line = 1;
    for (int property = 1; property <= kProperties; ++property)
      for (int apartment = 1; apartment <= kApartments; ++apartment)
        rows += ++line == c.line ? c.written + "\n"
                                 : std::to_string(property) + "," + std::to_string(apartment) +
                                       "," + std::to_string(property * 1000 + apartment) + "\n";
    db.write("in.csv", rows);
    ToolRun run = db.run({"import", "apartments", TableInstallation::file("apartments"), "in.csv"});
    if (!c.message.empty()) {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("; nothing was imported into "), std::string::npos) << run.err;
      EXPECT_EQ(dumps(), before);
      continue;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ToolRun exported = db.run({"export", "apartments", TableInstallation::file("apartments")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = exported.out.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(exported.out.substr(at, end - at));
    ASSERT_EQ(lines.size(), size_t(kProperties * kApartments + 1));
    for (size_t row : {size_t(1), size_t(20000), lines.size() - 1}) {
      const int property = int(row - 1) / kApartments + 1,
                apartment = int(row - 1) % kApartments + 1;
      EXPECT_EQ(lines[row].substr(0, lines[row].find(',', lines[row].find(',') + 1)),
                std::to_string(property) + "," + std::to_string(apartment));
      EXPECT_NE(lines[row].find("," + std::to_string(property * 1000 + apartment) + ","),
                std::string::npos)
          << lines[row];
    }
  }
}

// The concepts file is read for the rows that name an extra concept only: when it cannot be
// read, a file that names none still imports, and one that does is refused for it, whatever
// else a row would be refused for.
TEST_P(ImportChecks, AConceptsFileThatCannotBeReadMattersOnlyToRowsNamingAnExtraConcept) {
  if (GetParam() != Backend::Files) GTEST_SKIP() << "the concepts file is taken away as a file";
  import("properties", "code,address\n1,C/ MAJOR 1\n");
  import("apartments", "property,apartment,tenant\n1,1,0\n");
  ASSERT_EQ(std::remove((db.root() + "/DADES/TVRebut.dat").c_str()), 0);
  import("apartments", "property,apartment,tenant,extra1_code\n1,2,0,0\n");
  db.write("in.csv", "property,apartment,tenant,extra1_code\n1,1,0,0\n1,3,0,11\n");
  const std::string before = db.dump("apartments");
  ToolRun refused =
      db.run({"import", "apartments", TableInstallation::file("apartments"), "in.csv"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("the apartments' extra concepts are looked up in the concepts file "
                             "beside them: "),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("; nothing was imported into "), std::string::npos) << refused.err;
  EXPECT_EQ(db.dump("apartments"), before);
}

// Fixed concepts are keyed by their number, extra concept n by 0x80 + n, the byte the listing
// looks up for an apartment's extra code n. A concepts table exported by earlier versions
// (extra concepts as that byte, 139 for the extra concept 11) still imports, and export writes
// E11: the file made from either is the same.
TEST_P(ImportChecks, OneNumberingOfConceptsAndEarlierExportsStillImport) {
  const std::string earlier =
      "code,name,kind\n1,Lloguer,0\n10,Altres,3\n129,Obres,2\n139,Garatge,1\n227,Final,2\n";
  const std::string now =
      "code,name,kind\n1,Lloguer,0\n10,Altres,3\nE1,Obres,2\nE11,Garatge,1\nE99,Final,2\n";
  import("concepts", earlier);
  const std::string stored = db.dump("concepts");
  std::vector<std::string> keyBytes;
  for (size_t at = 0; at + 1 < stored.size(); at = stored.find('\n', at) + 1)
    keyBytes.push_back(stored.substr(at, 2));
  EXPECT_EQ(keyBytes, (std::vector<std::string>{"01", "0A", "81", "8B", "E3"}));
  EXPECT_EQ(db.exported("concepts"), now);

  ToolRun emptied = db.run({"delete", "concepts", TableInstallation::file("concepts"), "1", "10",
                            "E1", "E11", "E99"});
  ASSERT_EQ(emptied.exitCode, 0) << emptied.err;
  import("concepts", now);
  EXPECT_EQ(db.dump("concepts"), stored);
}

// A key byte outside the numbering (as an older installation may hold) is exported as its
// number with a warning, and import then names the form to write.
TEST_P(ImportChecks, ExportWarnsOfAKeyOutsideTheNumbering) {
  std::string record(32, ' ');
  record[0] = 11;
  std::string hex;
  for (unsigned char c : record) {
    const char* digits = "0123456789ABCDEF";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  ToolRun loaded = db.run({"load", TableInstallation::file("concepts")}, hex + "\n");
  ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
  ToolRun exported = db.run({"export", "concepts", TableInstallation::file("concepts")});
  EXPECT_EQ(exported.exitCode, 0);
  EXPECT_NE(exported.out.find("\n11,,"), std::string::npos) << exported.out;
  EXPECT_NE(exported.err.find("record 1 in key order has the key byte 11, which is neither a "
                              "fixed concept (1 to 10) nor an extra one (E1 to E99)"),
            std::string::npos)
      << exported.err;
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportChecks, testing::Values(Backend::Files, Backend::Server),
                         [](const auto& backendInfo) { return backendName(backendInfo.param); });

}  // namespace
