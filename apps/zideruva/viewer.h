// The listing on screen, on the whole terminal from 80 x 24 up (not only the module's
// screen): a larger terminal shows more columns and lines of the page, and a resize while
// the viewer runs draws it anew at the new size.
//
// The page fills the screen but its last row, which is the status line: the page number,
// the keys (as many of their hints as fit beside the page number, which is never cut), and
// a message after an action. Up/Down scroll the page a line, PgUp/PgDn go to
// the previous/next page, Home/End to the first/last, Left/Right shift a page wider than
// the screen by ten columns. "/" asks for a text to search (Enter searches, an empty text
// repeats the last search, Esc gives up); a letter matches whatever its case, accented
// letters too, and the match is shown highlighted. P prints on the
// default printer, S saves a PDF in the session directory, Esc leaves.
//
// The viewer is a state changed by keys (viewerKey) and a drawing of that state
// (drawViewer), so both can be checked on an in-memory console.
#pragma once

#include <cstdint>
#include <string>

#include "page_model.h"
#include "page_source.h"
#include "platform/console.h"

namespace zideruva {

struct ViewerState {
  int page = 0;   // index into the document's pages
  int top = 0;    // first line of the page on the screen
  int left = 0;   // first column of the page on the screen
  bool searching = false;
  std::string searchText;  // being typed after "/"
  std::string lastSearch;  // the last text searched
  // The last match: its page, line, column (0-based) and length; length 0 = none.
  int matchPage = 0, matchLine = 0, matchColumn = 0, matchLength = 0;
  std::string message;  // on the status line until the next key
};

enum class ViewerAction { None, Print, SavePdf, Leave };

// The pages are read as they are needed: the first page is drawn as soon as it is laid out,
// and the rest are counted while the viewer waits for keys (the page count on the status line
// shows a "+" until they all are); End and a search read on to the last page.

// Keeps the state's first line and column within the page on a screen of rows x columns
// (after the screen changed its size).
void fitViewer(ViewerState& state, PageSource& pages, int rows, int columns);
void fitViewer(ViewerState& state, const PrintDocument& document, int rows, int columns);

// Changes the state by one key code (as waitKey gives them) for a screen of rows x columns.
ViewerAction viewerKey(ViewerState& state, PageSource& pages, int16_t key, int rows,
                       int columns);
ViewerAction viewerKey(ViewerState& state, const PrintDocument& document, int16_t key,
                       int rows, int columns);

void drawViewer(Console& screen, const ViewerState& state, PageSource& pages);
void drawViewer(Console& screen, const ViewerState& state, const PrintDocument& document);

// Runs the viewer on console() until Esc, with a first message (may be empty); the notice of
// a damaged print file is shown when the damage is found, unless a first message is shown.
void viewDocument(PageSource& pages, const std::string& firstMessage);
void viewDocument(const PrintDocument& document, const std::string& firstMessage);

// Takes the whole terminal and views the pages on it; false (said on the terminal) when the
// process has no terminal.
bool runViewer(PageSource& pages, bool unknownDevice);

}  // namespace zideruva
