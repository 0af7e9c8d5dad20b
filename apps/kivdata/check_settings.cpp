// check: the INI files as the module reads them (see config/session_settings.h and the
// number and date settings of locale/), their line ends and text, and the values of the keys
// the module reads.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "check_report.h"
#include "code_page_text.h"
#include "config/ini_file.h"
#include "config/session_settings.h"
#include "locale/numeric_picture.h"
#include "platform/code_page.h"
#include "platform/files.h"

namespace {

// INI files are a few lines long; the reader takes nothing larger either.
constexpr size_t kIniFileLimit = 16 << 20;
// Compared with the file's first three bytes; a file shorter than three bytes never matches.
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// The name a line end gets in the file's description and in the mixed-ends warning; None, and any
// value the switch does not list, falls through to "none".
const char* lineEndName(IniLineEnd ending) {
  switch (ending) {
    case IniLineEnd::CrLf:
      return "CR LF";
    case IniLineEnd::Lf:
      return "LF";
    case IniLineEnd::Cr:
      return "CR";
    case IniLineEnd::None:
      break;
  }
  return "none";
}

// How a line's text reads: Ascii when no byte is 0x80 or above, Utf8 when isUtf8BeyondAscii
// accepts it, CodePage otherwise, which is how the module then reads it.
enum class TextKind { Ascii, Utf8, CodePage };

// Empty text counts as Ascii, since all_of holds on an empty range.
TextKind textKind(const std::string& text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }))
    return TextKind::Ascii;
  return isUtf8BeyondAscii(text) ? TextKind::Utf8 : TextKind::CodePage;
}

// The characters of UTF-8 text that code page 850 lacks, each once: "ő" (U+0151).
std::string unmappedCharacters(const std::string& utf8) {
  // Each code point is named once, however often it occurs in the value.
  std::set<char32_t> seen;
  std::string names;
  char32_t codePoint = 0;
  for (size_t at = 0; at < utf8.size();) {
    size_t length = decodeUtf8(utf8, at, codePoint);
    // A length of 0 would leave `at` where it is and loop for ever, so such a byte is stepped over
    // singly.
    if (length == 0) length = 1;
    // Only code points beyond ASCII for which byteForUnicode gives no byte (a negative result) are
    // named; insert's second member is false for a repeat, which skips it.
    if (codePoint >= 0x80 && byteForUnicode(codePoint) < 0 && seen.insert(codePoint).second) {
      char number[16];
      // At least four hex digits: 0x151 gives "U+0151", 0x1F600 gives "U+1F600".
      std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(codePoint));
      if (!names.empty()) names += ", ";
      names += "\"" + utf8.substr(at, length) + "\" (" + number + ")";
    }
    at += length;
  }
  return names;
}

// A letter of the Latin scripts the application's languages and offices write with: the
// letters of Latin-1 and those Windows-1252 and code page 850 add to them.
bool isLatinLetter(char32_t c) {
  // In ASCII only the 26 letters of each case count; digits and punctuation do not.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // The Latin-1 block from 0xC0 to 0xFF holds letters only, apart from the multiplication and
  // division signs at 0xD7 and 0xF7.
  if (c >= 0xC0 && c <= 0xFF) return c != 0xD7 && c != 0xF7;
  for (char32_t extra : {0x131, 0x152, 0x153, 0x160, 0x161, 0x178, 0x17D, 0x17E, 0x192})
    if (c == extra) return true;
  return false;
}

// Capitals only: 0xDF and the block above it are small letters and fall outside both tests.
bool isUpperLatin(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return (c >= 0xC0 && c <= 0xDE && c != 0xD7) || c == 0x152 || c == 0x160 || c == 0x178 ||
         c == 0x17D;
}

// The ASCII letter beside byte `at` of text (the one before, else the one after), or 0.
char letterBeside(const std::string& text, size_t at) {
  // Only ASCII letters count, so a neighbour beyond ASCII gives 0 and the case comparison at the
  // caller is skipped.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (at > 0 && letter(text[at - 1])) return text[at - 1];
  if (at + 1 < text.size() && letter(text[at + 1])) return text[at + 1];
  return 0;
}

// True when `value`, which is not UTF-8, reads as words in Windows-1252 ("ANSI", what
// Windows editors save by default) and not in code page 850, as the module takes it: every
// byte beyond ASCII is a letter in Windows-1252, and one at least is a symbol in code page
// 850 ("Rib\xF3": "Rib\xC3\xB3" against "Rib\xC2\xBE"), or a letter whose case differs from
// the letter beside it where the Windows-1252 one matches it ("Gr\xE0cia" reads "Gr\xC3\x93cia").
bool readsAsWindows1252(const std::string& value) {
  // Each byte of the value is converted to UTF-8 as Windows-1252 reads it; the converter is closed
  // again only when it was opened.
  iconv_t converter = ::iconv_open("UTF-8", "WINDOWS-1252");
  size_t failedAt = 0;
  const std::string utf8 = convertWholeText(converter, value, 4, failedAt);
  if (converter != kNoConverter) ::iconv_close(converter);
  if (failedAt != std::string::npos) return false;  // a byte Windows-1252 leaves undefined
  bool misread = false;
  size_t at = 0;
  // `i` walks the value a byte at a time while `at` walks the converted text a character at a
  // time; Windows-1252 is one byte a character, so the two stay in step, and ASCII bytes still
  // advance `at` before they are skipped.
  for (size_t i = 0; i < value.size(); ++i) {
    char32_t windows = 0;
    const size_t length = decodeUtf8(utf8, at, windows);
    if (length == 0) return false;
    at += length;
    const uint8_t byte = static_cast<uint8_t>(value[i]);
    if (byte < 0x80) continue;
    // A single byte that is not a letter in Windows-1252 (a symbol, a quote mark) clears the whole
    // value, so text meant to hold symbols is never flagged.
    if (!isLatinLetter(windows)) return false;
    const char32_t codePage = unicodeForByte(byte);
    const char beside = letterBeside(value, i);
    const bool upperBeside = beside >= 'A' && beside <= 'Z';
    // Either test sets `misread` for good. For "Gr\xE0cia": beside is 'r', so upperBeside is
    // false; the Windows-1252 letter is small, matching it, while the code page 850 one is a
    // capital, so the value is flagged.
    misread = misread || !isLatinLetter(codePage) ||
              (beside != 0 && isUpperLatin(windows) == upperBeside &&
               isUpperLatin(codePage) != upperBeside);
  }
  // A value with no byte beyond ASCII gives false, since the loop never sets `misread`.
  return misread;
}

// Reads an INI file and reports its line ends and text; nothing when it cannot be read.
// `missing` says what the module does without it.
std::optional<std::string> inspectIniFile(CheckReport& report, const std::string& name,
                                          const std::string& missing) {
  const std::string place = shownFile(name);
  // Cleared so that a failed read reports its own errno and not one left over from earlier calls.
  errno = 0;
  // Files above kIniFileLimit (16 << 20, 16 777 216 bytes) come back empty here, as the module's
  // reader refuses them too.
  std::optional<std::string> bytes = readFileBytes(name, kIniFileLimit);
  if (!bytes) {
    if (!fileExists(name)) {
      report.warn(place, "not found: " + missing);
    } else {
      report.warn(place, "cannot be read (" + systemError(errno) + "): " + missing);
    }
    return std::nullopt;
  }

  const std::vector<IniLine> lines = splitIniLines(*bytes);
  // One counter for each IniLineEnd value, indexed by the value itself.
  std::vector<int> count(4, 0);
  IniLineEnd firstKind = IniLineEnd::None;
  int otherKindLine = 0;  // the first line whose end is not the first line's
  bool utf8 = false, codePage = false;
  for (const IniLine& line : lines) {
    // A line without an end (the last one, when the file does not end in one) neither counts nor
    // sets the kind the others are compared with.
    if (line.ending != IniLineEnd::None) {
      ++count[static_cast<int>(line.ending)];
      if (firstKind == IniLineEnd::None) firstKind = line.ending;
      // Ends CR LF, CR LF, LF give firstKind CrLf and otherKindLine 3, the first line that
      // differs.
      if (line.ending != firstKind && otherKindLine == 0) otherKindLine = line.number;
    }
    TextKind text = textKind(iniLineContent(line.text));
    utf8 = utf8 || text == TextKind::Utf8;
    codePage = codePage || text == TextKind::CodePage;
  }

  // Counts in a fixed order, as "2 CR LF, 1 LF"; kinds that never occur are left out.
  std::string ends;
  for (IniLineEnd ending : {IniLineEnd::CrLf, IniLineEnd::Lf, IniLineEnd::Cr}) {
    int n = count[static_cast<int>(ending)];
    if (n == 0) continue;
    if (!ends.empty()) ends += ", ";
    ends += std::to_string(n) + " " + lineEndName(ending);
  }
  std::string description;
  if (lines.empty())
    description = "empty";
  else if (firstKind == IniLineEnd::None)
    description = "one line without a line end";
  else if (otherKindLine == 0)
    description = std::string("line ends ") + lineEndName(firstKind);
  else
    description = "line ends mixed";
  // The kinds found anywhere in the file, both when lines of each are present.
  description += utf8 && codePage ? ", UTF-8 and code page 850 text"
                 : utf8           ? ", UTF-8"
                 : codePage       ? ", code page 850"
                                  : ", ASCII";
  if (bytes->compare(0, 3, kByteOrderMark) == 0)
    description += ", a UTF-8 byte order mark (skipped)";
  report.ok(place, description);

  // The warning points at the first line whose end differs, and lists the counts of every kind.
  if (otherKindLine > 0)
    report.warn(shownFile(name, otherKindLine),
                "mixed line ends (" + ends +
                    "), this line's unlike the first's: the module reads "
                    "every one, other programs of the application may not; save the file with one "
                    "kind (CR LF)");

  // Second pass: a finding for each key line beyond ASCII, since only those can print otherwise
  // than written.
  for (const IniLine& line : lines) {
    const std::string content = iniLineContent(line.text);
    const TextKind text = textKind(content);
    size_t equals = content.find('=');
    // Only the value after the first "=" is searched for characters code page 850 lacks; the key
    // is not.
    if (text == TextKind::Utf8 && equals != std::string::npos) {
      std::string unmapped = unmappedCharacters(content.substr(equals + 1));
      if (!unmapped.empty())
        report.warn(shownFile(name, line.number),
                    "the value holds characters code page 850 lacks, which the module reads "
                    "as \"?\": " +
                        unmapped + "; write them otherwise");
    }
    // A code page line is only suspect when other lines of the same file are UTF-8.
    if (text == TextKind::CodePage && utf8)
      report.warn(shownFile(name, line.number),
                  "not valid UTF-8, unlike the file's other lines, so the module reads it as "
                  "code page 850: " +
                      quoted(content) + "; save the file in one encoding");
    // Pure ASCII lines and lines without "=" (sections, comments) read the same in any encoding
    // and get no finding.
    if (text == TextKind::Ascii || equals == std::string::npos) continue;
    const std::string value = content.substr(equals + 1);
    // `read` is the value as the module holds it: UTF-8 converted to code page 850, code page text
    // unchanged.
    const std::string read = text == TextKind::Utf8 ? codePageFromUtf8(value) : value;
    // Code page text that makes sense as Windows-1252 draws a warning instead of the usual
    // "prints" finding.
    if (text == TextKind::CodePage && readsAsWindows1252(value))
      report.warn(shownFile(name, line.number),
                  "the module prints " + quoted(content) +
                      ": the file was most likely saved as Windows-1252 or Latin-1 (\"ANSI\"), "
                      "whose accented letters are other characters in code page 850; save it "
                      "as UTF-8");
    else
      report.ok(shownFile(name, line.number), "the module prints " + quoted(
                                                  content.substr(0, equals + 1) + read));
  }

  // Byte 0x1A ends the file for the reader: what follows it is never read.
  size_t end = bytes->find('\x1A');
  // Warned about only when something other than blanks, line ends or further 0x1A bytes follows,
  // since trailing padding hides nothing.
  if (end != std::string::npos &&
      bytes->find_first_not_of(std::string(" \t\r\n\x1A", 5), end) != std::string::npos) {
    // The byte's line: the lines before it, plus one when it directly follows a line end and so
    // starts a line of its own.
    int after = static_cast<int>(splitIniLines(bytes->substr(0, end)).size());
    if (end > 0 && ((*bytes)[end - 1] == '\n' || (*bytes)[end - 1] == '\r')) ++after;
    report.warn(shownFile(name, std::max(after, 1)),
                "an end-of-file byte (0x1A, Ctrl+Z) here hides the rest of the file from the "
                "module; remove it");
  }
  // The bytes are returned whatever was warned, so the caller still checks the keys.
  return bytes;
}

// The text without the blanks around it.
std::string withoutBlanks(const std::string& text) {
  // Only spaces are trimmed, not tabs; all blanks give "".
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A key's value as the module reads it (code page 850) and its line (0: not set).
struct Setting {
  std::string value;
  // 0 when findIniValue found no such key; a key present with an empty value has a line and an
  // empty value.
  int line = 0;
  bool set() const { return line > 0; }
};

Setting findSetting(const std::string& bytes, const std::string& section, const std::string& key) {
  Setting setting;
  setting.value = findIniValue(bytes, section, key, &setting.line);
  return setting;
}

std::string place(const std::string& file, const Setting& setting) {
  return shownFile(file, setting.line);
}

// Padded or cut to three characters: "CA" gives "CA ", "CATALA" gives "CAT", which languageName
// then accepts.
std::string threeCharacters(std::string text) {
  text.resize(3, ' ');
  return text;
}

// nullptr for any other code, including blanks; checkLanguage and checkSettings rely on it to tell
// known codes apart.
const char* languageName(const std::string& code) {
  if (code == "CAT") return "Catalan";
  if (code == "SPA") return "Spanish";
  if (code == "GLG") return "Galician";
  if (code == "OCI") return "Aranese";
  return nullptr;
}

void checkLanguage(CheckReport& report, const std::string& file, const Setting& language) {
  // An absent or empty Idioma gives no finding here; checkSettings reports the outcome for the
  // whole session.
  if (!language.set() || language.value.empty()) return;
  const std::string code = threeCharacters(language.value);
  if (const char* name = languageName(code)) {
    report.ok(place(file, language), "Idioma=" + shownText(language.value) + ": " + name);
    return;
  }
  report.warn(place(file, language),
              "Idioma=" + shownText(language.value) +
                  " is not a language; write CAT, SPA, GLG or OCI, in capitals (the module "
                  "shows its Catalan texts meanwhile)");
}

// Exactly eight digits, then a calendar test: 20240229 passes, 20230229 and 20241301 fail in ok().
bool isDate(const std::string& text) {
  if (text.size() != 8 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  using namespace std::chrono;
  year_month_day date{year(std::stoi(text.substr(0, 4))),
                      month(static_cast<unsigned>(std::stoi(text.substr(4, 2)))),
                      day(static_cast<unsigned>(std::stoi(text.substr(6, 2))))};
  return date.ok();
}

void checkSessionIni(CheckReport& report) {
  const std::string kivtmp = environmentValue("KIVTMP");
  if (kivtmp.empty())
    report.warn("KIVTMP",
                "not set and no --session given: the module reads Sessio.ini from its "
                "start directory; give each session its own directory "
                "(kivdata session) and set KIVTMP to it");
  // Sessio.ini is read from KIVTMP itself; the terminal directory it names may replace an
  // unset KIVTMP afterwards.
  const std::string file =
      (kivtmp.empty() ? std::string() : sessionSettings.tempDir) + "Sessio.ini";
  std::optional<std::string> bytes =
      inspectIniFile(report, file, "the form has no title and F1 no help");
  // inspectIniFile has already warned when the file cannot be read.
  if (!bytes) return;

  Setting title = findSetting(*bytes, "Menu", "Titol");
  if (title.set() && !title.value.empty())
    report.ok(place(file, title), "Titol=" + shownText(title.value) + ": the form's title");
  else
    report.warn(place(file, title),
                std::string(title.set() ? "Titol is empty" : "no Titol in [Menu]") +
                    ": the form's top line shows an empty title bar; write Titol=LLISTAT DE "
                    "DEPARTAMENTS BUITS (or the title the office uses), or run kivdata session "
                    "with --title");

  Setting menu = findSetting(*bytes, "Menu", "NomMenu");
  if (menu.set() && !menu.value.empty())
    report.ok(place(file, menu), "NomMenu=" + shownText(menu.value) + ": the help topic of F1");
  else
    report.warn(place(file, menu),
                "no NomMenu in [Menu]: F1 shows no help; write NomMenu=PISBUITS, the module's "
                "help topic");

  Setting dir = findSetting(*bytes, "Terminal", "Dir");
  if (dir.set() && !dir.value.empty())
    report.ok(place(file, dir),
              "Dir=" + shownText(dir.value) + ": the terminal directory (the calculator's tape)");
  // Checked apart from Dir above, as tempDir may be empty whether Dir was found or not.
  if (sessionSettings.tempDir.empty())
    report.warn(shownFile(file),
                "neither KIVTMP nor [Terminal] Dir names a session directory: "
                "the print file and the session's other files go into the "
                "installation root, shared by every session");
}

void checkColours(CheckReport& report, const std::string& file, const std::string& bytes) {
  // Seleccio chooses which ColN key holds the colours; without it Col0 is used.
  Setting scheme = findSetting(bytes, "Pantalla", "Seleccio");
  std::string number = "0";
  // A value of blanks alone counts as no value, keeping "0".
  if (scheme.set() && !withoutBlanks(scheme.value).empty()) {
    number = withoutBlanks(scheme.value);
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      report.warn(place(file, scheme), "Seleccio=" + shownText(scheme.value) +
                                           " is not a number: the colour scheme is " +
                                           "taken from its leading digits; write a number");
      return;
    }
    // Leading zeros are dropped so "007" looks up Col7; nine digits at most always fit in a long.
    number = std::to_string(std::stol(number.substr(0, 9)));
  }
  Setting colours = findSetting(bytes, "Pantalla", "Col" + number);
  // Without the chosen ColN key there is no finding at all.
  if (!colours.set()) return;
  const std::string& value = colours.value;
  // Ten two-digit numbers, a foreground and a background for each of five; each must be below 16,
  // so "0715..." passes and "0716..." does not.
  bool digits = value.size() == 20 && std::all_of(value.begin(), value.end(),
                                                  [](char c) { return c >= '0' && c <= '9'; });
  bool inRange = digits;
  for (size_t at = 0; digits && at < 20; at += 2)
    inRange = inRange && std::stoi(value.substr(at, 2)) < 16;
  if (inRange)
    report.ok(place(file, colours), "Col" + number + "=" + value + ": the colours of the screen");
  else
    report.warn(place(file, colours),
                "Col" + number + "=" + shownText(value) +
                    " is not five colours: write 20 digits, a foreground and a background "
                    "colour (00 to 15) for each of the five");
}

void checkTerminalIni(CheckReport& report) {
  const std::string file = sessionSettings.tempDir + "QuonTerm.ini";
  std::optional<std::string> bytes =
      inspectIniFile(report, file,
                     "the session date is today, listings go to the screen viewer and Quon.ini "
                     "chooses the language");
  if (!bytes) return;
  checkColours(report, file, *bytes);

  Setting date = findSetting(*bytes, "Sistema", "Data");
  // An absent key and an empty one are treated alike: today's date, as the session settings hold
  // it.
  if (date.value.empty())
    report.ok(place(file, date),
              "no Data in [Sistema]: the session date is today's, " + sessionSettings.sessionDate);
  else if (isDate(date.value))
    report.ok(place(file, date), "Data=" + date.value + ": the session date");
  else
    report.warn(place(file, date),
                "Data=" + shownText(date.value) +
                    " is not a date YYYYMMDD: the listing shows it as written; write the date "
                    "as 20240305, or remove the key for today's date");

  checkLanguage(report, file, findSetting(*bytes, "Sistema", "Idioma"));
}

// A setting of one character (the first of the value; blank or empty: the default).
struct CharacterSetting {
  Setting setting;
  char value;
};

CharacterSetting characterSetting(CheckReport& report, const std::string& file,
                                  const std::string& bytes, const std::string& key, char fallback,
                                  const std::string& meaning) {
  // The value starts as the fallback and is replaced only when the key gives a character.
  CharacterSetting result{findSetting(bytes, "Usuari", key), fallback};
  const std::string& value = result.setting.value;
  // An empty value or one starting with a blank is the default, reported here; the caller adds
  // nothing for it.
  if (value.empty() || value[0] == ' ') {
    report.ok(place(file, result.setting), "no " + key + " in [Usuari]: the " + meaning + " is " +
                                               quoted(std::string(1, fallback)));
    return result;
  }
  // Further characters are ignored by the module, hence the warning; a single character gets no
  // finding here, leaving it to the caller.
  result.value = value[0];
  if (!withoutBlanks(value.substr(1)).empty())
    report.warn(place(file, result.setting), key + "=" + shownText(value) +
                                                 ": only its first character, " +
                                                 quoted(value.substr(0, 1)) + ", is the " +
                                                 meaning + "; write that one character");
  return result;
}

void checkUserIni(CheckReport& report) {
  const std::string file = sessionSettings.rootDir + "Quon.ini";
  std::optional<std::string> bytes =
      inspectIniFile(report, file, "every setting of the installation has its default");
  if (!bytes) return;
  checkLanguage(report, file, findSetting(*bytes, "Usuari", "Idioma"));

  CharacterSetting separator =
      characterSetting(report, file, *bytes, "DatCaracter", '/', "date separator");
  const std::string& written = separator.setting.value;
  // The same test as in characterSetting, so the ok is written only for a value of exactly one
  // character.
  if (!written.empty() && written[0] != ' ' && withoutBlanks(written.substr(1)).empty())
    report.ok(place(file, separator.setting),
              "DatCaracter=" + shownText(std::string(1, separator.value)) + ": the date separator");

  Setting order = findSetting(*bytes, "Usuari", "DatOrdre");
  // At most three characters, so a shorter value is not read past its end.
  std::string letters = order.value.substr(0, std::min<size_t>(order.value.size(), 3));
  std::string sorted = letters;
  std::sort(sorted.begin(), sorted.end());
  // Sorting tests that D, M and A each occur once: "MDA" sorts to "ADM" and passes, "DDA" sorts to
  // "ADD" and fails.
  if (withoutBlanks(letters).empty())
    report.ok(place(file, order), "no DatOrdre in [Usuari]: dates are day, month, year (DMA)");
  else if (sorted == "ADM" && withoutBlanks(order.value.substr(3)).empty())
    report.ok(place(file, order), "DatOrdre=" + letters + ": the order of day, month and year");
  else
    report.warn(place(file, order),
                "DatOrdre=" + shownText(order.value) +
                    " is not an order of day, month and year: write the three capitals D, M "
                    "and A once each, as DMA");

  CharacterSetting decimal =
      characterSetting(report, file, *bytes, "DecCaracter", '\'', "decimal character");
  CharacterSetting thousands =
      characterSetting(report, file, *bytes, "MilCaracter", '.', "thousands character");
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // The same character for both comes first, as it is wrong whatever the character; then a digit
  // in either.
  if (decimal.value == thousands.value) {
    // The finding points at the decimal key's line when set, else the thousands key's.
    report.warn(place(file, decimal.setting.set() ? decimal.setting : thousands.setting),
                "the decimal and the thousands character are both " +
                    quoted(std::string(1, decimal.value)) +
                    ": amounts cannot be read; choose two different characters");
  } else if (isDigit(decimal.value) || isDigit(thousands.value)) {
    report.warn(place(file, isDigit(decimal.value) ? decimal.setting : thousands.setting),
                "a digit as the decimal or thousands character makes amounts unreadable; "
                "write DecCaracter=, and MilCaracter=.");
  } else {
    // The module's own number formatting, with the characters it loads from this file.
    resetNumberSettings();
    std::string sample = formatNumber("Z,ZZ9.99", 1105.0);
    // Leading blanks are removed so the sample shows from its first printed character.
    sample.erase(0, sample.find_first_not_of(' '));
    report.ok(place(file, decimal.setting.set() ? decimal.setting : thousands.setting),
              "amounts read " + shownText(sample));
  }

  Setting company = findSetting(*bytes, "Empresa", "Nom");
  // A company name is reported only when written; an absent one gives no finding.
  if (!company.value.empty())
    report.ok(place(file, company),
              "Nom=" + shownText(company.value) + ": the company name at the top of each page");
}

}  // namespace

void checkSettings(CheckReport& report) {
  // Each file is checked in turn, its keys read with the module's own reader.
  checkSessionIni(report);
  checkTerminalIni(report);
  checkUserIni(report);
  // After all three files: a known code names the language; three blanks mean neither file set
  // Idioma; any other code was already warned about at its file.
  const std::string& code = sessionSettings.languageCode;
  if (const char* name = languageName(code))
    report.ok("", std::string("the session's language: ") + name + " (" + code + ")");
  else if (code == "   ")
    report.ok("", "no Idioma in QuonTerm.ini or Quon.ini: the session is in Catalan");
}
