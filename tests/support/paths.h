// Where the tests find the source tree, the built programs and a scratch directory.
#pragma once
#include <string>

std::string sourceDir();
std::string binaryDir();
// A program built from apps/, e.g. programPath("kivdata").
std::string programPath(const std::string& name);
// This test program's own file, for children that run it again in another role ("" when
// /proc cannot tell).
std::string selfPath();

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole file's bytes (empty when it cannot be read), and the file written anew.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Code page 850 text as UTF-8 through iconv: an oracle no one here wrote.
std::string utf8Of(const std::string& cp850);
