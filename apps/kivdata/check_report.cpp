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

std::string plural(size_t n, const std::string& word) {
  if (n == 1) return "1 " + word;
  const bool consonantY = word.size() > 1 && word.back() == 'y' &&
                          std::string("aeiou").find(word[word.size() - 2]) == std::string::npos;
  return std::to_string(n) + " " +
         (consonantY ? word.substr(0, word.size() - 1) + "ies" : word + "s");
}

std::string singular(const std::string& pluralWord) {
  if (pluralWord.size() > 3 && pluralWord.compare(pluralWord.size() - 3, 3, "ies") == 0)
    return pluralWord.substr(0, pluralWord.size() - 3) + "y";
  if (!pluralWord.empty() && pluralWord.back() == 's')
    return pluralWord.substr(0, pluralWord.size() - 1);
  return pluralWord;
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
