// Session directories made and changed by `kivdata session` and `kivdata init`, the INI
// editing under them, and how kivdata names record files kept on a server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "config/ini_file.h"
#include "ini_update.h"
#include "paths.h"
#include "record_file_names.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

// Every file and directory under dir with its bytes ("<dir>" for a directory).
std::map<std::string, std::string> treeOf(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    tree[fs::relative(entry.path(), dir).string()] =
        entry.is_directory() ? "<dir>" : readFile(entry.path().string());
  return tree;
}

// Standard output of a shell command line.
std::string shellOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

bool hasBareLineFeed(const std::string& bytes) {
  for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1))
    if (at == 0 || bytes[at - 1] != '\r') return true;
  return false;
}

TEST(IniSettings, SetsKeysWhereTheProgramsReadThemAndKeepsEveryOtherByte) {
  struct Case {
    const char* what;
    std::string before;
    std::vector<IniSetting> settings;
    std::string after;
  };
  const Case cases[] = {
      {"a new file", "",
       {{"Menu", "NomMenu", "A"}, {"Menu", "Titol", "B"}, {"Terminal", "Dir", "C"}},
       "[Menu]\r\nNomMenu=A\r\nTitol=B\r\n[Terminal]\r\nDir=C\r\n"},
      {"a value replaced, its comment dropped, the spelling of the key kept",
       "[menu]\r\n  nommenu = OLD ; the old one\r\nTitol=T\r\n", {{"Menu", "NomMenu", "NEW"}},
       "[menu]\r\n  nommenu =NEW\r\nTitol=T\r\n"},
      {"a file with LF stays so; a new key after the section's last key",
       "; mine\n[Sistema]\nIdioma=CAT\n\n[Other]\nX=1\n", {{"Sistema", "Data", "20240101"}},
       "; mine\n[Sistema]\nIdioma=CAT\nData=20240101\n\n[Other]\nX=1\n"},
      {"a new key below its commented-out line",
       "[Usuari]\r\n;Idioma=\r\n;DecCaracter='\r\n; more text\r\n", {{"Usuari", "DecCaracter", ","}},
       "[Usuari]\r\n;Idioma=\r\n;DecCaracter='\r\nDecCaracter=,\r\n; more text\r\n"},
      {"only the first section of a name counts",
       "[Menu]\r\nA=1\r\n[Menu]\r\nNomMenu=X\r\n", {{"Menu", "NomMenu", "Y"}},
       "[Menu]\r\nA=1\r\nNomMenu=Y\r\n[Menu]\r\nNomMenu=X\r\n"},
      {"the key of another section is not the one; a last line without end gets one",
       "[A]\r\nDir=1\r\n[B]\r\nDir=2", {{"Terminal", "Dir", "3"}},
       "[A]\r\nDir=1\r\n[B]\r\nDir=2\r\n[Terminal]\r\nDir=3\r\n"},
      {"below the header's comments, before the blank line",
       "[Menu]\r\n; about the menu\r\n\r\n[X]\r\n", {{"Menu", "NomMenu", "P"}},
       "[Menu]\r\n; about the menu\r\nNomMenu=P\r\n\r\n[X]\r\n"},
      {"a byte order mark and what follows an end-of-file byte stay",
       "\xEF\xBB\xBF[S]\r\nK=1\r\n\x1A" "after", {{"S", "K", "2"}, {"S", "L", "3"}},
       "\xEF\xBB\xBF[S]\r\nK=2\r\nL=3\r\n\x1A" "after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string after = withIniSettings(c.before, c.settings);
    EXPECT_EQ(after, c.after);
    for (const IniSetting& setting : c.settings)
      EXPECT_EQ(findIniValue(after, setting.section, setting.key), setting.value) << setting.key;
  }
}

TEST(ShownServer, NamesTheHostAndTheDatabaseNeverThePassword) {
  const std::pair<std::string, std::string> cases[] = {
      {"host=db dbname=kiv user=kiv password=s3cret", "server host=db dbname=kiv"},
      {"postgresql://kiv:s3cret@db.example:5433/kiv?sslmode=disable",
       "server host=db.example dbname=kiv"},
      {"hostaddr=10.0.0.5 dbname='our kiv' password=s3cret",
       "server hostaddr=10.0.0.5 dbname='our kiv'"},
      {"dbname=kiv", "server dbname=kiv"},
      {"", "server (libpq's default host and database)"},
      {"host='db password=s3cret", "server (its connection string cannot be read)"},
  };
  for (const auto& [connection, shown] : cases) EXPECT_EQ(shownServer(connection), shown);
  EXPECT_EQ(shownServerTable("host=db dbname=kiv", "DADES/FinquesV.dat"),
            "table FinquesV on server host=db dbname=kiv");
}

// An installation root (a directory with Quon.ini) in a scratch directory.
class KivdataSession : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(root);
    writeFile(root + "/Quon.ini", "[Usuari]\r\nIdioma=CAT\r\n");
  }
  ToolRun run(const std::vector<std::string>& arguments) { return runTool(arguments, dir.path()); }
  std::string sessionFile(const std::string& session, const std::string& name) {
    return root + "/" + session + "/" + name;
  }

  TempDir dir;
  std::string root = dir.file("kiv");
};

TEST_F(KivdataSession, MakesASessionAndPrintsTheCommandThatStartsTheModuleInIt) {
  // A root whose name needs quoting in the shell and has a character beyond ASCII.
  const std::string name = "kiv d'Gr\xC3\xA0" "cia";
  const std::string absoluteRoot = dir.file(name);
  fs::create_directory(absoluteRoot);
  writeFile(absoluteRoot + "/Quon.ini", "");
  ToolRun made = run({"session", name, "T01", "--language", "spa", "--output", "llistat.pdf",
                      "--title", "Llistat de Gr\xC3\xA0" "cia", "--date", "20240229"});
  ASSERT_EQ(made.exitCode, 0) << made.err;

  const std::string session = absoluteRoot + "/T01/";
  const std::string sessionIni = session + "Sessio.ini", terminalIni = session + "QuonTerm.ini";
  struct Setting {
    std::string file, section, key, value;
  } settings[] = {
      {sessionIni, "Menu", "NomMenu", "PISBUITS"},
      {sessionIni, "Menu", "Titol", "Llistat de Gr\x85" "cia"},  // code page 850
      {terminalIni, "Sistema", "Sortida", "llistat.pdf"},
      {terminalIni, "Sistema", "Idioma", "SPA"},
      {terminalIni, "Sistema", "Data", "20240229"},
  };
  for (const Setting& setting : settings)
    EXPECT_EQ(readIniValue(setting.file, setting.section, setting.key), setting.value)
        << setting.key;
  EXPECT_EQ(readIniPath(sessionIni, "Terminal", "Dir"), session);
  for (const std::string& file : {sessionIni, terminalIni}) {
    const std::string bytes = readFile(file);
    EXPECT_FALSE(hasBareLineFeed(bytes)) << bytes;
    EXPECT_EQ(bytes.find("\xC3"), std::string::npos) << "UTF-8 in " << bytes;
  }

  // One line: the environment and the program, which a shell takes back as they are.
  const std::string program =
      ::access(programPath("hortelix").c_str(), X_OK) == 0 ? programPath("hortelix") : "hortelix";
  ASSERT_EQ(made.out.size() >= program.size() + 2 && made.out.back() == '\n', true) << made.out;
  const std::string line = made.out.substr(0, made.out.size() - 1);
  ASSERT_EQ(line.find('\n'), std::string::npos) << made.out;
  ASSERT_EQ(line.substr(line.size() - program.size() - 1), " " + program) << line;
  const std::string environment =
      shellOutput(line.substr(0, line.size() - program.size()) + "env");
  EXPECT_NE(environment.find("\nKIVROOT=" + absoluteRoot + "/\n"), std::string::npos)
      << line << "\n" << environment;
  EXPECT_NE(environment.find("\nKIVTMP=" + session + "\n"), std::string::npos)
      << line << "\n" << environment;
}

TEST_F(KivdataSession, RunAgainChangesOnlyTheKeysGiven) {
  ASSERT_EQ(run({"session", "kiv", "T01"}).exitCode, 0);
  const std::string dirLine = "Dir=" + root + "/T01/";
  // As an administrator edited them since: LF, comments, keys of their own.
  const std::string sessionIni =
      "; our terminal\n[Menu]\nNomMenu=PISBUITS\nTitol=Vell ; old title\n[Terminal]\n" +
      dirLine + "\n[Altres]\nTitol=other\n";
  const std::string terminalIni =
      "[Pantalla]\r\nSeleccio=0\r\nCol0=15011401000715040003\r\n[Sistema]\r\nSortida=LPT1\r\n"
      "Idioma=CAT\r\n";
  writeFile(sessionFile("T01", "Sessio.ini"), sessionIni);
  writeFile(sessionFile("T01", "QuonTerm.ini"), terminalIni);
  // What the module and the print program leave in a session directory is the session's.
  writeFile(sessionFile("T01", "zideruva.res"), "1\r\n");
  writeFile(sessionFile("T01", "zideruva.tmp"), "PANTALLA\r\n");

  ToolRun changed =
      run({"session", "kiv", "T01", "--title", "Nou", "--language", "GLG", "--date", "20240305"});
  ASSERT_EQ(changed.exitCode, 0) << changed.err;
  EXPECT_NE(changed.err.find("Sessio.ini Titol, QuonTerm.ini Idioma, QuonTerm.ini Data"),
            std::string::npos)
      << changed.err;
  EXPECT_EQ(readFile(sessionFile("T01", "Sessio.ini")),
            "; our terminal\n[Menu]\nNomMenu=PISBUITS\nTitol=Nou\n[Terminal]\n" + dirLine +
                "\n[Altres]\nTitol=other\n");
  EXPECT_EQ(readFile(sessionFile("T01", "QuonTerm.ini")),
            "[Pantalla]\r\nSeleccio=0\r\nCol0=15011401000715040003\r\n[Sistema]\r\nSortida=LPT1\r\n"
            "Idioma=GLG\r\nData=20240305\r\n");

  // Nothing given: nothing changes.
  const auto before = treeOf(root);
  ToolRun again = run({"session", "kiv", "T01"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.err.find("already has these settings"), std::string::npos) << again.err;
  EXPECT_EQ(treeOf(root), before);

  // A session copied under another name gets its own directory in Dir: its own tape. A
  // file it lacks is made.
  fs::copy(root + "/T01", root + "/T02");
  fs::remove(sessionFile("T02", "QuonTerm.ini"));
  ToolRun copied = run({"session", "kiv", "T02"});
  ASSERT_EQ(copied.exitCode, 0) << copied.err;
  EXPECT_NE(copied.err.find(": Sessio.ini Dir, QuonTerm.ini made;"), std::string::npos)
      << copied.err;
  EXPECT_EQ(readIniPath(sessionFile("T02", "Sessio.ini"), "Terminal", "Dir"), root + "/T02/");
  EXPECT_EQ(readIniValue(sessionFile("T02", "Sessio.ini"), "Menu", "Titol"), "Nou");
  EXPECT_EQ(readIniValue(sessionFile("T02", "QuonTerm.ini"), "Sistema", "Idioma"), "");
}

TEST_F(KivdataSession, RefusesWhatIsNoSessionAndWritesNothing) {
  ASSERT_EQ(run({"session", "kiv", "T01", "--title", "Caixa"}).exitCode, 0);
  fs::create_directories(root + "/DADES");
  writeFile(root + "/DADES/FinquesV.dat", "records");
  writeFile(root + "/notes", "a file");
  fs::create_directories(root + "/T09/old");
  writeFile(root + "/T09/Sessio.ini", "[Menu]\r\n");
  fs::create_directories(dir.file("empty"));

  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string reason;
  };
  const Case cases[] = {
      {{"kiv", "a/b"}, 2, "holds \"/\""},
      {{"kiv", "a\\b"}, 2, "holds \"\\\""},
      {{"kiv", ".."}, 2, "holds \"..\""},
      {{"kiv", "T..1"}, 2, "holds \"..\""},
      {{"kiv", "."}, 2, "is \".\""},
      {{"kiv", ""}, 2, "the session name is empty"},
      {{"kiv", "T;1"}, 2, "\";\", which starts a comment"},
      {{"kiv", "T01", "--language", "XX"}, 2, "--language must be CAT, SPA, GLG or OCI"},
      {{"kiv", "T01", "--date", "20230229"}, 2, "--date must be a date written YYYYMMDD"},
      {{"kiv", "T01", "--date", "2024-3-5"}, 2, "--date must be a date written YYYYMMDD"},
      {{"kiv", "T01", "--title", "Ofici; Caixa"}, 2, "\";\", which starts a comment"},
      {{"kiv", "T01", "--title", "5 \xE2\x82\xAC"}, 2, "(U+20AC) has no code in code page 850"},
      {{"kiv", "T01", "--title", "Caf\xE9"}, 2, "not valid UTF-8"},
      {{"kiv", "T01", "--output", "\"x.pdf\""}, 2, "drop the double quotes"},
      {{"kiv", "T01", "--output", "x-%F.pdf"}, 2, "%F is no date field"},
      {{"kiv", "T01", "--output", "llistat.doc"}, 2, "is no device the print program knows"},
      {{"kiv", "T01", "--colour", "3"}, 2, "unknown option --colour"},
      {{"empty", "T01"}, 1, "empty/ is not an installation: it has no Quon.ini"},
      {{"kiv", "DADES"}, 1, "is not a session directory: it holds FinquesV.dat"},
      {{"kiv", "notes"}, 1, "exists and is not a directory"},
      {{"kiv", "T09"}, 1, "is not a session directory: it holds old (a directory)"},
  };
  const auto before = treeOf(dir.path());
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"session"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ToolRun refused = run(arguments);
    SCOPED_TRACE(c.arguments[1] + " " + refused.err);
    EXPECT_EQ(refused.exitCode, c.exitCode);
    EXPECT_NE(refused.err.find(c.reason), std::string::npos);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(treeOf(dir.path()), before);
  }
}

// The root or the session directory not writable: refused with the system's reason, and
// nothing made or changed. Run as an unprivileged user when the tests run as root, whom
// permissions do not stop.
TEST_F(KivdataSession, UnwritableRootOrSessionIsRefused) {
  ASSERT_EQ(run({"session", "kiv", "T01"}).exitCode, 0);
  const uid_t nobody = 65534;
  const bool asRoot = ::geteuid() == 0;
  auto runUnprivileged = [&](const std::vector<std::string>& arguments) {
    return asRoot ? runToolAsUser(nobody, arguments, dir.path()) : run(arguments);
  };
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(root.c_str(), 0555), 0);
  ASSERT_EQ(::chmod((root + "/T01").c_str(), 0555), 0);
  const auto before = treeOf(root);

  const std::string denied = std::strerror(EACCES);
  ToolRun newSession = runUnprivileged({"session", "kiv", "T02"});
  EXPECT_EQ(newSession.exitCode, 1) << newSession.err;
  EXPECT_NE(newSession.err.find("cannot make the session directory " + root + "/T02: " + denied),
            std::string::npos)
      << newSession.err;
  ToolRun changed = runUnprivileged({"session", "kiv", "T01", "--language", "OCI"});
  EXPECT_EQ(changed.exitCode, 1) << changed.err;
  EXPECT_NE(changed.err.find("cannot write " + root + "/T01/"), std::string::npos) << changed.err;
  EXPECT_NE(changed.err.find(denied), std::string::npos) << changed.err;
  EXPECT_EQ(treeOf(root), before);

  ::chmod((root + "/T01").c_str(), 0755);
  ::chmod(root.c_str(), 0755);
}

// A new session without --title gets the form's title in the language it will be shown in:
// its own Idioma, else the installation's; an existing session keeps its title.
TEST_F(KivdataSession, ANewSessionIsTitledInItsLanguage) {
  writeFile(root + "/Quon.ini", "[Usuari]\r\nIdioma=GLG\r\n");
  struct Case {
    std::vector<std::string> options;
    std::string title;
  };
  const Case cases[] = {
      {{}, "LISTAXE DE DEPARTAMENTOS BALEIROS"},
      {{"--language", "spa"}, "LISTADO DE DEPARTAMENTOS VAC\xD6OS"},
      {{"--language", "OCI"}, "LISTAT DE DEPARTAMENTS LIURES"},
      {{"--language", "CAT"}, "LLISTAT DE DEPARTAMENTS BUITS"},
      {{"--title", ""}, ""},
  };
  int made = 0;
  for (const Case& c : cases) {
    const std::string name = "S" + std::to_string(++made);
    std::vector<std::string> arguments = {"session", "kiv", name};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ToolRun session = run(arguments);
    ASSERT_EQ(session.exitCode, 0) << session.err;
    EXPECT_EQ(readIniValue(sessionFile(name, "Sessio.ini"), "Menu", "Titol"), c.title) << name;
  }
  ASSERT_EQ(run({"session", "kiv", "S5", "--language", "SPA"}).exitCode, 0);
  EXPECT_EQ(readIniValue(sessionFile("S5", "Sessio.ini"), "Menu", "Titol"), "");
}

TEST_F(KivdataSession, InitMakesTheFirstSessionAndSetsTheNumberFormat) {
  struct Case {
    std::vector<std::string> options;
    std::string decimal, thousands;
  };
  const Case cases[] = {
      {{}, ",", "."},
      {{"--number-format", "1,105.00"}, ".", ","},
      {{"--number-format", "1'105.00"}, ".", "'"},
  };
  int made = 0;
  for (const Case& c : cases) {
    const std::string name = "inst" + std::to_string(++made), installation = dir.file(name);
    std::vector<std::string> arguments = {"init", name};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ToolRun init = run(arguments);
    ASSERT_EQ(init.exitCode, 0) << init.err;
    const std::string quon = installation + "/Quon.ini";
    EXPECT_EQ(readIniValue(quon, "Usuari", "DecCaracter"), c.decimal);
    EXPECT_EQ(readIniValue(quon, "Usuari", "MilCaracter"), c.thousands);
    EXPECT_EQ(readIniValue(quon, "Usuari", "Idioma"), "");  // the rest stays commented out
    const std::string sessionIni = installation + "/T01/Sessio.ini";
    EXPECT_EQ(readIniPath(sessionIni, "Terminal", "Dir"), installation + "/T01/");
    EXPECT_EQ(readIniValue(sessionIni, "Menu", "NomMenu"), "PISBUITS");
    EXPECT_EQ(readIniValue(sessionIni, "Menu", "Titol"), "LLISTAT DE DEPARTAMENTS BUITS");
    EXPECT_TRUE(fs::is_regular_file(installation + "/T01/QuonTerm.ini"));
    // The last line is the command line that `session` prints for that session.
    ToolRun session = run({"session", name, "T01"});
    ASSERT_EQ(session.exitCode, 0) << session.err;
    EXPECT_EQ(init.out.substr(init.out.rfind('\n', init.out.size() - 2) + 1), session.out);
  }
  for (const char* sample : {"1.105.00", "1 105,00", "1105", "1.105;00", "2.105,00"}) {
    ToolRun refused = run({"init", "bad", "--number-format", sample});
    EXPECT_EQ(refused.exitCode, 2) << sample;
    EXPECT_NE(refused.err.find("--number-format must show 1105"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(dir.file("bad"))) << sample;
  }
}

}  // namespace
