// The directory a backup is built in until it is complete: DEST.partial-XXXXXX beside DEST.
//
// While the backup runs, its process holds a lock (flock) on that directory, and the directory
// holds the file .kivdata-backup naming the process. A directory of that form whose lock
// nobody holds is the leftover of a backup that did not finish (killed, or the machine
// stopped): the next backup in the same directory removes it, and `kivdata check --backup`
// names it. The lock is taken before the marker is written, so a backup that has just begun
// is never taken for a leftover.
#pragma once

#include <string>
#include <vector>

class PartialBackup {
 public:
  PartialBackup() = default;
  ~PartialBackup();
  PartialBackup(const PartialBackup&) = delete;
  PartialBackup& operator=(const PartialBackup&) = delete;

  // Makes the directory (private to its owner while it fills) and takes its lock.
  bool make(const std::string& dest, std::string& problem);
  const std::string& path() const { return path_; }
  // Removes the marker and opens the directory as mkdir would (the umask's mode), ready to
  // be renamed to DEST; the files keep their own modes.
  void complete();
  // The directory took DEST's name: it is no longer removed at the end.
  void keep();

 private:
  std::string path_;
  int lock_ = -1;
};

// A leftover of a backup that did not finish.
struct LeftoverBackup {
  std::string path;
  std::string maker;  // what its marker says: "pid 1234 on host"
};

// The leftovers of unfinished backups in `directory` (DEST's parent).
std::vector<LeftoverBackup> findLeftoverBackups(const std::string& directory);
