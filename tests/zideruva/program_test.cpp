// The print program run as the module runs it: no arguments, the session directory from the
// environment or Sessio.ini, the device from the print file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <vector>

#include "module_texts.h"
#include "paths.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

std::string fixture(const std::string& name) {
  return readFileBytes(sourceDir() + "/tests/fixtures/zideruva/" + name).value_or("<missing>");
}

// The listing fixture sent to another device.
std::string listingFor(const std::string& device) {
  std::string listing = fixture("listing.tmp");
  return "DEVICE" + device + listing.substr(listing.find("\r\n"));
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A stand-in for the spooler's lp: logs its arguments and keeps what it was given to print;
// with REFUSE_PDF set it turns PDF down as a spooler without PDF support does.
void installFakeLp(const TempDir& bin, const std::string& spool) {
  std::string script =
      "#!/bin/sh\n"
      "echo \"$*\" >> " + quoted(spool + "/lp.log") + "\n"
      "for last; do :; done\n"
      "case \"$last\" in *.pdf) if [ -n \"$REFUSE_PDF\" ]; then\n"
      "  echo 'lp: Unsupported document-format' >&2; exit 1; fi;; esac\n"
      "/bin/cp \"$last\" " + quoted(spool) + "/printed.\"${last##*.}\"\n"
      "echo 'request id is oficina-42 (1 file(s))'\n";
  ASSERT_TRUE(writeFileBytes(bin.file("lp"), script));
  ::chmod(bin.file("lp").c_str(), 0755);
}

class PrintProgram : public ::testing::Test {
 protected:
  // Runs ZIDERUVA in the session directory with the given environment settings, in a UTF-8
  // locale (its messages are written in the locale's set); its error output is kept in
  // stderrText.
  int run(const std::string& environment) {
    std::string script = "cd " + quoted(session.path()) +
                         " && env -u KIVTMP LC_ALL=C.UTF-8 PATH=" + quoted(bin.path()) + " " +
                         environment + " " +
                         quoted(programPath("ZIDERUVA")) + " </dev/null 2>" +
                         quoted(spool.file("stderr"));
    int code = runProgram("/bin/sh", {"-c", script}).exitCode;
    stderrText = readFileBytes(spool.file("stderr")).value_or("");
    return code;
  }
  void printFile(const std::string& bytes) {
    ASSERT_TRUE(writeFileBytes(session.file("zideruva.tmp"), bytes));
  }
  std::string kivtmp() { return "KIVTMP=" + quoted(session.path()); }
  std::string spooled(const std::string& name) {
    return readFileBytes(spool.file(name)).value_or("<none>");
  }
  // What the program told the module of where the listing went.
  std::string destination() { return readFileBytes(session.file("zideruva.res")).value_or("<none>"); }

  TempDir session, bin, spool;
  std::string stderrText;
};

TEST_F(PrintProgram, WritesTextAndPdfFiles) {
  const std::pair<std::string, std::string> cases[] = {
      {"TXT:llistat.dat", "llistat.dat"},
      {" out.TXT ", "out.TXT"},
      {session.path() + "\\Buits.pdf", "Buits.pdf"},
      {"pdf:llistat", "llistat"},
      // The device comes as code page 850 text (Sortida=llistats/Gr\xC3\xA0cia.pdf in a UTF-8
      // QuonTerm.ini); the file gets the name the administrator typed, in UTF-8.
      {"llistats/Gr\x85" "cia.pdf", "llistats/Gr\xC3\xA0" "cia.pdf"},
      {"TXT:llistats/Pla\x87" "a.txt", "llistats/Pla\xC3\xA7" "a.txt"},
  };
  ASSERT_EQ(::mkdir(session.file("llistats").c_str(), 0755), 0);
  for (const auto& [device, file] : cases) {
    SCOPED_TRACE(device);
    printFile(listingFor(device));
    EXPECT_EQ(run(kivtmp()), 0) << stderrText;
    std::string written = readFileBytes(session.file(file)).value_or("<none>");
    if (file.find(".pdf") != std::string::npos || file == "llistat")
      EXPECT_EQ(written.substr(0, 5), "%PDF-");
    else
      EXPECT_EQ(written, fixture("listing.txt"));
  }
}

// Damage on the listing's last page is told by every file output, which reads the whole
// print file before it writes; the listing is still written, the position brought down.
TEST_F(PrintProgram, DamageOnTheLastPageIsToldByEveryFileOutput) {
  for (const char* device : {"TXT:damaged.txt", "PDF:damaged.pdf", "CSV:damaged.csv"}) {
    SCOPED_TRACE(device);
    printFile(listingFor(device) + " 900 ,far, 1 \r\n");
    EXPECT_EQ(run(kivtmp()), 0) << stderrText;
    EXPECT_NE(stderrText.find("s'han retallat les posicions fora de la p\xC3\xA0gina"),
              std::string::npos)
        << stderrText;
    const std::string name = std::string(device).substr(std::string(device).find(':') + 1);
    EXPECT_TRUE(readFileBytes(session.file(name)).has_value()) << name;
  }
}

TEST_F(PrintProgram, FindsThePrintFileThroughTheTerminalDirectory) {
  printFile(listingFor("TXT:found.txt"));
  ASSERT_TRUE(writeFileBytes(session.file("Sessio.ini"),
                             "[Terminal]\r\nDir=" + session.path() + "\r\n"));
  EXPECT_EQ(run(""), 0) << stderrText;
  EXPECT_EQ(readFileBytes(session.file("found.txt")).value_or(""), fixture("listing.txt"));
}

// The terminal shows UTF-8: the file as the administrator named it, the reason in the
// session's language.
TEST_F(PrintProgram, FailureNamesTheFileAsWrittenWithTheReasonInTheSessionLanguage) {
  const struct {
    const char* language;
    std::string said;
  } cases[] = {
      {"CAT", "No s'ha pogut escriure /nonexistent-dir/Gr\xC3\xA0" "cia.txt: No existeix el "
              "fitxer o el directori"},
      {"SPA", "No se ha podido escribir /nonexistent-dir/Gr\xC3\xA0" "cia.txt: No existe el "
              "fichero o el directorio"},
      {"OCI", "/nonexistent-dir/Gr\xC3\xA0" "cia.txt: Non exist\xC3\xADs eth fich\xC3\xA8r o "
              "eth repert\xC3\xB2ri"},
  };
  printFile(listingFor("TXT:\\nonexistent-dir\\Gr\x85" "cia.txt"));
  // The root is the current directory when KIVROOT is not set: its language file.
  ASSERT_TRUE(installLanguageFile(session.path()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(writeFileBytes(session.file("QuonTerm.ini"),
                               std::string("[Sistema]\r\nIdioma=") + c.language + "\r\n"));
    EXPECT_EQ(run(kivtmp()), 1);
    EXPECT_NE(stderrText.find(c.said), std::string::npos) << stderrText;
  }
}

TEST_F(PrintProgram, PrintsWithLp) {
  installFakeLp(bin, spool.path());
  printFile(listingFor("LP:oficina"));
  EXPECT_EQ(run(kivtmp()), 0) << stderrText;
  EXPECT_EQ(spooled("lp.log"), "-d oficina " + session.path() + "/zideruva-lp.pdf\n");
  EXPECT_EQ(spooled("printed.pdf").substr(0, 5), "%PDF-");
  EXPECT_FALSE(fileExists(session.file("zideruva-lp.pdf")));
}

TEST_F(PrintProgram, PrintsTextWhenLpRefusesPdf) {
  installFakeLp(bin, spool.path());
  printFile(listingFor("prn"));
  EXPECT_EQ(run(kivtmp() + " REFUSE_PDF=1"), 0) << stderrText;
  EXPECT_EQ(spooled("lp.log"), session.path() + "/zideruva-lp.pdf\n" + session.path() +
                                   "/zideruva-lp.txt\n");
  EXPECT_EQ(spooled("printed.txt"), fixture("listing.txt"));
  EXPECT_FALSE(fileExists(session.file("zideruva-lp.txt")));
}

TEST_F(PrintProgram, FailuresAreSaidAndEndWithCode1) {
  struct Case {
    const char* name;
    std::string printFile;  // empty: none
    std::string said;
  };
  const Case cases[] = {
      {"no print file", "", session.path() + "/zideruva.tmp: No existeix el fitxer o el directori"},
      {"unwritable output", listingFor("TXT:/nonexistent-dir/x.txt"),
       "/nonexistent-dir/x.txt: No existeix el fitxer o el directori"},
      {"lp missing", listingFor("LPT1"), "lp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    removeFile(session.file("zideruva.tmp"));
    if (!c.printFile.empty()) printFile(c.printFile);
    EXPECT_EQ(run(kivtmp()), 1);
    EXPECT_NE(stderrText.find(c.said), std::string::npos) << stderrText;
  }

  // A print file linked to a device without end is refused, not read until memory runs out.
  removeFile(session.file("zideruva.tmp"));
  ASSERT_EQ(::symlink("/dev/zero", session.file("zideruva.tmp").c_str()), 0);
  EXPECT_EQ(run(kivtmp()), 1);
  EXPECT_NE(stderrText.find("/zideruva.tmp: Fitxer massa gran"), std::string::npos) << stderrText;
}

// The spreadsheet devices, by prefix or by extension; the module is told the file's whole path.
TEST_F(PrintProgram, WritesSpreadsheetsAndTellsWhere) {
  struct Case {
    std::string device, file;
    bool csv;
  };
  const Case cases[] = {
      {"XLSX:llistats/buits", "llistats/buits", false},
      {" llistats/Buits.XLSX ", "llistats/Buits.XLSX", false},
      {"csv: llistat.dat", "llistat.dat", true},
      {"llistats/Gr\x85" "cia.csv", "llistats/Gr\xC3\xA0" "cia.csv", true},
  };
  ASSERT_EQ(::mkdir(session.file("llistats").c_str(), 0755), 0);
  // The installation's number characters, which the listing's amounts are written in (the
  // root is the current directory when KIVROOT is not set).
  ASSERT_TRUE(writeFileBytes(session.file("Quon.ini"), "[Usuari]\r\nDecCaracter=,\r\nMilCaracter=.\r\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    removeFile(session.file("zideruva.res"));
    printFile(listingFor(c.device));
    EXPECT_EQ(run(kivtmp()), 0) << stderrText;
    std::string written = readFileBytes(session.file(c.file)).value_or("<none>");
    if (c.csv) {
      EXPECT_EQ(written.substr(0, 15), "\xEF\xBB\xBFREBUT;ADRE\xC3\x87");
    } else {
      EXPECT_EQ(written.substr(0, 4), "PK\x03\x04");  // a zip container
    }
    EXPECT_EQ(destination(), "FILE\n" + session.file(c.file) + "\n");
  }
}

// The case: a listing to a name dated to the minute, twice in that minute. The
// second gets its own file (numbered, or named after the next minute when the clock turned).
TEST_F(PrintProgram, DatedNameTwiceGivesTwoFiles) {
  ASSERT_EQ(::mkdir(session.file("llistats").c_str(), 0755), 0);
  printFile(listingFor("llistats/buits-%Y%m%d-%H%M.txt"));
  std::vector<std::string> saved;
  for (int time = 0; time < 2; ++time) {
    ASSERT_EQ(run(kivtmp()), 0) << stderrText;
    std::string told = destination();
    ASSERT_EQ(told.rfind("FILE\n", 0), 0u) << told;
    saved.push_back(told.substr(5, told.size() - 6));
  }
  const std::regex dated(".*/llistats/buits-20[0-9]{6}-[0-9]{4}(-2)?\\.txt");
  for (const std::string& path : saved) {
    EXPECT_TRUE(std::regex_match(path, dated)) << path;
    EXPECT_EQ(readFileBytes(path).value_or(""), fixture("listing.txt")) << path;
  }
  EXPECT_NE(saved[0], saved[1]);
}

TEST_F(PrintProgram, PrinterAndJobToldToTheModule) {
  installFakeLp(bin, spool.path());
  const std::pair<const char*, const char*> cases[] = {
      {"LP:oficina", "PRINTER\noficina\noficina-42\n"},
      // The default printer, named after the job lp made on it.
      {"LPT1", "PRINTER\noficina\noficina-42\n"},
  };
  for (const auto& [device, told] : cases) {
    SCOPED_TRACE(device);
    printFile(listingFor(device));
    EXPECT_EQ(run(kivtmp()), 0) << stderrText;
    EXPECT_EQ(destination(), told);
  }
}

// Bad input for the file devices: said plainly, nothing written, nothing told to the module.
TEST_F(PrintProgram, FileDeviceFailuresLeaveNoFile) {
  struct Case {
    const char* name;
    std::string printFile;
    std::string said;
  };
  const Case cases[] = {
      {"a field that is no date", listingFor("buits-%Y-%q.xlsx"),
       "No s'ha pogut escriure buits-%Y-%q.xlsx: camp de data desconegut %q"},
      {"a percent sign at the end", listingFor("CSV:buits-%"),
       "No s'ha pogut escriure buits-%: camp de data desconegut %"},
      {"a listing of no lines", "DEVICEllistats/buits.xlsx\r\n",
       "No s'ha pogut escriure llistats/buits.xlsx: el llistat no t\xC3\xA9 cap l\xC3\xADnia "
       "per al full de c\xC3\xA0lcul"},
      {"a directory that does not exist", listingFor("XLSX:nowhere/buits.xlsx"),
       "No s'ha pogut escriure nowhere/buits.xlsx: No existeix el fitxer o el directori"},
      {"a disk that is full", listingFor("CSV:/dev/full"),
       "No s'ha pogut escriure /dev/full: No queda espai al disc"},
  };
  ASSERT_EQ(::mkdir(session.file("llistats").c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printFile(c.printFile);
    EXPECT_EQ(run(kivtmp()), 1);
    EXPECT_NE(stderrText.find(c.said), std::string::npos) << stderrText;
    EXPECT_FALSE(fileExists(session.file("zideruva.res")));
    EXPECT_TRUE(std::filesystem::is_empty(session.file("llistats")));
  }
}

}  // namespace
