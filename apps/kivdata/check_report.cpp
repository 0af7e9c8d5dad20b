#include "check_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "platform/code_page.h"
#include "platform/files.h"

void CheckReport::write(const char* level, const std::string& place, const std::string& text) {
  ++checks_;
  out_ << level << (place.empty() ? "" : place + ": ") << text << "\n" << std::flush;
}

void CheckReport::ok(const std::string& place, const std::string& text) {
  write("ok    ", place, text);
}

void CheckReport::warn(const std::string& place, const std::string& text) {
  ++warnings_;
  write("warn  ", place, text);
}

void CheckReport::error(const std::string& place, const std::string& text) {
  ++errors_;
  write("error ", place, text);
}

std::string CheckReport::summary() const {
  return plural(size_t(checks_), "check") + ": " + plural(size_t(errors_), "error") + ", " +
         plural(size_t(warnings_), "warning");
}

std::string plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string shownFile(const std::string& name, int line) {
  std::string shown = resolvePath(name);
  if (!shown.empty() && shown[0] != '/') {
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    if (!error) shown = (here / shown).lexically_normal().string();
  }
  if (line > 0) shown += ":" + std::to_string(line);
  return shown;
}

std::string shownText(const std::string& codePageText) {
  return utf8FromCodePage(codePageText);
}

std::string quoted(const std::string& codePageText) {
  return "\"" + shownText(codePageText) + "\"";
}

std::string systemError(int error) {
  return std::strerror(error);
}

bool directoryWritable(const std::string& directory, std::string& reason) {
  std::string dir = directory.empty() ? "." : directory;
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  const std::string probe = dir + "kivdata-check-" + std::to_string(::getpid()) + ".tmp";
  int fd = openFileDescriptor(probe, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    reason = systemError(errno);
    return false;
  }
  bool written = ::write(fd, "x", 1) == 1;
  int writeError = errno;
  ::close(fd);
  removeFile(probe);
  if (!written) reason = systemError(writeError);
  return written;
}
