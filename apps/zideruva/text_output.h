// The listing as UTF-8 text: the lines of each page, pages separated by form feeds.
#pragma once

#include <string>

#include "output_file.h"
#include "page_model.h"
#include "page_source.h"
#include "platform/code_page.h"

namespace zideruva {

// Each line ends with a line feed; a form feed stands between pages.
std::string textPages(const PrintDocument& document);

// The same text written into an open output a page at a time.
void writeTextTo(PageSource& pages, OutputFile& out);

// Writes the text to the file (as output_file.h puts files in place); false with the
// system's reason in `error` when it cannot.
bool writeTextOutput(PageSource& pages, const std::string& path, std::string& error);

// Writes bytes to the file (through the path layer, as output_file.h puts files in place),
// replacing it; false with the system's reason when the file cannot be created or written in
// full.
bool writeOutputFile(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace zideruva
