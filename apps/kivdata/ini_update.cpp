#include "ini_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/ini_file.h"
#include "platform/files.h"

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

const char* endingBytes(IniLineEnd ending) {
  switch (ending) {
    case IniLineEnd::CrLf: return "\r\n";
    case IniLineEnd::Lf: return "\n";
    case IniLineEnd::Cr: return "\r";
    case IniLineEnd::None: break;
  }
  return "";
}

bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string withoutOuterBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The section a header line names, or nothing when the line is no header.
std::optional<std::string> headerName(const IniLine& line) {
  const std::string content = iniLineContent(line.text);
  if (content.empty() || content[0] != '[') return std::nullopt;
  size_t close = content.find(']');
  return withoutOuterBlanks(
      content.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

// The key a line sets, or nothing.
std::optional<std::string> keyName(const IniLine& line) {
  const std::string content = iniLineContent(line.text);
  size_t equals = content.find('=');
  if (content.empty() || content[0] == '[' || equals == std::string::npos) return std::nullopt;
  return withoutOuterBlanks(content.substr(0, equals));
}

// A comment that shows the key commented out: ";Key=..." (blanks allowed around the ";").
bool isCommentedKey(const IniLine& line, const std::string& key) {
  size_t at = line.text.find_first_not_of(' ');
  if (at == std::string::npos || line.text[at] != ';') return false;
  std::string rest = line.text.substr(at + 1);
  size_t equals = rest.find('=');
  return equals != std::string::npos && sameName(withoutOuterBlanks(rest.substr(0, equals)), key);
}

bool isComment(const IniLine& line) {
  size_t at = line.text.find_first_not_of(' ');
  return at != std::string::npos && line.text[at] == ';';
}

void setOne(std::vector<IniLine>& lines, const IniSetting& setting, IniLineEnd newEnding) {
  const std::string assignment = setting.key + "=" + setting.value;
  size_t header = lines.size();
  for (size_t i = 0; i < lines.size() && header == lines.size(); ++i) {
    std::optional<std::string> name = headerName(lines[i]);
    if (name && sameName(*name, setting.section)) header = i;
  }
  if (header == lines.size()) {
    if (!lines.empty() && lines.back().ending == IniLineEnd::None) lines.back().ending = newEnding;
    lines.push_back({0, "[" + setting.section + "]", newEnding});
    lines.push_back({0, assignment, newEnding});
    return;
  }
  size_t end = header + 1;
  while (end < lines.size() && !headerName(lines[end])) ++end;
  size_t commented = 0, lastKey = 0;
  for (size_t i = header + 1; i < end; ++i) {
    if (std::optional<std::string> key = keyName(lines[i])) {
      if (sameName(*key, setting.key)) {
        std::string& text = lines[i].text;
        text = text.substr(0, text.find('=') + 1) + setting.value;
        return;
      }
      lastKey = i;
    } else if (commented == 0 && isCommentedKey(lines[i], setting.key)) {
      commented = i;
    }
  }
  size_t after = commented ? commented : lastKey;
  if (after == 0) {
    after = header;
    while (after + 1 < end && isComment(lines[after + 1])) ++after;
  }
  if (lines[after].ending == IniLineEnd::None) lines[after].ending = newEnding;
  IniLine added{0, assignment, newEnding};
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), added);
}

std::string systemReason(int error) { return std::strerror(error); }

}  // namespace

std::string withIniSettings(const std::string& bytes, const std::vector<IniSetting>& settings) {
  const size_t start = bytes.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  size_t stop = bytes.find('\x1A', start);
  if (stop == std::string::npos) stop = bytes.size();
  std::vector<IniLine> lines = splitIniLines(bytes);
  const IniLineEnd newEnding =
      !lines.empty() && lines[0].ending != IniLineEnd::None ? lines[0].ending : IniLineEnd::CrLf;
  for (const IniSetting& setting : settings) setOne(lines, setting, newEnding);
  std::string text = bytes.substr(0, start);
  for (const IniLine& line : lines) text += line.text + endingBytes(line.ending);
  return text + bytes.substr(stop);
}

std::string iniValueProblem(const std::string& value, bool readsBack, bool isPath) {
  if (value.find_first_of("\r\n") != std::string::npos) return "it holds a line break";
  if (value.find(';') != std::string::npos)
    return "it holds \";\", which starts a comment in an INI file";
  if (readsBack) return "";
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return "the programs drop the double quotes around a value";
  if (isPath) return "the programs would read it back as another name";
  return "its code page 850 bytes would be read back as UTF-8 text";
}

FileReplacement::FileReplacement(std::string path, std::string bytes)
    : path_(std::move(path)), bytes_(std::move(bytes)), temporary_(path_ + ".kivdata-new") {}

FileReplacement::~FileReplacement() {
  if (written_ && !committed_) ::unlink(temporary_.c_str());
}

bool FileReplacement::prepare(std::string& problem) {
  struct stat old {};
  mode_t mode = 0666;
  if (::stat(path_.c_str(), &old) == 0) {
    oldBytes_ = readFileBytes(path_);
    if (!oldBytes_) {
      problem = "cannot read " + path_ + ": " + systemReason(errno);
      return false;
    }
    mode = old.st_mode & 07777;
  }
  int fd = openFileDescriptor(temporary_, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    problem = "cannot write " + path_ + ": " + systemReason(errno);
    return false;
  }
  written_ = true;
  size_t done = 0;
  int failure = 0;
  while (done < bytes_.size() && failure == 0) {
    ssize_t put = ::write(fd, bytes_.data() + done, bytes_.size() - done);
    if (put < 0 && errno != EINTR) failure = errno;
    if (put > 0) done += static_cast<size_t>(put);
  }
  // The umask a new file gets, as any file this process makes would.
  if (!oldBytes_) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  if (failure == 0 && ::fchmod(fd, mode) != 0) failure = errno;
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    problem = "cannot write " + path_ + ": " + systemReason(failure);
    return false;
  }
  return true;
}

bool FileReplacement::commit(std::string& problem) {
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    problem = "cannot write " + path_ + ": " + systemReason(errno);
    return false;
  }
  committed_ = true;
  return true;
}

void FileReplacement::undo() {
  if (!committed_) return;
  if (!oldBytes_) {
    ::unlink(path_.c_str());
    return;
  }
  FileReplacement back(path_, *oldBytes_);
  std::string ignored;
  if (back.prepare(ignored)) back.commit(ignored);
}

bool replaceFileWhole(const std::string& path, const std::string& bytes, std::string& problem) {
  FileReplacement file(path, bytes);
  return file.prepare(problem) && file.commit(problem);
}
