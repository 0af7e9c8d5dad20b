// Which other processes hold a file: what a refusal names when a file is in use.
#pragma once

#include <string>
#include <vector>

// A process that holds a file, as the system tells: its id, its program's name and the user
// it runs as (a number when the name is not known; empty when the system does not tell).
struct FileHolder {
  int pid = 0;
  std::string program;
  std::string user;
};

// The processes other than this one that hold a lock on the file at `path` (/proc/locks names
// the process of a flock or POSIX lock) or have it open (/proc/<pid>/fd, which the system
// shows for this user's processes, or for all to root); each once, in the order of their
// ids. Empty when none is found or the system does not tell: a lock of an open file
// description (F_OFD_SETLK) names no process, only the open file does.
std::vector<FileHolder> fileHolders(const std::string& path);
