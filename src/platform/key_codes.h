// Scan codes and key codes, and the way from what a terminal sends to a key code.
//
// A key has two numbers. Its scan code is the number of the key on a PC keyboard (Scan
// below). Its key code, which the screens compare, is its code page 850 byte (1 to 255)
// for a key that types a character, else 256 x its scan code (F1 is 256 x 0x3B = 15104;
// a scan code from 0x80 up gives a negative 16-bit code, F11 -31488). The Shift, Ctrl and
// Alt forms of the function keys and the Ctrl forms of Home, Left and Right are the codes
// of scan codes of their own (Alt+F1 is 256 x 0x68).
//
// From bytes to key code, in this order:
//   1. InputDecoder::next (platform/input_decoder.cpp) reads the terminal's bytes. A
//      character is its byte (decodeCharacter); ESC [ and ESC O begin a sequence, read by
//      readControlSequence and named by keyForSequence; ESC before anything else is Alt
//      and that key (altKeyForByte). The result is a key text, one character byte or byte
//      0 + the plain scan code of the key, with the Shift, Ctrl and Alt flags beside it
//      (the control-key state, platform/console.h).
//   2. The console hands the key text and its state on: Console::takeInput and
//      Console::controlKeyState (the in-memory console hands on what a test queued).
//   3. readKeyEvent (ui/keyboard.cpp) first lets takeAltKeypadEntry gather keypad digits
//      typed with the left Alt key into one character (the key that ends them is held and
//      read next), then keyCodeFor makes the key code: the key text's two bytes read as
//      one number, and withModifiers turning the plain code of a function key, Home, Left
//      or Right into its Shift, Ctrl or Alt code.
// On a terminal, Alt+digit arrives as ESC + digit, which altKeyForByte gives as the keypad
// key of that digit with Alt (ESC 1 is End), so that step 3 sees what a PC keyboard gives.
#pragma once

#include <cstdint>

namespace Scan {

// The main block, by rows of the US layout.
constexpr uint8_t Esc = 0x01;
constexpr uint8_t Digit1 = 0x02;  // 1 to 9 and 0 follow in order up to 0x0B
constexpr uint8_t Backspace = 0x0E;
constexpr uint8_t Tab = 0x0F;
constexpr uint8_t Q = 0x10, W = 0x11, E = 0x12, R = 0x13, T = 0x14, Y = 0x15, U = 0x16,
                  I = 0x17, O = 0x18, P = 0x19, LeftBracket = 0x1A;
constexpr uint8_t Enter = 0x1C;
constexpr uint8_t A = 0x1E, S = 0x1F, D = 0x20, F = 0x21, G = 0x22, H = 0x23, J = 0x24,
                  K = 0x25, L = 0x26;
constexpr uint8_t Backslash = 0x2B;
constexpr uint8_t Z = 0x2C, X = 0x2D, C = 0x2E, V = 0x2F, B = 0x30, N = 0x31, M = 0x32,
                  Slash = 0x35;
constexpr uint8_t Space = 0x39;

// Function keys: F1 to F10 in order, F11 and F12 apart.
constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40,
                  F7 = 0x41, F8 = 0x42, F9 = 0x43, F10 = 0x44;
constexpr uint8_t F11 = 0x85, F12 = 0x86;

// The cursor block and the keypad's keys without Num Lock (Centre is the keypad's 5).
constexpr uint8_t Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B, Centre = 0x4C,
                  Right = 0x4D, End = 0x4F, Down = 0x50, PgDn = 0x51, Ins = 0x52, Del = 0x53;

// The scan codes a PC keyboard gives for keys with Shift, Ctrl or Alt held: each range
// runs from F1 to F10 (or F11 to F12) in the order of the plain keys.
constexpr uint8_t ShiftF1 = 0x54, CtrlF1 = 0x5E, AltF1 = 0x68;
constexpr uint8_t CtrlLeft = 0x73, CtrlRight = 0x74, CtrlHome = 0x77;
constexpr uint8_t ShiftF11 = 0x87, CtrlF11 = 0x89, AltF11 = 0x8B;

}  // namespace Scan

// The key code of a key without a character: 256 x its scan code as a 16-bit number.
constexpr int16_t keyCodeOfScan(uint8_t scan) {
  return static_cast<int16_t>(static_cast<uint16_t>(scan << 8));
}

// Key codes the screens read or produce.
enum KeyCode : int16_t {
  KeyCtrlC = 3,
  KeyBackspace = 8,
  KeyTab = 9,
  KeyEnter = 13,
  KeyCtrlV = 22,
  KeyCtrlY = 25,
  KeyEsc = 27,
  KeySpace = 32,
  KeyEuro = 213,
  KeyShiftTab = keyCodeOfScan(Scan::Tab),
  KeyAltE = keyCodeOfScan(Scan::E),
  KeyAltF = keyCodeOfScan(Scan::F),
  KeyAltX = keyCodeOfScan(Scan::X),
  KeyAltC = keyCodeOfScan(Scan::C),
  KeyF1 = keyCodeOfScan(Scan::F1),
  KeyF2 = keyCodeOfScan(Scan::F2),
  KeyF4 = keyCodeOfScan(Scan::F4),
  KeyF10 = keyCodeOfScan(Scan::F10),
  KeyHome = keyCodeOfScan(Scan::Home),
  KeyUp = keyCodeOfScan(Scan::Up),
  KeyPgUp = keyCodeOfScan(Scan::PgUp),
  KeyLeft = keyCodeOfScan(Scan::Left),
  KeyCentre = keyCodeOfScan(Scan::Centre),
  KeyRight = keyCodeOfScan(Scan::Right),
  KeyEnd = keyCodeOfScan(Scan::End),
  KeyDown = keyCodeOfScan(Scan::Down),
  KeyPgDn = keyCodeOfScan(Scan::PgDn),
  KeyIns = keyCodeOfScan(Scan::Ins),
  KeyDel = keyCodeOfScan(Scan::Del),
  KeyCtrlF4 = keyCodeOfScan(Scan::CtrlF1 + 3),
  KeyAltF4 = keyCodeOfScan(Scan::AltF1 + 3),
  KeyCtrlLeft = keyCodeOfScan(Scan::CtrlLeft),
  KeyCtrlRight = keyCodeOfScan(Scan::CtrlRight),
  KeyCtrlHome = keyCodeOfScan(Scan::CtrlHome),
  KeyF11 = keyCodeOfScan(Scan::F11),
  KeyF12 = keyCodeOfScan(Scan::F12),
};
