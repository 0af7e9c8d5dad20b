// The listing laid out in pages, as a fixed-pitch printer would put it on paper.
//
// Each positioned text starts at its column (counted from 1; column 0 continues right after
// the previous text, a negative column starts the line) and overwrites what lies under it;
// the advance then moves down that many lines. A PAGE line starts a new page of its length,
// and a page that fills up without one continues on the next page. Lines that cannot be read
// are shown as they are, each on a line of its own.
//
// Justification: a JUS code applies to the texts after it up to the end of the current line
// (the next non-zero advance). Every text keeps its code, for a renderer with a proportional
// font to align (right edges for D, centres for C, both edges for A, left for E and the rest);
// in the fixed pitch of the lines below every text starts at its column whatever the code.
//
// A damaged print file cannot make the pages larger than paper: a page length beyond
// MaxPageLength, a column beyond MaxPageColumn and an advance beyond the page length are
// brought down to them, and the document carries a notice for the operator. A text that would
// run past MaxPageColumn is cut there, and so is a line of the print file too long to read whole
// (print_file_reader.h), with a notice too. So a page takes at most MaxPageLength lines of
// MaxPageColumn columns, whatever the print file holds.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "print_file_reader.h"

namespace zideruva {

constexpr int DefaultPageLength = 66;
constexpr int DefaultPitch = 10;  // characters per inch
constexpr int ElitePitch = 12;    // selected by the control "@e"
// The widest paper a listing printer takes (15 inches) at its narrowest pitch (17 characters
// an inch) holds 255 columns; 255 lines are more than any sheet at 8 lines an inch.
constexpr int MaxPageLength = 255;
constexpr int MaxPageColumn = 255;

enum class Justification { Left, Right, Centre, Both };

struct PlacedText {
  int line = 0;    // 0-based line of the page
  int column = 1;  // 1-based column where it starts
  std::string text;
  Justification justification = Justification::Left;
};

struct Page {
  int length = DefaultPageLength;
  int pitch = DefaultPitch;
  // The page in fixed pitch, code page 850, trailing blanks removed, up to the last line
  // holding text.
  std::vector<std::string> lines;
  std::vector<PlacedText> texts;

  int width() const;  // the longest line
};

struct PrintDocument {
  std::string device;
  std::vector<Page> pages;
  // For the operator when the print file held positions or lines beyond the page (in the
  // session's language); "" when it did not.
  std::string notice;
};

PrintDocument layoutPages(const std::vector<PrintFileLine>& lines);

// Where the layout stands between two lines of the print file: what the next line needs to
// be laid out as it would have been after all the lines before it, when the page being made
// holds no text yet.
struct LayoutState {
  int length = DefaultPageLength;
  int pitch = DefaultPitch;
  int line = 0;
  int nextColumn = 1;
  Justification justification = Justification::Left;
};

// The layout fed one line at a time: the pages come out as they are completed, so a listing
// of any length is laid out a page at a time.
class PageLayout {
 public:
  void feed(const PrintFileLine& line);
  // After the last line: the page being made is complete when it holds anything.
  void finish();
  // A completed page (its lines trimmed), oldest first; false when none is waiting.
  bool takePage(Page& page);
  size_t pagesWaiting() const { return ready_.size(); }

  const std::string& device() const { return device_; }
  // True once a number was brought down to what a page holds.
  bool clamped() const { return clamped_; }
  // True once a text was cut at the page's last column, or a line of the print file cut.
  bool cutLines() const { return cut_; }

  // True when the page being made holds no text, so that state() and the lines after it
  // make the rest of the listing again.
  bool atCleanPage() const { return page_.texts.empty(); }
  LayoutState state() const;
  // Starts again from a state taken at a clean page, no page waiting.
  void restore(const LayoutState& state);

 private:
  int clampedTo(int value, int most);
  bool touched() const { return !page_.texts.empty() || line_ > 0; }
  std::string& rowAt(int line);
  void setPageLength(int length);
  void place(int column, const std::string& text, int advance);
  void showAsIs(const std::string& line);
  void moveDown(int lines);
  void finishPage();

  std::string device_;
  std::deque<Page> ready_;
  Page page_;
  int length_ = DefaultPageLength;
  int pitch_ = DefaultPitch;
  int line_ = 0;
  int nextColumn_ = 1;
  Justification justification_ = Justification::Left;
  bool clamped_ = false;
  bool cut_ = false;
};

// The notice a document carries when clamped(), and when cutLines() (in the session's
// language).
std::string clampedNotice();
std::string cutLinesNotice();
// The notice of what the layout found so far: the first of those two that applies, or "".
std::string layoutNotice(const PageLayout& layout);

// The text of a line as shown: control characters become blanks.
std::string shownText(const std::string& text);

}  // namespace zideruva
