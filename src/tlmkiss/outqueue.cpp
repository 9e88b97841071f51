// SPDX-License-Identifier: MIT
#include "tlmkiss/outqueue.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace kissout {

queue::queue(std::size_t limit) : limit_(limit) {}

bool queue::add(const std::string& text, std::size_t lines) {
  if (text.size() > limit_ - kept()) {
    const bool first = dropped_ == 0;
    dropped_ += lines;
    return first;
  }
  if (head_ > 0 && head_ >= buf_.size() / 2) {
    // What was written goes once it is half of what is held, so the text
    // is moved at most once for every time it is written.
    buf_.erase(0, head_);
    head_ = 0;
  }
  buf_ += text;
  return false;
}

bool queue::write_to(int fd, std::size_t at_most) {
  while (head_ < buf_.size() && at_most > 0) {
    const ssize_t w = ::write(fd, buf_.data() + head_, std::min(buf_.size() - head_, at_most));
    if (w > 0) {
      head_ += static_cast<std::size_t>(w);
      at_most -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (w == 0) errno = EIO;
    return false;
  }
  if (head_ == buf_.size()) {
    buf_.clear();
    head_ = 0;
  }
  return true;
}

}  // namespace kissout
