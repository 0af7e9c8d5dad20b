// What the console switches on at start is given back as it was found, and what it asks of
// the terminal (its cursor style) comes back as a reply, never as keys; under GNU screen it
// asks for no mouse reports, which would hold a lone Esc back.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_pipes.h"
#include "key_events.h"
#include "paths.h"
#include "platform/input_decoder.h"
#include "platform/terminal_console.h"

#ifdef KIV_HAVE_VTERM
#include "vterm_screen.h"
#endif

TEST(TerminalModes, GnuScreenIsToldFromTheEnvironment) {
  struct Case {
    const char* term;
    const char* sty;
    const char* tmux;
    bool screen;
  } cases[] = {
      {"screen", nullptr, nullptr, true},
      {"screen.xterm-256color", nullptr, nullptr, true},  // Debian's screen in an xterm
      {"screen-256color", "", "", true},
      {"xterm-256color", "4242.pts-0.office", nullptr, true},  // TERM set again by the user
      {"screen", "4242.pts-0.office", "/tmp/tmux-0/default,77,0", true},  // tmux in screen
      {"screen", nullptr, "/tmp/tmux-0/default,77,0", false},             // tmux's own "screen"
      {"tmux-256color", nullptr, "/tmp/tmux-0/default,77,0", false},
      {"xterm-256color", nullptr, nullptr, false},
      {"linux", "", nullptr, false},
      {"scr", nullptr, nullptr, false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screenHoldsLoneEscape(c.term, c.sty, c.tmux), c.screen)
        << (c.term ? c.term : "(no TERM)") << " STY=" << (c.sty ? c.sty : "(unset)")
        << " TMUX=" << (c.tmux ? c.tmux : "(unset)");
  }
}

// The answer to the cursor style request is a device control string: taken whole, it is no
// key; bytes that only begin like one are the keys they are.
TEST(TerminalModes, DeviceControlRepliesAreNoKeys) {
  struct Case {
    const char* bytes;
    const char* keys;
    int style;
  } cases[] = {
      {"a\x1bP1$r2 q\x1b\\b", "61 | 62", 2},
      {"\x1bP1$r6 q\x1b\\", "", 6},
      {"\x1bP0$r4 q\x1b\\", "", 4},    // DEC's own numbering of a valid answer
      {"\x1bP0$r\x1b\\", "", -1},      // xterm: a request it does not know
      {"\x1bP1$r0;1m\x1b\\", "", -1},  // the answer to another request
      {"\x1bP1$r9 q\x1b\\", "", -1},
      {"\x1bP", "00 19 +shift +alt", -1},  // Alt+P
      {"\x1bPab", "00 19 +shift +alt | 61 | 62", -1},
      // No string terminator after the ESC: the keys as typed, Alt+X at the end.
      {"\x1bP1$r2 q\x1bx", "00 19 +shift +alt | 31 | 24 | 72 | 32 | 20 | 71 | 00 2D +alt", -1},
  };
  for (const Case& c : cases) {
    ByteReader reader;
    reader.feed(c.bytes);
    InputDecoder decoder(reader, 0);
    std::string keys;
    InputEvent event;
    while (decoder.next(event)) {
      keys += (keys.empty() ? "" : " | ") + describeKey(event.text, event.controlKeyState);
    }
    EXPECT_EQ(keys, c.keys) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoder.reportedCursorStyle(), c.style) << testing::PrintToString(c.bytes);
  }
}

// The bytes of a whole run on a console whose terminal is a pair of pipes: the start asks the
// cursor style and saves xterm's Alt-sends-Esc mode before it sets it; the end restores that
// mode, leaves a clear screen with the cursor on its last row before the alternate screen is
// left, and sets the cursor style the terminal answered, or else the user's own (style 0)
// where the terminal reads 0 so. A terminal that does neither (xterm that does not answer,
// rxvt-unicode, GNU screen), which would read 0 as a blinking block, gets no cursor style at
// all, not even while the program runs. The answer counts also when the program drops what
// was typed before it read it.
TEST(TerminalModes, LeaveBytesGiveBackWhatWasFound) {
  struct Case {
    const char* reply;   // what the terminal answers, "" for nothing
    bool zeroIsDefault;  // the terminal reads style 0 as its user's cursor
    bool dropped;        // the program drops pending input instead of reading it
    const char* style;   // the last bytes of the run, "" for no cursor style at all
  } cases[] = {
      {"", false, false, ""},
      {"", true, false, "\x1b[0 q"},
      {"\x1bP1$r2 q\x1b\\", false, false, "\x1b[2 q"},
      {"\x1bP1$r5 q\x1b\\", true, false, "\x1b[5 q"},
      {"\x1bP0$r\x1b\\", false, false, ""},
      {"\x1bP0$r\x1b\\", true, false, "\x1b[0 q"},
      {"ab\x1bP1$r3 q\x1b\\c", false, true, "\x1b[3 q"},
  };
  const std::regex cursorStyle("\x1b\\[[0-9] q");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.reply) + (c.zeroIsDefault ? " zero is default" : ""));
    int input[2], output[2];
    ASSERT_TRUE(openConsolePipes(input, output));
    std::string run;
    {
      TerminalConsole console(input[0], output[1]);
      console.setZeroIsDefaultCursorStyle(c.zeroIsDefault);
      console.start();
      const std::string started = readAvailable(output[0]);
      EXPECT_NE(started.find("\x1bP$q q\x1b\\"), std::string::npos);
      const size_t save = started.find("\x1b[?1036s"), set = started.find("\x1b[?1036h");
      EXPECT_TRUE(save != std::string::npos && set != std::string::npos && save < set);

      console.setCursorShape(true, 100);  // a steady block while the program runs
      console.writeText("form");
      console.flush();
      const std::string reply = c.reply;
      ASSERT_EQ(write(input[1], reply.data(), reply.size()), ssize_t(reply.size()));
      console.writeText("x");
      if (c.dropped) {
        console.discardPendingInput();
        EXPECT_FALSE(console.waitForInput(0));
      }
      while (console.waitForInput(200)) EXPECT_EQ(console.takeInput(), "");
      console.flush();
      run = started + readAvailable(output[0]);
      console.stop();
    }
    const std::string ended = readAvailable(output[0]);
    EXPECT_NE(ended.find("\x1b[?1036r"), std::string::npos);
    EXPECT_EQ(ended.find("\x1b[?1036l"), std::string::npos);
    const size_t cleared = ended.find("\x1b[2J\x1b[999;1H");
    const size_t left = ended.find("\x1b[?1049l");
    EXPECT_TRUE(cleared != std::string::npos && left != std::string::npos && cleared < left);
    const std::string style = c.style;
    if (style.empty()) {
      EXPECT_FALSE(std::regex_search(run + ended, cursorStyle)) << "no cursor style at all";
    } else {
      EXPECT_TRUE(std::regex_search(run, cursorStyle)) << "the block while the program runs";
      ASSERT_GE(ended.size(), style.size());
      EXPECT_EQ(ended.substr(ended.size() - style.size()), style);
      EXPECT_EQ(ended.find(" q"), ended.size() - 2) << "one cursor style only";
    }
    for (int fd : {input[0], input[1], output[0], output[1]}) close(fd);
  }
}

// Which terminals read the cursor style 0 as their user's own cursor, by what the
// environment tells of them.
TEST(TerminalModes, TerminalsThatReadStyleZeroAsTheirUsersCursor) {
  struct Case {
    const char *term, *sty, *tmux, *vte, *windowsTerminal;
    bool zeroIsDefault;
  } cases[] = {
      {"xterm-256color", nullptr, nullptr, nullptr, nullptr, false},
      {"rxvt-unicode-256color", nullptr, nullptr, nullptr, nullptr, false},
      {"screen.xterm-256color", "42.pts-1.office", nullptr, nullptr, nullptr, false},
      {"screen", "42.pts-1.office", "/tmp/tmux-0/default,7,0", "7600", nullptr, false},
      {"xterm-256color", nullptr, nullptr, "7600", nullptr, true},
      {"xterm-256color", nullptr, nullptr, nullptr, "0f5e6c1c-2b7a", true},
      {"tmux-256color", nullptr, "/tmp/tmux-0/default,7,0", nullptr, nullptr, true},
      {"screen", nullptr, "/tmp/tmux-0/default,7,0", nullptr, nullptr, true},
      {"putty-256color", nullptr, nullptr, nullptr, nullptr, true},
      {"linux", nullptr, nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zeroIsDefaultCursorStyle(c.term, c.sty, c.tmux, c.vte, c.windowsTerminal),
              c.zeroIsDefault)
        << (c.term ? c.term : "no TERM") << (c.sty ? " STY" : "") << (c.tmux ? " TMUX" : "")
        << (c.vte ? " VTE" : "") << (c.windowsTerminal ? " WT" : "");
}

#ifdef KIV_HAVE_VTERM

// A terminal (libvterm, which answers the request) whose cursor was a steady bar before the
// program: after it, however it ended, the bar is back, and the answer never showed as keys.
TEST(TerminalModes, TheCursorStyleComesBackAsTheTerminalHadIt) {
  struct Ending {
    const char* name;
    int signal;  // sent once a key has shown (so the answer, typed before it, was taken)
  } endings[] = {{"exit", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    VtermScreen screen(25, 80);
    screen.feed("\x1b[6 q");
    ASSERT_EQ(screen.cursorShape(), 3);
    ASSERT_TRUE(screen.start({selfPath()}, {"KIV_TERMINAL_CHILD=echo"}));
    ASSERT_TRUE(screen.waitForText("READY")) << screen.screenText();
    screen.sendKeys("a");
    ASSERT_TRUE(screen.waitForText("KEY 61")) << screen.screenText();
    EXPECT_FALSE(screen.contains("KEY 00 19")) << screen.screenText();
    EXPECT_NE(screen.cursorShape(), 3);  // the console's own while it runs
    if (e.signal) {
      screen.signal(e.signal);
    } else {
      screen.sendKeys("q");
    }
    ASSERT_NE(screen.waitForExit(20000), -1);
    EXPECT_EQ(screen.cursorShape(), 3);
    const std::string& out = screen.output();
    EXPECT_EQ(out.substr(out.rfind("\x1b[")), "\x1b[6 q");
  }
}

// Under GNU screen (told by STY, or by TERM outside tmux) no mouse reports are asked for, and
// a lone Esc is a key of its own at once; elsewhere the mouse is on.
TEST(TerminalModes, NoMouseReportsUnderGnuScreen) {
  struct Case {
    std::vector<std::string> environment;
    bool mouse;
  } cases[] = {
      {{"STY=4242.pts-0.office"}, false},
      {{"TERM=screen.xterm-256color"}, false},
      {{"TERM=screen", "TMUX=/tmp/tmux-0/default,77,0"}, true},
      {{}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.environment));
    VtermScreen screen(25, 80);
    std::vector<std::string> environment = c.environment;
    environment.push_back("KIV_TERMINAL_CHILD=echo");
    ASSERT_TRUE(screen.start({selfPath()}, environment));
    ASSERT_TRUE(screen.waitForText("READY")) << screen.screenText();
    screen.sendKeys("\x1b");
    EXPECT_TRUE(screen.waitForText("KEY 1B")) << screen.screenText();
    EXPECT_EQ(screen.output().find("\x1b[?1000h") != std::string::npos, c.mouse);
    screen.sendKeys("q");
    EXPECT_NE(screen.waitForExit(20000), -1);
  }
}

#endif  // KIV_HAVE_VTERM
