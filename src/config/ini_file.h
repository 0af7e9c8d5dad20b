// Reads one value from an INI file: [section] and key=value lines.
//
// A line ends at CR LF, at LF or at CR (files of the application's other programs use CR LF,
// files written with a Linux editor LF); byte 0x1A ends the file and a UTF-8 byte order mark
// at its start is skipped. From the first ";" on a line is a comment. A value that is valid
// UTF-8 with a character beyond ASCII was written by a UTF-8 editor and is converted to the
// code page ("?" for a character the code page lacks); any other value is code page 850
// already.
#pragma once

#include <string>
#include <vector>

enum class IniLineEnd { None, CrLf, Lf, Cr };

// One line of an INI file as written, without its line end.
struct IniLine {
  int number = 0;  // from 1
  std::string text;
  IniLineEnd ending = IniLineEnd::None;
};

// The lines of an INI file's bytes (after a byte order mark, up to a 0x1A).
std::vector<IniLine> splitIniLines(const std::string& bytes);
// A line as read: the comment cut, leading blanks removed.
std::string iniLineContent(const std::string& text);
// A value as written after "=" to the value read: quotes removed, UTF-8 converted.
std::string iniValueText(const std::string& written);

// The value of `key` in the first section named `section` of the INI text `bytes`; empty
// when there is no such section or key. `lineNumber`, when given, receives the line the value
// was found on (0 when none).
std::string findIniValue(const std::string& bytes, const std::string& section,
                         const std::string& key, int* lineNumber = nullptr);

// The value of a key that names a file or directory, as the file system's bytes (UTF-8): a
// value that is valid UTF-8 is kept, any other is code page 850 and converted.
std::string findIniPath(const std::string& bytes, const std::string& section,
                        const std::string& key);
std::string readIniPath(const std::string& fileName, const std::string& section,
                        const std::string& key);

// The bytes of the INI file `fileName`, for several values read with findIniValue and
// findIniPath; empty when the file cannot be read.
std::string readIniBytes(const std::string& fileName);

// The same read from `fileName`; empty when the file cannot be opened. Names compare without
// regard to case. The file is opened, read and closed on every call.
std::string readIniValue(const std::string& fileName, const std::string& section,
                         const std::string& key);
