#include "text_output.h"

#include "output_file.h"
#include "platform/code_page.h"

namespace zideruva {

std::string textPages(const PrintDocument& document) {
  std::string out;
  for (size_t p = 0; p < document.pages.size(); ++p) {
    if (p > 0) out += '\f';
    for (const std::string& line : document.pages[p].lines) out += utf8FromCodePage(line) + "\n";
  }
  return out;
}

bool writeTextOutput(const PrintDocument& document, const std::string& path,
                     std::string& error) {
  return writeOutputFile(path, textPages(document), error);
}

bool writeOutputFile(const std::string& path, const std::string& bytes, std::string& error) {
  std::string savedPath;
  return writeOutputBytes(path, bytes, false, savedPath, error);
}

}  // namespace zideruva
