#include "text_output.h"

#include <cerrno>
#include <cstdio>

#include "locale/system_reason.h"
#include "platform/code_page.h"
#include "platform/files.h"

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
  FILE* file = openFile(path, "wb");
  if (!file) {
    error = systemReason(errno);
    return false;
  }
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                 std::fflush(file) == 0;
  int writeError = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    writeError = errno;
  }
  if (!written) error = systemReason(writeError ? writeError : EIO);
  return written;
}

}  // namespace zideruva
