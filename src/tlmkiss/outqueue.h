// SPDX-License-Identifier: MIT
// The lines on their way out, kept in order while the output does not take
// them yet: the KISS side is read at once, whatever the output does, since
// a client that stops reading stalls a software TNC.  Up to a bound (the
// monitor's own, pc::OUT_KEEP_LIMIT) is kept; past it a frame's lines are
// dropped whole and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kissout {

class queue {
 public:
  explicit queue(std::size_t limit);

  // Takes `lines` whole lines, text ended by their line ends; drops them
  // all when they do not fit.  True the first time something is dropped.
  bool add(const std::string& text, std::size_t lines);

  // Writes what fd takes now, up to at_most bytes: all of it to a
  // descriptor that blocks, as much as it takes without waiting to one
  // that does not.  False on an error other than "not now" (errno tells).
  bool write_to(int fd, std::size_t at_most = SIZE_MAX);

  std::size_t kept() const { return buf_.size() - head_; }
  // What is kept, in order.
  const char* data() const { return buf_.data() + head_; }
  bool empty() const { return kept() == 0; }
  std::uint64_t dropped() const { return dropped_; }

 private:
  std::size_t limit_;
  std::string buf_;
  std::size_t head_ = 0;  // what was written already, at the front of buf_
  std::uint64_t dropped_ = 0;
};

}  // namespace kissout
