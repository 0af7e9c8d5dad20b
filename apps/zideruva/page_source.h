// The listing's pages as the outputs and the viewer take them, a page at a time.
//
// PrintFilePages lays them out from the print file on disk as they are asked for, so the
// program's memory holds a page or two and an index, whatever the file's size: reading on
// (indexUpTo, indexSome) notes where pages start, and a page is laid out again from the
// nearest such start before it. An output goes through the file once more from its start
// (forEachPage), holding one page at a time. DocumentPages serves a document laid out in
// memory (the tests' documents) the same way.
//
// The file is read as it was when opened: it is held open (with a shared lock, which a
// module writing a new print file waits for rather than cutting it short), and nothing
// beyond its length at that time is read. A print file that is not a regular file (a pipe, a
// device) cannot be read twice: it is copied whole at the start into an unnamed temporary
// file, which is then read as a print file on disk is.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "page_model.h"

namespace zideruva {

class PageSource {
 public:
  virtual ~PageSource() = default;
  // The device text of the first line.
  virtual const std::string& device() const = 0;
  // The pages known so far: all of them once complete().
  virtual int knownPages() const = 0;
  virtual bool complete() const = 0;
  // Reads on until `count` pages are known or the listing ends.
  virtual void indexUpTo(int count) = 0;
  // Reads on a few pages (a few milliseconds at most); for the viewer's waits.
  virtual void indexSome() = 0;
  void indexAll() { indexUpTo(INT_MAX); }
  // Page `index`, which must be below knownPages(); the reference is good until the next
  // call of page().
  virtual const Page& page(int index) = 0;
  // Of the pages known so far (of the whole listing once complete()): the widest line, and
  // the notice for the operator when the file held positions beyond the page ("" when not).
  virtual int widestLine() const = 0;
  virtual std::string notice() const = 0;
  // Every page in order until `each` returns false; false when it stopped so.
  virtual bool forEachPage(const std::function<bool(const Page&)>& each) = 0;
  // The system's error (errno) of the first read of the file that failed, which ended the
  // listing there; 0 when none did.
  virtual int readError() const { return 0; }
};

class DocumentPages : public PageSource {
 public:
  explicit DocumentPages(const PrintDocument& document);
  const std::string& device() const override { return document_.device; }
  int knownPages() const override { return static_cast<int>(document_.pages.size()); }
  bool complete() const override { return true; }
  void indexUpTo(int) override {}
  void indexSome() override {}
  const Page& page(int index) override { return document_.pages[index]; }
  int widestLine() const override { return widest_; }
  std::string notice() const override { return document_.notice; }
  bool forEachPage(const std::function<bool(const Page&)>& each) override;

 private:
  const PrintDocument& document_;
  int widest_ = 0;
};

// The lines of the print file from a byte offset, their line ends (LF, or CR LF) taken off;
// a line longer than MaxLineBytes is cut as parsePrintFileLine cuts it, and no more of it is
// held than what is kept of it.
class PrintFileLines {
 public:
  // Reads through the descriptor (with pread) up to `end`; the errno of a read that fails goes
  // into *error when that is still 0.
  PrintFileLines(int fd, uint64_t end, int* error);
  void seek(uint64_t offset);
  // The next line and where it starts; false at the end.
  bool next(PrintFileLine& line, uint64_t& start);

 private:
  bool fill();
  int fd_;
  uint64_t end_;
  int* error_;
  std::vector<char> buffer_;
  uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
  size_t used_ = 0, filled_ = 0;
  std::string head_;  // the first bytes of a line longer than MaxLineBytes
};

class PrintFilePages : public PageSource {
 public:
  // The index keeps at most maxStarts page starts: when a file of very many small pages
  // fills it, every other start is let go and the starts are noted half as often, so the
  // index stays small whatever the file holds.
  explicit PrintFilePages(size_t maxStarts = 65536) : maxStarts_(std::max<size_t>(maxStarts, 2)) {}
  ~PrintFilePages() override;
  PrintFilePages(const PrintFilePages&) = delete;
  PrintFilePages& operator=(const PrintFilePages&) = delete;

  // Opens the print file and reads its device line; false with errno set when it cannot be
  // read, EFBIG when it holds more than `limit` bytes.
  bool open(const std::string& name, size_t limit);

  const std::string& device() const override { return device_; }
  int knownPages() const override { return indexed_; }
  bool complete() const override { return indexDone_; }
  void indexUpTo(int count) override;
  void indexSome() override;
  const Page& page(int index) override;
  int widestLine() const override { return widest_; }
  std::string notice() const override;
  bool forEachPage(const std::function<bool(const Page&)>& each) override;
  int readError() const override { return readError_; }
  // The page starts the index holds now.
  size_t startsKept() const { return starts_.size(); }

 private:
  // Where a page starts: the offset of the line after which it was the page being made, with
  // no text yet, and the layout's state there.
  struct Start {
    int page = 0;
    uint64_t offset = 0;
    LayoutState state;
  };
  // A reader of the file with its layout, and the number of the next page it gives.
  struct Cursor {
    Cursor(int fd, uint64_t end, int* error) : lines(fd, end, error) {}
    PrintFileLines lines;
    PageLayout layout;
    PrintFileLine line;  // the line being read, its room kept
    int nextPage = 0;
    bool ended = false;
    // The next page into `page`; false at the end of the listing.
    bool take(Page& page);
  };
  void indexOne();
  void startCursor(std::optional<Cursor>& cursor, const Start& start);

  int fd_ = -1;
  uint64_t size_ = 0;
  int readError_ = 0;
  std::string device_;

  // The index: a start every startEvery_ pages or so, read on by its own cursor.
  size_t maxStarts_;
  int startEvery_ = 16;
  std::vector<Start> starts_;
  std::optional<Cursor> indexer_;
  int indexed_ = 0;
  bool indexDone_ = false;
  int widest_ = 0;

  // The page last asked for, and the cursor that made it.
  std::optional<Cursor> reader_;
  Page page_;
  int pageIndex_ = -1;
};

}  // namespace zideruva
