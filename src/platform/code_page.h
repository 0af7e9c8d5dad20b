// Code page 858 (code page 850 with the euro sign at 213) against Unicode, as the console
// shows it. Bytes 1 to 31 and 127 are shown as the classic console glyphs (0x10 a
// right-pointing and 0x11 a left-pointing triangle, and the rest of that set) and map back
// to their bytes, so a glyph saved from the screen restores as the same glyph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The character shown for a byte (byte 0 shows as a blank).
char32_t unicodeForByte(uint8_t byte);
// The byte for a character, or -1 when the code page lacks it.
int byteForUnicode(char32_t codePoint);

// Length of the valid UTF-8 sequence at `at` of text and its code point in `codePoint`; 0 when
// the bytes there are not valid UTF-8 (a stray, overlong or cut sequence, or a surrogate).
size_t decodeUtf8(const std::string& text, size_t at, char32_t& codePoint);
// True when text is valid UTF-8 and holds at least one character beyond ASCII: such text was
// written by a UTF-8 editor, not in the code page.
bool isUtf8BeyondAscii(const std::string& text);
// UTF-8 text in the code page; a character the code page lacks becomes "?" and is counted in
// `unmapped` when given. Call it only on valid UTF-8.
std::string codePageFromUtf8(const std::string& utf8, size_t* unmapped = nullptr);
// Code page bytes as UTF-8, each byte the character the console shows for it (control bytes
// as their glyphs): listings written as text, messages outside the console.
std::string utf8FromCodePage(const std::string& bytes);
