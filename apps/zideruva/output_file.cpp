#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "locale/system_reason.h"
#include "platform/files.h"

namespace zideruva {
namespace {

// Temporary names keep at most this much of the final name, so that a long name still leaves
// room for the rest under the system's limit of 255 bytes.
constexpr size_t KeptNameBytes = 200;
// Numbered names tried before giving up.
constexpr int MaxNumber = 9999;

std::string directoryPart(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string namePart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string absolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

// Renames `from` to `to` only when `to` does not exist; false with errno EEXIST when it does.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // A file system that cannot rename so: a hard link claims the name as surely.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST || (errno != EPERM && errno != ENOTSUP))
    return false;
  // Nor hard links (a FAT file system): look, then rename.
  struct stat info;
  if (::lstat(to.c_str(), &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::string numberedName(const std::string& path, int n) {
  size_t slash = path.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A dot that starts the name (".buits") is no extension.
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(const std::string& path, bool numbered, std::string& error) {
  abandon();
  numbered_ = numbered;
  writeError_ = 0;
  savedPath_.clear();
  target_ = resolvePath(path);

  struct stat info;
  bool exists = ::stat(target_.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    error = systemReason(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    stream_ = openFile(target_, "wb");
    if (!stream_) error = systemReason(errno);
    return stream_ != nullptr;
  }
  struct stat link;
  if (exists && !numbered && ::lstat(target_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char real[PATH_MAX];
    if (::realpath(target_.c_str(), real)) target_ = real;
  }

  const std::string stem = directoryPart(target_) + "/." +
                           namePart(target_).substr(0, KeptNameBytes) + "." +
                           std::to_string(::getpid()) + "-";
  int fd = -1;
  for (int n = 0; fd < 0; ++n) {
    temporary_ = stem + std::to_string(n) + ".tmp";
    fd = openFileDescriptor(temporary_, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && (errno != EEXIST || n >= MaxNumber)) {
      error = systemReason(errno);
      temporary_.clear();
      return false;
    }
  }
  // A file replaced keeps the permissions it had.
  if (exists && !numbered) ::fchmod(fd, info.st_mode & 07777);
  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    error = systemReason(errno);
    ::close(fd);
    abandon();
    return false;
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (!stream_) {
    error = systemReason(EBADF);
    return false;
  }
  int failure = writeError_;
  if (std::fflush(stream_) != 0 && failure == 0) failure = errno ? errno : EIO;
  if (std::ferror(stream_) && failure == 0) failure = EIO;
  // The data on the disk before the name points at it; a device need not keep it.
  if (!temporary_.empty() && ::fsync(::fileno(stream_)) != 0 && failure == 0) failure = errno;
  if (std::fclose(stream_) != 0 && failure == 0) failure = errno ? errno : EIO;
  stream_ = nullptr;
  if (failure != 0) {
    error = systemReason(failure);
    abandon();
    return false;
  }
  if (temporary_.empty()) {
    savedPath_ = absolutePath(target_);
    return true;
  }

  std::string finalName = target_;
  bool placed = false;
  if (!numbered_) {
    placed = ::rename(temporary_.c_str(), finalName.c_str()) == 0;
  } else {
    for (int n = 1; n <= MaxNumber && !placed; ++n) {
      finalName = n == 1 ? target_ : numberedName(target_, n);
      placed = renameWithoutReplacing(temporary_, finalName);
      if (!placed && errno != EEXIST) break;
    }
  }
  if (!placed) {
    error = systemReason(errno);
    abandon();
    return false;
  }
  temporary_.clear();
  savedPath_ = absolutePath(finalName);
  return true;
}

void OutputFile::write(const std::string& bytes) {
  if (stream_ && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
    noteWriteError(errno ? errno : EIO);
}

void OutputFile::abandon() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool writeOutputBytes(const std::string& path, const std::string& bytes, bool numbered,
                      std::string& savedPath, std::string& error) {
  OutputFile out;
  if (!out.open(path, numbered, error)) return false;
  out.write(bytes);
  if (!out.commit(error)) return false;
  savedPath = out.savedPath();
  return true;
}

}  // namespace zideruva
