// Pipes in place of a terminal, for tests of the terminal console: what it writes is read back
// from a non-blocking read end, and what a test types goes in through its input pipe.
#pragma once

#include <unistd.h>

#include <string>

// Everything readable on a non-blocking descriptor now.
inline std::string readAvailable(int fd) {
  std::string bytes;
  char chunk[65536];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, size_t(n));
  return bytes;
}

