// The listing as a PDF file: A4 portrait, a monospaced font, 66 lines a page.
#pragma once

#include <string>

#include "output_file.h"
#include "page_model.h"
#include "page_source.h"

namespace zideruva {

// False with the reason in `error` when the file cannot be written (or the program was built
// without cairo). The file is put in place as output_file.h says.
bool writePdfOutput(PageSource& pages, const std::string& path, std::string& error);

// Writes the PDF into an open output, which the caller commits; false with the reason when
// the PDF could not be made (a write error is noted in the output).
bool writePdfTo(PageSource& pages, OutputFile& out, std::string& error);

}  // namespace zideruva
