// Files and paths as the module names them.
//
// The module builds Windows-style names ("C:\KIV\" + "DADES\FinquesV"). Every name goes through
// resolvePath before the system sees it: backslashes become "/", and when the exact name does
// not exist each component is looked up without regard to case, so "FORMS\HORTELIX.KPN" finds
// "forms/hortelix.kpn". A component that does not exist at all is kept as written, so a file
// about to be created gets the name the caller gave it.
#pragma once

#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>

// The name the system should use for a name built by the module.
std::string resolvePath(const std::string& name);

// A path as a message shows it, on the screen and in the listing (code page 850): every
// backslash becomes "/", and a name in UTF-8 (the file system's bytes) is converted to the
// code page; any other name is taken as code page text already and keeps its bytes.
std::string shownPath(const std::string& path);

// A path held as code page 850 text (a device named in an INI value, carried through the
// print file) as the file system's bytes: UTF-8 when it holds a byte beyond ASCII.
std::string pathFromCodePage(const std::string& text);

// Value of an environment variable; empty when it is not set.
std::string environmentValue(const char* variable);

bool fileExists(const std::string& name);
bool isDirectory(const std::string& name);

// The whole file, or nothing when it cannot be opened or read (errno says why; EFBIG when it
// holds more than `limit` bytes, so that a device or pipe without end cannot take all memory).
std::optional<std::string> readFileBytes(const std::string& name, size_t limit = SIZE_MAX);

// Writes the whole file (replacing it). False when it cannot be written.
bool writeFileBytes(const std::string& name, const std::string& bytes);

// fopen on the resolved name; the caller closes it.
FILE* openFile(const std::string& name, const char* mode);

// open(2) on the resolved name, with O_CLOEXEC added; -1 on failure (errno set).
int openFileDescriptor(const std::string& name, int flags, int permissions = 0666);

// Removes the file; false when it did not exist or could not be removed.
bool removeFile(const std::string& name);

// Makes the directory the process's current directory; false on failure.
bool changeDirectory(const std::string& name);

// Gives `path`, a file just made under a private name to take the place of `replaced`, the
// mode, owner and group of `replaced`, so that every user who could write the old file can
// write the new one. The owner is kept only by a process allowed to give files away (root);
// another keeps the group (one it belongs to) and the mode. When `replaced` does not exist,
// `path` gets what a file made in its directory gets: the directory's group when its
// setgid bit is set (the system gives it), and read and write for all, less the umask.
// False, errno set, when the group or the mode cannot be given.
bool takePermissionsOf(const std::string& replaced, const std::string& path);
