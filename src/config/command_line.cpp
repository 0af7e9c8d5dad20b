#include "config/command_line.h"

#include <cstdio>

#include "config/session_settings.h"
#include "platform/code_page.h"

namespace {

struct UsageTexts {
  const char* language;
  const char* usage;           // + " " + program + " [--help | --version]"
  const char* listsVacancies;  // what hortelix does
  const char* showsListing;    // what ZIDERUVA does
  const char* readsVariables;
  const char* root;            // KIVROOT
  const char* session;         // KIVTMP
  const char* programs;        // KIVEXE (hortelix only: it starts ZIDERUVA from there)
  const char* escapeDelay;     // ESCDELAY
  const char* notUnderstood;   // + ": " + the argument
};

// Catalan is the base language and the choice for every other code.
constexpr UsageTexts Texts[] = {
    {"SPA", "Uso:", "Lista los pisos vac\xA1os de un intervalo de fincas.",
     "Muestra, guarda o imprime el listado de la sesi\xA2n (zideruva.tmp).",
     "Lee estas variables de entorno:", "ra\xA1z de la instalaci\xA2n",
     "directorio de la sesi\xA2n", "directorio de los programas, donde est\xA0 ZIDERUVA",
     "milisegundos de espera tras un Esc (10)", "argumento no reconocido"},
    {"GLG", "Uso:", "Lista os pisos baleiros dun intervalo de fincas.",
     "Mostra, garda ou imprime a listaxe da sesi\xA2n (zideruva.tmp).",
     "Le estas variables de contorno:", "ra\xA1z da instalaci\xA2n", "directorio da sesi\xA2n",
     "directorio dos programas, onde est\xA0 ZIDERUVA", "milisegundos de espera tras un Esc (10)",
     "argumento non reco\xA4" "ecido"},
    {"OCI", "Usatge:", "Lista es departaments liures d'un interval de fincas.",
     "M\x95stra, engarda o imprim\xA1s eth listat dera session (zideruva.tmp).",
     "Lieg aguestes variables d'entorn:", "arra\x8B" "c dera installacion",
     "directori dera session", "directori des programes, a on ei ZIDERUVA",
     "milisegondes d'esp\x8Ara demp\xA3s d'un Esc (10)", "argument non reconeishut"},
    {"CAT", "\xE9s:", "Llista els pisos buits d'un interval de finques.",
     "Mostra, desa o imprimeix el llistat de la sessi\xA2 (zideruva.tmp).",
     "Llegeix aquestes variables d'entorn:", "arrel de la instal\xFAlaci\xA2",
     "directori de la sessi\xA2", "directori dels programes, on \x82s ZIDERUVA",
     "mil\xFAlisegons d'espera despr\x82s d'un Esc (10)", "argument no reconegut"},
};

const UsageTexts& sessionTexts() {
  for (const UsageTexts& texts : Texts)
    if (sessionSettings.languageCode == texts.language) return texts;
  return Texts[3];
}

// Code page text in UTF-8, line by line: the line ends stay line ends (utf8FromCodePage would
// show them as the console's glyph for byte 10).
void writeOut(std::FILE* stream, const std::string& text) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::fputs(utf8FromCodePage(text.substr(start, end - start)).c_str(), stream);
    if (end < text.size()) std::fputc('\n', stream);
    start = end + 1;
  }
  std::fflush(stream);
}

}  // namespace

std::string programUsage(const std::string& program) {
  const UsageTexts& texts = sessionTexts();
  const bool printProgram = program == "ZIDERUVA";
  std::string usage = std::string(texts.usage) + " " + program + " [--help | --version]\n";
  usage += std::string(printProgram ? texts.showsListing : texts.listsVacancies) + "\n";
  usage += std::string(texts.readsVariables) + "\n";
  usage += std::string("  KIVROOT   ") + texts.root + "\n";
  usage += std::string("  KIVTMP    ") + texts.session + "\n";
  if (!printProgram) usage += std::string("  KIVEXE    ") + texts.programs + "\n";
  usage += std::string("  ESCDELAY  ") + texts.escapeDelay + "\n";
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
  std::fputs((program + ": " + utf8FromCodePage(sessionTexts().notUnderstood) + ": ").c_str(),
             stderr);
  std::fputs((stray + "\n").c_str(), stderr);
  writeOut(stderr, programUsage(program));
  return 2;
}
