/*
 * Builds a backup in a temporary directory beside its destination, and finds such directories left
 * behind. make creates the directory, locks it with flock and writes a marker naming the process.
 * The destructor deletes the directory unless keep() has cleared the path, so keep() must follow
 * the move to the destination. findLeftoverBackups treats a marked directory whose lock it can
 * take as abandoned.
 */
#include "backup_partial.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

const char* const kMarker = ".kivdata-backup";
const char* const kPartialInfix = ".partial-";

std::string parentOf(const std::string& path) {
  std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

std::string makerText() {
  // The zeroed buffer and the size minus one keep the name terminated even if gethostname
  // truncates it.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return "pid " + std::to_string(::getpid()) + " on " + host + "\n";
}

// Whether the name is one a backup gives its directory while it is built: NAME.partial-XXXXXX.
bool partialName(const std::string& name) {
  size_t at = name.rfind(kPartialInfix);
  // Exactly six characters must follow the infix, as mkdtemp fills them. For example,
  // "nightly.partial-a1B2c3" has the infix at 7 and a length of 7 + 9 + 6 = 22.
  return at != std::string::npos && at > 0 && name.size() == at + std::strlen(kPartialInfix) + 6;
}

}  // namespace

PartialBackup::~PartialBackup() {
  std::error_code ignored;
  // Removal runs before the lock is closed, so a scan during removal never sees the directory as
  // abandoned.
  if (!path_.empty()) fs::remove_all(path_, ignored);
  if (lock_ >= 0) ::close(lock_);
}

bool PartialBackup::make(const std::string& dest, std::string& problem) {
  std::string name = dest + kPartialInfix + "XXXXXX";
  if (!::mkdtemp(name.data())) {
    problem = "cannot write the backup in " + parentOf(dest) + ": " + std::strerror(errno);
    return false;
  }
  // path_ is set before the lock and marker, so a failure after this point still has the directory
  // removed by the destructor.
  path_ = name;
  lock_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0 ||
      !writeFileBytes(path_ + "/" + kMarker, makerText())) {
    problem = "cannot write the backup in " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void PartialBackup::complete() {
  ::unlink((path_ + "/" + kMarker).c_str());
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(path_.c_str(), 0777 & ~mask);
}

void PartialBackup::keep() { path_.clear(); }

std::vector<LeftoverBackup> findLeftoverBackups(const std::string& directory) {
  std::vector<LeftoverBackup> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    const std::string path = entry.path().string();
    if (!partialName(entry.path().filename().string()) || !entry.is_directory(error) ||
        entry.is_symlink(error))
      continue;
    std::optional<std::string> maker = readFileBytes(path + "/" + kMarker, 4096);
    if (!maker) continue;  // not made by a backup, or one that has just finished
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    // Taking the lock means no process holds it; closing the descriptor at once releases it again.
    bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    if (!abandoned) continue;  // its backup is still running
    while (!maker->empty() && (maker->back() == '\n' || maker->back() == '\r')) maker->pop_back();
    found.push_back({path, *maker});
  }
  std::sort(found.begin(), found.end(),
            [](const LeftoverBackup& a, const LeftoverBackup& b) { return a.path < b.path; });
  return found;
}
