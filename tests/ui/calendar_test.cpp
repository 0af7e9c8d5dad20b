/*
 * Tests the date-picker pop-up by driving it through the in-memory console. Keys are queued before
 * pickDate runs, and an idle handler, called once the queue is empty, reads the screen and then
 * queues a closing key; the returned date text is compared with the expected one. look() reads the
 * year, the weekday heading, the month name rows and the Colour4 cells at fixed offsets from
 * FrameLeft, and redraws() tells repainting apart by planting a mark. Session date and language
 * are set before each opening, and the date and field-editor settings are reset on both
 * construction and destruction so no case leaks into the next.
 */
#include "ui/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <vector>

#include "locale/date_text.h"
#include "locale/packed_digits.h"
#include "ui/field_editor.h"
#include "ui/pop_ups.h"
#include "ui_fixture.h"

namespace {

// Left edge of the frame: the 20 day columns start one column to its right and the frame spans 22
// columns, so its right edge lands on column 59 + 21 = 80.
constexpr int16_t FrameLeft = 59;

// Callers keep the value within `width` digits; 7 with width 2 gives " 7", the same form the
// calendar uses for days and years.
std::string rightAligned(unsigned value, size_t width) {
  std::string text = std::to_string(value);
  return std::string(width - text.size(), ' ') + text;
}

// The odd blank goes to the right: "GENER" (5 letters) gets 7 blanks before it and 8 after,
// "FEBRER" 7 on each side.
std::string centred(const std::string& name) {
  const size_t left = (20 - name.size()) / 2;
  return std::string(left, ' ') + name + std::string(20 - left - name.size(), ' ');
}

// Weekday of a date, 1 Monday ... 7 Sunday, from the standard library's calendar.
unsigned isoWeekday(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  // iso_encoding numbers Sunday 7 rather than 0, so a month starting on a Monday puts its first
  // day in cell 1 of the grid.
  return weekday{sys_days{std::chrono::year{year} / std::chrono::month{month} / day}}
      .iso_encoding();
}

unsigned monthDays(int year, unsigned month) {
  using namespace std::chrono;
  // year/month/last yields the month's last day with leap years counted, e.g. 2024/2 gives 29 and
  // 2023/2 gives 28.
  return static_cast<unsigned>((std::chrono::year{year} / std::chrono::month{month} / last).day());
}

}  // namespace

// Defaults to a 25-row screen. Derived fixtures pass 24 or 23 rows to check the shorter layouts.
class CalendarTest : public UiTest {
 protected:
  explicit CalendarTest(int16_t rows = 25) : UiTest(rows, 80) {
    sessionSettings.rootDir = dir.path() + "/";
    sessionSettings.languageCode = "CAT";
    // With 15 March 2024 the default opening shows January to March 2024 with the 15th
    // highlighted, which is what ShowsTheQuarterOfTheSessionDate expects.
    sessionSettings.sessionDate = "20240315";
    resetDateSettings();
    resetFieldEditor();
  }
  ~CalendarTest() override {
    resetDateSettings();
    resetFieldEditor();
  }

  // What the calendar showed once the keys were used up.
  struct Shown {
    std::string year;                    // the year on the top frame line
    std::string heading;                 // the weekday heading
    std::vector<std::string> monthRows;  // the three month name lines
    std::string highlighted;             // the day shown in the highlight colour
    // The text pickDate returned: empty after Esc, otherwise a date padded with blanks to ten
    // characters.
    std::string result;
  };

  // Opens the calendar, types the keys, looks at it, then presses `last`.
  Shown pick(const std::vector<int16_t>& keys, int16_t last = 'f') {
    Shown shown;
    bool looked = false;
    // The screen is read only at the first idle, so it shows the state after the typed keys but
    // before `last` acts. Every idle call queues `last` again.
    screen.setIdleHandler([&](MemoryConsole& console) {
      if (!looked) {
        looked = true;
        shown = look();
      }
      console.pushKey(last);
    });
    for (int16_t key : keys) screen.pushKey(key);
    // The keys were queued before this call, so the calendar consumes all of them before it first
    // goes idle.
    shown.result = pickDate();
    screen.setIdleHandler(nullptr);
    return shown;
  }

  Shown look() {
    Shown shown;
    // Assumes the 25-row layout: year at row 1, heading at row 2, and month names at rows 3, 10
    // and 17, each followed by six week rows.
    shown.year = screen.text(1, FrameLeft + 8, 6);
    shown.heading = screen.text(2, FrameLeft + 1, 20);
    for (int16_t row : {3, 10, 17}) shown.monthRows.push_back(screen.text(row, FrameLeft + 1, 20));
    // Rows 4 to 23 cover every week row of the three months. Both cells of the highlighted day are
    // collected, so day 5 reads " 5".
    for (int16_t row = 4; row <= 23; ++row) {
      for (int16_t column = FrameLeft + 1; column <= 79; ++column) {
        if (screen.cell(row, column).attribute == Colour4) {
          shown.highlighted += static_cast<char>(screen.cell(row, column).character);
        }
      }
    }
    return shown;
  }

  // Whether the key redraws the quarter: a mark on a month name line survives only when
  // nothing is drawn over it.
  bool redraws(int16_t key) {
    // Stage 0 writes "@" over the first month name and presses the key; the next idle reads
    // whether the mark survived and then presses Esc. A key that repaints the quarter overwrites
    // the mark, so true means redrawn.
    int stage = 0;
    bool markStayed = false;
    screen.setIdleHandler([&](MemoryConsole& console) {
      if (stage++ == 0) {
        console.setCursor(3, FrameLeft + 1);
        console.writeText("@");
        console.pushKey(key);
      } else {
        markStayed = console.text(3, FrameLeft + 1, 1) == "@";
        console.pushKey(KeyEsc);
      }
    });
    pickDate();
    screen.setIdleHandler(nullptr);
    return !markStayed;
  }
};

TEST_F(CalendarTest, ShowsTheQuarterOfTheSessionDate) {
  fillPattern();
  const std::string before = snapshot();
  screen.setIdleHandler([&](MemoryConsole& console) {
    EXPECT_EQ(console.text(1, FrameLeft, 22),
              "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4 2024 "
              "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
    EXPECT_EQ(console.text(24, FrameLeft, 1), "\xC0");
    EXPECT_EQ(console.text(2, FrameLeft + 1, 20), "DL DT DC DJ DV DS DG");
    const char* names[] = {"GENER", "FEBRER", "MAR\x80"};
    for (unsigned month = 1; month <= 3; ++month) {
      // Each month takes seven rows (a name row plus six week rows), giving name rows 3, 10 and
      // 17.
      const int16_t nameRow = static_cast<int16_t>(7 * (month - 1) + 3);
      EXPECT_EQ(console.text(nameRow, FrameLeft + 1, 20), centred(names[month - 1]));
      EXPECT_EQ(console.cell(nameRow, FrameLeft + 10).attribute, Colour1);
      // Each of the 42 cells: its day right-aligned, or blanks before day 1 and after
      // the last day.
      const unsigned first = isoWeekday(2024, month, 1);
      for (unsigned cell = 1; cell <= 42; ++cell) {
        // Cells before the weekday of day 1 get zero or negative days. March 2024 starts on a
        // Friday (5), so cells 1 to 4 are blank and cell 5 holds day 1.
        const int day = static_cast<int>(cell - first + 1);
        const bool inMonth = day >= 1 && day <= static_cast<int>(monthDays(2024, month));
        // Each day takes two columns plus a blank, so cell 5 of March lands on row 17 + 1 = 18 and
        // column 60 + 4 × 3 = 72.
        const auto row = static_cast<int16_t>(nameRow + 1 + (cell - 1) / 7);
        const auto column = static_cast<int16_t>(FrameLeft + 1 + (cell - 1) % 7 * 3);
        EXPECT_EQ(console.text(row, column, 2),
                  inMonth ? rightAligned(static_cast<unsigned>(day), 2) : "  ")
            << month << "/" << cell;
        // Only the session date, 15 March, carries the highlight colour. Every other cell, blank
        // or not, is Colour0.
        const bool highlighted = month == 3 && day == 15;
        EXPECT_EQ(console.cell(row, column).attribute, highlighted ? Colour4 : Colour0)
            << month << "/" << cell;
      }
    }
    console.pushKey(KeyEsc);
  });
  // Esc gives no date, and afterwards the screen must match the pattern it showed before opening.
  EXPECT_EQ(pickDate(), "");
  EXPECT_EQ(firstDifference(snapshot(), before), "");
}

// Right and Left move by a day, Up and Down by a week, PgUp and PgDn by three months with the day
// kept within the month (30 November gives 28 February). Home and End go to January and December
// of the same year. Other keys leave the date alone, and the range stops at 1 January 0001 and 31
// December 9999.
TEST_F(CalendarTest, KeysMoveTheHighlightedDate) {
  struct Case {
    const char* start;
    std::vector<int16_t> keys;
    int16_t accept;
    const char* result;
    const char* firstMonth;  // of the quarter shown
    const char* year;
  } cases[] = {
      {"20240331", {KeyRight}, 'f', "1/4/2024  ", "ABRIL", "2024"},
      {"20240101", {KeyLeft}, 'F', "31/12/2023", "OCTUBRE", "2023"},
      {"20241231", {KeyRight}, KeyAltF, "1/1/2025  ", "GENER", "2025"},
      {"20240303", {KeyUp}, 'f', "25/2/2024 ", "GENER", "2024"},
      {"20230228", {KeyDown}, 'f', "7/3/2023  ", "GENER", "2023"},
      {"20230929", {KeyDown}, 'f', "6/10/2023 ", "OCTUBRE", "2023"},
      {"20240131", {KeyPgDn}, 'f', "30/4/2024 ", "ABRIL", "2024"},
      {"20241130", {KeyPgUp}, 'f', "30/8/2024 ", "JULIOL", "2024"},
      {"20241130", {KeyPgDn}, 'f', "28/2/2025 ", "GENER", "2025"},
      {"20240115", {KeyPgUp}, 'f', "15/10/2023", "OCTUBRE", "2023"},
      {"20240630", {KeyHome}, 'f', "30/1/2024 ", "GENER", "2024"},
      {"20240115", {KeyEnd}, 'f', "15/12/2024", "OCTUBRE", "2024"},
      {"20240315", {KeyEnter, 'x', KeyF1}, 'f', "15/3/2024 ", "GENER", "2024"},
      {"00010101", {KeyLeft}, 'f', "1/1/0001  ", "GENER", "0001"},  // no year 0
      {"99991231", {KeyPgDn}, 'f', "31/12/9999", "OCTUBRE", "9999"},
  };
  for (const Case& c : cases) {
    sessionSettings.sessionDate = c.start;
    const Shown shown = pick(c.keys, c.accept);
    EXPECT_EQ(shown.result, c.result) << c.start;
    EXPECT_EQ(shown.monthRows[0], centred(c.firstMonth)) << c.start;
    EXPECT_EQ(shown.year, " " + rightAligned(std::stoul(c.year), 4) + " ") << c.start;
    // A one-digit day such as "1/4/2024  " is shown right-aligned as " 1"; otherwise the first two
    // characters are the day.
    const std::string day =
        c.result[1] == '/' ? std::string(" ") + c.result[0] : std::string(c.result, 2);
    EXPECT_EQ(shown.highlighted, day) << c.start;
  }
}

// Three months take rows 1 to 24: the calendar opens whole on a terminal of 80 x 24.
class CalendarOn24RowsTest : public CalendarTest {
 protected:
  CalendarOn24RowsTest() : CalendarTest(24) {}
};

TEST_F(CalendarOn24RowsTest, OpensWholeAndGivesTheDate) {
  fillPattern();
  const std::string before = snapshot();
  std::string bottom;
  screen.setIdleHandler([&](MemoryConsole& console) {
    bottom = console.text(24, FrameLeft, 22);
    console.pushKey('f');
  });
  // Down moves from 15 to 22 March within the same quarter, so the result shows the calendar still
  // works with the frame's bottom line on row 24.
  screen.pushKey(KeyDown);
  EXPECT_EQ(pickDate(), "22/3/2024 ");
  screen.setIdleHandler(nullptr);
  EXPECT_EQ(bottom, '\xC0' + std::string(20, '\xC4') + '\xD9');
  EXPECT_EQ(firstDifference(snapshot(), before), "");
}

// On 80 x 23 (an 80 x 24 terminal under a status line) the weekday heading takes the frame's
// bottom line, row 23, and the months move up a row.
class CalendarOn23RowsTest : public CalendarTest {
 protected:
  CalendarOn23RowsTest() : CalendarTest(23) {}
};

TEST_F(CalendarOn23RowsTest, OpensWholeWithTheHeadingOnItsBottomLine) {
  fillPattern();
  const std::string before = snapshot();
  std::string heading, top;
  std::vector<std::string> months;
  screen.setIdleHandler([&](MemoryConsole& console) {
    // On 23 rows the last frame line carries the weekday heading between its corners instead of a
    // plain rule.
    heading = console.text(23, FrameLeft, 22);
    top = console.text(1, FrameLeft + 8, 6);
    for (int16_t row : {2, 9, 16}) months.push_back(console.text(row, FrameLeft + 1, 20));
    console.pushKey('f');
  });
  screen.pushKey(KeyDown);
  EXPECT_EQ(pickDate(), "22/3/2024 ");
  screen.setIdleHandler(nullptr);
  EXPECT_EQ(heading, '\xC0' + std::string("DL DT DC DJ DV DS DG") + '\xD9');
  EXPECT_EQ(top, " 2024 ");
  ASSERT_EQ(months.size(), 3u);
  EXPECT_NE(months[0].find("GENER"), std::string::npos) << months[0];
  EXPECT_NE(months[2].find("MAR"), std::string::npos) << months[2];
  EXPECT_EQ(firstDifference(snapshot(), before), "");
}

// Home from February and End from November stay in the shown quarter. Right from 31 March crosses
// into April, and PgDn always changes the quarter.
TEST_F(CalendarTest, HomeAndEndRedrawOnlyWhenTheQuarterChanges) {
  struct Case {
    const char* start;
    int16_t key;
    bool redraw;
  } cases[] = {
      {"20240215", KeyHome, false}, {"20240515", KeyHome, true},   {"20241115", KeyEnd, false},
      {"20240815", KeyEnd, true},   {"20240215", KeyRight, false}, {"20240331", KeyRight, true},
      {"20240215", KeyPgDn, true},
  };
  for (const Case& c : cases) {
    sessionSettings.sessionDate = c.start;
    EXPECT_EQ(redraws(c.key), c.redraw) << c.start << " " << c.key;
  }
}

// An unknown code such as blanks gets the same heading and month names as CAT.
TEST_F(CalendarTest, HeadingAndMonthNamesFollowTheLanguage) {
  struct Case {
    const char* language;
    const char* heading;
    const char* march;
  } cases[] = {
      {"SPA", " L  M  X  J  V  S  D", "MARZO"},   {"GLG", " L  M  X  J  V  S  D", "MAR\x80O"},
      {"OCI", "DL DT DC DJ DD DS DG", "MAR\x80"}, {"CAT", "DL DT DC DJ DV DS DG", "MAR\x80"},
      {"   ", "DL DT DC DJ DV DS DG", "MAR\x80"},
  };
  for (const Case& c : cases) {
    sessionSettings.languageCode = c.language;
    const Shown shown = pick({}, KeyEsc);
    EXPECT_EQ(shown.heading, c.heading) << c.language;
    EXPECT_EQ(shown.monthRows[2], centred(c.march)) << c.language;
    EXPECT_EQ(shown.result, "") << c.language;
  }
}

TEST_F(CalendarTest, ASessionDateThatIsNoDateGivesWayToTheSystemDate) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Today is packed and formatted through formatDate with "dma", giving the same padded form the
  // calendar returns.
  const std::string today =
      formatDate(packDigits(std::to_string((local.tm_year + 1900) * 10000 +
                                           (local.tm_mon + 1) * 100 + local.tm_mday)),
                 0, "dma");
  struct Case {
    std::string sessionDate;
    std::string result;
  } cases[] = {
      {"", today},
      {"00000000", today},
      {"20241315", today},
      {"20240100", today},
      {"202403", today},
      {"20240231", "29/2/2024 "},  // the day kept within the month
      {"20230431", "30/4/2023 "},
  };
  for (const Case& c : cases) {
    sessionSettings.sessionDate = c.sessionDate;
    EXPECT_EQ(pick({}).result, c.result) << c.sessionDate;
  }
}

TEST_F(CalendarTest, LeavingGivesBackColourExitKeysAndCursor) {
  setEditKeys("+ea", "d,1b");
  const std::string formKeys = exitKeyCodes;
  setColour("+rh");
  const int16_t colour = currentColour;
  const std::string colours = colourStack;
  for (int16_t last : std::vector<int16_t>{KeyEsc, 'f'}) {
    std::string keysWhileOpen;
    screen.setIdleHandler([&](MemoryConsole& console) {
      keysWhileOpen = exitKeyCodes;
      console.pushKey(last);
    });
    pickDate();
    // While the calendar is open the exit keys are its own 20 characters; afterwards the form's
    // codes must be back unchanged.
    EXPECT_EQ(keysWhileOpen.size(), 20u);  // the calendar's ten keys
    EXPECT_EQ(exitKeyCodes, formKeys);
    EXPECT_EQ(savedExitKeys.size(), 1u);
    EXPECT_EQ(currentColour, colour);
    EXPECT_EQ(colourStack, colours);
    EXPECT_TRUE(screen.cursorVisible());
    EXPECT_EQ(windowDepth, 0);
  }
  screen.setIdleHandler(nullptr);
}

TEST_F(CalendarTest, AltCDuringAnEditTypesTheDateIntoThatField) {
  registerPopUpHotKeys();
  setEditKeys("+ea", "d,1b");
  // Alt+C is caught inside editField: Right moves to 16 March, 'f' accepts and types the date from
  // position 1, and the queued Enter then ends the edit.
  screen.pushKey(KeyAltC, LeftAltPressed);
  screen.pushKey(KeyRight);
  screen.pushKey('f');
  screen.pushKey(KeyEnter);
  std::string text(10, '.');
  int16_t position = 1, key = 0;
  editField(5, 10, 0, text, position, key);
  EXPECT_EQ(text, "16/3/2024 ");
  EXPECT_EQ(key, KeyEnter);
  EXPECT_EQ(calendarOpen, 0);

  // With Esc the calendar returns nothing, so the field keeps "abc" and the edit is ended by Enter
  // as before.
  screen.pushKey(KeyAltC, LeftAltPressed);  // Esc: nothing typed
  screen.pushKey(KeyEsc);
  screen.pushKey(KeyEnter);
  text = "abc       ";
  position = 4;
  editField(5, 10, 0, text, position, key);
  EXPECT_EQ(text, "abc       ");
  EXPECT_EQ(key, KeyEnter);
}
