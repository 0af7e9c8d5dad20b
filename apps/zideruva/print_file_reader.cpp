#include "print_file_reader.h"

#include <cstdint>
#include <string_view>

namespace zideruva {
namespace {

// A number field: blanks, an optional sign, digits, blanks. Only 16-bit values are accepted,
// as no writer produces anything wider.
bool parseNumberField(std::string_view field, int& value) {
  size_t at = field.find_first_not_of(' ');
  if (at == std::string_view::npos) return false;
  bool negative = field[at] == '-';
  if (field[at] == '-' || field[at] == '+') ++at;
  long magnitude = 0;
  size_t digits = 0;
  for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at, ++digits) {
    magnitude = magnitude * 10 + (field[at] - '0');
    if (magnitude > 32768) return false;
  }
  if (digits == 0 || field.find_first_not_of(' ', at) != std::string_view::npos) return false;
  long signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT16_MAX) return false;
  value = static_cast<int>(signedValue);
  return true;
}

bool startsWith(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

void parseWholeLine(std::string_view line, bool first, PrintFileLine& parsed) {
  parsed.kind = LineKind::Unparsed;
  parsed.cut = false;
  parsed.column = parsed.advance = parsed.pageLength = 0;
  std::string_view text = line;
  if (first && startsWith(line, "DEVICE")) {
    parsed.kind = LineKind::Device;
    text = line.substr(6);
  } else if (startsWith(line, "PAGE")) {
    int length = 0;
    if (parseNumberField(line.substr(4), length)) {
      parsed.kind = LineKind::Page;
      parsed.pageLength = length;
    }
  } else if (startsWith(line, "*")) {
    parsed.kind = LineKind::Control;
    text = line.substr(1);
  } else if (startsWith(line, "JUS")) {
    parsed.kind = LineKind::Justification;
    text = line.substr(3);
  } else {
    size_t open = line.find(',');
    size_t close = line.rfind(',');
    int column = 0, advance = 0;
    if (open != std::string_view::npos && close > open &&
        parseNumberField(line.substr(0, open), column) &&
        parseNumberField(line.substr(close + 1), advance)) {
      parsed.kind = LineKind::Text;
      text = line.substr(open + 1, close - open - 1);
      parsed.column = column;
      parsed.advance = advance;
    }
  }
  parsed.text.assign(text.data(), text.size());
}

}  // namespace

void parseCutPrintFileLine(std::string_view head, std::string_view tail, bool first,
                           PrintFileLine& parsed) {
  std::string kept;
  kept.reserve(head.size() + tail.size());
  kept.append(head).append(tail);
  parseWholeLine(kept, first, parsed);
  parsed.cut = true;
}

void parsePrintFileLine(std::string_view line, bool first, PrintFileLine& parsed) {
  if (line.size() <= MaxLineBytes) {
    parseWholeLine(line, first, parsed);
    return;
  }
  parseCutPrintFileLine(line.substr(0, LineHeadKept), line.substr(line.size() - LineTailKept),
                        first, parsed);
}

PrintFileLine parsePrintFileLine(const std::string& line, bool first) {
  PrintFileLine parsed;
  parsePrintFileLine(std::string_view(line), first, parsed);
  return parsed;
}

std::vector<PrintFileLine> readPrintFileLines(const std::string& bytes) {
  std::vector<PrintFileLine> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(parsePrintFileLine(line, lines.empty()));
    start = end + 1;
  }
  return lines;
}

}  // namespace zideruva
