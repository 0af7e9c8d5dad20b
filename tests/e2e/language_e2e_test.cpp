// A Spanish session from end to end: hortelix on a demo installation in a pseudo-terminal,
// read through a terminal emulator. F1 opens the Spanish help and, inside it, the Spanish
// general help; the listing confirmed goes to the print program's viewer, whose status line
// is Spanish; Esc there brings the form back and Esc on it ends the run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "paths.h"
#include "platform/files.h"
#include "platform/process.h"

#ifdef KIV_HAVE_VTERM
#include <vterm.h>

#include "vterm_screen.h"
#endif

namespace {

#ifdef KIV_HAVE_VTERM

bool runTool(const std::vector<std::string>& arguments) {
  return runProgram(programPath("kivdata"), arguments).exitCode == 0;
}

bool startsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

TEST(LanguageRun, SpanishHelpAndViewer) {
  TempDir dir;
  const std::string root = dir.file("demo");
  ASSERT_TRUE(runTool({"demo", root, "--properties", "30", "--seed", "3", "--date", "20240305"}));
  // No output device: the listing goes to the viewer.
  ASSERT_TRUE(writeFileBytes(root + "/SESSIO/QuonTerm.ini",
                             "[Sistema]\r\nData=20240305\r\nSortida=\r\nIdioma=SPA\r\n"));
  ASSERT_TRUE(writeFileBytes(root + "/SESSIO/Sessio.ini",
                             "[Menu]\r\nTitol=PISOS\r\nNomMenu=PISBUITS\r\n"
                             "[Terminal]\r\nDir=SESSIO\\\r\n"));

  VtermScreen terminal(25, 80);
  ASSERT_TRUE(terminal.start(
      {programPath("hortelix")},
      {"KIVROOT=" + root + "/", "KIVTMP=" + root + "/SESSIO/", "KIVEXE=" + binaryDir() + "/"},
      root));
  ASSERT_TRUE(terminal.waitForText("\xE9ltima finca:  ", 60000)) << terminal.screenText();

  // The module's help, in Spanish, says what the fields take.
  terminal.pressKey(VTERM_KEY_FUNCTION(1));
  ASSERT_TRUE(terminal.waitForText("LISTADO DE DEPARTAMENTOS VAC\xD6OS", 30000))
      << terminal.screenText();
  EXPECT_TRUE(terminal.contains("(de 1 a 9999)")) << terminal.screenText();
  EXPECT_FALSE(terminal.contains("LLISTAT DE DEPARTAMENTS BUITS")) << terminal.screenText();
  // F1 inside it: the general help, in Spanish too.
  terminal.pressKey(VTERM_KEY_FUNCTION(1));
  ASSERT_TRUE(terminal.waitForText("AYUDA GENERAL: TECLAS DEL PROGRAMA", 30000))
      << terminal.screenText();
  terminal.pressKey(VTERM_KEY_ESCAPE);
  terminal.pressKey(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(terminal.waitUntil([&] { return !terminal.contains("AYUDA"); }, 30000))
      << terminal.screenText();

  // Enter ends the form; S confirms; the viewer's status line is Spanish.
  terminal.pressKey(VTERM_KEY_ENTER);
  ASSERT_TRUE(terminal.waitForText("Confirme el listado (S/N): ", 30000)) << terminal.screenText();
  terminal.sendKeys("s\r");
  ASSERT_TRUE(terminal.waitUntil(
      [&] { return startsWith(terminal.rowText(25), "P\xA0gina 1 de "); }, 60000))
      << terminal.screenText();
  const std::string status = terminal.rowText(25);
  EXPECT_NE(status.find("PgUp PgDn Inicio Fin"), std::string::npos) << status;
  EXPECT_NE(status.find("/ busca  P imprime  S PDF  Esc sale"), std::string::npos) << status;
  terminal.sendKeys("/");
  ASSERT_TRUE(terminal.waitForText("Buscar: ", 30000)) << terminal.rowText(25);
  terminal.pressKey(VTERM_KEY_ESCAPE);

  // Esc leaves the viewer; the form comes back, and Esc on its first field ends the run.
  terminal.pressKey(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(terminal.waitForText("\xE9ltima finca:  ", 60000)) << terminal.screenText();
  terminal.pressKey(VTERM_KEY_ESCAPE);
  const int status2 = terminal.waitForExit(60000);
  ASSERT_TRUE(WIFEXITED(status2)) << status2 << "\n" << terminal.screenText();
  EXPECT_EQ(WEXITSTATUS(status2), 0);
}

#endif

}  // namespace
