// INI files as kivdata writes them: keys set in an existing file without touching its other
// lines, and files replaced whole so that nobody ever reads half of one.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct IniSetting {
  std::string section, key;
  std::string value;  // the bytes after "=" (code page 850)
};

// The INI text `bytes` with each setting in place, in their order, where the programs read
// it: the first line of the key in the first section of that name gets the new value after
// its "=" (anything after the value, a comment too, goes, since it would become part of the
// value). A key the section lacks is added after a commented-out line of it (";Key=..."),
// else after the section's last key, else after the header and the comments right below it.
// A section the text lacks is added at its end. Every other byte stays as it was (a byte
// order mark, comments, other keys and sections, a final 0x1A); added lines end as the
// text's first line does, CR LF when it has no line end yet. Names compare without regard to
// case, as the programs compare them.
std::string withIniSettings(const std::string& bytes, const std::vector<IniSetting>& settings);

// Why `value`, written as "Key=value", would not read back as meant (a ";" that starts a
// comment, a line break, quotes around it, code page bytes that read as UTF-8); empty when
// `readsBack` says it does. `isPath`: the value is read as a path.
std::string iniValueProblem(const std::string& value, bool readsBack, bool isPath);

// A file to be replaced whole: its new bytes are first written beside it under a temporary
// name, then put in its place by a rename, so that it holds its old or its new bytes and
// never part of them. An existing file keeps its permissions.
class FileReplacement {
 public:
  FileReplacement(std::string path, std::string bytes);
  ~FileReplacement();  // removes the temporary file when the rename did not happen
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Writes the temporary file (and reads the old bytes, for undo). False with `problem`.
  bool prepare(std::string& problem);
  // Renames the temporary file over the file. False with `problem`.
  bool commit(std::string& problem);
  // After a commit: the old bytes back, or no file when there was none.
  void undo();

 private:
  std::string path_, bytes_, temporary_;
  std::optional<std::string> oldBytes_;
  bool written_ = false, committed_ = false;
};

// Replaces one file whole (see FileReplacement).
bool replaceFileWhole(const std::string& path, const std::string& bytes, std::string& problem);
