// SPDX-License-Identifier: MIT
// The lines on their way out, kept in order while the output does not take
// them yet: the KISS side is read at once, whatever the output does, since
// a client that stops reading stalls a software TNC.  The bytes wait in a
// pc::Backlog, as the monitor's own output does, up to a bound (the
// monitor's, pc::OUT_KEEP_LIMIT); past it a frame's lines are dropped whole
// and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/host/backlog.h"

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

  std::size_t kept() const { return buf_.size(); }
  // What is kept, in order.
  const char* data() const { return buf_.data(); }
  bool empty() const { return buf_.empty(); }
  std::uint64_t dropped() const { return dropped_; }

 private:
  pc::Backlog buf_;
  std::uint64_t dropped_ = 0;
};

}  // namespace kissout
