#include "text_output.h"

#include "output_file.h"
#include "platform/code_page.h"

namespace zideruva {

namespace {

// The page's text, after a form feed unless it is the first.
void appendPage(std::string& out, const Page& page, bool first) {
  if (!first) out += '\f';
  for (const std::string& line : page.lines) {
    out += utf8FromCodePage(line);
    out += '\n';
  }
}

}  // namespace

std::string textPages(const PrintDocument& document) {
  std::string out;
  for (size_t p = 0; p < document.pages.size(); ++p) appendPage(out, document.pages[p], p == 0);
  return out;
}

void writeTextTo(PageSource& pages, OutputFile& out) {
  std::string text;
  bool first = true;
  pages.forEachPage([&](const Page& page) {
    text.clear();
    appendPage(text, page, first);
    first = false;
    out.write(text);
    return true;
  });
}

bool writeTextOutput(PageSource& pages, const std::string& path, std::string& error) {
  OutputFile out;
  if (!out.open(path, false, error)) return false;
  writeTextTo(pages, out);
  return out.commit(error);
}

bool writeOutputFile(const std::string& path, const std::string& bytes, std::string& error) {
  std::string savedPath;
  return writeOutputBytes(path, bytes, false, savedPath, error);
}

}  // namespace zideruva
