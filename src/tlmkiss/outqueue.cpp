// SPDX-License-Identifier: MIT
#include "tlmkiss/outqueue.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace kissout {

queue::queue(std::size_t limit) : buf_(limit) {}

bool queue::add(const std::string& text, std::size_t lines) {
  if (buf_.keep_whole(text.data(), text.size())) return false;
  dropped_ += lines;
  return buf_.first_overflow();
}

bool queue::write_to(int fd, std::size_t at_most) {
  int err = 0;
  bool more = true;  // the output may take more now
  while (more && !buf_.empty() && at_most > 0) {
    buf_.drain([&](const char* p, std::size_t n) -> std::size_t {
      const ssize_t w = ::write(fd, p, std::min(n, at_most));
      if (w > 0) {
        at_most -= static_cast<std::size_t>(w);
        return static_cast<std::size_t>(w);
      }
      if (w < 0 && errno == EINTR) return 0;
      more = false;
      if (w == 0) err = EIO;
      else if (errno != EAGAIN && errno != EWOULDBLOCK) err = errno;
      return 0;
    });
  }
  errno = err;
  return err == 0;
}

}  // namespace kissout
