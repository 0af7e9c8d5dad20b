// A session of an installation: the directory ROOT/NAME with its Sessio.ini and
// QuonTerm.ini, made new or changed, and the command line that starts the module in it.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The menu entry of the module, its help topic: NomMenu of a new session.
constexpr const char* kModuleMenuName = "PISBUITS";

// What the administrator asks for, as given on the command line (UTF-8). An absent value
// keeps what an existing session has; a new session gets the default (NomMenu the module's
// menu entry, every other key empty, no Data). An empty value sets the key empty, so the
// programs' default applies.
struct SessionRequest {
  std::string root;  // the installation: a directory holding Quon.ini
  std::string name;  // the session directory's name in it, one component
  std::optional<std::string> language, output, title, menu, date;
};

// A request checked and turned into what the files get: code page 850 values, absent when
// not given.
struct SessionPlan {
  std::string root;       // absolute, ending with "/" (the file system's bytes)
  std::string directory;  // root + name + "/"
  std::optional<std::string> menuName, title;           // Sessio.ini [Menu] NomMenu, Titol
  std::optional<std::string> output, language, date;    // QuonTerm.ini [Sistema] Sortida, Idioma, Data
  std::string terminalDir;  // Sessio.ini [Terminal] Dir: the directory, always written
};

// Checks every value of the request without touching anything: the name is one component
// (no "/", "\", ".." or control character), the language one of CAT, SPA, GLG, OCI (any
// case), the date YYYYMMDD a real date, and the texts and the directory's path can be
// written in code page 850 and read back the same from an INI file. False with `problem`.
bool planSession(const SessionRequest& request, SessionPlan& plan, std::string& problem);

// What writeSession did.
struct SessionOutcome {
  bool made = false;                 // a new session directory
  std::vector<std::string> changed;  // "Sessio.ini Dir", "QuonTerm.ini made", ...
};

// Makes or changes the session: ROOT must be an installation (hold Quon.ini); ROOT/NAME is
// made when missing, and an existing one must be a session (see sessionDirectoryProblem).
// Both files are written whole under temporary names and renamed into place; on any failure
// neither file changes and a directory made here is removed. False with `problem`.
bool writeSession(const SessionPlan& plan, SessionOutcome& outcome, std::string& problem);

// Why an existing directory is not a session directory, or empty when it is one: every entry
// is a regular file named Sessio.ini, QuonTerm.ini, one of the scratch files the programs
// keep there (zideruva.tmp, zideruva.pdf, WinPush.tmp, Browse.tmp, KIVCALC.TMP), a listing
// (*.pdf, *.txt, *.csv, *.xlsx) or a temporary file kivdata left behind; names compare
// without regard to case.
std::string sessionDirectoryProblem(const std::string& directory);

// The command line that starts the module in the session, quoted for a POSIX shell:
// KIVROOT=<root> KIVTMP=<directory> <hortelix beside this program, or plain hortelix>.
std::string moduleCommandLine(const SessionPlan& plan);

// `text` as one word of a POSIX shell: as it is when it holds only characters the shell
// takes literally, else in single quotes.
std::string shellWord(const std::string& text);
