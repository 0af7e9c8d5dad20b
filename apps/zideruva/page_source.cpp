#include "page_source.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace zideruva {
namespace {

constexpr size_t ReadChunk = 64 * 1024;
// What indexSome reads on at a time.
constexpr int PagesAtATime = 32;

int widthOf(const Page& page) { return page.width(); }

}  // namespace

DocumentPages::DocumentPages(const PrintDocument& document) : document_(document) {
  for (const Page& page : document.pages) widest_ = std::max(widest_, widthOf(page));
}

bool DocumentPages::forEachPage(const std::function<bool(const Page&)>& each) {
  for (const Page& page : document_.pages)
    if (!each(page)) return false;
  return true;
}

PrintFileLines::PrintFileLines(int fd, uint64_t end, const std::string* bytes, int* error)
    : fd_(fd), end_(end), bytes_(bytes), error_(error) {
  if (!bytes_) buffer_.resize(ReadChunk);
}

void PrintFileLines::seek(uint64_t offset) {
  bufferStart_ = offset;
  used_ = filled_ = 0;
}

// Reads on into the buffer, keeping what is not used yet; false when nothing more came.
bool PrintFileLines::fill() {
  if (used_ > 0) {
    std::copy(buffer_.begin() + used_, buffer_.begin() + filled_, buffer_.begin());
    bufferStart_ += used_;
    filled_ -= used_;
    used_ = 0;
  }
  if (filled_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // a line longer than it
  uint64_t at = bufferStart_ + filled_;
  if (at >= end_) return false;
  size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size() - filled_, end_ - at));
  for (;;) {
    ssize_t got = ::pread(fd_, buffer_.data() + filled_, want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Cut short under us, or unreadable: the listing ends here, and a failed read is kept
      // for the outputs to tell.
      if (got < 0 && error_ && *error_ == 0) *error_ = errno ? errno : EIO;
      end_ = at;
      return false;
    }
    filled_ += static_cast<size_t>(got);
    return true;
  }
}

bool PrintFileLines::next(PrintFileLine& line, uint64_t& start) {
  std::string_view text;
  if (bytes_) {
    if (bufferStart_ >= bytes_->size()) return false;
    start = bufferStart_;
    size_t end = bytes_->find('\n', start);
    if (end == std::string::npos) end = bytes_->size();
    text = std::string_view(*bytes_).substr(start, end - start);
    bufferStart_ = end + 1;
  } else {
    const char* newline = nullptr;
    for (;;) {
      newline = static_cast<const char*>(
          std::memchr(buffer_.data() + used_, '\n', filled_ - used_));
      if (newline) break;
      if (!fill()) break;
    }
    if (!newline && used_ == filled_) return false;
    start = bufferStart_ + used_;
    size_t end = newline ? static_cast<size_t>(newline - buffer_.data()) : filled_;
    text = std::string_view(buffer_.data() + used_, end - used_);
    used_ = newline ? end + 1 : filled_;
  }
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  parsePrintFileLine(text, start == 0, line);
  return true;
}

PrintFilePages::~PrintFilePages() {
  if (fd_ >= 0) ::close(fd_);
}

bool PrintFilePages::open(const std::string& name, size_t limit) {
  int fd = openFileDescriptor(name, O_RDONLY);
  if (fd < 0) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  if (S_ISREG(info.st_mode)) {
    if (static_cast<uint64_t>(info.st_size) > limit) {
      ::close(fd);
      errno = EFBIG;
      return false;
    }
    // The module cannot write a new print file over this one while it is read; a writer
    // holding it now is not waited for (the file is read as it is, as before).
    (void)::flock(fd, LOCK_SH | LOCK_NB);
    fd_ = fd;
    size_ = static_cast<uint64_t>(info.st_size);
  } else {
    ::close(fd);
    std::optional<std::string> bytes = readFileBytes(name, limit);
    if (!bytes) return false;
    bytes_ = std::move(*bytes);
    inMemory_ = true;
    size_ = bytes_.size();
  }
  startCursor(indexer_, Start{});
  // The device line is the first line; reading it lays out nothing.
  PrintFileLines first(fd_, size_, inMemory_ ? &bytes_ : nullptr, &readError_);
  PrintFileLine line;
  uint64_t start = 0;
  if (first.next(line, start) && line.kind == LineKind::Device) device_ = line.text;
  starts_.push_back(Start{});
  return true;
}

void PrintFilePages::startCursor(std::optional<Cursor>& cursor, const Start& start) {
  cursor.emplace(fd_, size_, inMemory_ ? &bytes_ : nullptr, &readError_);
  cursor->lines.seek(start.offset);
  cursor->layout.restore(start.state);
  cursor->nextPage = start.page;
}

bool PrintFilePages::Cursor::take(Page& page) {
  uint64_t start = 0;
  while (layout.pagesWaiting() == 0 && !ended) {
    if (lines.next(line, start)) {
      layout.feed(line);
    } else {
      layout.finish();
      ended = true;
    }
  }
  if (!layout.takePage(page)) return false;
  ++nextPage;
  return true;
}

// Reads on one page with the indexer, noting where pages start.
void PrintFilePages::indexOne() {
  Cursor& cursor = *indexer_;
  PrintFileLine& line = cursor.line;
  uint64_t start = 0;
  while (cursor.layout.pagesWaiting() == 0 && !cursor.ended) {
    // Between two lines: a page with no text yet can be made again from the next one.
    LayoutState before = cursor.layout.state();
    bool clean = cursor.layout.atCleanPage();
    int pageBefore = cursor.nextPage;
    if (!cursor.lines.next(line, start)) {
      cursor.layout.finish();
      cursor.ended = true;
      break;
    }
    // A page is laid out again from at most about startEvery_ pages before it.
    if (clean && pageBefore >= starts_.back().page + startEvery_) {
      starts_.push_back(Start{pageBefore, start, before});
      if (starts_.size() > maxStarts_) {
        size_t kept = 0;
        for (size_t i = 0; i < starts_.size(); i += 2) starts_[kept++] = starts_[i];
        starts_.resize(kept);
        startEvery_ *= 2;
      }
    }
    cursor.layout.feed(line);
  }
  Page page;
  while (cursor.layout.takePage(page)) {
    ++cursor.nextPage;
    ++indexed_;
    widest_ = std::max(widest_, widthOf(page));
  }
  if (cursor.ended && cursor.layout.pagesWaiting() == 0) indexDone_ = true;
}

void PrintFilePages::indexUpTo(int count) {
  while (!indexDone_ && indexed_ < count) indexOne();
}

void PrintFilePages::indexSome() {
  indexUpTo(indexed_ >= INT_MAX - PagesAtATime ? INT_MAX : indexed_ + PagesAtATime);
}

std::string PrintFilePages::notice() const {
  return indexer_ && indexer_->layout.clamped() ? clampedNotice() : "";
}

const Page& PrintFilePages::page(int index) {
  if (index == pageIndex_) return page_;
  // The last start at or before the page.
  auto after = std::upper_bound(starts_.begin(), starts_.end(), index,
                                [](int wanted, const Start& s) { return wanted < s.page; });
  const Start& start = *std::prev(after);
  // Going on from the page last made is cheaper when it lies between that start and the page.
  if (!reader_ || reader_->nextPage > index || reader_->nextPage < start.page)
    startCursor(reader_, start);
  page_ = Page{};
  pageIndex_ = -1;
  while (reader_->nextPage <= index) {
    if (!reader_->take(page_)) {
      page_ = Page{};
      break;
    }
  }
  pageIndex_ = index;
  return page_;
}

bool PrintFilePages::forEachPage(const std::function<bool(const Page&)>& each) {
  std::optional<Cursor> cursor;
  startCursor(cursor, Start{});
  Page page;
  while (cursor->take(page))
    if (!each(page)) return false;
  return true;
}

}  // namespace zideruva
