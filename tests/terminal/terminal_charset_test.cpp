// The terminal's character set: what each code page byte is sent as in it, what the bytes it
// types become, and what a terminal of that set shows of the console's screen.
#include "platform/terminal_charset.h"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_pipes.h"
#include "key_events.h"
#include "platform/terminal_console.h"

#ifdef KIV_HAVE_VTERM
#include "vterm_screen.h"
#endif

namespace {

// Sets the locale's variables for one test and puts back what the process had.
class LocaleVariables {
 public:
  LocaleVariables() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  ~LocaleVariables() {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }
  void set(const char* name, const char* value) { setenv(name, value, 1); }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

std::string glyphText(const TerminalCharset::Glyph& glyph) {
  return std::string(glyph.bytes, glyph.length);
}

// Everything the decoder makes of bytes a terminal of the set typed (see key_events.h).
std::string decodeIn(const TerminalCharset& charset, const std::string& bytes) {
  ByteReader reader;
  reader.feed(bytes);
  InputDecoder decoder(reader, 0);
  decoder.setCharset(&charset);
  std::string out;
  InputEvent event;
  while (decoder.next(event)) {
    if (!out.empty()) out += " | ";
    out += describeKey(event.text, event.controlKeyState);
  }
  return out;
}

}  // namespace

TEST(TerminalCharset, KnowsTheSetByItsName) {
  using Kind = TerminalCharset::Kind;
  struct Case {
    const char* codeset;
    Kind kind;
  } cases[] = {
      {"UTF-8", Kind::Utf8},
      {"utf8", Kind::Utf8},
      {"ISO-8859-15", Kind::SingleByte},
      {"IBM850", Kind::SingleByte},
      {"ANSI_X3.4-1968", Kind::Ascii},
      // A multibyte set other than UTF-8, and one iconv does not know: ASCII is safe.
      {"EUC-JP", Kind::Ascii},
      {"NO-SUCH-SET", Kind::Ascii},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalCharset::forCodeset(c.codeset).kind(), c.kind) << c.codeset;
  }
}

// A code page byte in each kind of set: an accented letter, frame corners and lines (double
// ones drawn single from the line-drawing set), the euro sign, a shade, the middle dot of
// "instal.lacio", an arrow of the viewer's key line.
TEST(TerminalCharset, SendsEachByteInTheTerminalsSet) {
  struct Case {
    const char* codeset;
    uint8_t byte;
    std::string sent;
    bool lineDrawing;
  } cases[] = {
      {"UTF-8", 0x82, "\xC3\xA9", false},
      {"UTF-8", 0xC9, "\xE2\x95\x94", false},
      {"UTF-8", 0xD5, "\xE2\x82\xAC", false},
      {"ISO-8859-15", 0x82, "\xE9", false},
      {"ISO-8859-15", 0xB7, "\xC0", false},
      {"ISO-8859-15", 0xC9, "l", true},
      {"ISO-8859-15", 0xDA, "l", true},
      {"ISO-8859-15", 0xCD, "q", true},
      {"ISO-8859-15", 0xBA, "x", true},
      {"ISO-8859-15", 0xC5, "n", true},
      {"ISO-8859-15", 0xD5, "\xA4", false},
      {"ISO-8859-15", 0xB0, "a", true},
      {"ISO-8859-15", 0xFA, "\xB7", false},
      {"ISO-8859-15", 0x1A, ">", false},
      {"ISO-8859-1", 0xD5, "E", false},
      {"ISO-8859-1", 0xCF, "\xA4", false},
      {"ISO-8859-1", 0x82, "\xE9", false},
      {"ANSI_X3.4-1968", 0x82, "e", false},
      {"ANSI_X3.4-1968", 0xB7, "A", false},
      {"ANSI_X3.4-1968", 0x80, "C", false},
      {"ANSI_X3.4-1968", 0xA4, "n", false},
      {"ANSI_X3.4-1968", 0xD5, "E", false},
      {"ANSI_X3.4-1968", 0xBB, "k", true},
      {"ANSI_X3.4-1968", 0xF8, "f", true},
      {"ANSI_X3.4-1968", 0xFA, "~", true},
      {"ANSI_X3.4-1968", 0x18, "^", false},
      // The Linux console's code page 850 has its own frames, but its accents at 0x80 to
      // 0x9F are C1 controls to an 8-bit terminal: those go without the accent.
      {"IBM850", 0xA0, "\xA0", false},
      {"IBM850", 0x82, "e", false},
      {"IBM850", 0xC9, "l", true},
      {"IBM850", 0xB1, "\xB1", false},
  };
  for (const Case& c : cases) {
    const TerminalCharset charset = TerminalCharset::forCodeset(c.codeset);
    const TerminalCharset::Glyph& glyph = charset.glyph(c.byte);
    EXPECT_EQ(glyphText(glyph), c.sent) << c.codeset << " byte " << int(c.byte);
    EXPECT_EQ(glyph.lineDrawing, c.lineDrawing) << c.codeset << " byte " << int(c.byte);
  }
}

TEST(TerminalCharset, NeverSendsAControlByteToAnEightBitTerminal) {
  for (const char* codeset : {"ISO-8859-1", "ISO-8859-15", "IBM850", "CP1252", "KOI8-R",
                              "ANSI_X3.4-1968"}) {
    const TerminalCharset charset = TerminalCharset::forCodeset(codeset);
    std::string all;
    for (int b = 0; b < 256; ++b) {
      const TerminalCharset::Glyph& glyph = charset.glyph(uint8_t(b));
      ASSERT_EQ(glyph.length, 1) << codeset << " byte " << b;
      const uint8_t sent = uint8_t(glyph.bytes[0]);
      EXPECT_TRUE(sent >= 0x20 && sent != 0x7F && (sent < 0x80 || sent >= 0xA0))
          << codeset << " byte " << b << " is sent as " << int(sent);
      all += char(b);
    }
    for (char sent : charset.encodeText(all)) {
      const uint8_t byte = uint8_t(sent);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F && (byte < 0x80 || byte >= 0xA0))
          << codeset << ": text holds " << int(byte);
    }
  }
}

// Text outside the cells (the clipboard) has no line-drawing set: frames become ASCII signs.
TEST(TerminalCharset, TextForTheClipboard) {
  EXPECT_EQ(TerminalCharset::forCodeset("ISO-8859-15").encodeText("\xC9\xCD\xBB P\xB7GINA \xD5"),
            "+-+ P\xC0GINA \xA4");
  EXPECT_EQ(TerminalCharset::forCodeset("ANSI_X3.4-1968").encodeText("\xB3 pla\x87" "a"),
            "| placa");
  EXPECT_EQ(TerminalCharset().encodeText("pla\x87" "a"), "pla\xC3\xA7" "a");
}

TEST(TerminalCharset, TakesTheSetFromTheLocaleAndLeavesTheProcesssLocale) {
  LocaleVariables variables;
  struct Case {
    const char* variable;
    const char* value;
    TerminalCharset::Kind kind;
    const char* codeset;
  } cases[] = {
      {"LC_ALL", "C", TerminalCharset::Kind::Ascii, "ASCII"},
      {"LANG", "POSIX", TerminalCharset::Kind::Ascii, "ASCII"},
      {"LC_CTYPE", "C.UTF-8", TerminalCharset::Kind::Utf8, "UTF-8"},
      // Not installed here (a login from a machine that has it): its name says the set.
      {"LANG", "xx_YY.ISO-8859-15@euro", TerminalCharset::Kind::SingleByte, "ISO-8859-15"},
      {"LC_ALL", "xx_YY.utf8", TerminalCharset::Kind::Utf8, "UTF-8"},
      {"LC_ALL", "xx_YY", TerminalCharset::Kind::Ascii, "ASCII"},
  };
  const std::string before = setlocale(LC_CTYPE, nullptr);
  for (const Case& c : cases) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
    variables.set(c.variable, c.value);
    const TerminalCharset charset = TerminalCharset::fromEnvironment();
    EXPECT_EQ(charset.kind(), c.kind) << c.variable << "=" << c.value;
    EXPECT_EQ(charset.codeset(), c.codeset) << c.variable << "=" << c.value;
  }
  EXPECT_EQ(setlocale(LC_CTYPE, nullptr), before);
}

TEST(TerminalCharset, TypedBytesAreReadInTheSet) {
  const TerminalCharset latin9 = TerminalCharset::forCodeset("ISO-8859-15");
  const TerminalCharset latin1 = TerminalCharset::forCodeset("ISO-8859-1");
  const TerminalCharset ascii = TerminalCharset::forCodeset("ANSI_X3.4-1968");
  struct Case {
    const TerminalCharset& charset;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {latin9, "\xE9\xC7\xA4", "82 | 80 | D5"},
      {latin1, "\xA4", "CF"},
      // Alt and a letter: Esc before the set's byte.
      {latin9, "\x1b\xE9", "82 +alt"},
      // A paste in the set, and a C1 control byte dropped without taking the next key.
      {latin9, "\x1b[200~\xE7" "a\xA4\x1b[201~", "87 | 61 | D5"},
      {latin9, "\x9B" "a", "61"},
      // The set has it, the code page does not.
      {latin9, "\xBE", ""},
      // Without bytes beyond ASCII a terminal that sends UTF-8 anyway is still understood.
      {ascii, "\xC3\xA9", "82"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeIn(c.charset, c.bytes), c.expected)
        << c.charset.codeset() << " " << testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(decodeAll("\xC3\xA9"), "82");  // UTF-8 as before
}

#ifdef KIV_HAVE_VTERM

namespace {

// A terminal console of a set writing into a pipe, whose other end feeds a terminal
// emulator of the same set.
class CharsetRig {
 public:
  explicit CharsetRig(const char* codeset) : screen_(TerminalScreenRows, TerminalScreenColumns) {
    if (pipe(pipe_) == 0) {
      fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
      fcntl(pipe_[1], F_SETPIPE_SZ, 1 << 20);
    }
    console_ = std::make_unique<TerminalConsole>(-1, pipe_[1]);
    console_->setCharset(TerminalCharset::forCodeset(codeset));
    if (console_->charset().kind() != TerminalCharset::Kind::Utf8) screen_.setCharacterSet(codeset);
    console_->start();
  }
  ~CharsetRig() {
    console_.reset();
    close(pipe_[0]);
    close(pipe_[1]);
  }
  TerminalConsole& console() { return *console_; }
  VtermScreen& screen() { return screen_; }
  // Flushes the console into the emulator; the bytes sent.
  std::string flush() {
    console_->flush();
    const std::string bytes = readAvailable(pipe_[0]);
    screen_.feed(bytes);
    return bytes;
  }

 private:
  int pipe_[2] = {-1, -1};
  std::unique_ptr<TerminalConsole> console_;
  VtermScreen screen_;
};

// True when the bytes leave the terminal with ASCII as G0: no ESC ( 0 after the last ESC ( B.
bool endsInAscii(const std::string& bytes) {
  const size_t on = bytes.rfind(LineDrawingOn);
  const size_t off = bytes.rfind(LineDrawingOff);
  return on == std::string::npos || (off != std::string::npos && off > on);
}

}  // namespace

// A window of double lines with a title over a frame of single lines, as the module draws
// them, read back from a terminal of each set: joined frames and readable text.
TEST(TerminalCharset, TerminalShowsJoinedFramesAndReadableText) {
  struct Case {
    const char* codeset;
    std::string title;  // as the terminal shows it, in code page 850
  } cases[] = {
      {"UTF-8", "P\xB7GINA 1 \xD5 pla\x87" "a"},
      {"ISO-8859-15", "P\xB7GINA 1 \xD5 pla\x87" "a"},
      {"ISO-8859-1", "P\xB7GINA 1 E pla\x87" "a"},
      {"ANSI_X3.4-1968", "PAGINA 1 E placa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset);
    CharsetRig rig(c.codeset);
    Console& console = rig.console();
    console.setColour(15, 1);
    console.setCursor(3, 5);
    console.writeText("\xC9" + std::string(20, '\xCD') + "\xBB");
    console.setCursor(4, 5);
    console.writeText("\xBA P\xB7GINA 1 \xD5 pla\x87" "a   \xBA");
    console.setCursor(5, 5);
    console.writeText("\xC3" + std::string(9, '\xC4') + "\xC5" + std::string(10, '\xC4') + "\xB4");
    console.setCursor(6, 5);
    console.writeText("\xC8" + std::string(20, '\xCD') + "\xBC");
    const std::string sent = rig.flush();

    const bool utf8 = std::string(c.codeset) == "UTF-8";
    const std::string top = utf8 ? "\xC9" + std::string(20, '\xCD') + "\xBB"
                                 : "\xDA" + std::string(20, '\xC4') + "\xBF";
    const std::string side = utf8 ? "\xBA" : "\xB3";
    EXPECT_EQ(rig.screen().rowText(3).substr(4, 22), top);
    EXPECT_EQ(rig.screen().rowText(4).substr(4, 22), side + " " + c.title + "   " + side);
    EXPECT_EQ(rig.screen().rowText(5).substr(4, 22),
              "\xC3" + std::string(9, '\xC4') + "\xC5" + std::string(10, '\xC4') + "\xB4");
    EXPECT_EQ(rig.screen().cell(4, 7).foreground, 15);
    EXPECT_EQ(rig.screen().controlBytes(), 0);
    EXPECT_TRUE(endsInAscii(sent));
  }
}

// Whatever the program draws, a flush brings the terminal to show what drawing each cell
// alone shows: switching to the line-drawing set and back, and rewriting unchanged cells
// between changed ones, keep every cell right, and every flush ends in ASCII.
TEST(TerminalCharset, IncrementalFlushesShowWhatEachCellShowsAlone) {
  for (const char* codeset : {"ISO-8859-15", "ANSI_X3.4-1968"}) {
    SCOPED_TRACE(codeset);
    // What the terminal shows for each byte drawn alone on a fresh screen.
    std::vector<char32_t> shown(256);
    for (int b = 0; b < 256; ++b) {
      CharsetRig alone(codeset);
      alone.console().setCursor(1, 1);
      alone.console().writeText(std::string(1, char(b)));
      alone.flush();
      shown[size_t(b)] = alone.screen().cell(1, 1).character;
    }

    CharsetRig rig(codeset);
    Console& console = rig.console();
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
      const int16_t row = int16_t(1 + random() % TerminalScreenRows);
      const int16_t column = int16_t(1 + random() % TerminalScreenColumns);
      console.setCursor(row, column);
      if (random() % 3 == 0) console.setColour(int16_t(random() % 16), int16_t(random() % 16));
      std::string text;
      const int length = int(random() % 12);
      // Frames, accents and plain letters mixed, with gaps of unchanged cells between.
      static const char pool[] = "\xC9\xCD\xBB\xBA\xC4\xB3\xB0\x82\x85\xD5\xFA" "abc  ";
      for (int i = 0; i < length; ++i) text += pool[random() % (sizeof pool - 1)];
      console.writeText(text);
      if (random() % 4 != 0) continue;
      const std::string sent = rig.flush();
      ASSERT_TRUE(endsInAscii(sent)) << "round " << round;
      for (int16_t r = 1; r <= TerminalScreenRows; ++r) {
        for (int16_t c = 1; c <= TerminalScreenColumns; ++c) {
          const uint8_t byte = console.readCell(r, c).character;
          ASSERT_EQ(rig.screen().cell(r, c).character, shown[byte])
              << "round " << round << " cell " << r << "," << c << " byte " << int(byte);
        }
      }
    }
    EXPECT_EQ(rig.screen().controlBytes(), 0);
  }
}

#endif  // KIV_HAVE_VTERM
