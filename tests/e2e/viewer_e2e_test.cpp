// The print program's viewer in a pseudo-terminal larger than the module's 80 x 25: the
// listing's every column in view, a search for an accented word typed in lower case, and
// resizes while it runs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "paths.h"
#include "platform/files.h"

#ifdef KIV_HAVE_VTERM
#include <vterm.h>

#include "vterm_screen.h"
#endif

namespace {

#ifdef KIV_HAVE_VTERM

const std::string PageOneOfTwo = "P\x85gina 1 de 2  ";

bool startsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

// In the C locale (ssh without LANG) the viewer shows PLA\x80A as PLACA; "placa", typed as it
// shows, finds it.
TEST(ViewerRun, SearchInTheCLocaleFindsWhatItShows) {
  TempDir session;
  const std::string listing =
      readFileBytes(sourceDir() + "/tests/fixtures/zideruva/listing.tmp").value_or("");
  ASSERT_TRUE(writeFileBytes(session.file("zideruva.tmp"), listing));
  VtermScreen terminal(43, 132);
  ASSERT_TRUE(terminal.start({programPath("ZIDERUVA")},
                             {"KIVTMP=" + session.path() + "/", "LC_ALL=C"}, session.path()));
  // Letters without accents, the status line too.
  ASSERT_TRUE(
      terminal.waitUntil([&] { return startsWith(terminal.rowText(43), "Pagina 1 de 2"); }, 30000))
      << terminal.screenText();
  ASSERT_EQ(terminal.rowText(9).substr(0, 15), "234005    PLACA") << terminal.screenText();
  terminal.sendKeys("/placa\r");
  ASSERT_TRUE(terminal.waitUntil([&] { return terminal.cell(9, 11).attribute() == 0x70; }, 10000))
      << terminal.screenText();
  for (int column = 11; column <= 15; ++column)
    EXPECT_EQ(terminal.cell(9, column).attribute(), 0x70) << "column " << column;
  terminal.sendKeys("\x1b");
  EXPECT_NE(terminal.waitForExit(10000), -1);
}

// The listing fixture (two pages, 95 columns wide) with no device: the viewer shows it.
TEST(ViewerRun, WholeTerminalSearchAndResize) {
  TempDir session;
  const std::string listing =
      readFileBytes(sourceDir() + "/tests/fixtures/zideruva/listing.tmp").value_or("");
  ASSERT_EQ(listing.rfind("DEVICE\r\n", 0), 0u);
  ASSERT_TRUE(writeFileBytes(session.file("zideruva.tmp"), listing));

  VtermScreen terminal(43, 132);
  ASSERT_TRUE(terminal.start({programPath("ZIDERUVA")}, {"KIVTMP=" + session.path() + "/"},
                             session.path()));
  // RESTA, the last column (91 to 95), without a key pressed; the status line on the
  // terminal's last row, with every key hint.
  ASSERT_TRUE(terminal.waitUntil([&] { return startsWith(terminal.rowText(43), PageOneOfTwo); },
                                 30000))
      << terminal.screenText();
  EXPECT_EQ(terminal.rowText(5).substr(90, 5), "RESTA") << terminal.screenText();
  EXPECT_EQ(terminal.rowText(9).substr(0, 15), "234005    PLA\x80" "A");
  EXPECT_NE(terminal.rowText(43).find("Esc surt"), std::string::npos) << terminal.rowText(43);
  EXPECT_EQ(terminal.cell(43, 132).attribute(), 0x30) << "the status line spans the row";

  // "pla\xE7a" typed finds PLA\xC7A, shown highlighted.
  terminal.sendKeys("/");
  ASSERT_TRUE(terminal.waitForText("Cerca: ", 10000)) << terminal.rowText(43);
  terminal.typeText(U"pla\u00E7a");
  ASSERT_TRUE(terminal.waitForText("Cerca: pla\x87" "a", 10000)) << terminal.rowText(43);
  terminal.pressKey(VTERM_KEY_ENTER);
  ASSERT_TRUE(terminal.waitUntil([&] { return terminal.cell(9, 11).attribute() == 0x70; }, 10000))
      << terminal.screenText();
  for (int column = 11; column <= 15; ++column)
    EXPECT_EQ(terminal.cell(9, column).attribute(), 0x70) << "column " << column;
  EXPECT_EQ(terminal.cell(9, 16).attribute(), 0x07);

  // Down to 80 x 24, the least it takes: RESTA is beyond the screen until Right shifts the
  // page to its end.
  terminal.resize(24, 80);
  ASSERT_TRUE(terminal.waitUntil([&] { return startsWith(terminal.rowText(24), PageOneOfTwo); },
                                 10000))
      << terminal.screenText();
  EXPECT_FALSE(terminal.contains("RESTA"));
  terminal.pressKey(VTERM_KEY_RIGHT);
  terminal.pressKey(VTERM_KEY_RIGHT);
  ASSERT_TRUE(terminal.waitForText("RESTA", 10000)) << terminal.screenText();
  EXPECT_EQ(terminal.rowText(5).substr(75, 5), "RESTA");

  // Larger again: the whole width from its first column, nothing shifted any more.
  terminal.resize(43, 132);
  ASSERT_TRUE(terminal.waitUntil(
      [&] {
        return startsWith(terminal.rowText(43), PageOneOfTwo) &&
               startsWith(terminal.rowText(5), "REBUT");
      },
      10000))
      << terminal.screenText();
  EXPECT_EQ(terminal.rowText(5).substr(90, 5), "RESTA");

  terminal.sendKeys("\x1b");
  const int status = terminal.waitForExit(30000);
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << terminal.screenText();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(terminal.alternateScreen());
}

#else

TEST(ViewerRun, WholeTerminalSearchAndResize) { GTEST_SKIP() << "built without libvterm"; }

#endif

}  // namespace
