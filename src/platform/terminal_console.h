// The console on a Linux terminal.
//
// The terminal is put in raw mode (no echo, no signals from keys: Ctrl+C arrives as the
// character 3) and switched to its alternate screen. The program draws into a cell buffer
// of 80 columns and the terminal's rows up to 25 (every screen is made for 80 x 25, and
// the program takes its bounds from the console's size, so 80 x 24 serves as well), which
// is what reads back. The rows are taken once, at start: 24 when the terminal has fewer
// than 25, else 25; a later resize never changes them, so nothing drawn is ever cut or left
// half-drawn. A renderer sends the cells that changed since the last flush, in one write,
// when the program waits for input, sleeps or starts another program (at most about 60
// flushes a second when it only polls). The screen is drawn from the terminal's top-left
// corner; while the terminal is smaller than the screen it shows a one-line notice naming
// the screen's size instead, and the whole screen comes back once it is large enough.
//
// A program that is not bound to that size (the print program's viewer) asks for the whole
// terminal instead: the cell buffer is then the terminal's size, at least 80 x 24 (the
// notice below that) and at most 1000 x 1000 cells, and follows it when the terminal is
// resized; the program learns of it by windowRows and windowColumns, and a wait for input
// returns as soon as the size has changed, so it can draw the screen anew.
//
// Colours are the Windows console's numbers (bit 0 blue, bit 1 green, bit 2 red, bit 3
// bright), sent as the ANSI colours 30-37/90-97 and 40-47/100-107. Bytes are code page 858
// and reach the terminal in its character set (terminal_charset.h): UTF-8, or a single-byte
// set or ASCII with frames from the line-drawing set, which each flush gives back to ASCII
// before it ends. Typed text is read in the same set. The cursor is a steady block when its size is the full
// cell, else a steady underline. The clipboard is kept in the process and also handed to
// the terminal (OSC 52) on copy; a paste from the terminal arrives as typed characters.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/input_decoder.h"
#include "platform/terminal_charset.h"

// Size of the module's screen: 80 columns and the terminal's rows from TerminalMinimumRows
// up to TerminalScreenRows (23: an 80 x 24 terminal less the status line of tmux or GNU
// screen). The terminal must offer at least 80 x TerminalMinimumRows.
constexpr int16_t TerminalScreenRows = 25;
constexpr int16_t TerminalMinimumRows = 23;
constexpr int16_t TerminalScreenColumns = 80;
// The largest screen of the whole terminal; a larger terminal shows blanks beyond it.
constexpr int16_t WholeTerminalMaxRows = 1000;
constexpr int16_t WholeTerminalMaxColumns = 1000;

// How much of the terminal the console's screen takes.
enum class TerminalScreenSize {
  Module,         // 80 x 23 to 80 x 25, as the terminal's rows were at start or, while
                  // the program allows it (setFollowTerminalRows), are now
  WholeTerminal,  // the terminal's size, from 80 x 24 up
};

// Brings a terminal from what it shows to a new screen: only the cells that changed, the
// cursor moved only where a run of changes breaks, the colour set only where it changes.
// It writes into a string, so it works for any descriptor or none.
class ScreenRenderer {
 public:
  struct Cursor {
    int16_t row = 1, column = 1;
    bool visible = true;
    int16_t sizePercent = 25;
  };

  // Cells are sent in the character set given (UTF-8 when none), which must outlive the
  // renderer.
  ScreenRenderer(int rows, int columns, const TerminalCharset* charset = nullptr);
  // What the terminal shows is unknown (start, resume, resize): the next render clears
  // it and draws every cell.
  void invalidate();
  // Appends to out what makes the terminal show cells (rows x columns, row by row).
  void render(const std::vector<ConsoleCell>& cells, const Cursor& cursor, std::string& out);
  // Appends a screen holding only text on its first line (and invalidates the cells).
  void renderNotice(const std::string& text, std::string& out);
  // Whether the cursor's shape may be set (yes at first): not on a terminal whose cursor
  // style could not be given back as found.
  void allowCursorShapes(bool allowed) { cursorShapes_ = allowed; }

 private:
  void moveTo(int row, int column, std::string& out);
  void setAttribute(uint8_t attribute, std::string& out);
  void appendGlyph(uint8_t byte, std::string& out);
  void endLineDrawing(std::string& out);
  const TerminalCharset* charset_;
  int rows_, columns_;
  std::vector<ConsoleCell> shown_;
  bool valid_ = false;
  std::string notice_;
  int attribute_ = -1;  // the terminal's colour, -1 unknown
  int row_ = 0, column_ = 0;  // the terminal's cursor, 0 unknown
  int visible_ = -1, block_ = -1;
  bool lineDrawing_ = false;  // the line-drawing set is selected (only within a render)
  bool cursorShapes_ = true;
};

class TerminalConsole : public Console {
 public:
  // Reads keys from inputFd (-1: none) and draws on outputFd. Nothing is sent before
  // start(). The descriptors stay the caller's.
  TerminalConsole(int inputFd, int outputFd);
  ~TerminalConsole() override;

  // Takes the terminal: raw mode when inputFd is a terminal (and the terminal is then
  // given back on every way out, see terminal_restore.h), the alternate screen,
  // metaSendsEscape and bracketed paste; it asks the terminal's cursor style, without
  // waiting for the answer.
  void start();
  // Gives it back for good: every mode switched on is given back as found (or switched
  // off), the screen left clear with the cursor on its last row, pending input is drained
  // (a cursor position request, then input is dropped until the reply or 200 ms), the
  // cursor's style is the one the terminal answered (else its default), and the settings
  // are those found at start.
  void stop();

  // The terminal's size when outputFd is not a terminal (80 x 25 at first), as a
  // resize would set it (before start(), as the terminal was found).
  void setTerminalSize(int rows, int columns);
  // Module (the start) or the whole terminal; the cells that stay on screen keep what they
  // hold, new ones are blank.
  void setScreenSize(TerminalScreenSize size);
  // While allowed (no at first), the Module screen takes the terminal's rows (23 to 25)
  // whenever they change, and at once when allowed: the cells that stay keep what they
  // hold, new rows are blank in the colour of the last clear(). Otherwise it keeps its rows,
  // and a terminal too small for them shows the notice.
  void setFollowTerminalRows(bool follow) override;
  // Whether the terminal may be asked for mouse reports (yes at first); without them the
  // console has no mouse buttons and setMouseInput does nothing.
  void setMouseReports(bool on);
  // Whether the terminal reads the cursor style 0 as its user's own cursor (see
  // zeroIsDefaultCursorStyle); no at first. On a terminal that neither does so nor answers
  // the cursor-style request, the console never sets a cursor shape.
  void setZeroIsDefaultCursorStyle(bool yes) { zeroIsDefaultCursor_ = yes; }
  // The terminal's character set (UTF-8 at first); startTerminalConsole takes it from the
  // locale. The whole screen is sent again in it.
  void setCharset(const TerminalCharset& charset);
  const TerminalCharset& charset() const { return charset_; }
  // Bytes sent to the terminal so far.
  uint64_t bytesWritten() const { return bytesWritten_; }

  void setCursor(int16_t row, int16_t column) override;
  void getCursor(int16_t& row, int16_t& column) override;
  void setCursorShape(bool visible, int16_t sizePercent) override;
  int16_t windowRows() override { return int16_t(rows_); }
  int16_t windowColumns() override { return int16_t(columns_); }
  int16_t bufferRows() override { return int16_t(rows_); }
  int16_t bufferColumns() override { return int16_t(columns_); }
  void setColour(int16_t foreground, int16_t background) override;
  uint8_t currentAttribute() override { return attribute_; }
  void writeText(const std::string& bytes) override;
  void writeBlanks(int16_t count) override;
  void writeCodePoint(char32_t codePoint) override;
  ConsoleCell readCell(int16_t row, int16_t column) override;
  void scrollRectangle(int16_t top, int16_t left, int16_t bottom, int16_t right,
                       int16_t lines) override;
  void clear() override;
  void beep() override;
  std::string takeInput() override;
  bool waitForInput(int timeoutMs) override;
  void discardPendingInput() override;
  uint16_t controlKeyState() override { return controlKeyState_; }
  void mousePosition(int16_t& row, int16_t& column) override;
  // Two, or none without mouse reports (GNU screen, see screenHoldsLoneEscape).
  int16_t mouseButtons() override { return mouseReports_ ? 2 : 0; }
  void setMouseInput(bool on) override;
  bool insertMode() override { return insertMode_; }
  void setInsertMode(bool on) override { insertMode_ = on; }
  std::string clipboardText() override { return clipboard_; }
  void setClipboardText(const std::string& bytes) override;
  void flush() override;
  void suspend() override;
  void resume() override;

 private:
  using Clock = std::chrono::steady_clock;
  ConsoleCell& at(int row, int column);
  void takeNotices();
  void readTerminalSize();
  void fitScreenToTerminal();
  int rowsNeeded() const;
  bool tooSmall() const;
  bool owesFlush() const;
  void leaveModes(bool drainInput);
  std::string leaveBytes() const;
  // Keeps a style the terminal reported (-1: none) for the leave bytes.
  void takeCursorStyle(int style);
  void flushIfDue();
  void writeOut(const std::string& bytes);

  int inputFd_, outputFd_;
  bool isTerminal_ = false;
  bool inputClosed_ = false;
  bool started_ = false, suspended_ = false;
  termios found_{}, raw_{};
  int terminalRows_ = TerminalScreenRows, terminalColumns_ = TerminalScreenColumns;
  TerminalScreenSize screenSize_ = TerminalScreenSize::Module;
  int moduleRows_ = TerminalScreenRows;  // the Module screen's rows
  bool followRows_ = false;              // moduleRows_ follows the terminal's
  uint8_t clearAttribute_ = 7;           // the colour of the last clear()
  int rows_ = TerminalScreenRows, columns_ = TerminalScreenColumns;  // of the cell buffer
  bool sizeChanged_ = false;  // since the last wait for input returned

  std::vector<ConsoleCell> cells_;
  TerminalCharset charset_;
  ScreenRenderer renderer_;
  ScreenRenderer::Cursor cursor_;
  uint8_t attribute_ = 7;
  bool dirty_ = true;
  std::string pending_;  // bell and clipboard, sent with the next flush
  bool mouseWanted_ = false, mouseSent_ = false;
  bool mouseReports_ = true;  // the terminal may be asked for mouse reports
  bool zeroIsDefaultCursor_ = false;
  int cursorStyle_ = -1;  // as the terminal reported it at start, -1 before its answer
  Clock::time_point lastFlush_{};
  uint64_t bytesWritten_ = 0;

  ByteReader reader_;
  InputDecoder decoder_;
  uint16_t controlKeyState_ = 0;
  int16_t mouseRow_ = 0, mouseColumn_ = 0;
  bool insertMode_ = false;
  std::string clipboard_;
};

// Called, when set, for Esc typed while the notice to enlarge the terminal stands in for the
// screen and the terminal has fewer than 80 x TerminalMinimumRows: the program ends its run
// there. Without one, or when the notice shows only because a pop-up holds the screen at more
// rows than the terminal now has, that Esc reaches the program as a key (it closes the
// pop-up, and then the screen follows the terminal's rows).
void setNoticeEscapeHandler(void (*handler)());

// GNU screen holds a lone Esc back while mouse reports are on (it waits for the rest of a
// report that never comes), so that Esc acts only with the next key, as Alt and that key.
// True when the environment says screen is in front or somewhere between the terminal and
// the program: STY set (screen sets it for its windows, and it passes into a tmux started
// there), or TERM naming screen where TMUX is unset (tmux calls itself "screen" too, and its
// panes get TMUX; over ssh only TERM arrives). The process's console then asks for no
// mouse reports.
bool screenHoldsLoneEscape(const char* term, const char* sty, const char* tmux);

// Terminals that read the cursor style 0 (ESC [ 0 q) as the cursor their user chose, so that
// it gives back a cursor they did not report: GNOME Terminal and the other VTE terminals
// (VTE_VERSION), Windows Terminal (WT_SESSION), tmux (TMUX) and PuTTY (TERM putty*). xterm and
// rxvt-unicode read 0 as a blinking block, and GNU screen (STY) passes it on to whatever
// terminal it runs in; there a cursor style is sent only when the terminal reported its own.
bool zeroIsDefaultCursorStyle(const char* term, const char* sty, const char* tmux,
                              const char* vteVersion, const char* windowsTerminal);

// True when the standard input and the standard output are both a terminal: someone at it
// types what the program reads and sees what it draws.
bool standardStreamsOnTerminal();

// Makes the process's terminal (/dev/tty) its console, taken as start() describes, with a
// screen of the size asked for, and gives it back at exit. False, with the in-memory console
// left in place, when the process has no terminal.
bool startTerminalConsole(TerminalScreenSize size = TerminalScreenSize::Module);
// Gives the terminal back now (also done at exit); the in-memory console takes over.
void stopTerminalConsole();
