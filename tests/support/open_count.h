// Counts the opens of one file of a directory, as inotify reports them, for tests that check
// how often a program opens a file. inotify merges an event with the same one still unread,
// so call opens() after each thing that may open the file.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

class OpenCount {
 public:
  OpenCount(const std::string& dir, const std::string& name) : name_(name) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_OPEN);
  }
  ~OpenCount() {
    if (fd_ >= 0) close(fd_);
  }
  OpenCount(const OpenCount&) = delete;
  OpenCount& operator=(const OpenCount&) = delete;
  bool valid() const { return fd_ >= 0; }
  // The opens seen since the count began.
  int opens() {
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && name_ == event->name) ++opens_;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return opens_;
  }

 private:
  std::string name_;
  int fd_ = -1;
  int opens_ = 0;
};
