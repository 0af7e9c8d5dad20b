#include "recman/record_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "recman/record_manager.h"
#include "recman/system_status.h"

namespace {

struct flock byteRange(short type, off_t offset) {
  struct flock range = {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = offset;
  range.l_len = 1;
  return range;
}

// F_OFD_SETLK / F_OFD_SETLKW; true when the lock was taken.
bool setLock(int fd, short type, off_t offset, bool wait) {
  struct flock range = byteRange(type, offset);
  int result;
  do {
    result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// The status of a lock not taken: held by another, or (a side file open for reading only, by
// a user who may only read the records) not allowed.
int16_t refusal(int16_t heldByOther) {
  return errno == EBADF ? RecordStatus::AccessDenied : heldByOther;
}

// A side file just made: whoever may read the record file may take locks on it (a lock file
// holds no data), whatever the umask; made by root, it belongs to the record file's owner.
void shareLikeRecordFile(int fd, const std::string& recordFilePath) {
  struct stat file;
  if (::stat(resolvePath(recordFilePath).c_str(), &file) != 0) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return;
  }
  mode_t readers = file.st_mode & 0444;
  ::fchmod(fd, readers | readers >> 1);
  if (::geteuid() == 0) (void)!::fchown(fd, file.st_uid, file.st_gid);
}

}  // namespace

LockFile::~LockFile() {
  close();
}

int16_t LockFile::open(const std::string& recordFilePath) {
  close();
  const std::string side = sideFilePath(recordFilePath);
  for (int attempt = 0; attempt < 2 && fd_ < 0; ++attempt) {
    fd_ = openFileDescriptor(side, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd_ >= 0) {
      shareLikeRecordFile(fd_, recordFilePath);
      break;
    }
    if (errno != EEXIST) break;
    fd_ = openFileDescriptor(side, O_RDWR);
    // A side file another user made, which this one may only read: enough for the shared
    // lock of a reader.
    if (fd_ < 0 && (errno == EACCES || errno == EROFS)) fd_ = openFileDescriptor(side, O_RDONLY);
    if (fd_ < 0 && errno != ENOENT) break;  // ENOENT: removed meanwhile, made again
  }
  if (fd_ >= 0) return RecordStatus::Success;
  int error = errno;
  // A side file that cannot be made for a reason of its own (no such directory...) is one
  // the process may not make there.
  int16_t status = recordStatusOfErrno(error);
  return status == RecordStatus::IoError || status == RecordStatus::FileNotFound
             ? RecordStatus::AccessDenied
             : status;
}

void LockFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int16_t LockFile::lockFile(bool exclusive) {
  return setLock(fd_, exclusive ? F_WRLCK : F_RDLCK, 0, false)
             ? RecordStatus::Success
             : refusal(RecordStatus::FileLocked);
}

int16_t LockFile::lockRecord(uint32_t position, bool wait) {
  return setLock(fd_, F_WRLCK, off_t(position), wait) ? RecordStatus::Success
                                                      : refusal(RecordStatus::RecordLocked);
}

void LockFile::unlockRecord(uint32_t position) {
  setLock(fd_, F_UNLCK, off_t(position), false);
}

bool LockFile::recordLockedByOther(uint32_t position) {
  struct flock range = byteRange(F_WRLCK, off_t(position));
  if (::fcntl(fd_, F_OFD_GETLK, &range) != 0) return false;
  return range.l_type != F_UNLCK;
}
