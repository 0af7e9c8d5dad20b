// The terminal console's output read back through a real terminal emulator (libvterm):
// whatever the program did to the cell buffer, the terminal must show exactly it.
#ifdef KIV_HAVE_VTERM

#include "platform/terminal_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <vterm.h>

#include "console_pipes.h"
#include "platform/code_page.h"
#include "platform/text_translator.h"
#include "vterm_screen.h"

namespace {

// A terminal console writing into a pipe, whose other end feeds the emulator.
class Rig {
 public:
  // A terminal of rows x columns when the console starts.
  Rig(int rows = TerminalScreenRows, int columns = TerminalScreenColumns)
      : console_(-1, openPipe()), screen_(rows, columns) {
    console_.setTerminalSize(rows, columns);
    console_.start();
  }
  ~Rig() {
    close(pipe_[0]);
    close(pipe_[1]);
  }
  TerminalConsole& console() { return console_; }
  VtermScreen& screen() { return screen_; }

  // What the console wrote since the last call, fed to the emulator.
  std::string take() {
    const std::string bytes = readAvailable(pipe_[0]);
    screen_.feed(bytes);
    return bytes;
  }
  std::string flush() {
    console_.flush();
    return take();
  }

  // The first cell where the terminal differs from the buffer, or "".
  std::string difference() {
    for (int16_t r = 1; r <= console_.windowRows(); ++r) {
      for (int16_t c = 1; c <= console_.windowColumns(); ++c) {
        ConsoleCell want = console_.readCell(r, c);
        VtermCell got = screen_.cell(r, c);
        if (got.character != unicodeForByte(want.character) ||
            got.foreground != (want.attribute & 15) || got.background != (want.attribute >> 4)) {
          std::ostringstream out;
          out << "cell " << r << "," << c << ": buffer byte " << int(want.character) << " attr "
              << int(want.attribute) << ", terminal U+" << std::hex << uint32_t(got.character)
              << std::dec << " fg " << got.foreground << " bg " << got.background;
          return out.str();
        }
      }
    }
    return "";
  }

 private:
  int openPipe() {
    if (pipe(pipe_) != 0) return -1;
    fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    // Room for a full repaint of the most colourful screen.
    fcntl(pipe_[1], F_SETPIPE_SZ, 1 << 20);
    return pipe_[1];
  }
  int pipe_[2] = {-1, -1};
  TerminalConsole console_;
  VtermScreen screen_;
};

std::string randomBytes(std::mt19937& random, int length) {
  std::string bytes;
  for (int i = 0; i < length; ++i) bytes += char(random() % 256);
  return bytes;
}

// Windows opened the way the window stack does it: the covered cells read back, a frame
// and a blank interior drawn; closed by writing every saved cell back one by one.
struct OpenWindow {
  int16_t top, left, bottom, right;
  std::vector<ConsoleCell> saved;
};

void openWindow(Console& c, std::vector<OpenWindow>& stack, std::mt19937& random) {
  OpenWindow w;
  w.top = int16_t(1 + random() % 24);
  w.left = int16_t(1 + random() % 79);
  w.bottom = int16_t(w.top + 1 + random() % (TerminalScreenRows - w.top));
  w.right = int16_t(w.left + 1 + random() % (TerminalScreenColumns - w.left));
  for (int16_t r = w.top; r <= w.bottom; ++r) {
    for (int16_t col = w.left; col <= w.right; ++col) w.saved.push_back(c.readCell(r, col));
  }
  c.setColour(int16_t(random() % 16), int16_t(random() % 16));
  int inner = w.right - w.left - 1;
  for (int16_t r = w.top; r <= w.bottom; ++r) {
    c.setCursor(r, w.left);
    bool edge = r == w.top || r == w.bottom;
    std::string line(1, edge ? (r == w.top ? '\xC9' : '\xC8') : '\xBA');
    line += std::string(size_t(inner), edge ? '\xCD' : ' ');
    line += edge ? (r == w.top ? '\xBB' : '\xBC') : '\xBA';
    c.writeText(line);
  }
  stack.push_back(std::move(w));
}

void closeWindow(Console& c, std::vector<OpenWindow>& stack) {
  const OpenWindow& w = stack.back();
  size_t i = 0;
  for (int16_t r = w.top; r <= w.bottom; ++r) {
    for (int16_t col = w.left; col <= w.right; ++col, ++i) {
      c.setColour(w.saved[i].attribute & 15, w.saved[i].attribute >> 4);
      c.setCursor(r, col);
      c.writeText(std::string(1, char(w.saved[i].character)));
    }
  }
  stack.pop_back();
}

void randomOperation(Console& c, std::vector<OpenWindow>& windows, std::mt19937& random) {
  switch (random() % 12) {
    case 0: c.setColour(int16_t(random() % 18), int16_t(random() % 18)); break;
    case 1: c.setCursor(int16_t(int(random() % 29) - 2), int16_t(int(random() % 85) - 2)); break;
    case 2: c.writeText(randomBytes(random, int(random() % 120))); break;
    case 3: c.writeBlanks(int16_t(int(random() % 90) - 3)); break;
    case 4: {
      static const char32_t points[] = {U'\u25C4', U'\u25BA', U'\u00E9', U'\u2713', U'\u20AC'};
      c.writeCodePoint(points[random() % 5]);
      break;
    }
    case 5:
      c.scrollRectangle(int16_t(int(random() % 28) - 1), int16_t(int(random() % 84) - 1),
                        int16_t(int(random() % 28) - 1), int16_t(int(random() % 84) - 1),
                        int16_t(int(random() % 40) - 20));
      break;
    case 6:
      if (random() % 8 == 0) c.clear();
      break;
    case 7:
    case 8:
      if (windows.size() < 6) openWindow(c, windows, random);
      break;
    case 9:
    case 10:
      if (!windows.empty()) closeWindow(c, windows);
      break;
    case 11: c.setCursorShape(random() % 2 == 0, random() % 2 ? 100 : 25); break;
  }
}

}  // namespace

TEST(TerminalConsole, TerminalShowsTheBufferAfterRandomDrawing) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Rig rig;
    std::mt19937 random(seed);
    std::vector<OpenWindow> windows;
    for (int op = 0; op < 400; ++op) {
      randomOperation(rig.console(), windows, random);
      if (random() % 7 == 0) {
        rig.flush();
        ASSERT_EQ(rig.difference(), "") << "after operation " << op;
      }
    }
    while (!windows.empty()) closeWindow(rig.console(), windows);
    rig.flush();
    ASSERT_EQ(rig.difference(), "");

    // The cursor where the program left it, as it asked for it (on a terminal whose cursor
    // style can be given back).
    rig.console().setZeroIsDefaultCursorStyle(true);
    rig.console().setCursorShape(true, 100);
    rig.console().setCursor(7, 33);
    rig.flush();
    int row, column;
    rig.screen().cursor(row, column);
    EXPECT_EQ(row, 7);
    EXPECT_EQ(column, 33);
    EXPECT_TRUE(rig.screen().cursorVisible());
    EXPECT_EQ(rig.screen().cursorShape(), 1);  // block
    rig.console().setCursorShape(false, 25);
    rig.flush();
    EXPECT_FALSE(rig.screen().cursorVisible());
    rig.console().setCursorShape(true, 25);
    rig.flush();
    EXPECT_TRUE(rig.screen().cursorVisible());
    EXPECT_EQ(rig.screen().cursorShape(), 2);  // underline
  }
}

TEST(TerminalConsole, SendsOnlyWhatChanged) {
  Rig rig;
  Console& c = rig.console();
  c.setColour(15, 1);
  c.clear();
  c.setColour(0, 7);
  c.setCursor(5, 20);
  c.writeText("Codi de la finca: ");
  c.setColour(14, 4);
  c.writeText("    ");
  c.setCursor(5, 38);
  rig.flush();

  // Nothing changed: nothing is written at all.
  EXPECT_EQ(rig.flush(), "");

  // One character typed into the field costs a few bytes, not a repaint.
  c.writeText("7");
  std::string typed = rig.flush();
  EXPECT_LT(typed.size(), 32u) << testing::PrintToString(typed);
  EXPECT_EQ(rig.difference(), "");

  // A cell written back with what it held already is no change either.
  c.setColour(0, 7);
  c.setCursor(5, 20);
  c.writeText("C");
  c.setCursor(5, 39);
  EXPECT_EQ(rig.flush(), "");
}

// Started on 80 x 25, the module's screen stays 25 rows: a terminal made smaller, 80 x 24
// included, shows the notice naming 80 x 25.
TEST(TerminalConsole, SmallTerminalShowsANoticeUntilItIsLargeEnough) {
  Rig rig;
  Console& c = rig.console();
  c.setColour(7, 1);
  c.clear();
  c.writeText("Formulari");
  rig.flush();

  for (auto [rows, columns] : {std::pair{24, 80}, std::pair{25, 79}, std::pair{10, 40}}) {
    rig.console().setTerminalSize(rows, columns);
    rig.screen().resize(rows, columns);
    rig.flush();
    std::string first = rig.screen().rowText(1);
    EXPECT_NE(first.find("80 x 25"), std::string::npos) << first;
    EXPECT_EQ(rig.screen().rowText(2), std::string(size_t(columns), ' '));
    EXPECT_FALSE(rig.screen().cursorVisible());
    // Drawing goes on in the buffer, unseen.
    c.writeText("+");
    EXPECT_EQ(rig.flush(), "");
  }
  rig.console().setTerminalSize(30, 100);
  rig.screen().resize(30, 100);
  rig.flush();
  EXPECT_EQ(rig.difference(), "");
  EXPECT_EQ(rig.screen().rowText(1).substr(0, 12), "Formulari+++");
  EXPECT_EQ(rig.screen().rowText(26), std::string(100, ' '));
}

// The module's rows are the terminal's at start, 23 to 25: a terminal of 80 x 23 gets the
// screen, a smaller one the notice naming 80 x 23 and Esc. Each case then goes through
// resizes: unless the program lets it follow them the screen keeps its rows, shows whole
// wherever it fits (a taller terminal leaves the rows below it blank) and gives way to the
// notice wherever it does not.
TEST(TerminalConsole, ModuleScreenTakesTheTerminalsRowsAtStart) {
  struct Case {
    int rows, columns;     // the terminal at start
    int screenRows;        // the module's screen
    const char* notice;    // on the first row at start, "" for the screen
  } cases[] = {
      {23, 80, 23, ""},
      {24, 80, 24, ""},
      {25, 80, 25, ""},
      {43, 132, 25, ""},
      {20, 70, 23, "Amplieu el terminal a 80 x 23 (ara 70 x 20); Esc surt"},
      {24, 79, 24, "Amplieu el terminal a 80 x 24 (ara 79 x 24); Esc surt"},
      {1, 1, 23, "A"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.rows) + " x " + std::to_string(k.columns));
    Rig rig(k.rows, k.columns);
    Console& c = rig.console();
    EXPECT_EQ(c.windowRows(), k.screenRows);
    EXPECT_EQ(c.windowColumns(), 80);
    c.setColour(7, 1);
    c.clear();
    c.writeText("Formulari");
    c.setCursor(int16_t(k.screenRows), 1);
    c.writeText("Peu");
    rig.flush();
    if (*k.notice != 0) {
      EXPECT_EQ(rig.screen().rowText(1), std::string(k.notice).append(
                                             size_t(k.columns) - strlen(k.notice), ' '));
    } else {
      EXPECT_EQ(rig.difference(), "");
    }

    EXPECT_FALSE(c.waitForInput(0)) << "no size change yet";
    for (auto [rows, columns] : {std::pair{k.screenRows, 80}, std::pair{30, 100},
                                 std::pair{k.screenRows - 1, 80}, std::pair{k.screenRows, 81}}) {
      SCOPED_TRACE("resized to " + std::to_string(rows) + " x " + std::to_string(columns));
      rig.console().setTerminalSize(rows, columns);
      rig.screen().resize(rows, columns);
      rig.flush();
      EXPECT_EQ(c.windowRows(), k.screenRows);
      EXPECT_EQ(c.windowColumns(), 80);
      if (rows < k.screenRows) {
        const std::string notice = "Amplieu el terminal a 80 x " +
                                   std::to_string(k.screenRows) + " (ara 80 x " +
                                   std::to_string(rows) + "); Esc surt";
        EXPECT_EQ(rig.screen().rowText(1).substr(0, notice.size() + 1), notice + " ");
      } else {
        EXPECT_EQ(rig.difference(), "");
        EXPECT_EQ(rig.screen().rowText(k.screenRows).substr(0, 3), "Peu");
        for (int row = k.screenRows + 1; row <= rows; ++row)
          EXPECT_EQ(rig.screen().rowText(row), std::string(size_t(columns), ' ')) << row;
      }
    }
    EXPECT_FALSE(c.waitForInput(0)) << "the module's screen did not change";
  }
}

// A terminal resized while the module runs: while the program allows it (nothing it shows
// depends on the rows), the screen takes the terminal's (23 to 25), keeping its cells, with
// new rows in the colour of the last clear; allowed again, it catches up at once.
TEST(TerminalConsole, ModuleScreenFollowsTheTerminalsRowsWhileAllowed) {
  Rig rig(25, 80);
  Console& c = rig.console();
  c.setFollowTerminalRows(true);
  c.setColour(7, 1);
  c.clear();
  const uint8_t background = c.readCell(1, 1).attribute;
  c.setColour(15, 4);
  c.writeText("Formulari");
  rig.flush();
  for (auto [rows, screenRows] :
       {std::pair{23, 23}, std::pair{24, 24}, std::pair{30, 25}, std::pair{20, 23},
        std::pair{25, 25}}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    rig.console().setTerminalSize(rows, 80);
    rig.screen().resize(rows, 80);
    EXPECT_EQ(c.windowRows(), screenRows);
    EXPECT_EQ(c.readCell(1, 1).character, 'F');
    EXPECT_EQ(c.readCell(int16_t(screenRows), 80).attribute, background);
    rig.flush();
    if (rows >= 23) {
      EXPECT_EQ(rig.difference(), "");
    } else {
      EXPECT_EQ(rig.screen().rowText(1).substr(0, 53),
                "Amplieu el terminal a 80 x 23 (ara 80 x 20); Esc surt");
    }
  }
  c.setFollowTerminalRows(false);
  rig.console().setTerminalSize(23, 80);
  EXPECT_EQ(c.windowRows(), 25);
  c.setFollowTerminalRows(true);
  EXPECT_EQ(c.windowRows(), 23);
}

bool noticeEscaped = false;
void onNoticeEscape() { noticeEscaped = true; }

// Esc while the notice shows: below 80 x 23 the run's handler ends it (a key without a
// handler); where the notice shows only because the screen has not followed the terminal yet
// (a pop-up holds it), Esc reaches the program as a key, to close that pop-up.
TEST(TerminalConsole, EscOnTheNoticeEndsTheRunOrClosesThePopUp) {
  struct Case {
    int rows;
    bool handler;
    bool ends;      // the handler is called
    bool passesEsc; // the program gets Esc
  } cases[] = {
      {20, true, true, false},
      {20, false, false, true},
      {24, true, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.rows) + (k.handler ? " rows, handler" : " rows"));
    int input[2], output[2];
    ASSERT_TRUE(openConsolePipes(input, output));
    {
      TerminalConsole console(input[0], output[1]);
      console.setTerminalSize(25, 80);
      console.start();
      console.setTerminalSize(k.rows, 80);
      noticeEscaped = false;
      setNoticeEscapeHandler(k.handler ? onNoticeEscape : nullptr);
      ASSERT_EQ(write(input[1], "x\x1b", 2), 2);
      std::string keys;
      while (console.waitForInput(200)) keys += console.takeInput();
      setNoticeEscapeHandler(nullptr);
      EXPECT_EQ(noticeEscaped, k.ends);
      EXPECT_EQ(keys, k.passesEsc ? "\x1b" : "") << "a key other than Esc is only a bell";
      console.stop();
    }
    for (int fd : {input[0], input[1], output[0], output[1]}) close(fd);
  }
}

// The notice in the session's language, through the translator start-up registers.
std::string spanishNotice(const std::string& catalan) {
  if (catalan == "Amplieu el terminal a ")
    return "Ampl\xA1"
           "e el terminal a ";
  if (catalan == " (ara ") return " (ahora ";
  return catalan;
}

TEST(TerminalConsole, SmallTerminalNoticeIsTranslated) {
  Rig rig;
  setTextTranslator(spanishNotice);
  rig.console().setTerminalSize(20, 70);
  rig.screen().resize(20, 70);
  rig.flush();
  setTextTranslator(nullptr);
  EXPECT_EQ(rig.screen().rowText(1).substr(0, 44),
            "Ampl\xA1"
            "e el terminal a 80 x 25 (ahora 70 x 20)")
      << rig.screen().rowText(1);
}

// The print program's viewer takes the whole terminal: the screen is the terminal's size from
// 80 x 24 up, follows every resize keeping what stays in view, and a wait for input ends at
// once with the news.
TEST(TerminalConsole, WholeTerminalScreenFollowsTheTerminalsSize) {
  Rig rig;
  Console& c = rig.console();
  c.setColour(7, 1);
  c.clear();
  c.writeText("Llistat");
  rig.console().setScreenSize(TerminalScreenSize::WholeTerminal);
  EXPECT_EQ(c.windowRows(), 25);
  EXPECT_EQ(c.windowColumns(), 80);
  EXPECT_FALSE(c.waitForInput(0)) << "the size has not changed";

  for (auto [rows, columns] : {std::pair{43, 132}, std::pair{30, 100}, std::pair{60, 90},
                               std::pair{25, 80}}) {
    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns));
    rig.console().setTerminalSize(rows, columns);
    rig.screen().resize(rows, columns);
    EXPECT_EQ(c.windowRows(), rows);
    EXPECT_EQ(c.windowColumns(), columns);
    EXPECT_EQ(c.bufferRows(), rows);
    EXPECT_EQ(c.bufferColumns(), columns);
    EXPECT_TRUE(c.waitForInput(10000)) << "no word of the new size";
    EXPECT_EQ(c.readCell(int16_t(rows), int16_t(columns)).character, ' ');
    c.setCursor(int16_t(rows), int16_t(columns));
    c.writeText("#");
    rig.flush();
    EXPECT_EQ(rig.difference(), "");
    EXPECT_EQ(rig.screen().rowText(1).substr(0, 7), "Llistat");
    EXPECT_EQ(rig.screen().cell(rows, columns).character, U'#');
  }

  // 80 x 23 is still a whole screen; below it the notice, as for the module, and the screen
  // stays 23 rows; beyond the largest screen the rest of the terminal stays blank.
  rig.console().setTerminalSize(23, 80);
  rig.screen().resize(23, 80);
  EXPECT_EQ(c.windowRows(), 23);
  rig.flush();
  EXPECT_EQ(rig.difference(), "");
  rig.console().setTerminalSize(22, 132);
  rig.screen().resize(22, 132);
  rig.flush();
  EXPECT_EQ(rig.screen().rowText(1).substr(0, 38), "Amplieu el terminal a 80 x 23 (ara 132");
  EXPECT_EQ(c.windowRows(), 23);
  EXPECT_EQ(c.windowColumns(), 132);
  rig.console().setTerminalSize(1200, 1500);
  EXPECT_EQ(c.windowRows(), WholeTerminalMaxRows);
  EXPECT_EQ(c.windowColumns(), WholeTerminalMaxColumns);

  // Back to the module's screen: 80 x 25 whatever the terminal's size.
  rig.console().setScreenSize(TerminalScreenSize::Module);
  EXPECT_EQ(c.windowRows(), 25);
  EXPECT_EQ(c.windowColumns(), 80);
  EXPECT_EQ(c.readCell(1, 1).character, 'L');
  EXPECT_TRUE(c.waitForInput(0));
  rig.console().setTerminalSize(43, 132);
  EXPECT_EQ(c.windowRows(), 25);
  EXPECT_FALSE(c.waitForInput(0)) << "the module's screen did not change";
}

TEST(TerminalConsole, SuspendGivesTheScreenBackAndResumeRepaints) {
  Rig rig;
  rig.console().setColour(10, 2);
  rig.console().writeText("abc");
  rig.flush();
  EXPECT_TRUE(rig.screen().alternateScreen());
  rig.console().suspend();
  rig.take();
  EXPECT_FALSE(rig.screen().alternateScreen());
  // Another program clears the alternate screen meanwhile.
  rig.screen().feed("\x1b[?1049h\x1b[2J\x1b[?1049l");
  rig.console().resume();
  rig.take();
  EXPECT_TRUE(rig.screen().alternateScreen());
  EXPECT_EQ(rig.difference(), "");
}

TEST(TerminalConsole, ModesBellClipboardAndMouse) {
  Rig rig;
  std::string started = rig.take();
  for (const char* mode : {"\x1b[?1049h", "\x1b[?1036h", "\x1b[?2004h"}) {
    EXPECT_NE(started.find(mode), std::string::npos) << testing::PrintToString(mode);
  }
  EXPECT_EQ(started.find("\x1b[?1000h"), std::string::npos);
  Console& c = rig.console();

  c.beep();
  rig.flush();
  EXPECT_EQ(rig.screen().bells(), 1);

  // Kept in the process, and handed to the terminal as UTF-8 in base64.
  c.setClipboardText("Hola \x82\xD5");
  EXPECT_EQ(c.clipboardText(), "Hola \x82\xD5");
  EXPECT_NE(rig.flush().find("\x1b]52;c;SG9sYSDDqeKCrA==\x1b\\"), std::string::npos);

  c.setMouseInput(true);
  EXPECT_NE(rig.flush().find("\x1b[?1000h\x1b[?1006h"), std::string::npos);
  // Off and on again between two flushes sends nothing.
  c.setMouseInput(false);
  c.setMouseInput(true);
  EXPECT_EQ(rig.flush(), "");
  c.setMouseInput(false);
  EXPECT_NE(rig.flush().find("\x1b[?1000l"), std::string::npos);
}

// A terminal left in application cursor-key and keypad modes (by a program that ended
// without giving them back) sends SS3 forms that the decoder reads as PuTTY's Ctrl + arrow
// and End: the console puts both modes back to normal at start and after another program.
TEST(TerminalConsole, CursorKeysAndKeypadInTheirNormalModes) {
  Rig rig;
  auto sentFor = [&](int key) {
    size_t before = rig.screen().sent().size();
    rig.screen().pressKey(key);
    return rig.screen().sent().substr(before);
  };
  rig.screen().feed("\x1b[?1h\x1b=");
  ASSERT_EQ(sentFor(VTERM_KEY_LEFT), "\x1bOD");  // the modes as found
  ASSERT_EQ(sentFor(VTERM_KEY_KP_7), "\x1bOw");
  rig.take();
  EXPECT_EQ(sentFor(VTERM_KEY_LEFT), "\x1b[D");
  EXPECT_EQ(sentFor(VTERM_KEY_KP_7), "7");

  rig.console().suspend();
  rig.take();
  rig.screen().feed("\x1b[?1h\x1b=");  // what the other program left
  rig.console().resume();
  rig.take();
  EXPECT_EQ(sentFor(VTERM_KEY_LEFT), "\x1b[D");
  EXPECT_EQ(sentFor(VTERM_KEY_KP_7), "7");
}

TEST(TerminalConsole, PollingForInputFlushesAtMostSixtyTimesASecond) {
  Rig rig;
  rig.flush();
  Console& c = rig.console();
  auto start = std::chrono::steady_clock::now();
  int flushes = 0;
  for (int i = 0; i < 2000; ++i) {
    c.setCursor(1, int16_t(1 + i % 80));
    c.writeText(std::string(1, char('a' + i % 26)));
    EXPECT_EQ(c.takeInput(), "");
    if (!rig.take().empty()) ++flushes;
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LE(flushes, 1 + elapsed / std::chrono::milliseconds(16));
  // Waiting flushes what is left at once.
  EXPECT_FALSE(c.waitForInput(0));
  rig.take();
  EXPECT_EQ(rig.difference(), "");
}

// Input through a pipe as a terminal sends it. While the notice hides the screen, a key acts on
// nothing and rings the bell; a click beyond the screen drawn (the terminal may be wider or
// taller) is on nothing, whatever its size.
TEST(TerminalConsole, KeysDoNotReachAHiddenScreenNorClicksBeyondIt) {
  int input[2], output[2];
  ASSERT_TRUE(openConsolePipes(input, output));
  TerminalConsole c(input[0], output[1]);
  c.start();
  auto bells = [&] {
    c.flush();
    char chunk[65536];
    int count = 0;
    for (ssize_t n; (n = read(output[0], chunk, sizeof chunk)) > 0;)
      count += int(std::count(chunk, chunk + n, '\a'));
    return count;
  };
  // What the console takes from the bytes: each key's text, a click as @row,column.
  auto typed = [&](const std::string& bytes) {
    EXPECT_EQ(write(input[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    std::string taken;
    while (c.waitForInput(300)) {
      std::string text = c.takeInput();
      if (text.size() == 4) {
        int16_t row = 0, column = 0;
        c.mousePosition(row, column);
        text = "@" + std::to_string(row) + "," + std::to_string(column);
      }
      if (!text.empty()) taken += (taken.empty() ? "" : " ") + text;
    }
    return taken;
  };

  c.setTerminalSize(25, 80);
  EXPECT_EQ(typed("a\x1b[<0;80;25M"), "a @25,80");
  EXPECT_EQ(bells(), 0);
  c.setTerminalSize(24, 80);
  EXPECT_EQ(typed("xy\rS\x1b[<0;3;3M"), "");
  EXPECT_EQ(bells(), 4);
  c.setTerminalSize(120, 400);
  EXPECT_EQ(typed("b"), "b");
  EXPECT_EQ(typed("\x1b[<0;328;5M\x1b[<0;328;5m\x1b[<0;5;100M\x1b[<0;81;1M\x1b[<0;1;26M"), "");
  EXPECT_EQ(typed("\x1b[<0;10;5M"), "@5,10");

  c.setScreenSize(TerminalScreenSize::WholeTerminal);
  EXPECT_EQ(typed("\x1b[<0;328;100M"), "@100,328");
  EXPECT_EQ(typed("\x1b[<0;401;100M"), "");
  EXPECT_EQ(bells(), 0);
  c.stop();
  for (int fd : {input[0], input[1], output[0], output[1]}) close(fd);
}

#endif  // KIV_HAVE_VTERM
