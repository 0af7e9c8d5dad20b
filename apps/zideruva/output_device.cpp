#include "output_device.h"

#include <cctype>
#include <cstdio>

#include "platform/files.h"

namespace zideruva {
namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string trimBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() > suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isDateField(char c) {
  return c == 'Y' || c == 'm' || c == 'd' || c == 'H' || c == 'M' || c == 'S';
}

std::string twoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

OutputChoice chooseOutput(const std::string& device) {
  std::string text = trimBlanks(device);
  std::string key = upper(text);
  auto after = [&](size_t prefix) { return pathFromCodePage(trimBlanks(text.substr(prefix))); };

  if (key.empty() || key == "PANTALLA" || key == "CON") return {OutputKind::Viewer, "", false};
  if (key.rfind("PDF:", 0) == 0 && !after(4).empty()) return {OutputKind::Pdf, after(4), false};
  if (key.rfind("TXT:", 0) == 0 && !after(4).empty()) return {OutputKind::Text, after(4), false};
  if (key.rfind("XLSX:", 0) == 0 && !after(5).empty())
    return {OutputKind::Xlsx, after(5), false};
  if (key.rfind("CSV:", 0) == 0 && !after(4).empty()) return {OutputKind::Csv, after(4), false};
  if (key.rfind("LP:", 0) == 0) return {OutputKind::Printer, after(3), false};
  if (key == "LPT1" || key == "PRN") return {OutputKind::Printer, "", false};
  if (endsWith(key, ".PDF")) return {OutputKind::Pdf, pathFromCodePage(text), false};
  if (endsWith(key, ".TXT")) return {OutputKind::Text, pathFromCodePage(text), false};
  if (endsWith(key, ".XLSX")) return {OutputKind::Xlsx, pathFromCodePage(text), false};
  if (endsWith(key, ".CSV")) return {OutputKind::Csv, pathFromCodePage(text), false};
  return {OutputKind::Viewer, "", true};
}

bool isFileOutput(OutputKind kind) {
  return kind == OutputKind::Pdf || kind == OutputKind::Text || kind == OutputKind::Xlsx ||
         kind == OutputKind::Csv;
}

bool hasDateFields(const std::string& path) {
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (path[i] != '%') continue;
    if (isDateField(path[i + 1])) return true;
    ++i;  // "%%" is a percent sign, and the next character is its own
  }
  return false;
}

bool expandDateFields(const std::string& path, const std::tm& when, std::string& expanded,
                      std::string& badField) {
  expanded.clear();
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      expanded += path[i];
      continue;
    }
    if (i + 1 == path.size()) {
      badField = "%";
      return false;
    }
    switch (path[++i]) {
      case 'Y': expanded += std::to_string(when.tm_year + 1900); break;
      case 'm': expanded += twoDigits(when.tm_mon + 1); break;
      case 'd': expanded += twoDigits(when.tm_mday); break;
      case 'H': expanded += twoDigits(when.tm_hour); break;
      case 'M': expanded += twoDigits(when.tm_min); break;
      case 'S': expanded += twoDigits(when.tm_sec); break;
      case '%': expanded += '%'; break;
      default: {
        // The whole character after the "%", when it is one of UTF-8's several bytes.
        size_t length = 1;
        while (i + length < path.size() &&
               (static_cast<unsigned char>(path[i + length]) & 0xC0) == 0x80)
          ++length;
        badField = "%" + path.substr(i, length);
        return false;
      }
    }
  }
  return true;
}

}  // namespace zideruva
