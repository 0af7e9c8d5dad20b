#include "viewer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "config/session_settings.h"
#include "failure_notice.h"
#include "pdf_output.h"
#include "platform/files.h"
#include "platform/letter_case.h"
#include "platform/terminal_console.h"
#include "printer_output.h"
#include "resources/language_file.h"
#include "ui/keyboard.h"

namespace zideruva {
namespace {

constexpr int HorizontalStep = 10;
constexpr uint8_t BodyForeground = 7, BodyBackground = 0;
constexpr uint8_t StatusForeground = 0, StatusBackground = 3;
constexpr uint8_t MatchForeground = 0, MatchBackground = 7;

// The keys on the status line, from the whole list down to the fewest; the first that fits
// beside the page number is shown, none when not even the last does. Their words are in the
// session's language; the arrows stay out of the language file, which a translator edits as
// text.
std::vector<std::string> keyHints() {
  const std::string actions = translateText("/ cerca") + "  " + translateText("P imprimeix") +
                              "  S PDF  " + translateText("Esc surt");
  return {"\x18\x19 PgUp PgDn " + translateText("Inici Fi") + " \x1B\x1A  " + actions,
          "\x18\x19 PgUp PgDn \x1B\x1A  " + actions, actions};
}
// Between the page number and what follows it on the status line.
const char* const StatusGap = "  ";

int bodyRows(int rows) { return std::max(1, rows - 1); }

const std::vector<std::string>& linesOf(PageSource& pages, int page) {
  static const std::vector<std::string> none;
  pages.indexUpTo(page + 1);
  return page < pages.knownPages() ? pages.page(page).lines : none;
}

int lastTop(PageSource& pages, int page, int rows) {
  return std::max(0, static_cast<int>(linesOf(pages, page).size()) - bodyRows(rows));
}

int lastLeft(PageSource& pages, int page, int columns) {
  pages.indexUpTo(page + 1);
  if (page >= pages.knownPages()) return 0;
  return std::max(0, pages.page(page).width() - columns);
}

void goToPage(ViewerState& state, PageSource& pages, int page) {
  pages.indexUpTo(page + 1);
  int last = std::max(0, pages.knownPages() - 1);
  state.page = std::clamp(page, 0, last);
  state.top = 0;
}

// Searches forward from just after the last match (or from the top line shown), through the
// following pages and round to the start. A letter matches its capital and its small form,
// with or without an accent: "placa" finds "PLA\x80A" (and can be typed on a terminal that
// shows it "PLACA").
void search(ViewerState& state, PageSource& source, int rows, int columns) {
  std::string wanted = searchFoldedText(state.lastSearch);
  source.indexAll();  // round to the start needs the end
  int pages = source.knownPages();
  if (wanted.empty() || pages == 0) return;
  bool fromMatch = state.matchLength > 0 && state.matchPage == state.page;
  int page = state.page;
  int line = fromMatch ? state.matchLine : state.top;
  size_t column = fromMatch ? state.matchColumn + 1 : 0;
  for (int step = 0; step <= pages; ++step) {
    const std::vector<std::string>& lines = source.page(page).lines;
    for (; line < static_cast<int>(lines.size()); ++line, column = 0) {
      size_t at = searchFoldedText(lines[line]).find(wanted, column);
      if (at == std::string::npos) continue;
      state.matchPage = state.page = page;
      state.matchLine = line;
      state.matchColumn = static_cast<int>(at);
      state.matchLength = static_cast<int>(wanted.size());
      state.top = std::min(line, lastTop(source, page, rows));
      if (state.matchColumn < state.left ||
          state.matchColumn + state.matchLength > state.left + columns)
        state.left =
            std::clamp(state.matchColumn - HorizontalStep, 0, lastLeft(source, page, columns));
      return;
    }
    page = (page + 1) % pages;
    line = 0;
    column = 0;
  }
  state.matchLength = 0;
  state.message = translateText("No s'ha trobat: ") + state.lastSearch;
}

void searchKey(ViewerState& state, PageSource& pages, int16_t key, int rows, int columns) {
  if (key == KeyEsc) {
    state.searching = false;
  } else if (key == KeyEnter) {
    state.searching = false;
    if (!state.searchText.empty()) state.lastSearch = state.searchText;
    search(state, pages, rows, columns);
  } else if (key == KeyBackspace) {
    if (!state.searchText.empty()) state.searchText.pop_back();
  } else if (key >= 32 && key <= 255) {
    state.searchText += static_cast<char>(key);
  }
}

// While the pages are still being counted, the count so far with a "+".
std::string pageCounter(const ViewerState& state, PageSource& source) {
  int pages = source.knownPages();
  return translateText("P\x85gina ") + std::to_string(pages ? state.page + 1 : 0) +
         translateText(" de ") + std::to_string(pages) + (source.complete() ? "" : "+");
}

// The status line for a screen `columns` wide: the page number always whole, then the text
// being searched (its end, when it is longer than the room left, so that the cursor stays
// after what is typed), the message (cut at the screen's edge) or the key hints that fit.
std::string statusText(const ViewerState& state, PageSource& pages, int columns) {
  std::string counter = pageCounter(state, pages) + StatusGap;
  size_t room = static_cast<size_t>(std::max(0, columns - static_cast<int>(counter.size())));
  if (state.searching) {
    std::string prompt = translateText("Cerca: ");
    size_t typedRoom = room > prompt.size() ? room - prompt.size() - 1 : 0;
    std::string typed = state.searchText;
    if (typed.size() > typedRoom) typed.erase(0, typed.size() - typedRoom);
    return counter + prompt + typed;
  }
  if (!state.message.empty()) return counter + state.message;
  for (const std::string& hints : keyHints())
    if (hints.size() <= room) return counter + hints;
  return counter;
}

void writeRow(Console& screen, int row, const std::string& text, int columns) {
  std::string cut = text.substr(0, columns);
  cut.resize(columns, ' ');
  screen.setCursor(static_cast<int16_t>(row), 1);
  screen.writeText(cut);
}

// The next key, or 0 as soon as the screen is no longer rows x columns (the terminal was
// resized) with no key pending, or more pages were counted (the status line shows how many).
// While the pages are being counted the wait goes on counting them instead of sleeping.
int16_t nextKey(Console& screen, int rows, int columns, PageSource& pages) {
  for (;;) {
    int16_t key = 0, button = 0, mouseRow = 0, mouseColumn = 0;
    readKeyEvent(key, button, mouseRow, mouseColumn);
    if (key != 0) return key;
    if (screen.windowRows() != rows || screen.windowColumns() != columns) return 0;
    if (!pages.complete()) {
      pages.indexSome();
      return 0;
    }
    waitBetweenPolls();
  }
}

}  // namespace

void fitViewer(ViewerState& state, PageSource& pages, int rows, int columns) {
  state.top = std::clamp(state.top, 0, lastTop(pages, state.page, rows));
  state.left = std::clamp(state.left, 0, lastLeft(pages, state.page, columns));
}

ViewerAction viewerKey(ViewerState& state, PageSource& pages, int16_t key, int rows,
                       int columns) {
  if (state.searching) {
    searchKey(state, pages, key, rows, columns);
    return ViewerAction::None;
  }
  state.message.clear();  // it goes with the next key
  switch (key) {
    case KeyUp: state.top = std::max(0, state.top - 1); break;
    case KeyDown: state.top = std::min(lastTop(pages, state.page, rows), state.top + 1); break;
    case KeyPgUp: goToPage(state, pages, state.page - 1); break;
    case KeyPgDn: goToPage(state, pages, state.page + 1); break;
    case KeyHome: goToPage(state, pages, 0); break;
    case KeyEnd:
      pages.indexAll();
      goToPage(state, pages, pages.knownPages() - 1);
      break;
    case KeyLeft: state.left = std::max(0, state.left - HorizontalStep); break;
    case KeyRight:
      state.left = std::min(lastLeft(pages, state.page, columns), state.left + HorizontalStep);
      break;
    case '/':
      state.searching = true;
      state.searchText.clear();
      break;
    case 'P': case 'p': return ViewerAction::Print;
    case 'S': case 's': return ViewerAction::SavePdf;
    case KeyEsc: return ViewerAction::Leave;
    default: break;
  }
  state.left = std::min(state.left, lastLeft(pages, state.page, columns));
  return ViewerAction::None;
}

void drawViewer(Console& screen, const ViewerState& state, PageSource& pages) {
  int rows = screen.windowRows(), columns = screen.windowColumns();
  const std::vector<std::string>& lines = linesOf(pages, state.page);
  screen.setColour(BodyForeground, BodyBackground);
  for (int row = 1; row <= bodyRows(rows); ++row) {
    size_t line = static_cast<size_t>(state.top + row - 1);
    std::string text = line < lines.size() && static_cast<int>(lines[line].size()) > state.left
                           ? lines[line].substr(state.left)
                           : "";
    if (pages.knownPages() == 0 && row == 1) text = translateText("(llistat buit)");
    writeRow(screen, row, text, columns);
  }
  bool matchShown = state.matchLength > 0 && state.matchPage == state.page &&
                    state.matchLine >= state.top && state.matchLine < state.top + bodyRows(rows) &&
                    state.matchLine < static_cast<int>(lines.size());
  if (matchShown) {
    int from = std::max(state.matchColumn, state.left);
    int to = std::min(state.matchColumn + state.matchLength, state.left + columns);
    if (from < to) {
      screen.setColour(MatchForeground, MatchBackground);
      screen.setCursor(static_cast<int16_t>(state.matchLine - state.top + 1),
                       static_cast<int16_t>(from - state.left + 1));
      screen.writeText(lines[state.matchLine].substr(from, to - from));
    }
  }
  screen.setColour(StatusForeground, StatusBackground);
  std::string status = statusText(state, pages, columns);
  writeRow(screen, rows, status, columns);
  screen.setCursorShape(state.searching, 25);
  if (state.searching)
    screen.setCursor(static_cast<int16_t>(rows),
                     static_cast<int16_t>(std::min<size_t>(status.size() + 1, columns)));
}

void fitViewer(ViewerState& state, const PrintDocument& document, int rows, int columns) {
  DocumentPages pages(document);
  fitViewer(state, pages, rows, columns);
}

ViewerAction viewerKey(ViewerState& state, const PrintDocument& document, int16_t key, int rows,
                       int columns) {
  DocumentPages pages(document);
  return viewerKey(state, pages, key, rows, columns);
}

void drawViewer(Console& screen, const ViewerState& state, const PrintDocument& document) {
  DocumentPages pages(document);
  drawViewer(screen, state, pages);
}

void viewDocument(PageSource& pages, const std::string& firstMessage) {
  ViewerState state;
  state.message = firstMessage;
  // The notice of a damaged print file is shown once the damage is found, which may be after
  // the first page is drawn.
  bool noticeShown = !firstMessage.empty();
  for (;;) {
    Console& screen = console();
    int rows = screen.windowRows(), columns = screen.windowColumns();
    if (!noticeShown && !pages.notice().empty()) {
      noticeShown = true;
      if (state.message.empty()) state.message = pages.notice();
    }
    fitViewer(state, pages, rows, columns);
    drawViewer(screen, state, pages);
    int16_t key = nextKey(screen, rows, columns, pages);
    if (key == 0) continue;  // drawn again at the new size, or with the pages counted
    ViewerAction action = viewerKey(state, pages, key, rows, columns);
    std::string error;
    if (action == ViewerAction::Leave) return;
    if (action == ViewerAction::Print) {
      state.message = printWithLp(pages, "", sessionSettings.tempDir, error)
                          ? translateText("Enviat a la impressora")
                          : translateText("No s'ha pogut imprimir: ") + error;
    } else if (action == ViewerAction::SavePdf) {
      std::string name = sessionSettings.tempDir + "zideruva.pdf";
      // The reason comes before the path, which may be too long for the status line.
      state.message = writePdfOutput(pages, name, error)
                          ? translateText("Desat a ") + shownPath(resolvePath(name))
                          : translateText("No s'ha pogut desar: ") + error + " (" +
                                shownPath(name) + ")";
    }
  }
}

void viewDocument(const PrintDocument& document, const std::string& firstMessage) {
  DocumentPages pages(document);
  viewDocument(pages, firstMessage);
}

bool runViewer(PageSource& pages, bool unknownDevice) {
  if (!startTerminalConsole(TerminalScreenSize::WholeTerminal)) {
    reportFailure(translateText("No hi ha cap terminal per mostrar el llistat"));
    return false;
  }
  viewDocument(pages, unknownDevice ? translateText("Dispositiu desconegut: ") + pages.device()
                                    : "");
  stopTerminalConsole();
  return true;
}

}  // namespace zideruva
