#include "page_model.h"

#include <algorithm>

#include "resources/language_file.h"

namespace zideruva {
namespace {

Justification justificationOf(const std::string& code) {
  switch (code.empty() ? 'E' : code[0]) {
    case 'D': return Justification::Right;
    case 'C': return Justification::Centre;
    case 'A': return Justification::Both;
    default: return Justification::Left;
  }
}

void trimLines(Page& page) {
  for (std::string& row : page.lines) row.erase(row.find_last_not_of(' ') + 1);
  while (!page.lines.empty() && page.lines.back().empty()) page.lines.pop_back();
}

}  // namespace

int Page::width() const {
  size_t widest = 0;
  for (const std::string& row : lines) widest = std::max(widest, row.size());
  return static_cast<int>(widest);
}

std::string shownText(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127 || byte == 255) c = ' ';
  }
  return shown;
}

std::string clampedNotice() {
  return translateText(
      "Fitxer d'impressi\xA2 malm\x8As: s'han retallat les posicions fora de la p\x85gina");
}

std::string cutLinesNotice() {
  return translateText(
      "Fitxer d'impressi\xA2 malm\x8As: s'han retallat les l\xA1nies m\x82s llargues que la "
      "p\x85gina");
}

std::string layoutNotice(const PageLayout& layout) {
  if (layout.clamped()) return clampedNotice();
  return layout.cutLines() ? cutLinesNotice() : "";
}

void PageLayout::feed(const PrintFileLine& line) {
  switch (line.kind) {
    case LineKind::Device: device_ = line.text; break;
    case LineKind::Page: setPageLength(line.pageLength); break;
    case LineKind::Control:
      if (line.text == "@e") {
        pitch_ = ElitePitch;
        page_.pitch = ElitePitch;
      }
      break;
    case LineKind::Justification: justification_ = justificationOf(line.text); break;
    case LineKind::Text: place(line.column, line.text, line.advance); break;
    case LineKind::Unparsed: showAsIs(line.text); break;
  }
  if (line.cut) cut_ = true;
}

void PageLayout::finish() {
  if (touched()) finishPage();
}

bool PageLayout::takePage(Page& page) {
  if (ready_.empty()) return false;
  page = std::move(ready_.front());
  ready_.pop_front();
  return true;
}

LayoutState PageLayout::state() const {
  return {length_, pitch_, line_, nextColumn_, justification_};
}

void PageLayout::restore(const LayoutState& state) {
  ready_.clear();
  length_ = state.length;
  pitch_ = state.pitch;
  line_ = state.line;
  nextColumn_ = state.nextColumn;
  justification_ = state.justification;
  page_ = Page{};
  page_.length = length_;
  page_.pitch = pitch_;
}

// A number from the print file brought down to what a page holds.
int PageLayout::clampedTo(int value, int most) {
  if (value <= most) return value;
  clamped_ = true;
  return most;
}

void PageLayout::setPageLength(int length) {
  if (touched()) finishPage();
  length_ = length > 0 ? clampedTo(length, MaxPageLength) : DefaultPageLength;
  page_.length = length_;
}

void PageLayout::place(int column, const std::string& text, int advance) {
  int start = column > 0 ? clampedTo(column, MaxPageColumn) : column == 0 ? nextColumn_ : 1;
  std::string shown = shownText(text);
  // What lies beyond the page's last column is cut off.
  const size_t room = start <= MaxPageColumn ? static_cast<size_t>(MaxPageColumn - start + 1) : 0;
  if (shown.size() > room) {
    shown.resize(room);
    cut_ = true;
  }
  std::string& row = rowAt(line_);
  size_t from = static_cast<size_t>(start - 1);
  if (row.size() < from + shown.size()) row.resize(from + shown.size(), ' ');
  row.replace(from, shown.size(), shown);
  nextColumn_ = start + static_cast<int>(shown.size());
  page_.texts.push_back({line_, start, std::move(shown), justification_});
  if (advance > 0) moveDown(clampedTo(advance, length_));
}

// A line that is not part of the format: shown whole on a line of its own.
void PageLayout::showAsIs(const std::string& line) {
  if (nextColumn_ > 1) moveDown(1);
  justification_ = Justification::Left;
  place(1, line, 1);
}

std::string& PageLayout::rowAt(int line) {
  if (page_.lines.size() <= static_cast<size_t>(line)) page_.lines.resize(line + 1);
  return page_.lines[line];
}

void PageLayout::moveDown(int lines) {
  line_ += lines;
  nextColumn_ = 1;
  justification_ = Justification::Left;
  while (line_ >= length_) {
    int carried = line_ - length_;
    finishPage();
    line_ = carried;
  }
}

void PageLayout::finishPage() {
  trimLines(page_);
  ready_.push_back(std::move(page_));
  page_ = Page{};
  page_.length = length_;
  page_.pitch = pitch_;
  line_ = 0;
  nextColumn_ = 1;
}

PrintDocument layoutPages(const std::vector<PrintFileLine>& lines) {
  PageLayout layout;
  PrintDocument document;
  Page page;
  for (const PrintFileLine& line : lines) {
    layout.feed(line);
    while (layout.takePage(page)) document.pages.push_back(std::move(page));
  }
  layout.finish();
  while (layout.takePage(page)) document.pages.push_back(std::move(page));
  document.device = layout.device();
  document.notice = layoutNotice(layout);
  return document;
}

}  // namespace zideruva
