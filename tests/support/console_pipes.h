// Pipes in place of a terminal, for tests of the terminal console: what it writes is read back
// from a non-blocking read end, and what a test types goes in through its input pipe.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

// Everything readable on a non-blocking descriptor now.
inline std::string readAvailable(int fd) {
  std::string bytes;
  char chunk[65536];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, size_t(n));
  return bytes;
}

// Two pipes for a console: input[1] types into its input[0], output[1] takes what it writes.
// Both read ends are non-blocking, and the output pipe holds 1 MiB so that the console never
// waits on a full pipe while the test has not read it. False when a pipe cannot be made.
inline bool openConsolePipes(int input[2], int output[2]) {
  if (pipe(input) != 0) return false;
  if (pipe(output) != 0) return false;
  fcntl(input[0], F_SETFL, O_NONBLOCK);
  fcntl(output[0], F_SETFL, O_NONBLOCK);
  fcntl(output[1], F_SETPIPE_SZ, 1 << 20);
  return true;
}
