// The terminal's character set, and what the console's code page bytes become on it.
//
// The set comes from the locale (LC_ALL, LC_CTYPE, LANG) the program was started in:
//  - UTF-8: each byte of code page 858 is sent as the UTF-8 of the character it shows;
//  - a single-byte set that iconv knows (ISO-8859-1, ISO-8859-15, IBM850, ...): each byte is
//    sent as that set's byte for its character;
//  - an ASCII-only set (the C and POSIX locales), or a set iconv does not know: ASCII.
// On any set but UTF-8 the frames are drawn with the terminal's line-drawing set (DEC
// special graphics, selected as G0 by ESC ( 0 and given back by ESC ( B): double lines
// become the single ones it has, and shades, the degree, plus-minus and middle dot signs
// come from it where the set lacks them. A character the set lacks otherwise becomes a
// letter without its accent or the nearest ASCII sign, else '?', always one cell. No byte
// from 0x80 to 0x9F is ever sent to an 8-bit terminal, where they are C1 controls: a
// character whose byte would be one is treated as missing from the set.
//
// Input is decoded in the same set: on a single-byte terminal a byte from 0x80 up is that
// set's character; on the others bytes from 0x80 up are read as UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Selects DEC special graphics as G0, and gives ASCII back to it.
constexpr std::string_view LineDrawingOn = "\x1b(0";
constexpr std::string_view LineDrawingOff = "\x1b(B";

class TerminalCharset {
 public:
  enum class Kind { Utf8, SingleByte, Ascii };

  // What one code page byte is sent as: up to four bytes, drawn from the line-drawing set
  // or from the normal one.
  struct Glyph {
    char bytes[4] = {};
    uint8_t length = 0;
    bool lineDrawing = false;
  };

  // UTF-8 (what a console has before it learns the locale).
  TerminalCharset();
  // The set of a locale's codeset name as nl_langinfo(CODESET) gives it ("UTF-8",
  // "ISO-8859-15", "ANSI_X3.4-1968").
  static TerminalCharset forCodeset(std::string_view codeset);
  // The set of the locale the environment names, without changing the process's locale.
  // When that locale is not installed, the codeset its name carries ("ca_ES.ISO-8859-15")
  // is taken; with none, ASCII.
  static TerminalCharset fromEnvironment();

  Kind kind() const { return kind_; }
  // The codeset as iconv knows it ("UTF-8", "ISO-8859-15", "ASCII").
  const std::string& codeset() const { return codeset_; }

  const Glyph& glyph(uint8_t codePageByte) const { return glyphs_[codePageByte]; }
  // Code page text in the terminal's set, for what is not drawn in cells (the clipboard):
  // frames as ASCII signs, never the line-drawing set.
  std::string encodeText(std::string_view codePageBytes) const;
  // The code page byte for a byte a single-byte terminal sent (from 0x80 up); -1 when the
  // code page lacks its character, or the set is not single-byte.
  int codePageByteForInput(uint8_t terminalByte) const { return input_[terminalByte]; }

 private:
  void build();
  Kind kind_ = Kind::Utf8;
  std::string codeset_ = "UTF-8";
  std::array<Glyph, 256> glyphs_{};
  std::array<char, 256> text_{};  // single-byte and ASCII sets: the byte for encodeText
  std::array<int16_t, 256> input_{};
};

// Code page text for what a program writes outside the console (its usage, a message before
// the console starts or after it ends): in the set of the environment's locale, learnt once.
std::string textForLocale(std::string_view codePageBytes);
