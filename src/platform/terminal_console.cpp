#include "platform/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/code_page.h"
#include "platform/terminal_restore.h"
#include "platform/text_translator.h"

namespace {

// Alternate screen, xterm's Alt-sends-Esc mode saved as found and then on (Esc before the
// key for Meta/Alt), bracketed paste, no automatic wrap (the last column of a row is
// written without moving to the next line), and the cursor keys and keypad in their
// normal modes, which the key decoder relies on: an arrow comes as CSI A..D, so that
// SS3 A..D is PuTTY's Ctrl + arrow, and the keypad's digits as digits, so that SS3 w is
// PuTTY's End. A shell expects both modes so: they stay so at exit.
constexpr std::string_view EnterModes =
    "\x1b[?1049h\x1b[?1036s\x1b[?1036h\x1b[?2004h\x1b[?7l\x1b[?1l\x1b>";
// Asks the terminal for its cursor style (DECRQSS of DECSCUSR), once, at start. Nothing
// waits for the answer: the input decoder takes it whenever it comes, and the leave bytes
// then give that style back (see cursorStyleBytes).
constexpr std::string_view CursorStyleRequest = "\x1bP$q q\x1b\\";
// Everything above switched off again, mouse reports too, Alt-sends-Esc as it was found,
// the cursor shown, and ASCII as G0 (the renderer's line-drawing set never outlives a
// flush, but a write cut short by a signal may leave it). Before the alternate screen is
// left it is cleared and the cursor put on its last row: a terminal that has none (GNU
// screen without altscreen) stays so, and the shell goes on at the foot of a clear screen,
// not inside the last form; one that has it shows its main screen as it was. The cursor's
// style follows (cursorStyleBytes).
constexpr std::string_view LeaveModes =
    "\x1b[?1000l\x1b[?1006l\x1b[?2004l\x1b[?1036r\x1b[?7h\x1b[?25h\x1b[0m\x1b[2J\x1b[999;1H"
    "\x1b[?1049l\x1b(B";
constexpr std::string_view MouseOn = "\x1b[?1000h\x1b[?1006h";
constexpr std::string_view MouseOff = "\x1b[?1000l\x1b[?1006l";
constexpr std::string_view CursorPositionRequest = "\x1b[6n";
// Default colours, cursor home, the whole screen erased.
constexpr std::string_view ClearScreen = "\x1b[0m\x1b[H\x1b[2J";

constexpr auto MinFlushInterval = std::chrono::milliseconds(16);
constexpr auto DrainLimit = std::chrono::milliseconds(200);

void appendNumber(std::string& out, int n) { out += std::to_string(n); }

// The cursor's style as found: the one the terminal reported (0-6); else 0, which asks for
// the user's own cursor, where the terminal is known to read it so; else nothing, as 0 would
// be a blinking block there (rxvt-unicode, GNU screen in xterm).
std::string cursorStyleBytes(int reported, bool zeroIsDefault) {
  if (reported < 0 && !zeroIsDefault) return "";
  return "\x1b[" + std::to_string(reported < 0 ? 0 : reported) + " q";
}

// The cursor style in the last whole reply to the request among bytes; -1 when none.
int cursorStyleAmong(const std::string& bytes) {
  for (size_t end = bytes.rfind("\x1b\\"); end != std::string::npos && end > 0;
       end = bytes.rfind("\x1b\\", end - 1)) {
    size_t begin = bytes.rfind("\x1bP", end);
    if (begin == std::string::npos) break;
    int style = cursorStyleInReply(std::string_view(bytes).substr(begin + 2, end - begin - 2));
    if (style >= 0) return style;
  }
  return -1;
}

void (*noticeEscapeHandler)() = nullptr;

// Esc alone, not Alt with a key.
bool isLoneEscape(const InputEvent& event) {
  return !event.isMouse() && event.text == "\x1b" &&
         !(event.controlKeyState & (LeftAltPressed | RightAltPressed));
}

// Ctrl+Z as the terminal sends it, without Alt.
bool isTypedStop(const InputEvent& event) {
  return !event.isMouse() && event.text == "\x1a" &&
         !(event.controlKeyState & (LeftAltPressed | RightAltPressed));
}

// Windows numbers blue as bit 0 and red as bit 2; ANSI the other way round.
int ansiColour(int windows) { return ((windows & 1) << 2) | (windows & 2) | ((windows & 4) >> 2); }
int foregroundCode(int windows) { return (windows & 8 ? 90 : 30) + ansiColour(windows); }
int backgroundCode(int windows) { return (windows & 8 ? 100 : 40) + ansiColour(windows); }

std::string base64(const std::string& bytes) {
  static const char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += digits[(v >> shift) & 63];
  }
  if (i + 1 == bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8;
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

int millisecondsUntil(std::chrono::steady_clock::time_point when) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : int(std::min<int64_t>(left.count(), 1 << 30));
}

// True when bytes end with a cursor position reply, ESC [ row ; column R.
bool endsWithPositionReply(const std::string& bytes) {
  if (bytes.empty() || bytes.back() != 'R') return false;
  size_t i = bytes.size() - 1;
  int semicolons = 0;
  while (i > 0) {
    char c = bytes[--i];
    if (c == ';') {
      ++semicolons;
    } else if (c == '[') {
      return semicolons == 1 && i > 0 && bytes[i - 1] == '\x1b';
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return false;
}

}  // namespace

// ---- ScreenRenderer ----

namespace {
const TerminalCharset& utf8Charset() {
  static const TerminalCharset utf8;
  return utf8;
}
}  // namespace

ScreenRenderer::ScreenRenderer(int rows, int columns, const TerminalCharset* charset)
    : charset_(charset ? charset : &utf8Charset()),
      rows_(rows),
      columns_(columns),
      shown_(size_t(rows) * columns) {}

// A cell's byte in the terminal's set, the line-drawing set selected or left as it needs.
void ScreenRenderer::appendGlyph(uint8_t byte, std::string& out) {
  const TerminalCharset::Glyph& glyph = charset_->glyph(byte);
  if (glyph.lineDrawing != lineDrawing_) {
    out += glyph.lineDrawing ? LineDrawingOn : LineDrawingOff;
    lineDrawing_ = glyph.lineDrawing;
  }
  out.append(glyph.bytes, glyph.length);
}

// ASCII again: whatever ends the program after this write, the terminal is never left in
// the line-drawing set.
void ScreenRenderer::endLineDrawing(std::string& out) {
  if (!lineDrawing_) return;
  out += LineDrawingOff;
  lineDrawing_ = false;
}

void ScreenRenderer::invalidate() {
  valid_ = false;
  notice_.clear();
  attribute_ = -1;
  row_ = column_ = 0;
  visible_ = block_ = -1;
}

void ScreenRenderer::setAttribute(uint8_t attribute, std::string& out) {
  if (attribute_ == attribute) return;
  int fg = attribute & 15, bg = attribute >> 4;
  bool fgChanged = attribute_ < 0 || (attribute_ & 15) != fg;
  bool bgChanged = attribute_ < 0 || (attribute_ >> 4) != bg;
  out += "\x1b[";
  if (fgChanged) appendNumber(out, foregroundCode(fg));
  if (fgChanged && bgChanged) out += ';';
  if (bgChanged) appendNumber(out, backgroundCode(bg));
  out += 'm';
  attribute_ = attribute;
}

void ScreenRenderer::moveTo(int row, int column, std::string& out) {
  if (row_ == row && column_ == column) return;
  if (row_ == row && column_ > 0 && column_ < column) {
    // Forward on the same row: rewrite the cells in between when that is shorter than a
    // cursor move (they are unchanged, so shown_ holds them), else move forward.
    int gap = column - column_;
    int forwardCost = gap == 1 ? 3 : 3 + int(std::to_string(gap).size());
    int rewriteCost = 0;
    for (int c = column_; c < column && rewriteCost <= forwardCost; ++c) {
      const ConsoleCell& cell = shown_[size_t(row - 1) * columns_ + (c - 1)];
      const TerminalCharset::Glyph& glyph = charset_->glyph(cell.character);
      if (cell.attribute != attribute_ || glyph.lineDrawing != lineDrawing_) {
        rewriteCost = forwardCost + 1;
        break;
      }
      rewriteCost += glyph.length;
    }
    if (rewriteCost <= forwardCost) {
      for (int c = column_; c < column; ++c) {
        appendGlyph(shown_[size_t(row - 1) * columns_ + (c - 1)].character, out);
      }
    } else {
      out += "\x1b[";
      if (gap > 1) appendNumber(out, gap);
      out += 'C';
    }
  } else if (row == 1 && column == 1) {
    out += "\x1b[H";
  } else {
    out += "\x1b[";
    appendNumber(out, row);
    out += ';';
    appendNumber(out, column);
    out += 'H';
  }
  row_ = row;
  column_ = column;
}

void ScreenRenderer::render(const std::vector<ConsoleCell>& cells, const Cursor& cursor,
                            std::string& out) {
  bool all = !valid_;
  if (all) {
    out += ClearScreen;
    attribute_ = -1;
    row_ = column_ = 1;
    valid_ = true;
    notice_.clear();
  }
  for (int r = 1; r <= rows_; ++r) {
    for (int c = 1; c <= columns_; ++c) {
      size_t i = size_t(r - 1) * columns_ + (c - 1);
      const ConsoleCell& cell = cells[i];
      if (!all && shown_[i].character == cell.character &&
          shown_[i].attribute == cell.attribute) {
        continue;
      }
      moveTo(r, c, out);
      setAttribute(cell.attribute, out);
      appendGlyph(cell.character, out);
      shown_[i] = cell;
      // Past the last column the terminal keeps the cursor on it; count it unknown.
      column_ = c < columns_ ? c + 1 : 0;
    }
  }
  endLineDrawing(out);
  int block = cursor.sizePercent >= 100 ? 1 : 0;
  if (cursorShapes_ && block != block_) {
    out += block ? "\x1b[2 q" : "\x1b[4 q";
    block_ = block;
  }
  if (cursor.visible) moveTo(cursor.row, cursor.column, out);
  if (int(cursor.visible) != visible_) {
    out += cursor.visible ? "\x1b[?25h" : "\x1b[?25l";
    visible_ = cursor.visible;
  }
}

void ScreenRenderer::renderNotice(const std::string& text, std::string& out) {
  if (!valid_ && !notice_.empty() && notice_ == text) return;
  out += ClearScreen;
  for (char c : text) appendGlyph(uint8_t(c), out);
  endLineDrawing(out);
  out += "\x1b[?25l";
  invalidate();
  visible_ = 0;
  notice_ = text;
}

// ---- TerminalConsole ----

TerminalConsole::TerminalConsole(int inputFd, int outputFd)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      cells_(size_t(rows_) * columns_),
      renderer_(TerminalScreenRows, TerminalScreenColumns, &charset_),
      reader_(inputFd),
      decoder_(reader_) {
  decoder_.setCharset(&charset_);
}

TerminalConsole::~TerminalConsole() { stop(); }

ConsoleCell& TerminalConsole::at(int row, int column) {
  return cells_[size_t(row - 1) * columns_ + (column - 1)];
}

void TerminalConsole::writeOut(const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(outputFd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd wait{outputFd_, POLLOUT, 0};
      poll(&wait, 1, 100);
      continue;
    }
    if (n <= 0) return;  // the terminal is gone
    p += n;
    left -= size_t(n);
    bytesWritten_ += uint64_t(n);
  }
}

void TerminalConsole::readTerminalSize() {
  winsize size{};
  if (ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    terminalRows_ = size.ws_row;
    terminalColumns_ = size.ws_col;
  }
  fitScreenToTerminal();
}

void TerminalConsole::setTerminalSize(int rows, int columns) {
  terminalRows_ = rows;
  terminalColumns_ = columns;
  fitScreenToTerminal();
  renderer_.invalidate();
  dirty_ = true;
}

void TerminalConsole::setCharset(const TerminalCharset& charset) {
  charset_ = charset;
  renderer_.invalidate();
  dirty_ = true;
}

void TerminalConsole::setScreenSize(TerminalScreenSize size) {
  screenSize_ = size;
  fitScreenToTerminal();
}

void TerminalConsole::fitScreenToTerminal() {
  // Until start the module's rows follow the terminal; from then on while the program
  // allows it.
  if (!started_ || followRows_)
    moduleRows_ = std::clamp<int>(terminalRows_, TerminalMinimumRows, TerminalScreenRows);
  int rows = moduleRows_, columns = TerminalScreenColumns;
  if (screenSize_ == TerminalScreenSize::WholeTerminal) {
    rows = std::clamp<int>(terminalRows_, TerminalMinimumRows, WholeTerminalMaxRows);
    columns = std::clamp<int>(terminalColumns_, TerminalScreenColumns, WholeTerminalMaxColumns);
  }
  if (rows == rows_ && columns == columns_) return;
  std::vector<ConsoleCell> cells(size_t(rows) * columns, ConsoleCell{' ', clearAttribute_});
  for (int r = 1; r <= std::min(rows, rows_); ++r)
    std::copy_n(&at(r, 1), std::min(columns, columns_), &cells[size_t(r - 1) * columns]);
  cells_.swap(cells);
  rows_ = rows;
  columns_ = columns;
  renderer_ = ScreenRenderer(rows, columns, &charset_);
  cursor_.row = int16_t(std::min<int>(cursor_.row, rows));
  cursor_.column = int16_t(std::min<int>(cursor_.column, columns));
  sizeChanged_ = true;
  dirty_ = true;
}

void TerminalConsole::setFollowTerminalRows(bool follow) {
  followRows_ = follow;
  if (follow) fitScreenToTerminal();
}

// The rows the terminal must have: the module's screen, or the least whole terminal.
int TerminalConsole::rowsNeeded() const {
  return screenSize_ == TerminalScreenSize::Module ? moduleRows_ : TerminalMinimumRows;
}

// The terminal cannot show the whole screen: the notice stands in for it.
bool TerminalConsole::tooSmall() const {
  return terminalRows_ < rowsNeeded() || terminalColumns_ < TerminalScreenColumns;
}

void TerminalConsole::start() {
  if (started_) return;
  isTerminal_ = inputFd_ >= 0 && isatty(inputFd_);
  if (isTerminal_) {
    tcgetattr(inputFd_, &found_);
    raw_ = found_;
    cfmakeraw(&raw_);
    raw_.c_cc[VMIN] = 1;
    raw_.c_cc[VTIME] = 0;
    tcsetattr(inputFd_, TCSADRAIN, &raw_);
  }
  readTerminalSize();
  sizeChanged_ = false;  // the size found at start is no news to the program
  writeOut(std::string(EnterModes) + std::string(CursorStyleRequest));
  if (isTerminal_) setTerminalRestore(inputFd_, found_, raw_, EnterModes, leaveBytes());
  started_ = true;
  suspended_ = false;
  renderer_.invalidate();
  mouseSent_ = false;
  dirty_ = true;
}

void TerminalConsole::leaveModes(bool drainInput) {
  drainInput = drainInput && isTerminal_;
  std::string bytes(LeaveModes);
  bytes += drainInput ? std::string(CursorPositionRequest)
                      : cursorStyleBytes(cursorStyle_, zeroIsDefaultCursor_);
  writeOut(bytes);
  if (drainInput) {
    // Everything typed or reported before the reply is dropped, so none of it reaches
    // the shell. The cursor style's answer may be among it (a short run, a slow link).
    auto deadline = Clock::now() + DrainLimit;
    std::string seen, drained;
    while (!endsWithPositionReply(seen)) {
      pollfd p{inputFd_, POLLIN, 0};
      int r = poll(&p, 1, millisecondsUntil(deadline));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0 || !(p.revents & POLLIN)) break;
      char chunk[256];
      ssize_t n = read(inputFd_, chunk, sizeof chunk);
      if (n <= 0) break;
      seen.append(chunk, size_t(n));
      if (seen.size() > 64) seen.erase(0, seen.size() - 64);
      if (drained.size() < 4096) drained.append(chunk, size_t(n));
    }
    takeCursorStyle(cursorStyleAmong(drained));
    writeOut(cursorStyleBytes(cursorStyle_, zeroIsDefaultCursor_));
  }
  if (isTerminal_) tcsetattr(inputFd_, TCSADRAIN, &found_);
  mouseSent_ = false;
}

std::string TerminalConsole::leaveBytes() const {
  return std::string(LeaveModes) + cursorStyleBytes(cursorStyle_, zeroIsDefaultCursor_);
}

// The first answer is the style as found: the one request goes out at start.
void TerminalConsole::takeCursorStyle(int style) {
  if (style < 0 || cursorStyle_ >= 0) return;
  cursorStyle_ = style;
  if (isTerminal_ && started_) setTerminalLeaveBytes(leaveBytes());
}

void TerminalConsole::stop() {
  if (!started_) return;
  // From here the signal handlers have nothing more to give back.
  if (isTerminal_) clearTerminalRestore();
  if (!suspended_) leaveModes(true);
  started_ = false;
  suspended_ = false;
}

void TerminalConsole::suspend() {
  if (!started_ || suspended_) return;
  flush();
  if (isTerminal_) {
    giveTerminalBack();
    setTerminalActive(false);
  } else {
    writeOut(leaveBytes());
  }
  mouseSent_ = false;
  suspended_ = true;
}

void TerminalConsole::resume() {
  if (!started_ || !suspended_) return;
  suspended_ = false;
  if (isTerminal_) {
    setTerminalActive(true);
    takeTerminalAgain();
  } else {
    writeOut(std::string(EnterModes));
  }
  readTerminalSize();
  renderer_.invalidate();
  dirty_ = true;
  flush();
}

void TerminalConsole::takeNotices() {
  if (!isTerminal_ || !started_) return;
  TerminalNotices notices = takeTerminalNotices();
  if (notices.resized) readTerminalSize();
  if (notices.resized || notices.repaint) {
    renderer_.invalidate();
    mouseSent_ = false;
    dirty_ = true;
  }
}

// Something drawn, a bell or clipboard text, or a change of mouse reporting has not been
// sent yet.
bool TerminalConsole::owesFlush() const {
  return dirty_ || !pending_.empty() || mouseWanted_ != mouseSent_;
}

void TerminalConsole::flush() {
  if (!started_ || suspended_) return;
  takeNotices();
  if (!owesFlush()) return;
  std::string out;
  out.swap(pending_);
  if (mouseWanted_ != mouseSent_) {
    out += mouseWanted_ ? MouseOn : MouseOff;
    mouseSent_ = mouseWanted_;
  }
  if (tooSmall()) {
    std::string notice =
        localText("Amplieu el terminal a ") + std::to_string(TerminalScreenColumns) + " x " +
        std::to_string(rowsNeeded()) + localText(" (ara ") +
        std::to_string(terminalColumns_) + " x " + std::to_string(terminalRows_) + "); " +
        localText("Esc surt");
    notice.resize(std::min<size_t>(notice.size(), size_t(std::max(terminalColumns_, 1))));
    renderer_.renderNotice(notice, out);
  } else {
    renderer_.allowCursorShapes(cursorStyle_ >= 0 || zeroIsDefaultCursor_);
    renderer_.render(cells_, cursor_, out);
  }
  dirty_ = false;
  if (!out.empty()) writeOut(out);
  lastFlush_ = Clock::now();
}

void TerminalConsole::flushIfDue() {
  if (Clock::now() - lastFlush_ >= MinFlushInterval) flush();
}

// ---- Cells ----

void TerminalConsole::setCursor(int16_t row, int16_t column) {
  if (row >= 1 && row <= rows_) cursor_.row = row;
  if (column >= 1 && column <= columns_) cursor_.column = column;
  dirty_ = true;
}

void TerminalConsole::getCursor(int16_t& row, int16_t& column) {
  row = cursor_.row;
  column = cursor_.column;
}

void TerminalConsole::setCursorShape(bool visible, int16_t sizePercent) {
  cursor_.visible = visible;
  cursor_.sizePercent = sizePercent;
  dirty_ = true;
}

void TerminalConsole::setColour(int16_t foreground, int16_t background) {
  attribute_ = attributeWithColours(attribute_, foreground, background);
}

void TerminalConsole::writeText(const std::string& bytes) {
  int row = cursor_.row, column = cursor_.column;
  for (char byte : bytes) {
    // The cursor rests on the last cell once it is written; what follows is dropped.
    if (row > rows_) break;
    at(row, column) = {uint8_t(byte), attribute_};
    if (column < columns_) {
      ++column;
    } else {
      ++row;
      column = row > rows_ ? columns_ : 1;
    }
  }
  cursor_.row = int16_t(std::min<int>(row, rows_));
  cursor_.column = int16_t(column);
  dirty_ = true;
}

void TerminalConsole::writeBlanks(int16_t count) {
  if (count > 0) writeText(std::string(size_t(count), ' '));
}

void TerminalConsole::writeCodePoint(char32_t codePoint) {
  int byte = byteForUnicode(codePoint);
  writeText(std::string(1, char(byte < 0 ? '?' : byte)));
}

ConsoleCell TerminalConsole::readCell(int16_t row, int16_t column) {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    return ConsoleCell{' ', 0};
  }
  return at(row, column);
}

void TerminalConsole::scrollRectangle(int16_t top, int16_t left, int16_t bottom, int16_t right,
                                      int16_t lines) {
  int t = std::max<int>(top, 1), l = std::max<int>(left, 1);
  int b = std::min<int>(bottom, rows_), r = std::min<int>(right, columns_);
  if (t > b || l > r || lines == 0) return;
  int height = b - t + 1;
  int width = r - l + 1;
  auto moveRow = [&](int to, int from) {
    std::copy_n(&at(from, l), width, &at(to, l));
  };
  auto blankRow = [&](int row) { std::fill_n(&at(row, l), width, ConsoleCell{' ', attribute_}); };
  if (std::abs(lines) >= height) {
    for (int row = t; row <= b; ++row) blankRow(row);
  } else if (lines > 0) {
    for (int row = t; row <= b - lines; ++row) moveRow(row, row + lines);
    for (int row = b - lines + 1; row <= b; ++row) blankRow(row);
  } else {
    int n = -lines;
    for (int row = b; row >= t + n; --row) moveRow(row, row - n);
    for (int row = t; row < t + n; ++row) blankRow(row);
  }
  dirty_ = true;
}

void TerminalConsole::clear() {
  clearAttribute_ = attribute_;
  std::fill(cells_.begin(), cells_.end(), ConsoleCell{' ', attribute_});
  cursor_.row = cursor_.column = 1;
  dirty_ = true;
}

void TerminalConsole::beep() { pending_ += '\a'; }

void TerminalConsole::setClipboardText(const std::string& bytes) {
  clipboard_ = bytes;
  pending_ += "\x1b]52;c;" + base64(charset_.encodeText(bytes)) + "\x1b\\";
}

// ---- Input ----

std::string TerminalConsole::takeInput() {
  takeNotices();
  InputEvent event;
  const bool got = decoder_.next(event);
  takeCursorStyle(decoder_.reportedCursorStyle());
  if (!got) {
    flushIfDue();
    return "";
  }
  // Raw mode keeps the terminal from turning a typed Ctrl+Z into a stop signal: the console
  // sends it to its process group as the terminal would, so the program (with the print
  // program it waits for) stops as a shell's job, the terminal given back and the screen
  // drawn again on fg; nothing happens where no shell could continue it.
  if (isTerminal_ && isTypedStop(event)) {
    ::kill(0, SIGTSTP);
    return "";
  }
  // While the notice hides the screen, nothing typed may act on it: a bell for each key, and
  // a click falls on no cell of it. Esc ends the run, or closes the pop-up that holds the
  // screen at more rows than the terminal has.
  if (tooSmall()) {
    if (isLoneEscape(event)) {
      const bool terminalTooSmall = terminalRows_ < TerminalMinimumRows ||
                                    terminalColumns_ < TerminalScreenColumns;
      if (!terminalTooSmall || !noticeEscapeHandler) return event.text;
      noticeEscapeHandler();
    }
    if (!event.isMouse()) beep();
    return "";
  }
  if (event.isMouse()) {
    // A click beyond the screen drawn (the terminal may be larger) is on nothing of it.
    if (event.mouseRow < 1 || event.mouseRow > rows_ || event.mouseColumn < 1 ||
        event.mouseColumn > columns_) {
      return "";
    }
    mouseRow_ = event.mouseRow;
    mouseColumn_ = event.mouseColumn;
  }
  controlKeyState_ = event.controlKeyState;
  return event.text;
}

bool TerminalConsole::waitForInput(int timeoutMs) {
  const bool forever = timeoutMs < 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  auto owed = [this] { return started_ && !suspended_ && owesFlush(); };
  for (;;) {
    takeNotices();
    if (decoder_.hasPending() || reader_.hasBuffered()) return true;
    // A new screen size is news for whoever draws the whole terminal.
    if (sizeChanged_) {
      sizeChanged_ = false;
      return true;
    }
    auto now = Clock::now();
    if (owed() && now - lastFlush_ >= MinFlushInterval) flush();
    if (!forever && now >= deadline) {
      if (owed()) flush();
      return false;
    }
    int waitMs = forever ? -1 : millisecondsUntil(deadline);
    if (owed()) {
      int untilDue = millisecondsUntil(lastFlush_ + MinFlushInterval);
      waitMs = waitMs < 0 ? untilDue : std::min(waitMs, untilDue);
    }
    pollfd fds[2] = {{inputClosed_ ? -1 : inputFd_, POLLIN, 0},
                     {isTerminal_ ? terminalNoticeFd() : -1, POLLIN, 0}};
    int n = poll(fds, 2, waitMs);
    // A terminal that hangs up never gives input again, and reads of it end at once: the run
    // ends as on SIGHUP, which the session's leader may have kept to itself (it ignores it,
    // or it is not this process).
    if (n > 0 && isTerminal_ && (fds[0].revents & (POLLHUP | POLLERR))) raise(SIGHUP);
    if (n > 0 && (fds[0].revents & POLLIN)) return true;
    if (n > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) inputClosed_ = true;
    if (n < 0 && errno != EINTR) return false;
  }
}

void TerminalConsole::discardPendingInput() {
  decoder_.discard();
  // What the terminal answered is no typed key: the cursor style is kept from what is dropped
  // (a message at start-up drops the keys typed before it, and the answer may be among them).
  std::string dropped;
  for (int b = reader_.next(0); b >= 0; b = reader_.next(0)) dropped += char(b);
  takeCursorStyle(cursorStyleAmong(dropped));
}

void TerminalConsole::mousePosition(int16_t& row, int16_t& column) {
  row = mouseRow_;
  column = mouseColumn_;
}

void TerminalConsole::setMouseInput(bool on) { mouseWanted_ = on && mouseReports_; }

void TerminalConsole::setMouseReports(bool on) {
  mouseReports_ = on;
  if (!on) mouseWanted_ = false;
}

void setNoticeEscapeHandler(void (*handler)()) { noticeEscapeHandler = handler; }

bool zeroIsDefaultCursorStyle(const char* term, const char* sty, const char* tmux,
                              const char* vteVersion, const char* windowsTerminal) {
  auto set = [](const char* value) { return value && *value; };
  if (set(sty)) return false;  // GNU screen, even inside tmux or a VTE terminal
  if (set(tmux) || set(vteVersion) || set(windowsTerminal)) return true;
  return set(term) && std::string_view(term).substr(0, 5) == "putty";
}

bool screenHoldsLoneEscape(const char* term, const char* sty, const char* tmux) {
  auto set = [](const char* value) { return value && *value; };
  if (set(sty)) return true;
  return set(term) && std::string_view(term).substr(0, 6) == "screen" && !set(tmux);
}

// ---- The process's terminal ----

namespace {
TerminalConsole* processConsole = nullptr;
int processTerminal = -1;
}  // namespace

bool standardStreamsOnTerminal() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

bool startTerminalConsole(TerminalScreenSize size) {
  if (processConsole) {
    processConsole->setScreenSize(size);
    return true;
  }
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  processTerminal = fd;
  processConsole = new TerminalConsole(fd, fd);
  processConsole->setScreenSize(size);
  processConsole->setCharset(TerminalCharset::fromEnvironment());
  processConsole->setMouseReports(
      !screenHoldsLoneEscape(std::getenv("TERM"), std::getenv("STY"), std::getenv("TMUX")));
  processConsole->setZeroIsDefaultCursorStyle(
      zeroIsDefaultCursorStyle(std::getenv("TERM"), std::getenv("STY"), std::getenv("TMUX"),
                               std::getenv("VTE_VERSION"), std::getenv("WT_SESSION")));
  processConsole->start();
  setTerminalExitHook(&stopTerminalConsole);
  setConsole(processConsole);
  return true;
}

void stopTerminalConsole() {
  if (!processConsole) return;
  setConsole(nullptr);
  processConsole->stop();
  delete processConsole;
  processConsole = nullptr;
  close(processTerminal);
  processTerminal = -1;
}
