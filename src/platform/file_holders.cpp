#include "platform/file_holders.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/files.h"

namespace {

// "fe:00:10953365": the file as /proc/locks names it (major, minor in hex, inode).
std::string lockedFileName(const struct stat& file) {
  char name[64];
  std::snprintf(name, sizeof name, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  return name;
}

// The processes /proc/locks names for a lock on the file (an OFD lock shows -1).
void addLockingProcesses(const struct stat& file, std::vector<int>& pids) {
  std::ifstream locks("/proc/locks");
  const std::string name = lockedFileName(file);
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    if (!(fields >> number >> kind)) continue;
    if (kind == "->") fields >> kind;  // a waiter on the lock before it
    if (!(fields >> mode >> access >> pid >> where)) continue;
    const int id = std::atoi(pid.c_str());
    if (where == name && id > 0) pids.push_back(id);
  }
}

bool isNumber(const char* text) {
  if (!*text) return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// The processes with the file open, among those whose descriptors the system shows.
void addOpeningProcesses(const struct stat& file, std::vector<int>& pids) {
  DIR* processes = ::opendir("/proc");
  if (!processes) return;
  while (const dirent* process = ::readdir(processes)) {
    if (!isNumber(process->d_name)) continue;
    const std::string fdDirectory = std::string("/proc/") + process->d_name + "/fd";
    DIR* descriptors = ::opendir(fdDirectory.c_str());
    if (!descriptors) continue;
    while (const dirent* descriptor = ::readdir(descriptors)) {
      struct stat opened {};
      if (isNumber(descriptor->d_name) &&
          ::stat((fdDirectory + "/" + descriptor->d_name).c_str(), &opened) == 0 &&
          opened.st_dev == file.st_dev && opened.st_ino == file.st_ino) {
        pids.push_back(std::atoi(process->d_name));
        break;
      }
    }
    ::closedir(descriptors);
  }
  ::closedir(processes);
}

std::string programOf(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::string userOf(int pid) {
  struct stat process {};
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &process) != 0) return "";
  struct passwd entry {}, *found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(process.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
    return found->pw_name;
  return std::to_string(process.st_uid);
}

}  // namespace

std::vector<FileHolder> fileHolders(const std::string& path) {
  struct stat file {};
  if (::stat(resolvePath(path).c_str(), &file) != 0) return {};
  std::vector<int> pids;
  addLockingProcesses(file, pids);
  addOpeningProcesses(file, pids);
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  std::vector<FileHolder> holders;
  for (int pid : pids)
    if (pid != ::getpid()) holders.push_back({pid, programOf(pid), userOf(pid)});
  return holders;
}
