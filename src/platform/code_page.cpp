#include "platform/code_page.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace {

// The glyphs a PC console shows for the control bytes 1 to 31.
constexpr char32_t kControlGlyphs[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};
constexpr char32_t kDeleteGlyph = U'\u2302';

// Bytes 128 to 255 of code page 858 (code page 850 with the euro sign in place of the
// dotless i at 213), as iconv converts them; a test holds this table against iconv. Kept
// here rather than built with iconv at start, which loaded two conversion modules and
// converted 256 bytes one by one before the module's first screen.
constexpr char32_t kUpperHalf[128] = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',  // 0x80
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',  // 0x88
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',  // 0x90
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00F8', U'\u00A3', U'\u00D8', U'\u00D7', U'\u0192',  // 0x98
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',  // 0xA0
    U'\u00BF', U'\u00AE', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',  // 0xA8
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u00C1', U'\u00C2', U'\u00C0',  // 0xB0
    U'\u00A9', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u00A2', U'\u00A5', U'\u2510',  // 0xB8
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u00E3', U'\u00C3',  // 0xC0
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u00A4',  // 0xC8
    U'\u00F0', U'\u00D0', U'\u00CA', U'\u00CB', U'\u00C8', U'\u20AC', U'\u00CD', U'\u00CE',  // 0xD0
    U'\u00CF', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u00A6', U'\u00CC', U'\u2580',  // 0xD8
    U'\u00D3', U'\u00DF', U'\u00D4', U'\u00D2', U'\u00F5', U'\u00D5', U'\u00B5', U'\u00FE',  // 0xE0
    U'\u00DE', U'\u00DA', U'\u00DB', U'\u00D9', U'\u00FD', U'\u00DD', U'\u00AF', U'\u00B4',  // 0xE8
    U'\u00AD', U'\u00B1', U'\u2017', U'\u00BE', U'\u00B6', U'\u00A7', U'\u00F7', U'\u00B8',  // 0xF0
    U'\u00B0', U'\u00A8', U'\u00B7', U'\u00B9', U'\u00B3', U'\u00B2', U'\u25A0', U'\u00A0',  // 0xF8
};

struct CodePageTables {
  std::array<char32_t, 256> toUnicode{};
  // (code point, byte), sorted by code point; the first byte found for a code point wins.
  std::vector<std::pair<char32_t, uint8_t>> toByte;

  CodePageTables() {
    for (int b = 0; b < 128; ++b) toUnicode[b] = char32_t(b);
    for (int b = 128; b < 256; ++b) toUnicode[b] = kUpperHalf[b - 128];

    // Printable bytes first, so a glyph that is also a real character of the code page
    // (the pilcrow and the section sign) reads back as that character's byte.
    for (int b = 32; b < 256; ++b) {
      if (b != 127) toByte.emplace_back(toUnicode[b], uint8_t(b));
    }
    for (int b = 0; b < 32; ++b) toByte.emplace_back(char32_t(b), uint8_t(b));
    toByte.emplace_back(char32_t(127), uint8_t(127));
    for (int b = 1; b < 32; ++b) toByte.emplace_back(kControlGlyphs[b], uint8_t(b));
    toByte.emplace_back(kDeleteGlyph, uint8_t(127));
    std::stable_sort(toByte.begin(), toByte.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // What the screen shows: the glyphs for the control bytes, a blank for byte 0.
    for (int b = 1; b < 32; ++b) toUnicode[b] = kControlGlyphs[b];
    toUnicode[0] = U' ';
    toUnicode[127] = kDeleteGlyph;
  }
};

const CodePageTables& tables() {
  static const CodePageTables built;
  return built;
}

// Built before main, so the first screen update pays nothing for it.
[[maybe_unused]] const CodePageTables& builtAtStart = tables();

}  // namespace

char32_t unicodeForByte(uint8_t byte) { return tables().toUnicode[byte]; }

int byteForUnicode(char32_t codePoint) {
  const auto& list = tables().toByte;
  auto it = std::lower_bound(list.begin(), list.end(), codePoint,
                             [](const auto& entry, char32_t cp) { return entry.first < cp; });
  if (it == list.end() || it->first != codePoint) return -1;
  return it->second;
}

size_t decodeUtf8(const std::string& text, size_t at, char32_t& codePoint) {
  if (at >= text.size()) return 0;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                      : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  codePoint = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
  }
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < smallest[length] || codePoint > 0x10FFFF ||
      (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return 0;
  return length;
}

bool isUtf8BeyondAscii(const std::string& text) {
  bool beyondAscii = false;
  for (size_t at = 0; at < text.size();) {
    char32_t codePoint = 0;
    const size_t length = decodeUtf8(text, at, codePoint);
    if (length == 0) return false;
    beyondAscii |= length > 1;
    at += length;
  }
  return beyondAscii;
}

std::string codePageFromUtf8(const std::string& utf8, size_t* unmapped) {
  std::string bytes;
  bytes.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    char32_t codePoint = 0;
    const size_t length = std::max<size_t>(decodeUtf8(utf8, at, codePoint), 1);
    // Control characters stay control bytes; only printable ones map through the glyphs.
    const int byte = length == 1 ? static_cast<uint8_t>(utf8[at]) : byteForUnicode(codePoint);
    if (byte < 0 && unmapped) ++*unmapped;
    bytes += byte < 0 ? '?' : static_cast<char>(byte);
    at += length;
  }
  return bytes;
}

std::string utf8FromCodePage(const std::string& bytes) {
  std::string utf8;
  utf8.reserve(bytes.size());
  for (char byte : bytes) {
    const char32_t c = unicodeForByte(static_cast<uint8_t>(byte));
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}
