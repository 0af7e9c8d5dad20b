#include "config/command_line.h"

#include <cstdio>

#include "platform/terminal_charset.h"
#include "platform/text_translator.h"

namespace {

// The usage's texts, in Catalan; the language file holds their translations.
constexpr const char* UsageText = "\xE9s:";  // + " " + program + " [--help | --version]"
constexpr const char* ListsVacanciesText = "Llista els pisos buits d'un interval de finques.";
constexpr const char* ShowsListingText =
    "Mostra, desa o imprimeix el llistat de la sessi\xA2 (zideruva.tmp).";
constexpr const char* ReadsVariablesText = "Llegeix aquestes variables d'entorn:";
constexpr const char* RootText = "arrel de la instal\xFAlaci\xA2";  // KIVROOT
constexpr const char* SessionText = "directori de la sessi\xA2";    // KIVTMP
// KIVEXE: hortelix only, which starts ZIDERUVA from there.
constexpr const char* ProgramsText = "directori dels programes, on \x82s ZIDERUVA";
constexpr const char* EscapeDelayText = "mil\xFAlisegons d'espera despr\x82s d'un Esc (10)";
constexpr const char* NotUnderstoodText = "argument no reconegut";  // + ": " + the argument

// Code page text in the locale's character set, line by line: the line ends stay line ends
// (converted, they would show as the console's glyph for byte 10).
void writeOut(std::FILE* stream, const std::string& text) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::fputs(textForLocale(text.substr(start, end - start)).c_str(), stream);
    if (end < text.size()) std::fputc('\n', stream);
    start = end + 1;
  }
  std::fflush(stream);
}

}  // namespace

std::string programUsage(const std::string& program) {
  const bool printProgram = program == "ZIDERUVA";
  std::string usage = localText(UsageText) + " " + program + " [--help | --version]\n";
  usage += localText(printProgram ? ShowsListingText : ListsVacanciesText) + "\n";
  usage += localText(ReadsVariablesText) + "\n";
  usage += "  KIVROOT   " + localText(RootText) + "\n";
  usage += "  KIVTMP    " + localText(SessionText) + "\n";
  if (!printProgram) usage += "  KIVEXE    " + localText(ProgramsText) + "\n";
  usage += "  ESCDELAY  " + localText(EscapeDelayText) + "\n";
  usage += "Manual: man " + program + "\n";
  return usage;
}

int answerProgramArguments(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& version) {
  const std::string first = arguments.empty() ? "" : arguments[0];
  const bool asksHelp = first == "--help" || first == "-h";
  if (arguments.size() == 1 && asksHelp) {
    writeOut(stdout, programUsage(program));
    return 0;
  }
  if (arguments.size() == 1 && first == "--version") {
    writeOut(stdout, version + "\n");
    return 0;
  }
  // The argument named is the first one not understood: an option that is right alone is
  // wrong only for what follows it.
  const std::string stray = (asksHelp || first == "--version") ? arguments[1] : first;
  // The argument is the shell's bytes (UTF-8 already), the rest code page text.
  std::fputs((program + ": " + textForLocale(localText(NotUnderstoodText)) + ": ").c_str(),
             stderr);
  std::fputs((stray + "\n").c_str(), stderr);
  writeOut(stderr, programUsage(program));
  return 2;
}
