#include "config/ini_file.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/letter_case.h"

namespace {

// Configuration files are a few lines long; anything larger is not one.
constexpr size_t kIniFileLimit = 16 << 20;
const char kByteOrderMark[] = "\xEF\xBB\xBF";

std::string trimmedBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string withoutQuotes(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return value.substr(1, value.size() - 2);
  return value;
}

// A name (section or key) as compared: in the code page and upper-cased.
std::string comparable(const std::string& name) {
  return upperCaseText(isUtf8BeyondAscii(name) ? codePageFromUtf8(name) : name);
}

// The value of the key as written after "=" (comment cut), or nothing.
std::optional<std::string> findWrittenValue(const std::string& bytes, const std::string& section,
                                            const std::string& key, int* lineNumber) {
  const std::string wantedSection = comparable(trimmedBlanks(section));
  const std::string wantedKey = comparable(trimmedBlanks(key));
  bool inSection = false;
  for (const IniLine& line : splitIniLines(bytes)) {
    const std::string content = iniLineContent(line.text);
    if (content.empty()) continue;
    if (content[0] == '[') {
      if (inSection) break;  // the next header ends the wanted section
      size_t close = content.find(']');
      std::string name =
          content.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      if (comparable(trimmedBlanks(name)) == wantedSection) inSection = true;
      continue;
    }
    if (!inSection) continue;
    size_t equals = content.find('=');
    if (equals == std::string::npos) continue;
    std::string name = content.substr(0, equals);
    size_t nameEnd = name.find_last_not_of(' ');
    name.resize(nameEnd == std::string::npos ? 0 : nameEnd + 1);
    if (comparable(name) == wantedKey) {
      if (lineNumber) *lineNumber = line.number;
      return content.substr(equals + 1);
    }
  }
  if (lineNumber) *lineNumber = 0;
  return std::nullopt;
}

}  // namespace

std::vector<IniLine> splitIniLines(const std::string& bytes) {
  std::vector<IniLine> lines;
  size_t at = bytes.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  size_t end = bytes.find('\x1A', at);
  if (end == std::string::npos) end = bytes.size();
  int number = 0;
  while (at < end) {
    IniLine line;
    line.number = ++number;
    size_t stop = bytes.find_first_of("\r\n", at);
    if (stop == std::string::npos || stop > end) stop = end;
    line.text = bytes.substr(at, stop - at);
    at = stop;
    if (at < end && bytes[at] == '\r') {
      line.ending = at + 1 < end && bytes[at + 1] == '\n' ? IniLineEnd::CrLf : IniLineEnd::Cr;
    } else if (at < end) {
      line.ending = IniLineEnd::Lf;
    }
    at += line.ending == IniLineEnd::CrLf ? 2 : line.ending == IniLineEnd::None ? 0 : 1;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string iniLineContent(const std::string& text) {
  std::string content = text.substr(0, text.find(';'));
  size_t start = content.find_first_not_of(' ');
  return start == std::string::npos ? "" : content.substr(start);
}

std::string iniValueText(const std::string& written) {
  const std::string value = withoutQuotes(written);
  return isUtf8BeyondAscii(value) ? codePageFromUtf8(value) : value;
}

std::string findIniValue(const std::string& bytes, const std::string& section,
                         const std::string& key, int* lineNumber) {
  std::optional<std::string> written = findWrittenValue(bytes, section, key, lineNumber);
  return written ? iniValueText(*written) : "";
}

std::string findIniPath(const std::string& bytes, const std::string& section,
                        const std::string& key) {
  std::string value = withoutQuotes(findWrittenValue(bytes, section, key, nullptr).value_or(""));
  const bool plainAscii =
      std::all_of(value.begin(), value.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  return plainAscii || isUtf8BeyondAscii(value) ? value : utf8FromCodePage(value);
}

std::string readIniBytes(const std::string& fileName) {
  return readFileBytes(fileName, kIniFileLimit).value_or("");
}

std::string readIniPath(const std::string& fileName, const std::string& section,
                        const std::string& key) {
  std::optional<std::string> bytes = readFileBytes(fileName, kIniFileLimit);
  return bytes ? findIniPath(*bytes, section, key) : "";
}

std::string readIniValue(const std::string& fileName, const std::string& section,
                         const std::string& key) {
  std::optional<std::string> bytes = readFileBytes(fileName, kIniFileLimit);
  return bytes ? findIniValue(*bytes, section, key) : "";
}
