// kivdata check on whole installations: a clean one passes, and each fault planted in one is
// named with its file and line, as an error (the module cannot run or list) or a warning.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "environment_guard.h"
#include "paths.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

// Replaces the first `from` in the file by `to`; false when the file does not hold it.
bool replaceInFile(const std::string& path, const std::string& from, const std::string& to) {
  // The whole file is read into memory, so this suits the small text files of an installation.
  std::string bytes = readFile(path);
  // Only the first match is replaced, and the file is rewritten only when a match exists.
  size_t at = bytes.find(from);
  if (at == std::string::npos) return false;
  // std::string::replace edits `bytes` in place and returns it, so the changed text is what gets
  // written.
  writeFile(path, bytes.replace(at, from.size(), to));
  return true;
}

// Lines of the output that start with `level` ("error ", "warn  ").
std::vector<std::string> linesOf(const std::string& out, const std::string& level) {
  std::vector<std::string> found;
  std::istringstream lines(out);
  // rfind with position 0 tests only whether the line starts with `level`. The levels are padded
  // to six characters ("error ", "warn  ", "ok    "), so the prefix alone sorts each line.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(level, 0) == 0) found.push_back(line);
  return found;
}

// An environment variable set for a while, then put back as it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    // The old value is kept only when the variable was set. An empty optional means it was unset,
    // which is different from being set to an empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // This restores the earlier state: it puts back the old value, or removes the variable when it
  // was unset before.
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // The pointer is stored, not the characters, so the name passed in must outlive this object. The
  // callers pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A demo installation (every file of the template, record files with data, the session
// SESSIO) in a scratch directory, checked with its session given.
class KivdataCheck : public testing::Test {
 protected:
  void SetUp() override {
    // Every test starts from a fresh demo installation named "inst" in the scratch directory. An
    // ASSERT failure here stops the test before its body runs.
    ToolRun made = runTool({"demo", "inst", "--properties", "6", "--date", "20240305"}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  // The root and session are given on the command line, so the caller's KIVROOT and KIVTMP play no
  // part.
  ToolRun check() { return runTool({"check", root, "--session", session}, dir.path()); }

  EnvironmentGuard environment;  // no KIVROOT, KIVTMP or KIVEXE of the caller's
  TempDir dir;
  // Members are initialised in declaration order, so `dir` must come before `root`, and `root`
  // before `session`, which is built from it.
  const std::string root = dir.file("inst");
  const std::string session = root + "/SESSIO";
};

TEST_F(KivdataCheck, CleanInstallationPasses) {
  ToolRun run = check();
  // Exit code 0 means the check found no error. The output is printed on failure to show what was
  // found.
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(linesOf(run.out, "error ").empty()) << run.out;
  // Only the PDF font may be missing on a machine without fonts-dejavu-core.
  for (const std::string& line : linesOf(run.out, "warn  "))
    EXPECT_NE(line.find("DejaVu Sans Mono"), std::string::npos) << line;
  // The trailing "\n" pins the whole line, so the check must report nothing more after the
  // encoding.
  EXPECT_NE(run.out.find("ok    " + session + "/QuonTerm.ini: line ends CR LF, ASCII\n"),
            std::string::npos)
      << run.out;
  // The demo with six properties is expected to hold this exact record count for the apartments
  // file.
  EXPECT_NE(run.out.find("ok    " + root + "/DADES/DepartaV.dat: 48 records\n"), std::string::npos)
      << run.out;
  // The print program beside kivdata, where the build and the install put both.
  EXPECT_NE(run.out.find("ok    " + programPath("ZIDERUVA") + ": the print program\n"),
            std::string::npos)
      << run.out;
  // Only the error count is fixed. The rest of the summary line, such as the warning count, may
  // vary with the machine.
  EXPECT_NE(run.out.find(" checks: 0 errors, "), std::string::npos) << run.out;
}

// The same installation taken from KIVROOT and KIVTMP, and an installation made by init with
// its first session, whose empty record files are no error.
TEST_F(KivdataCheck, RootAndSessionFromTheEnvironmentAndAnEmptyInstallation) {
  {
    // KIVTMP is given with a trailing slash. Both variables go back to their old values when this
    // block ends, before the init run below.
    ScopedVariable kivroot("KIVROOT", root), kivtmp("KIVTMP", session + "/");
    // With no root or session argument, the check must take both from the environment.
    ToolRun run = runTool({"check"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("ok    " + root + "/: the installation root\n"), std::string::npos)
        << run.out;
  }
  // init makes a second installation, "empty", beside the demo. Its first session is expected at
  // empty/T01.
  ASSERT_EQ(runTool({"init", "empty"}, dir.path()).exitCode, 0);
  ToolRun run =
      runTool({"check", dir.file("empty"), "--session", dir.file("empty/T01")}, dir.path());
  // Empty record files produce only warnings, so the exit code stays 0.
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find(" checks: 0 errors, "), std::string::npos) << run.out;
  // The empty properties file is expected to be reported as holding nothing.
  EXPECT_NE(run.out.find("warn  " + dir.file("empty") +
                         "/DADES/FinquesV.dat: holds no record: the listing finds nothing"),
            std::string::npos)
      << run.out;
}

// One installation to plant a fault in: the scratch directory, the installation and its
// session, and a process that holds a lock while the check runs.
struct Planting {
  // `dir` is the scratch directory and the tools' working directory, `root` is the installation
  // under it, and `session` is its SESSIO directory.
  std::string dir, root, session;
  // The background process keeps its lock while this pointer holds it. The loop resets it only
  // after the check has run.
  std::unique_ptr<BackgroundTool> holder;
};

struct PlantedFault {
  // The name is shown through SCOPED_TRACE, so a failure says which fault it came from.
  const char* name;
  // Changes the fresh installation in place before the check runs.
  std::function<void(Planting&)> plant;
  // Texts of the output, with {dir}, {root} and {session} for the directories.
  std::vector<std::string> expected;
  // 1 for every entry whose expected texts include an error line, and 0 when they hold only
  // warnings or ok lines.
  int exitCode;
};

std::string withDirectories(std::string text, const Planting& planting) {
  // Each mark is replaced at every place it occurs. The search goes on from the position of the
  // last replacement.
  for (const auto& [mark, value] :
       {std::pair<std::string, std::string>{"{session}", planting.session},
        {"{root}", planting.root},
        {"{dir}", planting.dir}})
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
      text.replace(at, mark.size(), value);
  // The finished text is searched for as a plain substring of the check's output.
  return text;
}

// A lock held by `kivdata lock` with these arguments, once it says it holds it.
void holdLock(Planting& planting, std::vector<std::string> arguments) {
  // "lock" comes first and "--seconds 120" last, so the held lock outlasts the check.
  arguments.insert(arguments.begin(), "lock");
  arguments.insert(arguments.end(), {"--seconds", "120"});
  // The process runs from the scratch directory, like the other tools.
  planting.holder = std::make_unique<BackgroundTool>(arguments, planting.dir);
  // The wait takes 60 as its limit. An ASSERT failure here returns from this helper only and
  // records a fatal failure for the test.
  ASSERT_TRUE(planting.holder->waitForOutput("for 120 seconds\n", 60));
}

TEST(KivdataCheckFaults, NamesEachPlantedFault) {
  // Returns a planting that overwrites the session's QuonTerm.ini with exactly these bytes, line
  // ends included. The bytes are captured by value, so each planting keeps its own copy.
  auto writeSession = [](const std::string& bytes) {
    return [bytes](Planting& at) { writeFile(at.session + "/QuonTerm.ini", bytes); };
  };
  // The same as above, for the installation's Quon.ini.
  auto writeQuon = [](const std::string& bytes) {
    return [bytes](Planting& at) { writeFile(at.root + "/Quon.ini", bytes); };
  };
  // Each entry is planted into a new demo installation of its own, so no fault can affect the next
  // one.
  const std::vector<PlantedFault> faults = {
      {"a language that is none",
       writeSession("[Sistema]\r\nData=20240305\r\nIdioma=ES\r\n"),
       {"warn  {session}/QuonTerm.ini:3: Idioma=ES is not a language; write CAT, SPA, GLG or OCI"},
       0},
      {"a date that is none",
       writeSession("[Sistema]\r\nData=2024-03-05\r\n"),
       {"warn  {session}/QuonTerm.ini:2: Data=2024-03-05 is not a date YYYYMMDD"},
       0},
      {"mixed line ends",
       writeSession("[Sistema]\r\nData=20240305\r\nIdioma=SPA\nSortida=\r\n"),
       {"warn  {session}/QuonTerm.ini:3: mixed line ends (3 CR LF, 1 LF)"},
       0},
      {"a byte order mark and LF line ends are read right",
       writeSession("\xEF\xBB\xBF[Sistema]\nIdioma=SPA\n"),
       {"ok    {session}/QuonTerm.ini: line ends LF, ASCII, a UTF-8 byte order mark (skipped)",
        "ok    {session}/QuonTerm.ini:2: Idioma=SPA: Spanish"},
       0},
      {"a character code page 850 lacks",
       writeQuon("[Usuari]\nDecCaracter=,\n[Empresa]\nNom=Finques Rib\xC3\xB3 \xC5\x91\n"),
       {"warn  {root}/Quon.ini:4: the value holds characters code page 850 lacks, which the module "
        "reads as \"?\": \"\xC5\x91\" (U+0151)"},
       0},
      {"values saved as Windows-1252",
       writeQuon("[Empresa]\r\nNom=Finques Rib\xF3 i Fills\r\n[Menu]\r\nTitol=Gr\xE0" "cia\r\n"),
       {"warn  {root}/Quon.ini:2: the module prints \"Nom=Finques Rib\xC2\xBE i Fills\": the file "
        "was most likely saved as Windows-1252 or Latin-1 (\"ANSI\"), whose accented letters are "
        "other characters in code page 850; save it as UTF-8",
        "warn  {root}/Quon.ini:4: the module prints \"Titol=Gr\xC3\x93" "cia\""},
       0},
      {"code page 850 and UTF-8 values read right, and are shown as the module prints them",
       writeQuon("[Empresa]\r\nNom=Finques Rib\xA2 \xE0 CAMI\xE0\r\n[Menu]\r\n"
                 "Titol=Gr\xC3\xA0" "cia\r\n"),
       {"ok    {root}/Quon.ini:2: the module prints \"Nom=Finques Rib\xC3\xB3 \xC3\x93 "
        "CAMI\xC3\x93\"",
        "ok    {root}/Quon.ini:4: the module prints \"Titol=Gr\xC3\xA0" "cia\""},
       0},
      {"an empty title",
       [](Planting& at) {
         writeFile(at.session + "/Sessio.ini", "[Menu]\r\nNomMenu=PISBUITS\r\nTitol=\r\n");
       },
       {"warn  {session}/Sessio.ini:3: Titol is empty: the form's top line shows an empty title "
        "bar"},
       0},
      {"a line that is not UTF-8 in a UTF-8 file",
       writeQuon("[Empresa]\nNom=Finques Rib\xC3\xB3\n[Usuari]\nMilCaracter=\xFA\n"),
       {"warn  {root}/Quon.ini:4: not valid UTF-8, unlike the file's other lines"},
       0},
      {"an end-of-file byte in the middle",
       writeSession("[Sistema]\r\nData=20240305\r\n\x1A[Pantalla]\r\nSeleccio=1\r\n"),
       {"warn  {session}/QuonTerm.ini:3: an end-of-file byte (0x1A, Ctrl+Z) here hides the rest"},
       0},
      {"one character for decimals and thousands",
       writeQuon("[Usuari]\r\nDecCaracter=.\r\nMilCaracter=.\r\n"),
       {"warn  {root}/Quon.ini:2: the decimal and the thousands character are both \".\""},
       0},
      {"an order of the date that is none",
       writeQuon("[Usuari]\r\nDatOrdre=DDA\r\n"),
       {"warn  {root}/Quon.ini:2: DatOrdre=DDA is not an order of day, month and year"},
       0},
      {"no help topic",
       [](Planting& at) { writeFile(at.session + "/Sessio.ini", "[Menu]\r\nTitol=LLISTAT\r\n"); },
       {"warn  {session}/Sessio.ini: no NomMenu in [Menu]: F1 shows no help"},
       0},
      {"a help file missing",
       [](Planting& at) { fs::remove(at.root + "/AJUDA/PISBUITS.HLP"); },
       {"warn  {root}/AJUDA/PISBUITS.HLP: missing: F1 shows an empty window"},
       0},
      {"a help without its translation",
       [](Planting& at) {
         // Setting the language to SPA makes the Spanish help the one looked for.
         writeFile(at.session + "/QuonTerm.ini", "[Sistema]\r\nIdioma=SPA\r\n");
         // With the Spanish file removed, the Catalan one must be used. The expected texts are
         // split around the line count, which is not fixed.
         fs::remove(at.root + "/AJUDA/SPA/PISBUITS.HLP");
       },
       {"ok    {root}/AJUDA/PISBUITS.HLP: help of F1: ",
        " lines (in Catalan: there is no AJUDA/SPA/PISBUITS.HLP)\n",
        "ok    {root}/AJUDA/SPA/ZORVADAK.HLP: help of F1 inside the help: "},
       0},
      {"a text without a translation",
       [](Planting& at) {
         writeFile(at.session + "/QuonTerm.ini", "[Sistema]\r\nIdioma=SPA\r\n");
         const std::string line2 = "\"Darrera finca: \",";
         std::string bytes = readFile(at.root + "/LOCALE/HORTELIX.LNG");
         // The end is searched from the key's position, so it finds that line's CR LF.
         size_t start = bytes.find(line2), end = bytes.find("\r\n", start);
         ASSERT_NE(start, std::string::npos);
         // Everything after the key up to the CR LF is replaced by three quoted values, the last
         // one empty. The line end itself stays.
         bytes.replace(start, end - start, line2 + "\"a\",\"b\",\"\"");
         writeFile(at.root + "/LOCALE/HORTELIX.LNG", bytes);
       },
       {"warn  {root}/LOCALE/HORTELIX.LNG:2: \"Darrera finca: \" has no SPA translation: the "
        "module shows it empty"},
       0},
      {"an unknown device",
       writeSession("[Sistema]\r\nSortida=IMPRESSORA\r\n"),
       {"warn  {session}/QuonTerm.ini:2: Sortida=IMPRESSORA is no device the print program knows"},
       0},
      {"a file device in a directory that does not exist",
       writeSession("[Sistema]\r\nIdioma=CAT\r\nSortida=llistats/buits.pdf\r\n"),
       {"error {session}/QuonTerm.ini:3: Sortida=llistats/buits.pdf: the directory {root}/llistats "
        "does not "
        "exist"},
       1},
      {"a file device whose name holds a field that is no date",
       writeSession("[Sistema]\r\nSortida=buits-%Y-%q.xlsx\r\n"),
       {"error {session}/QuonTerm.ini:2: Sortida=buits-%Y-%q.xlsx: %q is no date field"},
       1},
      {"a printer without lp",
       [](Planting& at) {
         writeFile(at.session + "/QuonTerm.ini", "[Sistema]\r\nSortida=LPT1\r\n");
         // PATH is pointed at an empty directory so lp cannot be found. The loop restores PATH
         // right after the check.
         fs::create_directory((at.dir + "/bin"));
         ::setenv("PATH", (at.dir + "/bin").c_str(), 1);
       },
       {"error {session}/QuonTerm.ini:2: Sortida=LPT1 is a printer, but lp is not on PATH"},
       1},
      {"a damaged form",
       [](Planting& at) {
         // The ASSERT makes sure the fault was really planted, since replaceInFile returns false
         // when the text is absent.
         ASSERT_TRUE(replaceInFile(at.root + "/FORMS/HORTELIX.KPN", "\r\n2,2\r\n", "\r\n2,X\r\n"));
       },
       {"error {root}/FORMS/HORTELIX.KPN:6: the module refuses the form and stops at start-up: "
        "ERROR EN EL FITXER DE PANTALLA"},
       1},
      {"the form missing",
       [](Planting& at) { fs::remove(at.root + "/FORMS/HORTELIX.KPN"); },
       {"error {root}/FORMS/HORTELIX.KPN: missing: the module stops at start-up"},
       1},
      {"a record file that is none",
       [](Planting& at) { writeFile(at.root + "/DADES/TVRebut.dat", "not a record file"); },
       {"error {root}/DADES/TVRebut.dat: cannot be opened: not a record file (status 30)"},
       1},
      {"a record file made from another description file",
       [](Planting& at) {
         // The apartments' description file is overwritten with the receipts' one, so the record
         // length in the data file and in its description disagree.
         fs::copy_file(at.root + "/ddf/TVRebut.xdf", at.root + "/ddf/DepartaV.xdf",
                       fs::copy_options::overwrite_existing);
       },
       {"error {root}/DADES/DepartaV.dat: record length 448, its description file says 32"},
       1},
      {"a record file missing, which the module makes",
       [](Planting& at) { fs::remove(at.root + "/DADES/FinquesV.dat"); },
       {"warn  {root}/DADES/FinquesV.dat: missing: the module creates it empty from "
        "{root}/ddf/FinquesV.xdf at start-up"},
       0},
      {"a record file held exclusively",
       [](Planting& at) { holdLock(at, {at.root + "/DADES/DepartaV"}); },
       {"warn  {root}/DADES/DepartaV.dat: another process holds it exclusively now"},
       0},
      {"apartments that use concepts the concepts file lacks",
       [](Planting& at) {
         // The receipts file is recreated empty and then filled with concept 1 alone, so the
         // apartments' other concepts are missing from it.
         fs::remove(at.root + "/DADES/TVRebut.dat");
         ASSERT_EQ(runTool({"create", "DADES/TVRebut", "ddf/TVRebut.xdf"}, at.root).exitCode, 0);
         writeFile(at.dir + "/concepts.csv", "code,name,kind\n1,Lloguer,0\n");
         // The concepts are imported from the CSV written just above.
         ASSERT_EQ(runTool({"import", "concepts", "DADES/TVRebut", at.dir + "/concepts.csv"},
                           at.root).exitCode, 0);
       },
       {"warn  {root}/DADES/DepartaV.dat: 48 apartments use receipt concepts "
        "{root}/DADES/TVRebut.dat does not hold (2, 3, 4, 5, 6, 7, 8, 9, 10, E11, E12, E20, "
        "E21, E30): 2/1, 2/2, 2/3, 2/4, 2/5, 2/6, 2/7, 2/8, 3/1, 3/2 ...; the listing counts "
        "those amounts in "
        "RESTA: add the concepts (kivdata import concepts) or correct the apartments",
        "ok    {root}/DADES/DepartaV.dat: every apartment of a property with address_flag P has "
        "its own address"},
       0},
      {"an apartment of a property of own addresses without one",
       [](Planting& at) {
         // Property 2 gets address_flag P, and apartment 2/1 gets a blank own_address.
         writeFile(at.dir + "/flag.csv", "code,address_flag\n2,P\n");
         writeFile(at.dir + "/address.csv", "property,apartment,own_address\n2,1,\n");
         // --replace changes the existing records rather than adding new ones, so the demo's other
         // data stays.
         ASSERT_EQ(runTool({"import", "properties", "DADES/FinquesV", at.dir + "/flag.csv",
                            "--replace"}, at.root).exitCode, 0);
         ASSERT_EQ(runTool({"import", "apartments", "DADES/DepartaV", at.dir + "/address.csv",
                            "--replace"}, at.root).exitCode, 0);
       },
       {"warn  {root}/DADES/DepartaV.dat: ",
        " of properties with address_flag P ", "no own_address (2/1",
        "): the listing shows them with a blank address; fill own_address (kivdata import "
        "apartments --replace)",
        "ok    {root}/DADES/DepartaV.dat: every receipt concept the apartments use is in "
        "{root}/DADES/TVRebut.dat"},
       0},
      {"a record locked",
       [](Planting& at) {
         // Only the record at position 3 is locked, not the whole file. The expected line is "ok",
         // not a warning.
         holdLock(at, {at.root + "/DADES/FinquesV", "--record", "3"});
       },
       {"ok    {root}/DADES/FinquesV.dat: another process holds the lock of the record at position "
        "3 now"},
       0},
      {"an unreachable database server",
       writeQuon("[Dades]\r\nServidor=host=127.0.0.1 port=1 dbname=kiv password=secret "
                 "connect_timeout=2\r\n"),
       {"error {root}/Quon.ini:2: Servidor names the server ",
        "which cannot be reached: database "
        "server unreachable (status 20): connection to server at \"127.0.0.1\", port 1 failed: "
        "Connection refused"},
       1},
      {"the print program missing",
       [](Planting& at) {
         // KIVEXE points at an empty directory, so the print program is looked for there and not
         // found. The loop unsets KIVEXE after the check.
         fs::create_directory((at.dir + "/bin"));
         ::setenv("KIVEXE", (at.dir + "/bin").c_str(), 1);
       },
       {"error {dir}/bin/ZIDERUVA: the print program is missing"},
       1},
      {"the print program not executable",
       [](Planting& at) {
         // A file now exists where the print program is looked for, but the check is expected to
         // report that it cannot be run.
         fs::create_directory((at.dir + "/bin"));
         writeFile((at.dir + "/bin/ZIDERUVA"), "#!/bin/sh\n");
         ::setenv("KIVEXE", (at.dir + "/bin").c_str(), 1);
       },
       {"error {dir}/bin/ZIDERUVA: the print program cannot be run"},
       1},
      {"the session directory missing",
       [](Planting& at) { fs::remove_all(at.session); },
       {"warn  {session}/Sessio.ini: not found",
        "error {session}/: the session directory does not exist"},
       1},
      {"a print file that cannot be written over",
       [](Planting& at) { fs::create_directory(at.session + "/zideruva.tmp"); },
       {"error {session}/zideruva.tmp: the print file cannot be written over (Is a directory)"},
       1},
  };

  // The guard covers the whole loop, like the fixture's guard in the other tests.
  EnvironmentGuard environment;
  // PATH is saved so that plantings that change it can be undone. An unset PATH is saved as an
  // empty string.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  for (const PlantedFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // The directory is scoped to one pass of the loop, so each installation is dropped before the
    // next fault.
    TempDir scratch;  // each fault gets an installation of its own
    // The holder starts empty, and only holdLock fills it.
    Planting at{scratch.path(), scratch.file("inst"), scratch.file("inst/SESSIO"), nullptr};
    // This builds the same demo as the fixture's SetUp.
    ASSERT_EQ(runTool({"demo", "inst", "--properties", "6", "--date", "20240305"}, at.dir).exitCode,
              0);
    // A fatal failure inside the planting does not stop the loop, so the check still runs and its
    // output shows what went wrong.
    fault.plant(at);
    // The check runs while any planted lock is still held.
    ToolRun run = runTool({"check", at.root, "--session", at.session}, at.dir);
    ::setenv("PATH", path.c_str(), 1);
    ::unsetenv("KIVEXE");
    // Resetting the holder ends the lock process before this fault's installation goes away.
    at.holder.reset();

    // Exit codes are compared first. Output and errors are printed to show what the check found.
    EXPECT_EQ(run.exitCode, fault.exitCode) << run.out << run.err;
    // Every expected text must appear somewhere in the output, in any order.
    for (const std::string& expected : fault.expected)
      EXPECT_NE(run.out.find(withDirectories(expected, at)), std::string::npos)
          << withDirectories(expected, at) << "\n---\n"
          << run.out;
    // The summary line must appear for every fault, even when the check ends with an error.
    EXPECT_NE(run.out.find(" checks: "), std::string::npos) << run.out;
    // The password in the planted server string must never be echoed in the output.
    EXPECT_EQ(run.out.find("secret"), std::string::npos) << run.out;
  }
}

// A session directory the session's user cannot write. Run as an unprivileged user when the
// tests run as root, whom permissions do not stop.
TEST_F(KivdataCheck, SessionDirectoryThatCannotBeWritten) {
  const uid_t nobody = 65534;
  // The scratch directory must be traversable by the other user, or the check would fail before
  // reaching the session.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // The session stays readable and searchable, but no one may write to it.
  ASSERT_EQ(::chmod(session.c_str(), 0555), 0);
  const std::vector<std::string> arguments = {"check", root, "--session", session};
  // When running as root, the check is run as the unprivileged user, because root ignores the
  // missing write permission. Otherwise it is run as the current user.
  ToolRun run = ::geteuid() == 0 ? runToolAsUser(nobody, arguments, dir.path()) : check();
  ::chmod(session.c_str(), 0755);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  // The reason is compared with the system's own text for EACCES, so it matches whatever wording
  // the C library gives.
  EXPECT_NE(run.out.find("error " + session + "/: the session directory cannot be written (" +
                         std::strerror(EACCES) + ")"),
            std::string::npos)
      << run.out;
}

}  // namespace
