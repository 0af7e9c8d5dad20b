// Text of the record files (code page 850 bytes) against the UTF-8 text of CSV files.
#pragma once

#include <iconv.h>

#include <string>

// Converts UTF-8 text to code page 850. False when the text is not valid UTF-8 or holds a
// character the code page lacks; `problem` then names it and its place in the text.
bool utf8ToCodePage850(const std::string& utf8, std::string& bytes, std::string& problem);

// False when the UTF-8 text holds a control character (bytes 0x00 to 0x1F and 0x7F: tab, Esc,
// bell, form feed ...), which would act on the terminal or printer that shows the text;
// `problem` then names the first, its place in the text and what to do.
bool checkNoControlCharacters(const std::string& utf8, std::string& problem);

// Every byte of code page 850 has a character, so this cannot fail.
std::string codePage850ToUtf8(const std::string& bytes);

// iconv_open's answer when it has no such conversion.
inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Runs one whole conversion through `cd` (an output of at most `outputPerByte` bytes for each
// input byte). `failedAt` receives the offset of the input byte where it stopped (0 without a
// converter), or npos when everything was converted.
std::string convertWholeText(iconv_t cd, const std::string& input, size_t outputPerByte,
                             size_t& failedAt);
