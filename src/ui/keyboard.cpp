#include "ui/keyboard.h"

#include "platform/console.h"
#include "recman/record_manager.h"

std::string typeAhead;
int16_t mouseState = 0;
int16_t calculatorOpen = 0;
int16_t calendarOpen = 0;

namespace {

HotKeyHandler calculatorHandler = nullptr;
HotKeyHandler calendarHandler = nullptr;

// Run before the process blocks for input: the record manager's read snapshot must not
// hold up other processes' writes while the operator thinks.
void beforeWaitingForInput() { endReadSnapshot(); }

// First two bytes of a key text as a little-endian code; 0 for an empty text.
int16_t keyTextCode(const std::string& text) {
  if (text.empty()) return 0;
  unsigned low = static_cast<uint8_t>(text[0]);
  unsigned high = text.size() > 1 ? static_cast<uint8_t>(text[1]) : 0;
  return static_cast<int16_t>(low | (high << 8));
}

// The digit of a keypad key as read with Alt held, or -1.
int keypadDigit(int16_t code) {
  static constexpr int16_t keypad[10] = {KeyIns,  KeyEnd,    KeyDown,  KeyPgDn, KeyLeft,
                                         KeyCentre, KeyRight, KeyHome, KeyUp,   KeyPgUp};
  for (int digit = 0; digit < 10; ++digit) {
    if (keypad[digit] == code) return digit;
  }
  return -1;
}

// Keypad digits typed so far while the left Alt key is held.
std::string altDigits;
// The event that ended an Alt+keypad entry and its control-key state, read next after
// the character the entry gave; an empty text when there is none.
std::string heldText;
uint16_t heldState = 0;

// The next event: the held one, else the console's; "" when none is pending.
std::string takeEvent(uint16_t& state) {
  std::string text;
  if (!heldText.empty()) {
    text.swap(heldText);
    state = heldState;
    return text;
  }
  Console& screen = console();
  text = screen.takeInput();
  state = screen.controlKeyState();
  return text;
}

// Digits typed on the keypad while the left Alt key is held give one character. The
// entry ends at the first event that is not such a digit (a key without the left Alt key,
// or another key with it): a terminal sends no release of Alt, so that event is the
// operator's next key, and it is held to be read right after the character. False while
// the entry waits for its next event: the digits are kept for the next read, so that no
// read ever blocks.
bool takeAltKeypadEntry(std::string& text, uint16_t& state) {
  while (state & LeftAltPressed) {
    const int16_t code = keyTextCode(text);
    const int digit = keypadDigit(code);
    if (digit >= 0) {
      altDigits += static_cast<char>('0' + digit);
    } else if (code != 0) {
      break;
    } else {
      return altDigits.empty();
    }
    text = takeEvent(state);
  }
  if (altDigits.empty()) return true;
  unsigned value = 0;
  for (char digit : altDigits) value = (value * 10 + static_cast<unsigned>(digit - '0')) % 256;
  altDigits.clear();
  // Character 0 is no key: the ending event is read at once instead.
  if (value == 0) return true;
  heldText = text;
  heldState = state;
  text = std::string(1, static_cast<char>(value));
  state = 0;
  return true;
}

bool within(int16_t key, int16_t first, int16_t last) { return key >= first && key <= last; }

// The code of a function key with Shift, Ctrl or Alt: its scan code moved into the range
// of that modifier (F1 to F10 from firstOfTen, F11 and F12 from firstOfTwo).
int16_t withModifiers(int16_t key, uint16_t state) {
  if (key == KeyAltE) return KeyEuro;
  auto moved = [&](uint8_t firstOfTen, uint8_t firstOfTwo) {
    if (within(key, KeyF1, KeyF10)) return keyCodeOfScan(firstOfTen + (key - KeyF1) / 256);
    if (within(key, KeyF11, KeyF12)) return keyCodeOfScan(firstOfTwo + (key - KeyF11) / 256);
    return key;
  };
  if (state & (LeftAltPressed | RightAltPressed)) return moved(Scan::AltF1, Scan::AltF11);
  if (state & (LeftCtrlPressed | RightCtrlPressed)) {
    if (key == KeyHome) return KeyCtrlHome;
    if (key == KeyRight) return KeyCtrlRight;
    if (key == KeyLeft) return KeyCtrlLeft;
    return moved(Scan::CtrlF1, Scan::CtrlF11);
  }
  if (state & ShiftPressed) return moved(Scan::ShiftF1, Scan::ShiftF11);
  return key;
}

void runHotKey(HotKeyHandler handler, int16_t& openFlag) {
  if (!handler || openFlag != 0) return;
  openFlag = -1;
  typeAhead = handler();
  openFlag = 0;
}

}  // namespace

int16_t keyCodeFor(const std::string& keyText, uint16_t controlKeyState) {
  return withModifiers(keyTextCode(keyText), controlKeyState);
}

bool isKeypadKey(int16_t key) { return keypadDigit(key) >= 0; }

void readKeyEvent(int16_t& key, int16_t& button, int16_t& mouseRow, int16_t& mouseCol) {
  if (!typeAhead.empty()) {
    key = static_cast<uint8_t>(typeAhead[0]);
    typeAhead.erase(0, 1);
    return;
  }
  Console& screen = console();
  if (mouseState == 0) mouseState = screen.mouseButtons() == 0 ? 3 : 2;
  if (mouseState == 2) {
    screen.setMouseInput(true);
    mouseState = 1;
  }

  key = button = mouseRow = mouseCol = 0;
  uint16_t state = 0;
  std::string text = takeEvent(state);
  if (!takeAltKeypadEntry(text, state)) return;
  if (text.size() < 4) key = keyCodeFor(text, state);

  if (mouseState == 1 && text.size() >= 4 &&
      static_cast<uint8_t>(text[2]) == MouseButtonReleased) {
    button = static_cast<uint8_t>(text[3]);
    screen.mousePosition(mouseRow, mouseCol);
  }

  if (key == KeyAltX && calculatorOpen == 0) {
    runHotKey(calculatorHandler, calculatorOpen);
  } else if (key == KeyAltC && calendarOpen == 0) {
    runHotKey(calendarHandler, calendarOpen);
  }

  // Mouse input stays off while the program works, so that events do not pile up.
  if (mouseState == 1 && (key > 0 || button > 0)) {
    screen.setMouseInput(false);
    mouseState = 2;
  }
}

void waitBetweenPolls() {
  Console& screen = console();
  screen.flush();
  beforeWaitingForInput();
  screen.waitForInput(-1);
}

void waitKey(int16_t& key) {
  int16_t button = 0, mouseRow = 0, mouseCol = 0;
  for (;;) {
    readKeyEvent(key, button, mouseRow, mouseCol);
    if (button != 0) {
      key = static_cast<int16_t>(static_cast<uint16_t>(mouseCol * 256 + button * 64 + mouseRow));
    }
    if (key != 0) return;
    waitBetweenPolls();
  }
}

void setHotKeyHandlers(HotKeyHandler calculator, HotKeyHandler calendar) {
  calculatorHandler = calculator;
  calendarHandler = calendar;
}

void resetKeyboardState() {
  typeAhead.clear();
  mouseState = 0;
  calculatorOpen = 0;
  calendarOpen = 0;
  altDigits.clear();
  heldText.clear();
  heldState = 0;
}
