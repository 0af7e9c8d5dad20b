// The listing of vacant apartments written from small installations made with kivdata, byte
// for byte against the expected print files of tests/fixtures/report, and the hand-off to
// the print program with its failure messages.
#include "report/vacancy_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "config/session_settings.h"
#include "locale/packed_digits.h"
#include "module_texts.h"
#include "platform/files.h"
#include "platform/memory_console.h"
#include "recman/record_manager.h"
#include "report/print_file.h"
#include "report_installation.h"
#include "ui/form_range.h"
#include "ui/keyboard.h"
#include "ui/screen.h"
#include "ui/window_stack.h"

namespace {

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setConsole(&screen);
    resetScreenState();
    resetWindowStack();
    resetKeyboardState();
  }
  void TearDown() override {
    resetWindowStack();
    resetKeyboardState();
    resetScreenState();
    setConsole(nullptr);
  }

  void install(const std::string& caseName) {
    std::string problem;
    ASSERT_TRUE(buildInstallation(caseName, root.path(), problem)) << problem;
  }
  std::string printFile() const {
    return readFileBytes(root.file("SESSIO/zideruva.tmp")).value_or("<no print file>");
  }

  TempDir root;
  MemoryConsole screen;
};

struct GoldenCase {
  const char* name;
  const char* from;  // the range as typed on the form
  const char* to;
};

class GoldenListingTest : public ReportTest, public ::testing::WithParamInterface<GoldenCase> {};

// basic: range 5 to 1234 (property 3 before it, 1235 after it, 1234 on its bound), an
//   occupied apartment, a property without apartments, an apartment whose property is not
//   on file, the "P" and "p" address flags, concept kinds 0, 1, 2 and -1, fixed concept 7
//   against extra codes 7, 107 and 112, a concept missing from TVRebut, negative amounts,
//   property 1234 apartment 5;
// pages: 56 vacant apartments, the 56th on page 2, no company name, no concept on file;
// empty: no vacant apartment in the range, no output device: the device line alone;
// spa:   Spanish headings from the language file, ADRE\x80A missing from it (an entry in
//   another code page does not match), date order and number characters of Quon.ini;
// numbers: property and apartment numbers on either side of 999 (5/1050, 500/2, 1500/2,
//   9999/9999): three digits each up to 999, four above, the address in its column.
// Each runs two cycles: the second rewrites the file and starts again at page 1.
TEST_P(GoldenListingTest, ListingMatchesTheExpectedPrintFile) {
  const GoldenCase& c = GetParam();
  install(c.name);
  ReportSession session(root.path());
  rangeFrom = packCode(c.from);
  rangeTo = packCode(c.to);
  std::string expected = readFileBytes(reportFixture(c.name, "zideruva.tmp")).value_or("");
  ASSERT_FALSE(expected.empty());
  for (int cycle = 1; cycle <= 2; ++cycle) {
    writeVacancyListing();
    EXPECT_TRUE(reportState.listingWritten) << "cycle " << cycle;
    EXPECT_EQ(reportState.scanFailureStatus, 0) << "cycle " << cycle;
    EXPECT_EQ(firstLineDifference(printFile(), expected), "") << "cycle " << cycle;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenListingTest,
                         ::testing::Values(GoldenCase{"basic", "5", "1234"},
                                           GoldenCase{"pages", "1", "999"},
                                           GoldenCase{"empty", "1", "2"},
                                           GoldenCase{"spa", "1", "999"},
                                           GoldenCase{"numbers", "1", "9999"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A damaged apartment record ends its property's apartments as the end of the file would;
// the scan goes on with the next property, and the failure is kept for the message.
TEST_F(ReportTest, DamagedRecordCutsItsPropertyShortAndIsKept) {
  install("basic");
  ASSERT_TRUE(damageApartmentRecord(root.path(), 7, 1));
  ReportSession session(root.path());
  rangeFrom = packCode("5");
  rangeTo = packCode("1234");
  writeVacancyListing();

  EXPECT_EQ(reportState.scanFailureFileId, 507);
  EXPECT_EQ(reportState.scanFailureStatus, RecordStatus::IoError);
  EXPECT_TRUE(reportState.listingWritten);
  std::string expected = readFileBytes(reportFixture("basic", "zideruva.tmp")).value_or("");
  size_t lost = expected.find(" 1 ,007001, 0 \r\n");
  ASSERT_NE(lost, std::string::npos);
  expected.erase(lost, expected.find(" 1 ,008001, 0 \r\n") - lost);
  EXPECT_EQ(firstLineDifference(printFile(), expected), "");
}

// The words of the screen's rows in order, frame characters dropped.
std::vector<std::string> screenWords(MemoryConsole& console) {
  std::vector<std::string> words;
  for (int16_t row = 1; row <= console.bufferRows(); ++row) {
    std::string word;
    for (char c : console.rowText(row) + " ") {
      uint8_t byte = static_cast<uint8_t>(c);
      bool separator = c == ' ' || byte == 0xB3 || byte == 0xC4 || byte == 0xDA || byte == 0xBF ||
                       byte == 0xC0 || byte == 0xD9;
      if (!separator) {
        word += c;
      } else if (!word.empty()) {
        words.push_back(word);
        word.clear();
      }
    }
  }
  return words;
}

bool containsWords(const std::vector<std::string>& words, const std::string& text) {
  std::vector<std::string> wanted;
  std::string word;
  for (char c : text + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      wanted.push_back(word);
      word.clear();
    }
  }
  for (size_t i = 0; i + wanted.size() <= words.size(); ++i)
    if (std::equal(wanted.begin(), wanted.end(), words.begin() + i)) return true;
  return false;
}

struct HandOverCase {
  const char* name;
  bool damaged;            // DepartaV holds a damaged record
  bool missingSessionDir;  // the print file cannot be created
  const char* language;
  std::string (*message)(const std::string& root);  // expected message, "" for none
  bool programStarts;
  mode_t programMode = 0755;     // 0: no print program at all
  const char* device = nullptr;  // the output device; nullptr: the installation's, LPT1
  const char* programEnd = "";   // what the print program does after its mark
};

// The print program is a script that leaves a mark; every case checks whether it ran, and
// whether the message was shown before it (a failure of the listing) or after it (a failure
// of the program).
TEST_F(ReportTest, HandOverShowsFailuresAndStartsThePrintProgramOnlyWithAListing) {
  auto none = [](const std::string&) { return std::string(); };
  const HandOverCase cases[] = {
      {"complete listing", false, false, "CAT", none, true},
      // An incomplete listing reaches no printer or file: the last complete one stays.
      {"incomplete listing to the printer", true, false, "CAT",
       [](const std::string& r) {
         return "LLISTAT INCOMPLET: ERROR 2 EN LLEGIR " + r +
                "/DADES/DepartaV. NO S'HA ENVIAT A LPT1";
       },
       false},
      {"incomplete listing to a file, in Spanish", true, false, "SPA",
       [](const std::string& r) {
         return "LISTADO INCOMPLETO: ERROR 2 AL LEER " + r +
                "/DADES/DepartaV. NO SE HA ENVIADO A TXT:" + r + "/llistat.txt";
       },
       false, 0755, "TXT:@/llistat.txt"},
      {"incomplete listing to a device the print program does not know", true, false, "CAT",
       [](const std::string& r) {
         return "LLISTAT INCOMPLET: ERROR 2 EN LLEGIR " + r +
                "/DADES/DepartaV. NO S'HA ENVIAT A PANTALLA2";
       },
       false, 0755, "PANTALLA2"},
      // The viewer shows what was listed, after the warning.
      {"incomplete listing to the viewer", true, false, "CAT",
       [](const std::string& r) {
         return "LLISTAT INCOMPLET: ERROR 2 EN LLEGIR " + r + "/DADES/DepartaV";
       },
       true, 0755, ""},
      {"incomplete listing to the viewer by name", true, false, "CAT",
       [](const std::string& r) {
         return "LLISTAT INCOMPLET: ERROR 2 EN LLEGIR " + r + "/DADES/DepartaV";
       },
       true, 0755, " pantalla\t"},
      {"print file not created", false, true, "CAT",
       [](const std::string& r) {
         return "NO ES POT ESCRIURE EL LLISTAT A " + r +
                "/NOWHERE/zideruva.tmp (No existeix el fitxer o el directori)";
       },
       false},
      {"print program missing", false, false, "CAT",
       [](const std::string& r) {
         return "NO ES POT EXECUTAR " + r + "/bin/ZIDERUVA (No existeix el fitxer o el directori)";
       },
       false, 0},
      {"print program not executable, in Spanish", false, false, "SPA",
       [](const std::string& r) {
         return "NO SE PUEDE EJECUTAR " + r + "/bin/ZIDERUVA (Permiso denegado)";
       },
       false, 0644},
      {"print program ended by a signal", false, false, "CAT",
       [](const std::string& r) {
         return "EL PROGRAMA " + r + "/bin/ZIDERUVA HA ACABAT PER UN SENYAL 9 (SIGKILL)";
       },
       true, 0755, nullptr, "kill -KILL $$\n"},
      {"print program ended by a signal, in Galician", false, false, "GLG",
       [](const std::string& r) {
         return "O PROGRAMA " + r + "/bin/ZIDERUVA REMATOU POR UN SINAL 15 (SIGTERM)";
       },
       true, 0755, nullptr, "kill -TERM $$\n"},
      {"print program that could not be loaded, in Spanish", false, false, "SPA",
       [](const std::string& r) {
         return "NO SE PUEDE EJECUTAR " + r +
                "/bin/ZIDERUVA (no se ha podido cargar, c\xA2" "digo de salida 127)";
       },
       true, 0755, nullptr, "exit 127\n"},
      // A failure the print program reports itself needs no word from the module.
      {"print program that said its own failure", false, false, "CAT", none, true, 0755,
       nullptr, "exit 1\n"},
  };
  for (const HandOverCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a session directory the message window cannot give its cells back.
    screen.clear();
    TempDir place;
    std::string problem;
    ASSERT_TRUE(buildInstallation("basic", place.path(), problem)) << problem;
    if (c.damaged) {
      ASSERT_TRUE(damageApartmentRecord(place.path(), 7, 1));
    }
    std::string mark = place.file("ran");
    ASSERT_EQ(::mkdir(place.file("bin").c_str(), 0777), 0);
    if (c.programMode != 0) {
      ASSERT_TRUE(writeFileBytes(place.file("bin/ZIDERUVA"),
                                 "#!/bin/sh\n: > '" + mark + "'\n" + c.programEnd));
      ASSERT_EQ(::chmod(place.file("bin/ZIDERUVA").c_str(), c.programMode), 0);
    }

    ReportSession session(place.path());
    ModuleTexts texts(place.path());  // the messages' translations, as start-up reads them
    ASSERT_TRUE(texts.installed());
    sessionSettings.exeDir = place.path() + "/bin/";
    sessionSettings.languageCode = c.language;
    if (c.missingSessionDir) sessionSettings.tempDir = place.path() + "/NOWHERE/";
    if (c.device) {
      std::string device = c.device;
      if (size_t at = device.find('@'); at != std::string::npos)
        device.replace(at, 1, place.path());
      sessionSettings.outputDevice = device;
    }
    const bool messageAfterProgram = *c.programEnd != '\0';
    rangeFrom = packCode("1");
    rangeTo = packCode("9999");
    int waits = 0;
    bool shownBeforeProgram = false, messageShown = false;
    std::string shownText;
    std::string expectedMessage = c.message(place.path());
    screen.setIdleHandler([&](MemoryConsole& console) {
      ++waits;
      messageShown = containsWords(screenWords(console), expectedMessage);
      shownText = console.screenText();
      shownBeforeProgram = !fileExists(mark);
      console.pushKey(KeyEnter);
    });
    writeVacancyListing();
    handOverListing();
    screen.setIdleHandler(nullptr);

    if (expectedMessage.empty()) {
      EXPECT_EQ(waits, 0);
    } else {
      EXPECT_EQ(waits, 1);
      EXPECT_TRUE(messageShown) << shownText;
      EXPECT_EQ(shownBeforeProgram, !messageAfterProgram);
      EXPECT_EQ(windowDepth, 0);  // the message window is gone
    }
    EXPECT_EQ(fileExists(mark), c.programStarts);
  }
}

}  // namespace
