// SPDX-License-Identifier: MIT
// Bytes that wait, in order, for an output that does not take them yet:
// the screen's terminal or pipe, the recording's file.  Up to a bound; what
// does not fit is the owner's to count, and the first time is told apart
// so that it is said once.
#pragma once

#include <cstddef>
#include <vector>

namespace pc {

class Backlog {
 public:
  explicit Backlog(std::size_t limit) : limit_(limit) {}

  std::size_t size() const { return buf_.size() - head_; }
  bool empty() const { return size() == 0; }
  // The first byte kept; size() of them follow.
  const char* data() const { return buf_.data() + head_; }

  // Keeps what fits of n bytes after what is kept; gives how many did not.
  std::size_t keep(const char* p, std::size_t n);
  // Keeps all n bytes, or none of them when they do not all fit.
  bool keep_whole(const char* p, std::size_t n);
  // True the first time something did not fit, false after.
  bool first_overflow();

  // Writes the front with `write(p, n)`, which gives how many of the n
  // bytes it wrote (0 when the output takes none now); as far as it takes
  // them.
  template <class Write>
  void drain(Write write) {
    if (!empty()) taken(write(data(), size()));
  }
  // The first n bytes kept have been written.
  void taken(std::size_t n);
  void clear();

 private:
  std::size_t limit_;
  std::vector<char> buf_;
  std::size_t head_ = 0;
  bool overflowed_ = false;
  bool said_ = false;
};

}  // namespace pc
