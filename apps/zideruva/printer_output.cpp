#include "printer_output.h"

#include <vector>

#include "pdf_output.h"
#include "platform/files.h"
#include "platform/process.h"
#include "resources/language_file.h"
#include "text_output.h"

namespace zideruva {
namespace {

// The job lp made, from what it says ("request id is oficina-42 (1 file(s))"); empty when it
// says nothing of the kind (a spooler other than CUPS).
std::string requestId(const std::string& output) {
  const std::string said = "request id is ";
  size_t at = output.find(said);
  if (at == std::string::npos) return "";
  at += said.size();
  return output.substr(at, output.find_first_of(" \t\r\n", at) - at);
}

// Runs lp on the file, its job in `job`; false with the reason when it does not accept it.
bool sendToLp(const std::string& lp, const std::string& printer, const std::string& file,
              std::string& job, std::string& error) {
  std::vector<std::string> arguments;
  if (!printer.empty()) arguments = {"-d", printer};
  arguments.push_back(resolvePath(file));
  std::string output;
  ProgramResult result = runProgramWithOutput(lp, arguments, output);
  job = requestId(output);
  if (result.exitCode == 0) return true;
  error = result.started()
              ? translateText("lp ha acabat amb el codi ") + std::to_string(result.exitCode)
              : translateText("no s'ha pogut executar ") + shownPath(lp);
  return false;
}

}  // namespace

bool printWithLp(PageSource& pages, const std::string& printer,
                 const std::string& workDir, std::string& error, std::string* jobId) {
  std::string job;
  std::string lp = findProgramOnPath("lp");
  if (lp.empty()) {
    error = translateText("no s'ha trobat l'ordre lp per imprimir");
    return false;
  }
  std::string pdfFile = workDir + "zideruva-lp.pdf";
  std::string pdfError;
  bool printed = writePdfOutput(pages, pdfFile, pdfError) &&
                 sendToLp(lp, printer, pdfFile, job, pdfError);
  removeFile(pdfFile);
  if (printed) {
    if (jobId) *jobId = job;
    return true;
  }

  std::string textFile = workDir + "zideruva-lp.txt";
  printed = writeTextOutput(pages, textFile, error) &&
            sendToLp(lp, printer, textFile, job, error);
  removeFile(textFile);
  if (printed && jobId) *jobId = job;
  return printed;
}

}  // namespace zideruva
