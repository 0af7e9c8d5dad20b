#include "recman/change_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "recman/record_manager.h"
#include "recman/sqlite_record_store.h"
#include "recman/system_status.h"

namespace {

constexpr char JournalMagic[] = "KIVJOURNAL1\n";
constexpr int WaitStepMs = 10;
constexpr int WaitSteps = 100;  // about a second, as a writer waits for another

// Set while this process writes or completes a journal: its own checks stand aside (the
// journal's lock would keep them out, and what they would complete is being done).
int journalWork = 0;

struct JournalWork {
  JournalWork() { ++journalWork; }
  ~JournalWork() { --journalWork; }
};

std::vector<std::string>& settledChanges = *new std::vector<std::string>;

void syncDirectory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool lockWhole(int fd) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// ---- the journal's bytes ----

void putNumber(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
}

void putText(std::string& out, const std::string& text) {
  putNumber(out, text.size(), 4);
  out += text;
}

uint64_t checksumOf(const char* bytes, size_t length) {  // FNV-1a
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < length; ++i) {
    hash ^= uint8_t(bytes[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string encodeJournal(const ChangeJournal& journal) {
  std::string out = JournalMagic;
  putNumber(out, journal.mark, 4);
  putNumber(out, journal.moves.size(), 4);
  for (const JournalMove& move : journal.moves) {
    putText(out, move.from);
    putText(out, move.to);
  }
  putNumber(out, journal.files.size(), 4);
  for (const JournalFile& file : journal.files) {
    putText(out, file.path);
    putNumber(out, file.images.size(), 4);
    for (const JournalImage& image : file.images) {
      putNumber(out, image.position, 4);
      putNumber(out, image.present ? 1 : 0, 1);
      if (image.present) putText(out, image.record);
    }
  }
  putNumber(out, checksumOf(out.data(), out.size()), 8);
  return out;
}

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool number(uint64_t& value, int bytes) {
    if (bytes_.size() - at_ < size_t(bytes)) return false;
    value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t(uint8_t(bytes_[at_ + size_t(i)])) << (8 * i);
    at_ += size_t(bytes);
    return true;
  }
  bool text(std::string& text) {
    uint64_t length = 0;
    if (!number(length, 4) || bytes_.size() - at_ < length) return false;
    text = bytes_.substr(at_, length);
    at_ += length;
    return true;
  }
  bool atEnd() const { return at_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

bool decodeJournal(const std::string& bytes, ChangeJournal& journal) {
  const size_t magic = sizeof JournalMagic - 1;
  if (bytes.size() < magic + 8 || bytes.compare(0, magic, JournalMagic) != 0) return false;
  uint64_t stored = 0;
  for (int i = 0; i < 8; ++i) stored |= uint64_t(uint8_t(bytes[bytes.size() - 8 + size_t(i)])) << (8 * i);
  if (stored != checksumOf(bytes.data(), bytes.size() - 8)) return false;
  const std::string body = bytes.substr(magic, bytes.size() - magic - 8);
  Reader in(body);
  uint64_t mark = 0, moves = 0, files = 0;
  if (!in.number(mark, 4) || !in.number(moves, 4)) return false;
  journal = ChangeJournal();
  journal.mark = uint32_t(mark);
  for (uint64_t m = 0; m < moves; ++m) {
    JournalMove move;
    if (!in.text(move.from) || !in.text(move.to)) return false;
    journal.moves.push_back(move);
  }
  if (!in.number(files, 4)) return false;
  for (uint64_t f = 0; f < files; ++f) {
    JournalFile file;
    uint64_t images = 0;
    if (!in.text(file.path) || !in.number(images, 4)) return false;
    for (uint64_t i = 0; i < images; ++i) {
      JournalImage image;
      uint64_t position = 0, present = 0;
      if (!in.number(position, 4) || !in.number(present, 1)) return false;
      image.position = uint32_t(position);
      image.present = present != 0;
      if (image.present && !in.text(image.record)) return false;
      file.images.push_back(std::move(image));
    }
    journal.files.push_back(std::move(file));
  }
  return in.atEnd();
}

bool readWholeFd(int fd, std::string& bytes) {
  bytes.clear();
  char chunk[65536];
  for (;;) {
    ssize_t got = ::pread(fd, chunk, sizeof chunk, off_t(bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(chunk, size_t(got));
  }
}

bool writeWholeFd(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += size_t(put);
  }
  return true;
}

// ---- completing a change ----

void removeSqliteCompanions(const std::string& path) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

int16_t completeMove(const JournalMove& move) {
  struct stat info;
  if (::stat(move.from.c_str(), &info) != 0) return RecordStatus::Success;  // moved already
  removeSqliteCompanions(move.to);  // what is left beside the old file is not the new one's
  if (::rename(move.from.c_str(), move.to.c_str()) != 0) return recordStatusOfErrno(errno);
  syncDirectory(directoryOfPath(move.to));
  return RecordStatus::Success;
}

int16_t completeFile(const JournalFile& file, uint32_t mark) {
  SqliteRecordStore store;
  int16_t status = store.open(file.path, false);
  uint32_t held = 0;
  if (status == RecordStatus::Success) status = store.readChangeMark(held);
  if (status != RecordStatus::Success || held == mark) return status;
  return store.applyImages(file.images, mark);
}

int16_t completeChange(const ChangeJournal& journal) {
  for (const JournalMove& move : journal.moves) {
    int16_t status = completeMove(move);
    if (status != RecordStatus::Success) return status;
  }
  for (const JournalFile& file : journal.files) {
    int16_t status = completeFile(file, journal.mark);
    if (status != RecordStatus::Success) return status;
  }
  return RecordStatus::Success;
}

std::string filesOf(const ChangeJournal& journal) {
  std::string names;
  for (const JournalMove& move : journal.moves) names += (names.empty() ? "" : ", ") + move.to;
  for (const JournalFile& file : journal.files) names += (names.empty() ? "" : ", ") + file.path;
  return names;
}

// Opens the journal and takes its lock: true with `fd` when it is there and nobody holds it,
// false with `status` (Success: none; FileLocked: its writer runs) otherwise.
bool takeJournal(const std::string& path, int& fd, int16_t& status) {
  for (int step = 0;; ++step) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      status = errno == ENOENT ? RecordStatus::Success : recordStatusOfErrno(errno);
      return false;
    }
    if (lockWhole(fd)) {
      struct stat held, named;
      if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
          held.st_ino == named.st_ino && held.st_dev == named.st_dev)
        return true;
      ::close(fd);  // finished and removed meanwhile; a new one may be there
      continue;
    }
    ::close(fd);
    if (step == WaitSteps) {
      status = RecordStatus::FileLocked;
      return false;
    }
    sleepMilliseconds(WaitStepMs);
  }
}

bool processRuns(long pid) {
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// "<prefix>.new-<pid>" or with -wal, -shm, -journal after it: the pid, else 0.
long leftoverPid(const std::string& name, const std::string& prefix) {
  const std::string lead = prefix + ".new-";
  if (name.compare(0, lead.size(), lead) != 0) return 0;
  size_t at = lead.size();
  long pid = 0;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9' && pid < 100000000)
    pid = pid * 10 + (name[at++] - '0');
  const std::string rest = name.substr(at);
  if (pid <= 0 || (!rest.empty() && rest != "-wal" && rest != "-shm" && rest != "-journal"))
    return 0;
  return pid;
}

}  // namespace

std::string directoryOfPath(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string changeJournalPath(const std::string& directory) {
  return directory + "/" + ChangeJournalName;
}

ChangeJournalWriter::~ChangeJournalWriter() {
  release();
}

int16_t ChangeJournalWriter::write(const std::string& directory, const ChangeJournal& journal) {
  JournalWork working;
  removeLeftovers(directory, ChangeJournalName);
  path_ = changeJournalPath(directory);
  const std::string building = path_ + ".new-" + std::to_string(::getpid());
  fd_ = ::open(building.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return recordStatusOfErrno(errno);
  int16_t status = RecordStatus::Success;
  if (!writeWholeFd(fd_, encodeJournal(journal)) || ::fsync(fd_) != 0 || !lockWhole(fd_))
    status = recordStatusOfErrno(errno);
  // Another change's journal under the name: completed (or waited for) first.
  for (int attempt = 0; status == RecordStatus::Success; ++attempt) {
    if (::link(building.c_str(), path_.c_str()) == 0) break;
    if (errno != EEXIST || attempt == 2) {
      status = recordStatusOfErrno(errno);
      break;
    }
    status = settlePendingChange(directory);
  }
  ::unlink(building.c_str());
  if (status != RecordStatus::Success) {
    ::close(fd_);
    fd_ = -1;
    return status;
  }
  syncDirectory(directory);
  return status;
}

void ChangeJournalWriter::finish() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  syncDirectory(directoryOfPath(path_));
  release();
}

void ChangeJournalWriter::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int16_t settlePendingChange(const std::string& directory) {
  const std::string path = changeJournalPath(directory);
  int fd = -1;
  int16_t status = RecordStatus::Success;
  if (!takeJournal(path, fd, status)) return status;
  JournalWork working;
  std::string bytes;
  ChangeJournal journal;
  if (!readWholeFd(fd, bytes) || !decodeJournal(bytes, journal)) {
    ::close(fd);
    return RecordStatus::IoError;
  }
  status = completeChange(journal);
  if (status == RecordStatus::Success) {
    ::unlink(path.c_str());
    syncDirectory(directory);
    settledChanges.push_back(filesOf(journal));
  }
  ::close(fd);
  return status;
}

bool changePendingAt(const std::string& journalPath) {
  struct stat info;
  return journalWork == 0 && ::stat(journalPath.c_str(), &info) == 0;
}

int16_t settleBeforeUse(const std::string& journalPath) {
  if (!changePendingAt(journalPath)) return RecordStatus::Success;
  return settlePendingChange(directoryOfPath(journalPath));
}

PendingChange inspectPendingChange(const std::string& directory, ChangeJournal& journal,
                                   std::string& problem) {
  const std::string path = changeJournalPath(directory);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return PendingChange::None;
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    problem = std::strerror(errno);
    return PendingChange::Damaged;
  }
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  bool running = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
  std::string bytes;
  bool read = readWholeFd(fd, bytes);
  ::close(fd);
  if (running) return PendingChange::Running;
  if (!read || !decodeJournal(bytes, journal)) {
    problem = read ? "it is not a whole journal" : std::strerror(errno);
    return PendingChange::Damaged;
  }
  return PendingChange::Unfinished;
}

std::vector<std::string> takeSettledChanges() {
  std::vector<std::string> taken;
  taken.swap(settledChanges);
  return taken;
}

std::vector<Leftover> findLeftovers(const std::string& directory) {
  std::vector<Leftover> found;
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return found;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    size_t mark = name.rfind(".new-");
    if (mark == std::string::npos || mark == 0) continue;
    long pid = leftoverPid(name, name.substr(0, mark));
    if (pid > 0) found.push_back({directory + "/" + name, processRuns(pid)});
  }
  ::closedir(dir);
  return found;
}

void removeLeftovers(const std::string& directory, const std::string& prefix,
                     std::vector<std::string>* living) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return;
  std::vector<std::string> gone;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    long pid = leftoverPid(name, prefix);
    if (pid <= 0 || pid == long(::getpid())) continue;
    if (processRuns(pid)) {
      if (living) living->push_back(directory + "/" + name);
    } else {
      gone.push_back(directory + "/" + name);
    }
  }
  ::closedir(dir);
  for (const std::string& path : gone) ::unlink(path.c_str());
}
