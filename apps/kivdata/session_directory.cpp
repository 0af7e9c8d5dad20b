#include "session_directory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "code_page_text.h"
#include "command_line.h"
#include "config/ini_file.h"
#include "ini_update.h"
#include "output_device.h"
#include "platform/files.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

// A new session's files: what each key means, then the keys (added below the comments).
const char* const kSessionIniTemplate =
    "; Sessio.ini: the menu entry that starts the module in this session.\r\n"
    "[Menu]\r\n"
    "; NomMenu: the help topic of the menu entry (F1). Titol: the title of the form.\r\n"
    "[Terminal]\r\n"
    "; Dir: the terminal's directory, where the calculator keeps its tape.\r\n";
const char* const kTerminalIniTemplate =
    "; QuonTerm.ini: the settings of this session.\r\n"
    "[Sistema]\r\n"
    "; Sortida: where listings go (empty: the screen; a .pdf or .txt file; LP:printer).\r\n"
    "; Idioma: CAT, SPA, GLG or OCI (empty: Idioma of Quon.ini decides).\r\n"
    "; Data: the session date YYYYMMDD (none or empty: today).\r\n";

const char* const kScratchFiles[] = {"Sessio.ini",   "QuonTerm.ini", "zideruva.tmp",
                                     "zideruva.pdf", "zideruva.res", "WinPush.tmp",
                                     "Browse.tmp",   "KIVCALC.TMP"};
const char* const kListingExtensions[] = {".pdf", ".txt", ".csv", ".xlsx"};
const char* const kLanguages[] = {"CAT", "SPA", "GLG", "OCI"};
// A new session's form title in each language (code page 850): what the listing is called.
const char* const kModuleTitles[] = {"LLISTAT DE DEPARTAMENTS BUITS",
                                     "LISTADO DE DEPARTAMENTOS VAC\xD6OS",
                                     "LISTAXE DE DEPARTAMENTOS BALEIROS",
                                     "LISTAT DE DEPARTAMENTS LIURES"};

std::string lowerCased(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string upperCased(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool isSessionFileName(std::string name) {
  name = lowerCased(name);
  const std::string leftover = ".kivdata-new";
  if (endsWith(name, leftover)) name.resize(name.size() - leftover.size());
  for (const char* scratch : kScratchFiles)
    if (name == lowerCased(scratch)) return true;
  for (const char* extension : kListingExtensions)
    if (name.size() > std::string(extension).size() && endsWith(name, extension)) return true;
  return false;
}

bool checkName(const std::string& name, std::string& problem) {
  const std::string shown = "the session name \"" + name + "\"";
  if (name.empty()) {
    problem = "the session name is empty";
  } else if (name.find_first_of("/\\") != std::string::npos) {
    problem = shown + " holds \"" + name.substr(name.find_first_of("/\\"), 1) +
              "\": it must be the name of one directory in ROOT";
  } else if (name == "." || name.find("..") != std::string::npos) {
    problem = shown + " holds \"..\" or is \".\": it must be the name of one directory in ROOT";
  } else if (std::any_of(name.begin(), name.end(),
                         [](char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; })) {
    problem = shown + " holds a control character";
  }
  return problem.empty();
}

// A text from the command line as the INI file gets it: in code page 850 and reading back
// the same from a line of its own.
bool iniText(const std::string& option, const std::string& utf8, std::string& value,
             std::string& problem) {
  std::string reason;
  if (!utf8ToCodePage850(utf8, value, reason)) {
    problem = "--" + option + " \"" + utf8 + "\": " + reason;
    return false;
  }
  reason = iniValueProblem(value, findIniValue("[S]\r\nK=" + value + "\r\n", "S", "K") == value,
                           false);
  if (!reason.empty()) problem = "--" + option + " \"" + utf8 + "\" cannot be written: " + reason;
  return reason.empty();
}

bool optionalIniText(const std::string& option, const std::optional<std::string>& given,
                     std::optional<std::string>& value, std::string& problem) {
  if (!given) return true;
  value.emplace();
  return iniText(option, *given, *value, problem);
}

// The device of --output as the print program will read it: a device it knows, and a file
// name whose date fields it can fill in. `written` is the value as Sortida gets it.
bool checkOutputDevice(const std::string& given, const std::string& written,
                       std::string& problem) {
  const zideruva::OutputChoice choice = zideruva::chooseOutput(written);
  if (choice.unknownDevice) {
    problem = "--output \"" + given +
              "\" is no device the print program knows; write a path ending in .pdf, .txt, "
              ".xlsx or .csv, PDF:path, TXT:path, XLSX:path, CSV:path, LPT1, PRN or "
              "LP:printer, or nothing for the screen viewer";
    return false;
  }
  if (!zideruva::isFileOutput(choice.kind)) return true;
  std::string expanded, badField;
  if (!zideruva::expandDateFields(choice.target, std::tm{}, expanded, badField)) {
    problem = "--output \"" + given + "\": " + badField +
              " is no date field; the fields are %Y %m %d %H %M %S, and %% for a percent sign";
    return false;
  }
  return true;
}

// The key's value as the file has it, or nothing when the file lacks the key.
std::optional<std::string> writtenValue(const std::string& bytes, const std::string& section,
                                        const std::string& key) {
  int line = 0;
  std::string value = findIniValue(bytes, section, key, &line);
  if (line == 0) return std::nullopt;
  return value;
}

// One of the session's two files: where it is, what it holds now, what it will hold.
struct SessionFile {
  std::string name;  // "Sessio.ini"
  std::string path;  // its name in the directory, as the programs find it (any case)
  std::optional<std::string> bytes;
  std::vector<IniSetting> settings;

  bool read(const std::string& directory, bool directoryExists, std::string& problem) {
    path = directoryExists ? resolvePath(directory + name) : directory + name;
    if (!directoryExists || !fileExists(path)) return true;
    bytes = readFileBytes(path);
    if (!bytes) problem = "cannot read " + path + ": " + std::strerror(errno);
    return bytes.has_value();
  }
  // A new file's value for the key, when the request leaves it out.
  void set(const std::string& section, const std::string& key,
           const std::optional<std::string>& given, const char* fallback) {
    if (given)
      settings.push_back({section, key, *given});
    else if (!bytes && fallback)
      settings.push_back({section, key, fallback});
  }
  std::string updated(const char* newTemplate) const {
    return withIniSettings(bytes ? *bytes : std::string(newTemplate), settings);
  }
  // "Sessio.ini Dir" for every key whose value the update changes, or "QuonTerm.ini made".
  void noteChanges(std::vector<std::string>& changed) const {
    if (!bytes) {
      changed.push_back(name + " made");
      return;
    }
    for (const IniSetting& setting : settings)
      if (writtenValue(*bytes, setting.section, setting.key) != setting.value)
        changed.push_back(name + " " + setting.key);
  }
};

}  // namespace

bool planSession(const SessionRequest& request, SessionPlan& plan, std::string& problem) {
  plan = SessionPlan{};
  if (!checkName(request.name, problem)) return false;
  if (request.root.empty()) {
    problem = "ROOT is empty";
    return false;
  }
  std::error_code error;
  std::string root = fs::absolute(request.root, error).lexically_normal().string();
  if (error) {
    problem = "cannot tell where " + request.root + " is: " + error.message();
    return false;
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  plan.root = root == "/" ? root : root + "/";
  plan.directory = plan.root + request.name + "/";

  if (request.language) {
    std::string code = upperCased(*request.language);
    if (!code.empty() && std::find(std::begin(kLanguages), std::end(kLanguages), code) ==
                             std::end(kLanguages)) {
      problem = "--language must be CAT, SPA, GLG or OCI, not \"" + *request.language + "\"";
      return false;
    }
    plan.language = code;
  }
  if (request.date) {
    if (!request.date->empty() && !validDate(*request.date)) {
      problem = "--date must be a date written YYYYMMDD, not \"" + *request.date + "\"";
      return false;
    }
    plan.date = *request.date;
  }
  if (!optionalIniText("menu", request.menu, plan.menuName, problem) ||
      !optionalIniText("title", request.title, plan.title, problem) ||
      !optionalIniText("output", request.output, plan.output, problem) ||
      (plan.output && !checkOutputDevice(*request.output, *plan.output, problem)))
    return false;

  // Dir names the directory in code page 850, as the application's other programs read it;
  // the module reads it back as the file system's bytes.
  std::string reason;
  if (!utf8ToCodePage850(plan.directory, plan.terminalDir, reason)) {
    problem = "the session directory " + plan.directory +
              " cannot be named in code page 850 in Sessio.ini: " + reason;
    return false;
  }
  const std::string readBack = findIniPath("[T]\r\nD=" + plan.terminalDir + "\r\n", "T", "D");
  reason = iniValueProblem(plan.terminalDir, readBack == plan.directory, true);
  if (!reason.empty()) {
    problem = "the session directory " + plan.directory + " cannot be named in Sessio.ini: " +
              reason;
    return false;
  }
  return true;
}

std::string sessionDirectoryProblem(const std::string& directory) {
  std::error_code error;
  std::vector<std::string> strangers;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    std::error_code kind;
    if (!entry.is_regular_file(kind))
      strangers.push_back(name + (entry.is_directory(kind) ? " (a directory)" : " (not a file)"));
    else if (!isSessionFileName(name))
      strangers.push_back(name);
  }
  if (error) return "cannot read it: " + error.message();
  if (strangers.empty()) return "";
  std::sort(strangers.begin(), strangers.end());
  std::string text = "it holds " + strangers[0];
  if (strangers.size() > 1) text += " and " + std::to_string(strangers.size() - 1) + " more";
  return text +
         ", which no session has (only Sessio.ini, QuonTerm.ini, the programs' scratch files "
         "and listings)";
}

// The title of a new session's form, in the language the module will speak in it: its
// Idioma, else Quon.ini's, else Catalan.
std::string moduleTitle(const SessionPlan& plan) {
  std::string language = plan.language ? *plan.language : "";
  if (language.empty())
    language = upperCased(readIniValue(resolvePath(plan.root + "Quon.ini"), "Usuari", "Idioma"));
  for (size_t i = 0; i < std::size(kLanguages); ++i)
    if (language == kLanguages[i]) return kModuleTitles[i];
  return kModuleTitles[0];
}

bool writeSession(const SessionPlan& plan, SessionOutcome& outcome, std::string& problem) {
  outcome = SessionOutcome{};
  std::error_code error;
  if (!fs::is_regular_file(resolvePath(plan.root + "Quon.ini"), error)) {
    problem = plan.root + " is not an installation: it has no Quon.ini (kivdata init makes one)";
    return false;
  }
  const std::string directory = plan.directory.substr(0, plan.directory.size() - 1);
  const fs::file_status status = fs::status(directory, error);
  const bool exists = fs::exists(status);
  if (exists && !fs::is_directory(status)) {
    problem = directory + " exists and is not a directory";
    return false;
  }
  if (exists) {
    std::string stranger = sessionDirectoryProblem(directory);
    if (!stranger.empty()) {
      problem = directory + " is not a session directory: " + stranger;
      return false;
    }
  }

  SessionFile session{"Sessio.ini"}, terminal{"QuonTerm.ini"};
  if (!session.read(plan.directory, exists, problem) ||
      !terminal.read(plan.directory, exists, problem))
    return false;
  session.set("Menu", "NomMenu", plan.menuName, kModuleMenuName);
  session.set("Menu", "Titol", plan.title, moduleTitle(plan).c_str());
  session.set("Terminal", "Dir", plan.terminalDir, nullptr);
  terminal.set("Sistema", "Sortida", plan.output, "");
  terminal.set("Sistema", "Idioma", plan.language, "");
  terminal.set("Sistema", "Data", plan.date, nullptr);
  session.noteChanges(outcome.changed);
  terminal.noteChanges(outcome.changed);

  std::vector<std::unique_ptr<FileReplacement>> files;
  for (const auto& [file, newTemplate] :
       {std::pair{&session, kSessionIniTemplate}, std::pair{&terminal, kTerminalIniTemplate}}) {
    std::string bytes = file->updated(newTemplate);
    if (!file->bytes || bytes != *file->bytes)
      files.push_back(std::make_unique<FileReplacement>(file->path, bytes));
  }

  if (!exists && !fs::create_directory(directory, error)) {
    problem = "cannot make the session directory " + directory + ": " +
              (error ? error.message() : std::string("it appeared meanwhile"));
    return false;
  }
  outcome.made = !exists;
  bool written = true;
  for (auto& file : files) written = written && file->prepare(problem);
  size_t committed = 0;
  while (written && committed < files.size()) {
    written = files[committed]->commit(problem);
    if (written) ++committed;
  }
  if (written) return true;
  for (size_t i = 0; i < committed; ++i) files[i]->undo();
  files.clear();  // the temporary files go
  if (outcome.made) fs::remove_all(directory, error);
  return false;
}

std::string shellWord(const std::string& text) {
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string("@%+=:,./_-").find(c) != std::string::npos;
  });
  if (plain) return text;
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string moduleCommandLine(const SessionPlan& plan) {
  std::string program = "hortelix";
  const std::string directory = runningProgramDirectory();
  if (!directory.empty() && ::access((directory + program).c_str(), X_OK) == 0)
    program = directory + program;
  return "KIVROOT=" + shellWord(plan.root) + " KIVTMP=" + shellWord(plan.directory) + " " +
         shellWord(program);
}
