// SPDX-License-Identifier: MIT
#include "tlmkiss/say.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kisssay {

namespace {

// How long a message may wait for standard error to take it.
constexpr int kWaitMs = 200;

// Standard error as a descriptor of our own that never blocks, where it is
// a terminal or a pipe (the shell's own is left as it is); else itself.
int err_fd() {
  static const int fd = [] {
    struct stat st;
    if (fstat(STDERR_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && isatty(STDERR_FILENO))))
      return STDERR_FILENO;
    const int own = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return own >= 0 ? own : STDERR_FILENO;
  }();
  return fd;
}

}  // namespace

void say(const char* fmt, ...) {
  char text[512] = "tlmkiss: ";
  const std::size_t at = std::strlen(text);
  va_list ap;
  va_start(ap, fmt);
  const int k = std::vsnprintf(text + at, sizeof text - at, fmt, ap);
  va_end(ap);
  if (k < 0) return;
  std::size_t n = std::strlen(text);
  const char* p = text;
  while (n > 0) {
    const ssize_t w = ::write(err_fd(), p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && errno == EAGAIN) {
      struct pollfd q {err_fd(), POLLOUT, 0};
      if (poll(&q, 1, kWaitMs) <= 0) return;
    } else {
      return;
    }
  }
}

}  // namespace kisssay
