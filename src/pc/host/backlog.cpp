// SPDX-License-Identifier: MIT
#include "pc/host/backlog.h"

namespace pc {

std::size_t Backlog::keep(const char* p, std::size_t n) {
  const std::size_t room = size() < limit_ ? limit_ - size() : 0;
  const std::size_t lost = n > room ? n - room : 0;
  if (lost > 0) overflowed_ = true;
  n -= lost;
  // What was written goes once it is half of what is held.
  if (head_ > 0 && head_ >= buf_.size() / 2) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  buf_.insert(buf_.end(), p, p + n);
  return lost;
}

bool Backlog::keep_whole(const char* p, std::size_t n) {
  if (size() + n > limit_) {
    overflowed_ = true;
    return false;
  }
  keep(p, n);
  return true;
}

bool Backlog::first_overflow() {
  if (!overflowed_ || said_) return false;
  said_ = true;
  return true;
}

void Backlog::taken(std::size_t n) {
  head_ += n < size() ? n : size();
  if (head_ == buf_.size()) clear();
}

void Backlog::clear() {
  buf_.clear();
  head_ = 0;
}

}  // namespace pc
