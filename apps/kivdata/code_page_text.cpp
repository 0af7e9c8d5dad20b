#include "code_page_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/code_page.h"

namespace {

// 1-based number of the character that starts at byte `at`.
size_t characterNumber(const std::string& text, size_t at) {
  size_t count = 1;
  for (size_t i = 0; i < at; ++i)
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

bool utf8ToCodePage850(const std::string& utf8, std::string& bytes, std::string& problem) {
  // ASCII is the same bytes in both, and most texts are ASCII alone.
  if (std::all_of(utf8.begin(), utf8.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    bytes = utf8;
    return true;
  }
  size_t failedAt;
  // One converter a thread: an import converts its rows on a thread of their own.
  struct Converter {
    iconv_t cd = iconv_open("CP850", "UTF-8");
    ~Converter() {
      if (cd != kNoConverter) iconv_close(cd);
    }
  };
  thread_local const Converter converter;
  const iconv_t toCodePage = converter.cd;
  if (toCodePage == kNoConverter) {
    problem = "this system has no conversion from UTF-8 to code page 850 (iconv)";
    return false;
  }
  bytes = convertWholeText(toCodePage, utf8, 4, failedAt);
  if (failedAt == std::string::npos) return true;
  char32_t codePoint = 0;
  size_t length = decodeUtf8(utf8, failedAt, codePoint);
  std::string place = "character " + std::to_string(characterNumber(utf8, failedAt));
  if (length == 0) {
    problem = "not valid UTF-8 at " + place;
    return false;
  }
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(codePoint));
  problem = place + " \"" + utf8.substr(failedAt, length) + "\" (" + code +
            ") has no code in code page 850";
  return false;
}

std::string convertWholeText(iconv_t cd, const std::string& input, size_t outputPerByte,
                             size_t& failedAt) {
  failedAt = std::string::npos;
  if (cd == kNoConverter) {
    failedAt = 0;
    return "";
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string output(input.size() * outputPerByte + 4, '\0');
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char* out = output.data();
  size_t outLeft = output.size();
  if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1))
    failedAt = static_cast<size_t>(in - input.data());
  output.resize(output.size() - outLeft);
  return output;
}

bool checkNoControlCharacters(const std::string& utf8, std::string& problem) {
  const auto control = std::find_if(utf8.begin(), utf8.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  if (control == utf8.end()) return true;
  const size_t at = static_cast<size_t>(control - utf8.begin());
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<uint8_t>(*control)));
  problem = "character " + std::to_string(characterNumber(utf8, at)) + " is the control byte " +
            byte + (*control == '\t' ? " (tab)" : "") +
            "; a text field holds no control characters (bytes 0x00 to 0x1F and 0x7F), which "
            "would act on the terminal or printer that shows it: remove it" +
            (*control == '\t' ? " or write blanks instead" : "");
  return false;
}

std::string codePage850ToUtf8(const std::string& bytes) {
  static const iconv_t fromCodePage = iconv_open("UTF-8", "CP850");
  size_t failedAt;
  return convertWholeText(fromCodePage, bytes, 4, failedAt);
}
