#include "platform/terminal_charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>

#include "platform/code_page.h"
#include "platform/letter_case.h"

namespace {

const iconv_t NoConversion = reinterpret_cast<iconv_t>(-1);

// A character the terminal's set lacks: the ASCII sign that stands for it, and the
// character of the line-drawing set that shows it better (0 for none).
struct Substitute {
  char32_t codePoint;
  char ascii;
  char lineDrawing;
};

// Frames: double lines become the single ones of the line-drawing set.
constexpr Substitute Frames[] = {
    {U'\u2500', '-', 'q'}, {U'\u2502', '|', 'x'}, {U'\u250C', '+', 'l'}, {U'\u2510', '+', 'k'},
    {U'\u2514', '+', 'm'}, {U'\u2518', '+', 'j'}, {U'\u251C', '+', 't'}, {U'\u2524', '+', 'u'},
    {U'\u252C', '+', 'w'}, {U'\u2534', '+', 'v'}, {U'\u253C', '+', 'n'}, {U'\u2550', '-', 'q'},
    {U'\u2551', '|', 'x'}, {U'\u2554', '+', 'l'}, {U'\u2557', '+', 'k'}, {U'\u255A', '+', 'm'},
    {U'\u255D', '+', 'j'}, {U'\u2560', '+', 't'}, {U'\u2563', '+', 'u'}, {U'\u2566', '+', 'w'},
    {U'\u2569', '+', 'v'}, {U'\u256C', '+', 'n'}, {U'\u221F', '+', 'm'},
};

// Everything else of the code page beyond Latin-1, and the Latin-1 signs the line-drawing
// set has.
constexpr Substitute Others[] = {
    {U'\u00A3', 'L', '}'}, {U'\u00B0', 'o', 'f'}, {U'\u00B1', '+', 'g'}, {U'\u00B7', '.', '~'},
    {U'\u0131', 'i', 0},   {U'\u0192', 'f', 0},   {U'\u20AC', 'E', 0},   {U'\u2017', '_', 0},
    {U'\u2591', '#', 'a'}, {U'\u2592', '#', 'a'}, {U'\u2593', '#', 'a'}, {U'\u2588', '#', 'a'},
    {U'\u2584', '#', 'a'}, {U'\u2580', '#', 'a'}, {U'\u25A0', '#', '`'}, {U'\u2666', '*', '`'},
    {U'\u2022', '*', '~'}, {U'\u263A', 'o', 0},   {U'\u263B', 'o', 0},   {U'\u2665', '*', 0},
    {U'\u2663', '*', 0},   {U'\u2660', '*', 0},   {U'\u25D8', 'o', 0},   {U'\u25CB', 'o', 0},
    {U'\u25D9', 'o', 0},   {U'\u2642', '*', 0},   {U'\u2640', '*', 0},   {U'\u266A', '*', 0},
    {U'\u266B', '*', 0},   {U'\u263C', '*', 0},   {U'\u25BA', '>', 0},   {U'\u25C4', '<', 0},
    {U'\u2195', '|', 0},   {U'\u203C', '!', 0},   {U'\u25AC', '-', 0},   {U'\u21A8', '|', 0},
    {U'\u2191', '^', 0},   {U'\u2193', 'v', 0},   {U'\u2192', '>', 0},   {U'\u2190', '<', 0},
    {U'\u2194', '-', 0},   {U'\u25B2', '^', 0},   {U'\u25BC', 'v', 0},   {U'\u2302', '^', 0},
};

const Substitute* find(const Substitute* begin, const Substitute* end, char32_t codePoint) {
  for (const Substitute* s = begin; s != end; ++s) {
    if (s->codePoint == codePoint) return s;
  }
  return nullptr;
}

// The name with letters in upper case and without '-' and '_': "utf8" and "UTF-8" alike.
std::string plainName(std::string_view name) {
  std::string plain;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    plain += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  }
  return plain;
}

bool isAsciiName(const std::string& plain) {
  return plain == "ANSIX3.41968" || plain == "ASCII" || plain == "USASCII" || plain == "646" ||
         plain == "ISO646US" || plain.empty();
}

// The one byte of the set for a character, or -1 when it has none, or needs more than one.
int byteInSet(iconv_t toSet, char32_t codePoint) {
  char32_t in = codePoint;
  char out[8];
  char* inPtr = reinterpret_cast<char*>(&in);
  size_t inLeft = sizeof in;
  char* outPtr = out;
  size_t outLeft = sizeof out;
  iconv(toSet, nullptr, nullptr, nullptr, nullptr);
  if (iconv(toSet, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return -1;
  if (sizeof out - outLeft != 1) return -1;
  return uint8_t(out[0]);
}

// The character of one byte of the set, or 0 when it is none on its own.
char32_t characterInSet(iconv_t fromSet, uint8_t byte) {
  char in = char(byte);
  char32_t out = 0;
  char* inPtr = &in;
  size_t inLeft = 1;
  char* outPtr = reinterpret_cast<char*>(&out);
  size_t outLeft = sizeof out;
  iconv(fromSet, nullptr, nullptr, nullptr, nullptr);
  if (iconv(fromSet, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return 0;
  return outLeft == 0 ? out : 0;
}

TerminalCharset::Glyph oneByte(char byte, bool lineDrawing = false) {
  TerminalCharset::Glyph glyph;
  glyph.bytes[0] = byte;
  glyph.length = 1;
  glyph.lineDrawing = lineDrawing;
  return glyph;
}

}  // namespace

TerminalCharset::TerminalCharset() { build(); }

TerminalCharset TerminalCharset::forCodeset(std::string_view codeset) {
  TerminalCharset charset;
  const std::string plain = plainName(codeset);
  if (plain == "UTF8") return charset;
  charset.kind_ = Kind::Ascii;
  charset.codeset_ = "ASCII";
  if (!isAsciiName(plain)) {
    // A set counts as single-byte when many of its upper bytes are characters on their own
    // (a multibyte set such as EUC-JP has none, and is served as ASCII).
    const std::string name(codeset);
    iconv_t fromSet = iconv_open("UTF-32LE", name.c_str());
    if (fromSet != NoConversion) {
      int characters = 0;
      for (int b = 0xA0; b <= 0xFF; ++b) characters += characterInSet(fromSet, uint8_t(b)) != 0;
      iconv_close(fromSet);
      if (characters >= 32) {
        charset.kind_ = Kind::SingleByte;
        charset.codeset_ = name;
      }
    }
  }
  charset.build();
  return charset;
}

TerminalCharset TerminalCharset::fromEnvironment() {
  // The codeset the locale's name carries ("ca_ES.ISO-8859-15@euro"), if any: the name
  // that counts is the first of these set, as setlocale takes them.
  std::string named;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string_view name(value);
    const size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
      named = name.substr(dot + 1, name.find('@', dot) - dot - 1);
    }
    break;
  }
  // A UTF-8 name needs no look at the locale itself (which costs a tenth of a millisecond).
  if (plainName(named) == "UTF8") return forCodeset(named);
  locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  if (locale != locale_t(0)) {
    const std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return forCodeset(codeset);
  }
  // The locale is not installed here (a remote login keeps the client's names): its name
  // still says what the terminal shows.
  return forCodeset(named.empty() ? "ANSI_X3.4-1968" : named);
}

void TerminalCharset::build() {
  input_.fill(-1);
  if (kind_ == Kind::Utf8) {
    for (int b = 0; b < 256; ++b) {
      const char32_t c = unicodeForByte(uint8_t(b));
      Glyph& glyph = glyphs_[b];
      const std::string utf8 = utf8FromCodePage(std::string(1, char(b)));
      glyph.length = uint8_t(utf8.size());
      for (size_t i = 0; i < utf8.size() && i < sizeof glyph.bytes; ++i) glyph.bytes[i] = utf8[i];
      glyph.lineDrawing = false;
      text_[b] = c < 0x80 ? char(c) : '?';
    }
    return;
  }

  iconv_t toSet = NoConversion, fromSet = NoConversion;
  if (kind_ == Kind::SingleByte) {
    toSet = iconv_open(codeset_.c_str(), "UTF-32LE");
    fromSet = iconv_open("UTF-32LE", codeset_.c_str());
  }
  for (int b = 0; b < 256; ++b) {
    const char32_t c = unicodeForByte(uint8_t(b));
    Glyph& glyph = glyphs_[b];
    char& text = text_[b];
    if (b == 0 || (b >= 0x20 && b < 0x7F)) {
      glyph = oneByte(b == 0 ? ' ' : char(b));
      text = glyph.bytes[0];
      continue;
    }
    if (const Substitute* frame = find(std::begin(Frames), std::end(Frames), c)) {
      glyph = oneByte(frame->lineDrawing, true);
      text = frame->ascii;
      continue;
    }
    // The set's own byte, never one of the C1 controls.
    const int own = toSet == NoConversion ? -1 : byteInSet(toSet, c);
    if (own >= 0xA0) {
      glyph = oneByte(char(own));
      text = char(own);
      continue;
    }
    const Substitute* other = find(std::begin(Others), std::end(Others), c);
    char ascii = '?';
    if (other) {
      ascii = other->ascii;
    } else if (c >= 0xA0 && c <= 0xFF) {
      ascii = latin1WithoutAccent(c);
    }
    glyph = other && other->lineDrawing ? oneByte(other->lineDrawing, true) : oneByte(ascii);
    text = ascii;
  }
  if (fromSet != NoConversion) {
    for (int t = 0x80; t < 256; ++t) {
      const char32_t c = characterInSet(fromSet, uint8_t(t));
      input_[t] = int16_t(c == 0 ? -1 : byteForUnicode(c));
    }
  }
  if (toSet != NoConversion) iconv_close(toSet);
  if (fromSet != NoConversion) iconv_close(fromSet);
}

std::string textForLocale(std::string_view codePageBytes) {
  static const TerminalCharset charset = TerminalCharset::fromEnvironment();
  return charset.encodeText(codePageBytes);
}

std::string TerminalCharset::encodeText(std::string_view codePageBytes) const {
  if (kind_ == Kind::Utf8) return utf8FromCodePage(std::string(codePageBytes));
  std::string out;
  out.reserve(codePageBytes.size());
  for (char byte : codePageBytes) out += text_[uint8_t(byte)];
  return out;
}
