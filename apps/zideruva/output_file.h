// The files the print program writes for the operator.
//
// A regular file, or a name that does not exist yet, is written under a temporary name in its
// directory (".<name>.<process>-<n>.tmp") and renamed to its name only when it is complete and
// on the disk, so that no half-written listing is ever found under the name the operator asked
// for; a failure removes the temporary file and leaves an earlier file of that name as it was.
// Anything else the name may stand for (a device such as /dev/lp0, a named pipe) is written in
// place. A name that is a symbolic link to a file replaces the file it points to.
//
// A numbered output never replaces a file: when its name is taken, "-2", "-3" ... go before
// the extension ("buits.pdf", then "buits-2.pdf"); the name is claimed by the rename itself, so
// two programs finishing at once still get two files.
#pragma once

#include <cstdio>
#include <string>

namespace zideruva {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an output not committed is abandoned
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output for writing; false with the system's reason in `error`.
  bool open(const std::string& path, bool numbered, std::string& error);
  FILE* stream() const { return stream_; }
  // Writes the bytes; an error is kept for commit to tell.
  void write(const std::string& bytes);
  // Everything written went to the disk and the file is under its name; false with the
  // reason (the earliest write error, or that of the flush, close or rename) otherwise.
  bool commit(std::string& error);
  // Closes and removes the temporary file.
  void abandon();
  // After commit: the name the listing was put under, as an absolute path.
  const std::string& savedPath() const { return savedPath_; }
  // Notes a write error (an errno value) met by a writer that writes through the stream.
  void noteWriteError(int error) {
    if (writeError_ == 0) writeError_ = error;
  }

 private:
  FILE* stream_ = nullptr;
  std::string target_;     // the name asked for, resolved
  std::string temporary_;  // empty when written in place
  bool numbered_ = false;
  int writeError_ = 0;
  std::string savedPath_;
};

// The name a numbered output takes when `path` is taken: n = 2 gives "dir/buits-2.pdf" for
// "dir/buits.pdf", "dir/llistat-2" for "dir/llistat", "dir/.buits-2" for "dir/.buits".
std::string numberedName(const std::string& path, int n);

// Opens, writes the bytes and commits; false with the reason in `error`.
bool writeOutputBytes(const std::string& path, const std::string& bytes, bool numbered,
                      std::string& savedPath, std::string& error);

}  // namespace zideruva
