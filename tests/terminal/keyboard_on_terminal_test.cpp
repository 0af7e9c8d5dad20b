// The whole way from a terminal's bytes to the key codes the screens read: the terminal
// console's decoder and the keyboard layer together, the bytes written into a pipe.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/terminal_console.h"
#include "ui/keyboard.h"

namespace {

// An environment variable set or unset for the life of the object, then as it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* found = std::getenv(name);
    had_ = found != nullptr;
    if (had_) saved_ = found;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (had_) {
      setenv(name_, saved_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string saved_;
};

// The key codes readKeyEvent gives for bytes a terminal sent (not behind a multiplexer,
// whatever the environment the test runs in says).
std::vector<int16_t> keyCodesFor(const std::string& bytes) {
  ScopedVariable term("TERM", "xterm-256color"), sty("STY", nullptr), tmux("TMUX", nullptr);
  int input[2];
  if (pipe(input) != 0) return {};
  int output = open("/dev/null", O_WRONLY);
  std::vector<int16_t> keys;
  {
    TerminalConsole terminal(input[0], output);
    terminal.start();
    setConsole(&terminal);
    resetKeyboardState();
    setHotKeyHandlers(nullptr, nullptr);
    if (write(input[1], bytes.data(), bytes.size()) == ssize_t(bytes.size())) {
      // Every byte is there already: a read that gives nothing means the bytes are done.
      for (int reads = 0; reads < 64; ++reads) {
        int16_t key = 0, button = 0, row = 0, column = 0;
        readKeyEvent(key, button, row, column);
        if (key == 0 && !terminal.waitForInput(0)) break;
        if (key != 0) keys.push_back(key);
      }
    }
    resetKeyboardState();
    setConsole(nullptr);
    terminal.stop();
  }
  close(input[0]);
  close(input[1]);
  close(output);
  return keys;
}

}  // namespace

TEST(KeyboardOnTerminal, BytesBecomeTheKeyCodesTheScreensRead) {
  struct {
    const char* what;
    std::string bytes;
    std::vector<int16_t> expected;
  } cases[] = {
      {"PuTTY's Ctrl+Left and Ctrl+Right", "\x1bOD\x1bOC", {KeyCtrlLeft, KeyCtrlRight}},
      {"xterm's Ctrl+Left", "\x1b[1;5D", {KeyCtrlLeft}},
      {"PuTTY's rxvt Home and End", "\x1b[H\x1bOw", {KeyHome, KeyEnd}},
      {"Alt+F4 and Ctrl+F4", "\x1b[1;3S\x1b[1;5S", {KeyAltF4, KeyCtrlF4}},
      {"Alt+C and Alt+X (no pop-ups registered)", "\x1b" "c\x1bx", {KeyAltC, KeyAltX}},
      {"the Linux console's Shift+Tab", "\x1b\t", {KeyShiftTab}},
      // Alt+digits: one character, then the key that ended them, kept.
      {"Alt+1 Alt+3 Alt+0, then x", "\x1b" "1\x1b" "3\x1b" "0x", {130, 'x'}},
      {"Alt+6 Alt+5, then Left", "\x1b" "6\x1b" "5\x1b[D", {'A', KeyLeft}},
      {"Alt+2 Alt+1 Alt+3, then Enter", "\x1b" "2\x1b" "1\x1b" "3\r", {213, KeyEnter}},
      {"Alt+1 Alt+3 Alt+0, then Alt+C", "\x1b" "1\x1b" "3\x1b" "0\x1b" "c", {130, KeyAltC}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyCodesFor(c.bytes), c.expected) << c.what;
  }
}
