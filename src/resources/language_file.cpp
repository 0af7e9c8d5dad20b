#include "resources/language_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <unordered_map>

#include "config/session_settings.h"
#include "platform/files.h"
#include "platform/text_translator.h"

namespace {
constexpr int kEndOfData = 0x1A;
}  // namespace

// The file is read a byte ahead, without the stream's lock: a whole language file is parsed
// at the first translated text of a run.
int LanguageFieldReader::peek() {
  if (!peeked_) {
    lookahead_ = getc_unlocked(file_);
    peeked_ = true;
  }
  return lookahead_;
}

int LanguageFieldReader::take() {
  int c = peek();
  peeked_ = false;
  return c;
}

bool LanguageFieldReader::atEnd() {
  if (ended_) return true;
  int c = peek();
  if (c == EOF || c == kEndOfData) ended_ = true;
  return ended_;
}

void LanguageFieldReader::skipLineFeedAfterReturn() {
  if (peek() == '\n') take();
}

std::string LanguageFieldReader::nextField() {
  while (!atEnd() && peek() == ' ') take();
  if (atEnd()) return "";
  if (peek() == '"') {
    take();
    return quotedField();
  }
  return unquotedField();
}

// Everything up to the closing quote (or the end of the file); then blanks, tabs and line
// feeds are passed over and one comma or line end after them is taken.
std::string LanguageFieldReader::quotedField() {
  std::string field;
  int c;
  while ((c = take()) != EOF && c != '"') field.push_back(static_cast<char>(c));
  if (c == EOF) {
    ended_ = true;
    return field;
  }
  while (!atEnd()) {
    c = peek();
    if (c != ' ' && c != '\t' && c != '\n') break;
    take();
  }
  if (atEnd()) return field;
  c = peek();
  if (c == ',') {
    take();
  } else if (c == '\r') {
    take();
    skipLineFeedAfterReturn();
  }
  return field;
}

// Up to the next comma or carriage return; line feeds and tabs inside are dropped.
std::string LanguageFieldReader::unquotedField() {
  std::string field;
  for (;;) {
    int c = take();
    if (c == EOF || c == kEndOfData) {
      ended_ = true;
      return field;
    }
    if (c == ',') return field;
    if (c == '\r') {
      skipLineFeedAfterReturn();
      return field;
    }
    if (c != '\n' && c != '\t') field.push_back(static_cast<char>(c));
  }
}

std::string languageFileName() {
  return sessionSettings.rootDir + "LOCALE\\" + sessionSettings.moduleName + ".LNG";
}

bool readLanguageEntry(LanguageFieldReader& reader, LanguageEntry& entry) {
  if (reader.atEnd()) return false;
  entry.catalan = reader.nextField();
  if (reader.atEnd()) return false;  // a key without translations is ignored
  entry.galician = reader.nextField();
  entry.aranese = reader.nextField();
  entry.spanish = reader.nextField();
  return true;
}

const std::string* LanguageEntry::translation(const std::string& language) const {
  if (language == "SPA") return &spanish;
  if (language == "GLG") return &galician;
  if (language == "OCI") return &aranese;
  return nullptr;
}

namespace {

// The translations into one language read from one language file, kept while the file is
// the same: a run translates dozens of texts and reads the file once. The file is checked at
// every text (one stat), so a file changed while the module runs is read again.
struct LanguageTexts {
  std::string fileName, language;
  struct stat identity {};
  bool reusable = false;  // false: read again at the next text
  std::unordered_map<std::string, std::string> translations;  // the first entry of a text wins
};
LanguageTexts languageTexts;

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         sameTime(a.st_mtim, b.st_mtim) && sameTime(a.st_ctim, b.st_ctim);
}

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The file system stamps a change with its coarse clock: a change made after `readFrom` gets a
// time no earlier than it. A file whose times are both earlier than the moment its reading
// began can be kept: any later change shows in its times. One changed at that very tick may
// change again without showing it, so its texts are used once and read again.
bool keepable(const struct stat& file, const timespec& readFrom) {
  return earlier(file.st_mtim, readFrom) && earlier(file.st_ctim, readFrom);
}

// The texts of the session's language file; nullptr when it cannot be read.
const LanguageTexts* textsOf(const std::string& fileName, const std::string& language) {
  const std::string path = resolvePath(fileName);
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0) {
    // A non-Catalan session leaves an empty language file behind for the installer to fill.
    int created = openFileDescriptor(fileName, O_RDONLY | O_CREAT);
    if (created >= 0) ::close(created);
  } else if (languageTexts.reusable && languageTexts.fileName == fileName &&
             languageTexts.language == language && sameFile(languageTexts.identity, now)) {
    return &languageTexts;
  }
  languageTexts.reusable = false;
  languageTexts.translations.clear();
  timespec readFrom{};
  clock_gettime(CLOCK_REALTIME_COARSE, &readFrom);
  FILE* file = openFile(fileName, "rb");
  if (!file) return nullptr;
  struct stat opened {};
  const bool known = ::fstat(fileno(file), &opened) == 0;
  LanguageFieldReader reader(file);
  LanguageEntry entry;
  while (readLanguageEntry(reader, entry)) {
    if (const std::string* translated = entry.translation(language))
      languageTexts.translations.emplace(entry.catalan, *translated);
  }
  std::fclose(file);
  languageTexts.fileName = fileName;
  languageTexts.language = language;
  languageTexts.identity = opened;
  languageTexts.reusable = known && keepable(opened, readFrom);
  return &languageTexts;
}

}  // namespace

std::string translateText(const std::string& catalanText) {
  const std::string& language = sessionSettings.languageCode;
  if (language == "CAT") return catalanText;
  const LanguageTexts* texts = textsOf(languageFileName(), language);
  if (!texts) return catalanText;
  auto found = texts->translations.find(catalanText);
  return found == texts->translations.end() ? catalanText : found->second;
}

void useModuleTexts(const std::string& moduleName) {
  sessionSettings.moduleName = moduleName;
  setTextTranslator(translateText);
}
