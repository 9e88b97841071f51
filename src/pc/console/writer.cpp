// SPDX-License-Identifier: MIT
#include "pc/console/writer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace pc {
namespace {

[[noreturn]] void fail(int err) {
  if (err == EPIPE) {
    // The reader went away: end quietly, as a Unix filter does.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    _exit(1);
  }
  std::fprintf(stderr, "tlmmon: write error on standard output: %s\n", std::strerror(err));
  _exit(1);
}

}  // namespace

void out_write(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd pfd {fd, POLLOUT, 0};
      poll(&pfd, 1, -1);
      continue;
    }
    fail(w < 0 ? errno : EIO);
  }
}

bool out_pending() { return false; }

}  // namespace pc
