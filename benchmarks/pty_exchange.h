// The exchange the serial benchmarks measure: a 20-byte command and a 20-byte
// answer, and the plain write()/read() with poll() on a non-blocking
// descriptor that the layers are measured against.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

inline constexpr size_t kLength = 20;
inline constexpr char kCommand[kLength + 1] = "MEAS:VOLT:DC? 10,0.1";
inline constexpr char kAnswer[kLength + 1] = "+1.234567890000E+00\n";

inline bool ReadAll(int fd, char* buffer, size_t size, int timeoutMs = 1000) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, buffer + got, size - got);
    if (n > 0) {
      got += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
  }
  return true;
}

inline bool WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 1000) <= 0) return false;
  }
  return true;
}

// The instrument: takes the command, sends the answer.
inline bool FarEnd(int master) {
  char command[kLength];
  return ReadAll(master, command, kLength) && WriteAll(master, kAnswer, kLength);
}
