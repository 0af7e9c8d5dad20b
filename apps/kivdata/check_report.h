// `kivdata check`: what it found, one line a finding, and the areas it looks at.
//
// Each area reads the installation through the module's own code (session settings, INI
// reader, loaders, record manager) and says, for every thing it looked at, that it is fine or
// what is wrong and how to mend it. An error is something that keeps the module from running
// or from making a listing; a warning is something it runs with, but not as the
// administrator most likely meant.
#pragma once

#include <iosfwd>
#include <string>

class CheckReport {
 public:
  explicit CheckReport(std::ostream& out) : out_(out) {}

  // One finding about `place` (a file as shownFile gives it, or a short name; empty for
  // none), written at once so that a slow check shows what came before it.
  void ok(const std::string& place, const std::string& text);
  void warn(const std::string& place, const std::string& text);
  void error(const std::string& place, const std::string& text);

  int checks() const { return checks_; }
  int warnings() const { return warnings_; }
  int errors() const { return errors_; }
  // "N checks: E errors, W warnings"
  std::string summary() const;

 private:
  void write(const char* level, const std::string& place, const std::string& text);

  std::ostream& out_;
  int checks_ = 0;
  int warnings_ = 0;
  int errors_ = 0;
};

// A file name as the module builds it ("C:/KIV/" + "FORMS\HORTELIX.KPN"), as found on disk
// (backslashes turned into "/", each part found without regard to case, a relative name
// taken from the current directory), with ":line" when line is above 0.
std::string shownFile(const std::string& name, int line = 0);
// The count and the word, in the plural unless it is 1: "1 record", "2 records", "0 records",
// "1 property", "3 properties". Every count kivdata prints goes through it.
std::string plural(size_t n, const std::string& word);
// The singular of a plural name of records: "properties" gives "property", "concepts"
// "concept".
std::string singular(const std::string& pluralWord);
// Code page 850 text (what the module reads from its files) as UTF-8 for the terminal.
std::string shownText(const std::string& codePageText);
// Text in double quotes, as UTF-8.
std::string quoted(const std::string& codePageText);

// The system's words for an errno value.
std::string systemError(int error);
// Whether a file can be made in the directory: one is made and removed again. False with the
// system's reason when not.
bool directoryWritable(const std::string& directory, std::string& reason);

// The areas, in the order runCheck takes them. The session settings are loaded before the
// first; the process's current directory is the installation root from checkResources on,
// as the module's is after start-up.
void checkSettings(CheckReport& report);
void checkResources(CheckReport& report);
void checkRecordFiles(CheckReport& report);
// Part of checkRecordFiles on an installation of SQLite files: whether the users of DADES's
// group can write it and the files in it.
void checkFileSharing(CheckReport& report);
// Part of checkRecordFiles once the files open: apartments whose amounts or addresses the
// listing would show wrongly (a concept the concepts file lacks, no address of their own
// where their property says they have one).
void checkRecordContents(CheckReport& report);
void checkOutputs(CheckReport& report);

// check --backup DEST: the backup verified against its manifest; the exit code.
int runCheckBackup(const std::string& backup);
