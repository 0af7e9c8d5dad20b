// init: an empty installation, ready for data from `import` or `load`.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "commands.h"
#include "ini_update.h"
#include "installation_tree.h"
#include "platform/files.h"
#include "record_file.h"
#include "record_file_names.h"
#include "session_directory.h"

namespace fs = std::filesystem;

namespace {

// The name of the session that init makes.
const char* const kFirstSession = "T01";

// Every key the programs read from Quon.ini, commented out with the value that applies while
// it stays so, but for the number format, which init sets (withNumberFormat). Explanations
// stand on lines of their own: a comment after a value would leave the blanks before it in
// the value.
const char* const kQuonIni[] = {
    "; Quon.ini: the settings of the installation, shared by every session.",
    "; A line starting with \";\" is a comment. A key commented out shows the value that",
    "; applies while it is; remove the \";\" in front of it to set it.",
    "; Names are compared without regard to case; a value runs from \"=\" to the line end.",
    "",
    "[Usuari]",
    "; The language of a session whose QuonTerm.ini [Sistema] Idioma is empty: CAT, SPA,",
    "; GLG or OCI, in capitals. Empty: the Catalan texts.",
    ";Idioma=",
    "; Dates: the separator (first character) and the order of day D, month M, year A.",
    ";DatCaracter=/",
    ";DatOrdre=DMA",
    "; Amounts: the decimal character and the thousands character (first character each).",
    "; Without them the decimal character is \"'\" and the thousands character \".\".",
    "",
    "[Empresa]",
    "; The company name at the top of every page of a listing. Empty: none.",
    ";Nom=",
    "",
    "[Dades]",
    "; The PostgreSQL database that keeps the record files, as a libpq connection string",
    "; (host=... dbname=... user=...). Empty: each record file is an SQLite file under DADES.",
    ";Servidor=",
};

// The characters of an amount, as --number-format shows them on 1105: "1.105,00".
struct NumberFormat {
  char thousands = '.', decimal = ',';
};

// "1<thousands>105<decimal>00", two different characters that an INI value keeps: printable
// ASCII, neither a digit, a blank (read as no value) nor ";" (a comment).
bool parseNumberFormat(const std::string& sample, NumberFormat& format) {
  auto usable = [](char c) { return c > ' ' && c < 0x7F && !(c >= '0' && c <= '9') && c != ';'; };
  if (sample.size() != 8 || sample.compare(0, 1, "1") != 0 || sample.compare(2, 3, "105") != 0 ||
      sample.compare(6, 2, "00") != 0 || !usable(sample[1]) || !usable(sample[5]) ||
      sample[1] == sample[5])
    return false;
  format.thousands = sample[1];
  format.decimal = sample[5];
  return true;
}

bool writeQuonIni(const fs::path& dir, const NumberFormat& format, std::string& problem) {
  std::string bytes;
  for (const char* line : kQuonIni) bytes += std::string(line) + "\r\n";
  bytes = withIniSettings(bytes, {{"Usuari", "DecCaracter", std::string(1, format.decimal)},
                                  {"Usuari", "MilCaracter", std::string(1, format.thousands)}});
  return replaceFileWhole((dir / "Quon.ini").string(), bytes, problem);
}

bool makeFirstSession(const fs::path& dir, SessionPlan& plan, std::string& problem) {
  SessionOutcome outcome;
  if (planSession({dir.string(), kFirstSession}, plan, problem) &&
      writeSession(plan, outcome, problem))
    return true;
  problem = "the session " + std::string(kFirstSession) + ": " + problem;
  return false;
}

bool hasExtension(const fs::path& path, const std::string& lowerExtension) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == lowerExtension;
}

// DADES/<name>.dat for every ddf/<name>.xdf of the tree, each empty.
bool createRecordFiles(const fs::path& dir, std::vector<std::string>& made,
                       std::string& problem) {
  std::error_code error;
  fs::create_directories(dir / "DADES", error);
  if (error) {
    problem = "cannot make " + (dir / "DADES").string() + ": " + error.message();
    return false;
  }
  std::vector<fs::path> descriptions;
  for (const auto& entry : fs::directory_iterator(resolvePath((dir / "ddf").string()), error))
    if (entry.is_regular_file() && hasExtension(entry.path(), ".xdf"))
      descriptions.push_back(entry.path());
  std::sort(descriptions.begin(), descriptions.end());
  if (descriptions.empty()) {
    problem = "the template holds no description file (ddf/*.xdf)";
    return false;
  }
  for (const fs::path& description : descriptions) {
    std::string creationData;
    if (!readDescriptionFile(description.string(), creationData, problem)) return false;
    std::string path = (dir / "DADES" / (description.stem().string() + ".dat")).string();
    int16_t status = createRecordFile(path, creationData);
    if (status != RecordStatus::Success) {
      problem = "cannot create " + shownRecordFile(path) + " from " + description.string() + ": " +
                describeStatus(status);
      return false;
    }
    made.push_back(description.stem().string());
  }
  return true;
}

}  // namespace

int runInit(const ParsedArguments& arguments) {
  NumberFormat format;
  if (arguments.has("number-format") && !parseNumberFormat(arguments.option("number-format"), format))
    return commandUsage("init", "--number-format must show 1105 as 1<thousands>105<decimal>00 "
                                "(such as 1.105,00, 1,105.00 or 1'105.00), not \"" +
                                    arguments.option("number-format") + "\"");
  fs::path dir = arguments.positional[0];
  bool existed = false;
  std::string problem;
  if (!prepareTargetDirectory(dir, existed, problem)) return commandFailed("init", problem);
  std::vector<std::string> files;
  SessionPlan session;
  if (!copyDistTree(dir, problem) || !createRecordFiles(dir, files, problem) ||
      !writeQuonIni(dir, format, problem) || !makeFirstSession(dir, session, problem)) {
    removeUnfinishedTree(dir, existed);
    return commandFailed("init", problem);
  }
  std::string names;
  for (const std::string& name : files) names += (names.empty() ? "" : ", ") + name;
  commandDone("made the installation " + dir.string() + ": empty record files " + names +
              ", Quon.ini, the session " + kFirstSession +
              "; start the module in that session with:");
  commandDone(moduleCommandLine(session));
  return kExitSuccess;
}
