// The module on terminals whose locale is not UTF-8: hortelix on a demo installation in a
// pseudo-terminal, read through a terminal emulator of the locale's character set. The form
// and the print program's viewer show joined frames and readable text, what is typed in the
// set arrives as the letters typed, no C1 control byte ever reaches the terminal, and the
// terminal is left with ASCII as its character set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "paths.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal_charset.h"

#ifdef KIV_HAVE_VTERM
#include <vterm.h>

#include "vterm_screen.h"
#endif

namespace {

#ifdef KIV_HAVE_VTERM

class CharsetRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(runProgram(programPath("kivdata"), {"demo", root(), "--properties", "30", "--seed",
                                                  "3", "--date", "20240305"})
                  .exitCode,
              0);
    // A Spanish session whose listing goes to the viewer.
    ASSERT_TRUE(writeFileBytes(root() + "/SESSIO/QuonTerm.ini",
                               "[Sistema]\r\nData=20240305\r\nSortida=\r\nIdioma=SPA\r\n"));
  }
  std::string root() const { return dir.file("demo"); }

  bool start(VtermScreen& terminal, const std::vector<std::string>& locale) {
    std::vector<std::string> environment = {"KIVROOT=" + root() + "/",
                                            "KIVTMP=" + root() + "/SESSIO/",
                                            "KIVEXE=" + binaryDir() + "/"};
    environment.insert(environment.end(), locale.begin(), locale.end());
    return terminal.start({programPath("hortelix")}, environment, root());
  }

  // The form's frame (double lines drawn as single ones) and its labels.
  void expectForm(const VtermScreen& terminal, const std::string& lastLabel) {
    EXPECT_EQ(terminal.rowText(8).substr(19, 3), "\xDA\xC4\xC4") << terminal.screenText();
    EXPECT_EQ(terminal.rowText(14).substr(58, 3), "\xC4\xC4\xD9") << terminal.screenText();
    EXPECT_EQ(terminal.rowText(12).substr(30, lastLabel.size()), lastLabel);
  }

  // Esc on the form ends the run with 0, the terminal's character set ASCII again.
  void endRun(VtermScreen& terminal) {
    terminal.pressKey(VTERM_KEY_ESCAPE);
    const int status = terminal.waitForExit(60000);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << terminal.screenText();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string& output = terminal.output();
    const size_t on = output.rfind(LineDrawingOn);
    ASSERT_NE(on, std::string::npos);
    EXPECT_NE(output.find(LineDrawingOff, on), std::string::npos);
    EXPECT_EQ(terminal.controlBytes(), 0);
  }

  TempDir dir;
};

// An ISO-8859-15 locale, made for the test (localedef into a directory of its own, LOCPATH
// naming it). Where the machine cannot make it, the module is run with the locale's name all
// the same, which it reads the character set from.
TEST_F(CharsetRun, Latin9Terminal) {
  const std::string locales = dir.file("locales");
  const bool made =
      mkdir(locales.c_str(), 0755) == 0 &&
      runProgram("/bin/sh", {"-c", "exec localedef -i es_ES -f ISO-8859-15 \"$0\" 2>/dev/null",
                             locales + "/es_ES.ISO-8859-15"})
              .exitCode == 0;
  SCOPED_TRACE(made ? "locale made with localedef" : "locale not installed: its name only");

  VtermScreen terminal(25, 80);
  terminal.setCharacterSet("ISO-8859-15");
  ASSERT_TRUE(start(terminal, {"LOCPATH=" + locales, "LC_ALL=es_ES.ISO-8859-15"}));
  ASSERT_TRUE(terminal.waitForText("\xE9ltima finca:  ", 60000)) << terminal.screenText();
  expectForm(terminal, "\xE9ltima finca:  ");

  // The viewer, a program of its own, takes the set from the locale too: its accents and
  // its key line, whose arrows the set lacks.
  terminal.pressKey(VTERM_KEY_ENTER);
  ASSERT_TRUE(terminal.waitForText("Confirme el listado (S/N): ", 30000)) << terminal.screenText();
  terminal.sendKeys("s\r");
  ASSERT_TRUE(terminal.waitUntil(
      [&] { return terminal.rowText(25).rfind("P\xA0gina 1 de ", 0) == 0; }, 60000))
      << terminal.screenText();
  EXPECT_NE(terminal.rowText(25).find("^v PgUp PgDn Inicio Fin <>"), std::string::npos)
      << terminal.rowText(25);
  // Letters typed in the set: the search text shows them.
  terminal.sendKeys("/");
  ASSERT_TRUE(terminal.waitForText("Buscar: ", 30000)) << terminal.rowText(25);
  terminal.typeText(U"pla\u00E7a \u00C1");
  EXPECT_TRUE(terminal.waitForText("Buscar: pla\x87" "a \xB5", 30000)) << terminal.rowText(25);
  terminal.pressKey(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(terminal.waitUntil([&] { return !terminal.contains("Buscar: "); }, 30000))
      << terminal.rowText(25);
  terminal.pressKey(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(terminal.waitForText("\xE9ltima finca:  ", 60000)) << terminal.screenText();
  endRun(terminal);
}

// The C locale: ASCII, letters without their accents, frames from the line-drawing set.
TEST_F(CharsetRun, AsciiTerminal) {
  VtermScreen terminal(25, 80);
  terminal.setCharacterSet("ANSI_X3.4-1968");
  ASSERT_TRUE(start(terminal, {"LC_ALL=C"}));
  ASSERT_TRUE(terminal.waitForText("Ultima finca:  ", 60000)) << terminal.screenText();
  expectForm(terminal, "Ultima finca:  ");
  for (char byte : terminal.output()) ASSERT_LT(uint8_t(byte), 0x80);
  endRun(terminal);
}

#endif

}  // namespace
