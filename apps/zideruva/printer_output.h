// The listing sent to a printer with the system's lp command.
#pragma once

#include <string>

#include "page_source.h"

namespace zideruva {

// Prints as PDF; when lp refuses it (a spooler without PDF support), prints the text form
// instead. `printer` empty means the default printer; the files handed to lp are made in
// workDir and removed afterwards. False with the reason in `error` when lp is missing or
// refuses both.
// lp's own output is not shown: the job it names ("oficina-42") goes into *jobId when given
// (empty when lp names none).
bool printWithLp(PageSource& pages, const std::string& printer,
                 const std::string& workDir, std::string& error, std::string* jobId = nullptr);

}  // namespace zideruva
