#include "viewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "config/session_settings.h"
#include "module_texts.h"
#include "paths.h"
#include "platform/files.h"
#include "platform/memory_console.h"
#include "ui/keyboard.h"

namespace zideruva {
namespace {

// Three pages: 30 lines 100 columns wide, a short one, and one holding the text searched.
PrintDocument sampleDocument() {
  PrintDocument document;
  Page wide;
  for (int i = 0; i < 30; ++i) {
    std::string line = "line " + std::to_string(i);
    line.resize(100, '.');
    line.back() = '|';
    wide.lines.push_back(line);
  }
  Page shortPage;
  shortPage.lines = {"only line"};
  Page last;
  last.lines = {"", "a Needle here", "", "and a needle there"};
  document.pages = {wide, shortPage, last};
  return document;
}

struct NavigationCase {
  const char* name;
  std::vector<int16_t> keys;
  int page, top, left;
};

TEST(Viewer, KeysMoveThroughThePages) {
  auto repeat = [](int16_t key, int times) { return std::vector<int16_t>(times, key); };
  const NavigationCase cases[] = {
      {"start", {}, 0, 0, 0},
      {"down a line", repeat(KeyDown, 3), 0, 3, 0},
      {"down stops at the last screenful", repeat(KeyDown, 100), 0, 30 - 24, 0},
      {"up stops at the top", {KeyDown, KeyUp, KeyUp}, 0, 0, 0},
      {"next page starts at its top", {KeyDown, KeyPgDn}, 1, 0, 0},
      {"no page beyond the last", repeat(KeyPgDn, 5), 2, 0, 0},
      {"no page before the first", {KeyPgUp}, 0, 0, 0},
      {"end and home", {KeyEnd, KeyHome}, 0, 0, 0},
      {"end", {KeyEnd}, 2, 0, 0},
      {"right by ten", {KeyRight}, 0, 0, 10},
      {"right stops where the page ends", repeat(KeyRight, 5), 0, 0, 100 - 80},
      {"left stops at the first column", {KeyRight, KeyLeft, KeyLeft}, 0, 0, 0},
      {"a narrow page shows from its first column", {KeyRight, KeyPgDn}, 1, 0, 0},
      {"other keys do nothing", {'x', KeyF1, KeyEnter}, 0, 0, 0},
  };
  PrintDocument document = sampleDocument();
  for (const NavigationCase& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerState state;
    for (int16_t key : c.keys) EXPECT_EQ(viewerKey(state, document, key, 25, 80), ViewerAction::None);
    EXPECT_EQ(state.page, c.page);
    EXPECT_EQ(state.top, c.top);
    EXPECT_EQ(state.left, c.left);
  }
}

TEST(Viewer, ActionKeys) {
  PrintDocument document = sampleDocument();
  const std::pair<int16_t, ViewerAction> cases[] = {
      {'P', ViewerAction::Print}, {'p', ViewerAction::Print}, {'S', ViewerAction::SavePdf},
      {'s', ViewerAction::SavePdf}, {KeyEsc, ViewerAction::Leave}};
  for (const auto& [key, action] : cases) {
    ViewerState state;
    EXPECT_EQ(viewerKey(state, document, key, 25, 80), action) << key;
  }
}

TEST(Viewer, DrawsThePartOfThePageInView) {
  PrintDocument document = sampleDocument();
  MemoryConsole screen(25, 80);
  ViewerState state;
  for (int16_t key : {KeyDown, KeyRight}) viewerKey(state, document, key, 25, 80);
  drawViewer(screen, state, document);

  EXPECT_EQ(screen.rowText(1), document.pages[0].lines[1].substr(10, 80));
  EXPECT_EQ(screen.rowText(24), document.pages[0].lines[24].substr(10, 80));
  EXPECT_EQ(screen.cell(1, 1).attribute, 0x07);
  EXPECT_EQ(screen.rowText(25).rfind("P\x85gina 1 de 3  ", 0), 0u) << screen.rowText(25);
  EXPECT_EQ(screen.cell(25, 80).attribute, 0x30);

  viewerKey(state, document, KeyPgDn, 25, 80);
  drawViewer(screen, state, document);
  EXPECT_EQ(screen.rowText(1), std::string("only line").append(71, ' '));
  EXPECT_EQ(screen.rowText(2), std::string(80, ' '));
  EXPECT_EQ(screen.rowText(25).rfind("P\x85gina 2 de 3  ", 0), 0u);

  PrintDocument empty;
  drawViewer(screen, ViewerState{}, empty);
  EXPECT_EQ(screen.text(1, 1, 14), "(llistat buit)");
  EXPECT_EQ(screen.rowText(25).rfind("P\x85gina 0 de 0  ", 0), 0u);
}

void type(ViewerState& state, const PrintDocument& document, const std::string& text) {
  for (char c : text) viewerKey(state, document, static_cast<uint8_t>(c), 25, 80);
}

TEST(Viewer, SearchFindsEachMatchInTurn) {
  PrintDocument document = sampleDocument();
  MemoryConsole screen(25, 80);
  ViewerState state;
  type(state, document, "/NEEDLX");
  viewerKey(state, document, KeyBackspace, 25, 80);
  type(state, document, "E");
  EXPECT_TRUE(state.searching);
  drawViewer(screen, state, document);
  EXPECT_NE(screen.rowText(25).find("Cerca: NEEDLE"), std::string::npos);

  viewerKey(state, document, KeyEnter, 25, 80);
  EXPECT_FALSE(state.searching);
  EXPECT_EQ(state.page, 2);
  EXPECT_EQ(state.top, 0);  // the page is shorter than the screen
  drawViewer(screen, state, document);
  EXPECT_EQ(screen.cell(2, 3).attribute, 0x70);  // "Needle" highlighted
  EXPECT_EQ(screen.cell(2, 8).attribute, 0x70);
  EXPECT_EQ(screen.cell(2, 9).attribute, 0x07);

  const std::pair<int, int> nextMatches[] = {{3, 6}, {1, 2}, {3, 6}};  // line, column
  for (const auto& [line, column] : nextMatches) {
    type(state, document, "/");
    viewerKey(state, document, KeyEnter, 25, 80);  // empty: the same text again
    EXPECT_EQ(state.page, 2);
    EXPECT_EQ(state.matchLine, line);
    EXPECT_EQ(state.matchColumn, column);
  }

  type(state, document, "/line 29");
  viewerKey(state, document, KeyEnter, 25, 80);
  EXPECT_EQ(state.page, 0);
  EXPECT_EQ(state.top, 30 - 24);

  type(state, document, "/absent");
  viewerKey(state, document, KeyEnter, 25, 80);
  EXPECT_EQ(state.page, 0);
  EXPECT_EQ(state.message, "No s'ha trobat: absent");

  type(state, document, "/x");
  viewerKey(state, document, KeyEsc, 25, 80);
  EXPECT_FALSE(state.searching);
  EXPECT_EQ(state.lastSearch, "absent");
}

TEST(Viewer, SearchShiftsToAMatchBeyondTheScreen) {
  PrintDocument document = sampleDocument();
  ViewerState state;
  type(state, document, "/.|");
  viewerKey(state, document, KeyEnter, 25, 80);
  EXPECT_EQ(state.matchColumn, 98);
  EXPECT_EQ(state.left, 100 - 80);
}

// Any letter matches its capital or small form, with or without its accent: "placa" finds
// "PLA\x80A" and "Pla\x87a", "maritim" finds "Mar\xA1tim".
TEST(Viewer, SearchIgnoresTheCaseAndTheAccentsOfLetters) {
  PrintDocument document;
  Page page;
  page.lines = {"234005    PLA\x80" "A DE L'\xB7NGEL, 3",  // PLACA with C cedilla, A grave
                "Pla\x87" "a petita",                       // small c cedilla
                "CAF\x90 \x99SLO",                         // E acute, O diaeresis
                "Passeig Mar\xA1tim, 12"};                 // i acute
  document.pages = {page};
  struct Case {
    const char* name;
    std::string typed;
    int line, column;  // line -1: not found
  };
  const Case cases[] = {
      {"small c cedilla finds the capital", "pla\x87" "a", 0, 10},
      {"capital c cedilla finds the small one", "A PETITA", 1, 4},
      {"no cedilla finds the cedilla", "placa", 0, 10},
      {"capitals without accents", "PLACA DE L'ANGEL", 0, 10},
      {"a grave", "l'\x85ngel", 0, 19},
      {"e acute and o diaeresis without their accents", "cafe oslo", 2, 0},
      {"maritim finds Mar\xA1tim", "maritim", 3, 8},
      {"an accent typed where the text has none", "p\x83sseig", 3, 0},
      {"a letter is still not another", "plaza", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerState state;
    type(state, document, "/" + c.typed);
    viewerKey(state, document, KeyEnter, 25, 80);
    if (c.line < 0) {
      EXPECT_EQ(state.matchLength, 0);
      EXPECT_EQ(state.message, "No s'ha trobat: " + c.typed);
      continue;
    }
    EXPECT_EQ(state.matchLine, c.line);
    EXPECT_EQ(state.matchColumn, c.column);
    EXPECT_EQ(state.matchLength, static_cast<int>(c.typed.size()));
  }
}

// A document of `pages` empty pages.
PrintDocument pagesOnly(int pages) {
  PrintDocument document;
  document.pages.resize(static_cast<size_t>(pages));
  return document;
}

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The key hints give way before the page number does: the number is always whole, and the
// hints shown are one of the lists whole, the longest that fits.
TEST(Viewer, StatusLineFitsItsScreenForAnyPageCount) {
  const std::string allKeys =
      "\x18\x19 PgUp PgDn Inici Fi \x1B\x1A  / cerca  P imprimeix  S PDF  Esc surt";
  const std::string fewerKeys = "\x18\x19 PgUp PgDn \x1B\x1A  / cerca  P imprimeix  S PDF  Esc surt";
  const std::string fewestKeys = "/ cerca  P imprimeix  S PDF  Esc surt";
  struct Case {
    int pages, columns;
    std::string keys;
  };
  const Case cases[] = {
      {1, 80, allKeys},        {99, 80, allKeys},       {100, 80, fewerKeys},
      {99999, 80, fewerKeys},  {99999, 70, fewestKeys}, {99999, 30, ""},
      {100000, 132, allKeys},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages, " + std::to_string(c.columns) + " columns");
    PrintDocument document = pagesOnly(c.pages);
    ViewerState state;
    viewerKey(state, document, KeyEnd, 25, c.columns);
    MemoryConsole screen(25, static_cast<int16_t>(c.columns));
    drawViewer(screen, state, document);
    const std::string counter =
        "P\x85gina " + std::to_string(c.pages) + " de " + std::to_string(c.pages) + "  ";
    EXPECT_EQ(trimmed(screen.rowText(25)), trimmed(counter + c.keys));
  }
}

// The status line in the session's language: the page number, every key hint at 80 columns
// (no translation is longer than the Catalan hints), the search prompt, a message, and the
// empty listing.
TEST(Viewer, StatusLineInTheSessionsLanguage) {
  const struct {
    const char* language;
    std::string page, keys, prompt, notFound, empty;
  } cases[] = {
      {"SPA", "P\xA0gina 2 de 3  ",
       "\x18\x19 PgUp PgDn Inicio Fin \x1B\x1A  / busca  P imprime  S PDF  Esc sale",
       "Buscar: ", "No se ha encontrado: x", "(listado vac\xA1o)"},
      {"GLG", "P\xA0xina 2 de 3  ",
       "\x18\x19 PgUp PgDn Inicio Fin \x1B\x1A  / busca  P imprime  S PDF  Esc sae",
       "Busca: ", "Non se atopou: x", "(listaxe baleira)"},
      {"OCI", "Pagina 2 de 3  ",
       "\x18\x19 PgUp PgDn Inici Fin \x1B\x1A  / c\x8Arca  P imprim\xA1s  S PDF  Esc gesse",
       "C\x8Arca: ", "Non s'a trobat: x", "(listat vuet)"},
      {"CAT", "P\x85gina 2 de 3  ",
       "\x18\x19 PgUp PgDn Inici Fi \x1B\x1A  / cerca  P imprimeix  S PDF  Esc surt",
       "Cerca: ", "No s'ha trobat: x", "(llistat buit)"},
  };
  TempDir root;
  resetSessionSettings();
  ModuleTexts texts(root.path());
  ASSERT_TRUE(texts.installed());
  PrintDocument document = sampleDocument();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    sessionSettings.languageCode = c.language;
    MemoryConsole screen(25, 80);
    ViewerState state;
    viewerKey(state, document, KeyPgDn, 25, 80);
    drawViewer(screen, state, document);
    EXPECT_EQ(trimmed(screen.rowText(25)), c.page + c.keys);

    type(state, document, "/x");
    drawViewer(screen, state, document);
    EXPECT_EQ(trimmed(screen.rowText(25)), c.page + c.prompt + "x");
    viewerKey(state, document, KeyEnter, 25, 80);
    EXPECT_EQ(state.message, c.notFound);

    drawViewer(screen, ViewerState{}, PrintDocument{});
    EXPECT_EQ(trimmed(screen.rowText(1)), c.empty);
  }
  resetSessionSettings();
}

// A language file from before the viewer's texts were in it: each text it lacks is shown in
// Catalan, the ones it has in the session's language.
TEST(Viewer, TextsMissingFromTheLanguageFileStayCatalan) {
  TempDir root;
  resetSessionSettings();
  ModuleTexts texts(root.path());
  ASSERT_TRUE(writeFileBytes(root.file("LOCALE/HORTELIX.LNG"),
                             "\"REBUT\",\"RECIBO\",\"RECEBUT\",\"RECIBO\"\r\n"
                             "\"P\x85gina \",\"P\xA0xina \",\"Pagina \",\"P\xA0gina \"\r\n"));
  sessionSettings.languageCode = "SPA";
  PrintDocument document = sampleDocument();
  MemoryConsole screen(25, 80);
  drawViewer(screen, ViewerState{}, document);
  EXPECT_EQ(trimmed(screen.rowText(25)),
            "P\xA0gina 1 de 3  "
            "\x18\x19 PgUp PgDn Inici Fi \x1B\x1A  / cerca  P imprimeix  S PDF  Esc surt");
  resetSessionSettings();
}

TEST(Viewer, SearchPromptKeepsTheEndOfALongTextInView) {
  PrintDocument document = sampleDocument();
  MemoryConsole screen(25, 80);
  ViewerState state;
  const std::string typed = "0123456789" + std::string(70, 'x') + "END";
  type(state, document, "/" + typed);
  drawViewer(screen, state, document);
  const std::string status = screen.rowText(25);
  EXPECT_EQ(status.rfind("P\x85gina 1 de 3  Cerca: ", 0), 0u) << status;
  EXPECT_EQ(status.substr(75), "xEND ");
  int16_t row = 0, column = 0;
  screen.getCursor(row, column);
  EXPECT_EQ(row, 25);
  EXPECT_EQ(column, 80);
}

// On a screen of 132 x 43 a page 100 columns wide is seen whole, and 42 of its lines.
TEST(Viewer, ALargerScreenShowsMoreOfThePage) {
  PrintDocument document = sampleDocument();
  MemoryConsole screen(43, 132);
  ViewerState state;
  for (int16_t key : {KeyRight, KeyDown}) viewerKey(state, document, key, 43, 132);
  EXPECT_EQ(state.left, 0) << "nothing to shift to";
  EXPECT_EQ(state.top, 0) << "all 30 lines in view";
  drawViewer(screen, state, document);
  EXPECT_EQ(trimmed(screen.rowText(1)), document.pages[0].lines[0]);
  EXPECT_EQ(trimmed(screen.rowText(30)), document.pages[0].lines[29]);
  EXPECT_EQ(screen.rowText(42), std::string(132, ' '));
  EXPECT_EQ(screen.rowText(43).rfind("P\x85gina 1 de 3  ", 0), 0u);
  EXPECT_EQ(screen.cell(43, 132).attribute, 0x30);
}

// After the screen changed its size the first line and column shown stay within the page.
TEST(Viewer, FitKeepsThePlaceWithinThePageAtTheNewSize) {
  PrintDocument document = sampleDocument();
  struct Case {
    const char* name;
    int top, left;  // before, as keys left them on 80 x 25
    int rows, columns;
    int fittedTop, fittedLeft;
  };
  const Case cases[] = {
      {"larger: the page fits, nothing to scroll", 6, 20, 43, 132, 0, 0},
      {"a little larger", 6, 20, 28, 90, 3, 10},
      {"the same size", 6, 20, 25, 80, 6, 20},
      {"smaller keeps what is valid", 2, 10, 25, 80, 2, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerState state;
    state.top = c.top;
    state.left = c.left;
    fitViewer(state, document, c.rows, c.columns);
    EXPECT_EQ(state.top, c.fittedTop);
    EXPECT_EQ(state.left, c.fittedLeft);
  }
}

class ViewerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    resetKeyboardState();
    resetSessionSettings();
    sessionSettings.tempDir = session.path() + "/";
    setConsole(&screen);
  }
  void TearDown() override { setConsole(nullptr); }
  MemoryConsole screen{25, 80};
  TempDir session;
};

TEST_F(ViewerRun, SavesAPdfAndSaysWhere) {
  screen.pushKey('S');
  screen.pushKey(KeyEsc);
  viewDocument(sampleDocument(), "Dispositiu desconegut: LPT9");
  EXPECT_EQ(readFileBytes(session.file("zideruva.pdf")).value_or("").substr(0, 5), "%PDF-");
  EXPECT_NE(screen.rowText(25).find("Desat a " + session.file("zideruva.pdf")), std::string::npos)
      << screen.rowText(25);
}

TEST_F(ViewerRun, SaveFailureShowsItsReasonWhateverThePathsLength) {
  const std::string deep = session.path() + "/" + std::string(70, 'd');
  ASSERT_TRUE(std::filesystem::create_directories(deep + "/zideruva.pdf"));  // cannot be written
  sessionSettings.tempDir = deep + "/";
  screen.pushKey('S');
  screen.pushKey(KeyEsc);
  viewDocument(sampleDocument(), "");
  EXPECT_NE(screen.rowText(25).find("No s'ha pogut desar: \x90s un directori ("), std::string::npos)
      << screen.rowText(25);
}

TEST_F(ViewerRun, FirstMessageAndPrintFailureOnTheStatusLine) {
  std::string path = environmentValue("PATH");
  TempDir noPrograms;
  ::setenv("PATH", noPrograms.path().c_str(), 1);
  bool firstShown = false;
  screen.setIdleHandler([&](MemoryConsole& c) {
    if (!firstShown) {
      firstShown = c.rowText(25).find("Dispositiu desconegut: LPT9") != std::string::npos;
      c.pushKey('P');
    } else {
      c.pushKey(KeyEsc);
    }
  });
  viewDocument(sampleDocument(), "Dispositiu desconegut: LPT9");
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(firstShown);
  EXPECT_NE(screen.rowText(25).find("No s'ha pogut imprimir: no s'ha trobat l'ordre lp"),
            std::string::npos)
      << screen.rowText(25);
}

}  // namespace
}  // namespace zideruva

namespace zideruva {
namespace {

// On a print file the first page is drawn before the rest are counted: the count so far
// carries a "+" until the last page is known, which End and a search read on to.
TEST(Viewer, PagesOfAPrintFileAreReadAsNeeded) {
  TempDir dir;
  std::string bytes = "DEVICE\r\nPAGE 10 \r\n";
  for (int line = 0; line < 400; ++line)
    bytes += " 1 ,line " + std::to_string(line) + (line == 355 ? " needle" : "") + ", 1 \r\n";
  writeFile(dir.file("zideruva.tmp"), bytes);
  PrintFilePages pages;
  ASSERT_TRUE(pages.open(dir.file("zideruva.tmp"), 1 << 20));
  MemoryConsole screen(25, 80);
  const struct {
    const char* name;
    std::vector<int16_t> keys;
    std::string status, firstRow;
  } steps[] = {
      {"first page", {}, "P\x85gina 1 de 1+", "line 0"},
      {"next page", {KeyPgDn}, "P\x85gina 2 de 2+", "line 10"},
      {"search reads on to the match", {'/', 'N', 'E', 'E', 'D', 'L', 'E', KeyEnter},
       "P\x85gina 36 de 40", "line 350"},
      {"back to the first", {KeyHome}, "P\x85gina 1 de 40", "line 0"},
  };
  ViewerState state;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    for (int16_t key : step.keys) viewerKey(state, pages, key, 25, 80);
    drawViewer(screen, state, pages);
    EXPECT_EQ(screen.rowText(25).rfind(step.status + "  ", 0), 0u) << screen.rowText(25);
    EXPECT_EQ(trimmed(screen.rowText(1)), step.firstRow);
  }
  PrintFilePages again;
  ASSERT_TRUE(again.open(dir.file("zideruva.tmp"), 1 << 20));
  ViewerState atEnd;
  viewerKey(atEnd, again, KeyEnd, 25, 80);
  drawViewer(screen, atEnd, again);
  EXPECT_EQ(screen.rowText(25).rfind("P\x85gina 40 de 40  ", 0), 0u) << screen.rowText(25);
}

}  // namespace
}  // namespace zideruva
