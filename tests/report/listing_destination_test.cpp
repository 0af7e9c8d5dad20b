// Where the listing went, as the print program tells it and the module says it: the file
// between them, the message in each language, and the message window after the hand-off.
#include "report/listing_destination.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "config/session_settings.h"
#include "paths.h"
#include "platform/files.h"
#include "platform/memory_console.h"
#include "report/vacancy_report.h"
#include "ui/keyboard.h"
#include "ui/screen.h"
#include "ui/window_stack.h"

namespace {

class ListingDestinationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSessionSettings();
    sessionSettings.rootDir = root.path() + "/";
    sessionSettings.tempDir = root.path() + "/";
    sessionSettings.moduleName = "HORTELIX";
    sessionSettings.languageCode = "CAT";
    ASSERT_EQ(::mkdir(root.file("LOCALE").c_str(), 0755), 0);
    ASSERT_TRUE(writeFileBytes(root.file("LOCALE/HORTELIX.LNG"),
                               readFile(sourceDir() + "/dist/LOCALE/HORTELIX.LNG")));
  }
  void TearDown() override { resetSessionSettings(); }

  TempDir root;
};

TEST_F(ListingDestinationTest, SaidInTheSessionsLanguage) {
  using Kind = ListingDestination::Kind;
  struct Case {
    const char* language;
    ListingDestination destination;
    std::string said;  // code page 850
  };
  const Case cases[] = {
      {"CAT", {Kind::File, "/srv/kiv/llistats/Gr\xC3\xA0" "cia.xlsx", ""},
       "Llistat desat a /srv/kiv/llistats/Gr\x85" "cia.xlsx"},
      {"SPA", {Kind::File, "/srv/kiv/buits.csv", ""}, "Listado guardado en /srv/kiv/buits.csv"},
      {"GLG", {Kind::Printer, "oficina", "oficina-42"},
       "Listaxe enviada \xA0 impresora oficina (traballo oficina-42)"},
      {"SPA", {Kind::Printer, "Recepci\xC3\xB3", ""},
       "Listado enviado a la impresora Recepci\xA2"},
      {"OCI", {Kind::Printer, "", ""}, "Listat enviat ara impressora per defaut"},
      {"CAT", {Kind::Printer, "", "7"}, "Llistat enviat a la impressora predeterminada (treball 7)"},
      {"CAT", {Kind::None, "/srv/kiv/buits.csv", ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    sessionSettings.languageCode = c.language;
    EXPECT_EQ(listingDestinationText(c.destination), c.said);
  }
}

TEST_F(ListingDestinationTest, ReadBackAsWrittenAndNothingFromAnythingElse) {
  using Kind = ListingDestination::Kind;
  const ListingDestination written[] = {
      {Kind::File, "/srv/kiv/llistats/buits-20240305.xlsx", ""},
      {Kind::File, "/srv/kiv/a name\nover two lines.csv", ""},
      {Kind::Printer, "oficina", "oficina-42"},
      {Kind::Printer, "", ""},
  };
  for (const ListingDestination& destination : written) {
    SCOPED_TRACE(destination.place);
    ASSERT_TRUE(writeListingDestination(destination));
    ListingDestination read = readListingDestination();
    EXPECT_EQ(read.kind, destination.kind);
    EXPECT_EQ(read.place, destination.place);
    EXPECT_EQ(read.job, destination.job);
  }
  const char* damaged[] = {"",         "FILE",           "FILE\n",          "FILE\n/srv/buits.csv",
                           "PRINTER\noficina\n", "PRINTER\noficina", "VIEWER\n/x\n", "file\n/x\n"};
  for (const char* bytes : damaged) {
    SCOPED_TRACE(bytes);
    ASSERT_TRUE(writeFileBytes(listingDestinationFileName(), bytes));
    EXPECT_EQ(readListingDestination().kind, Kind::None);
  }
  forgetListingDestination();
  EXPECT_EQ(readListingDestination().kind, Kind::None);
}

// After the print program ends, what it told is said in a window until a key; nothing is
// said when it told nothing, whatever an earlier run left in the session directory.
TEST_F(ListingDestinationTest, HandOverSaysWhereTheListingWent) {
  struct Case {
    const char* name;
    std::string leftBefore;  // zideruva.res before the hand-off ("" for none)
    std::string told;        // what the print program writes into it
    std::string said;        // "" for no message
  };
  const Case cases[] = {
      {"a file", "", "FILE\n/srv/kiv/llistats/buits-20240305.xlsx\n",
       "Llistat desat a /srv/kiv/llistats/buits-20240305.xlsx"},
      {"a printer", "FILE\n/old.pdf\n", "PRINTER\noficina\noficina-42\n",
       "Llistat enviat a la impressora oficina (treball oficina-42)"},
      {"the viewer, after an earlier file listing", "FILE\n/old.pdf\n", "", ""},
  };
  MemoryConsole screen;
  setConsole(&screen);
  resetScreenState();
  resetWindowStack();
  resetKeyboardState();
  ASSERT_EQ(::mkdir(root.file("bin").c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen.clear();
    if (!c.leftBefore.empty()) {
      ASSERT_TRUE(writeFileBytes(listingDestinationFileName(), c.leftBefore));
    }
    std::string script = "#!/bin/sh\n";
    if (!c.told.empty())
      script += "printf '" + c.told + "' > '" + listingDestinationFileName() + "'\n";
    ASSERT_TRUE(writeFileBytes(root.file("bin/ZIDERUVA"), script));
    ASSERT_EQ(::chmod(root.file("bin/ZIDERUVA").c_str(), 0755), 0);
    sessionSettings.exeDir = root.path() + "/bin/";
    resetReportState();
    reportState.listingWritten = true;

    int waits = 0;
    std::string shown;
    screen.setIdleHandler([&](MemoryConsole& console) {
      ++waits;
      shown = console.screenText();
      console.pushKey(KeyEnter);
    });
    const int beepsBefore = screen.beepCount();
    handOverListing();
    screen.setIdleHandler(nullptr);

    EXPECT_EQ(waits, c.said.empty() ? 0 : 1);
    if (!c.said.empty()) {
      EXPECT_NE(shown.find(c.said), std::string::npos) << shown;
    }
    EXPECT_EQ(screen.beepCount(), beepsBefore);  // nothing went wrong
    EXPECT_EQ(windowDepth, 0);
    EXPECT_FALSE(fileExists(listingDestinationFileName()));
  }
  resetWindowStack();
  resetKeyboardState();
  resetScreenState();
  setConsole(nullptr);
}

}  // namespace
