#include "page_source.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace zideruva {
namespace {

constexpr size_t ReadChunk = 64 * 1024;
// What indexSome reads on at a time.
constexpr int PagesAtATime = 32;

int widthOf(const Page& page) { return page.width(); }

// What a pipe or a device gives, up to `limit` bytes, copied into an unnamed temporary file:
// its descriptor, or -1 with errno set (EFBIG when it gives more than `limit`).
int copiedToTemporaryFile(int source, size_t limit, uint64_t& size) {
  FILE* file = std::tmpfile();
  if (!file) return -1;
  const int copy = ::dup(::fileno(file));
  const int dupError = errno;
  std::fclose(file);
  if (copy < 0) {
    errno = dupError;
    return -1;
  }
  auto failed = [copy](int error) {
    ::close(copy);
    errno = error;
    return -1;
  };
  std::vector<char> chunk(ReadChunk);
  size = 0;
  for (;;) {
    const ssize_t got = ::read(source, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(errno);
    if (got == 0) return copy;
    if (size + static_cast<uint64_t>(got) > limit) return failed(EFBIG);
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(copy, chunk.data() + written, static_cast<size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return failed(errno);
      written += put;
    }
    size += static_cast<uint64_t>(got);
  }
}

}  // namespace

DocumentPages::DocumentPages(const PrintDocument& document) : document_(document) {
  for (const Page& page : document.pages) widest_ = std::max(widest_, widthOf(page));
}

bool DocumentPages::forEachPage(const std::function<bool(const Page&)>& each) {
  for (const Page& page : document_.pages)
    if (!each(page)) return false;
  return true;
}

PrintFileLines::PrintFileLines(int fd, uint64_t end, int* error)
    : fd_(fd), end_(end), error_(error), buffer_(ReadChunk) {}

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
  start = bufferStart_ + used_;
  // A line longer than MaxLineBytes keeps its head here, and only its last LineTailKept bytes
  // stay in the buffer while the rest of it is read past.
  bool cut = false;
  const char* newline = nullptr;
  for (;;) {
    newline = static_cast<const char*>(
        std::memchr(buffer_.data() + used_, '\n', filled_ - used_));
    if (newline) break;
    // Past MaxLineBytes and a CR that may end it, the line is longer than is kept.
    if (!cut && filled_ - used_ > MaxLineBytes + 1) {
      cut = true;
      head_.assign(buffer_.data() + used_, LineHeadKept);
    }
    if (cut && filled_ - used_ > LineTailKept + 1) used_ = filled_ - LineTailKept - 1;
    if (!fill()) break;
  }
  if (!newline && used_ == filled_ && !cut) return false;
  size_t end = newline ? static_cast<size_t>(newline - buffer_.data()) : filled_;
  std::string_view text(buffer_.data() + used_, end - used_);
  used_ = newline ? end + 1 : filled_;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (cut) {
    if (text.size() > LineTailKept) text.remove_prefix(text.size() - LineTailKept);
    parseCutPrintFileLine(head_, text, start == 0, line);
  } else {
    parsePrintFileLine(text, start == 0, line);
  }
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
    fd_ = copiedToTemporaryFile(fd, limit, size_);
    const int error = errno;
    ::close(fd);
    errno = error;
    if (fd_ < 0) return false;
  }
  startCursor(indexer_, Start{});
  // The device line is the first line; reading it lays out nothing.
  PrintFileLines first(fd_, size_, &readError_);
  PrintFileLine line;
  uint64_t start = 0;
  if (first.next(line, start) && line.kind == LineKind::Device) device_ = line.text;
  starts_.push_back(Start{});
  return true;
}

void PrintFilePages::startCursor(std::optional<Cursor>& cursor, const Start& start) {
  cursor.emplace(fd_, size_, &readError_);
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
  return indexer_ ? layoutNotice(indexer_->layout) : "";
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
