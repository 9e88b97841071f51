// SPDX-License-Identifier: MIT
// The lines on their way out, kept in order while the output does not take
// them yet: the KISS side is read at once, whatever the output does, since
// a client that stops reading stalls a software TNC.  The bytes wait in
// blocks of one size, allocated as they fill and freed as they are
// written, so that what the queue holds in memory is what it counts: the
// blocks whole, with what each allocation costs beside its bytes.  The
// bound (kKeepLimit) is on that; past it a frame's lines are dropped whole
// and counted.
//
// The last bytes written are kept a while too (kRecent of them), so that
// what a reader of the line did not take before it went away can be put
// back at the front for the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace tlmkiss {

// The most memory the queue holds, its blocks and their bookkeeping.
constexpr std::size_t kKeepLimit = std::size_t{64} << 20;

// How many of the last bytes written are kept: more than a line's reader
// ever has unread (its input buffer) and the longest line before it.
constexpr std::size_t kRecent = 8192;

class Queue {
 public:
  explicit Queue(std::size_t limit = kKeepLimit);

  // Takes `lines` whole lines, text ended by their line ends; drops them
  // all when they do not fit.  True the first time something is dropped.
  bool add(const std::string& text, std::size_t lines);

  // Writes what fd takes now, up to at_most bytes: all of it to a
  // descriptor that blocks, as much as it takes without waiting to one
  // that does not.  False on an error other than "not now" (errno tells).
  bool write_to(int fd, std::size_t at_most = SIZE_MAX);

  // The last n bytes written (at most kRecent) go back to the front, to be
  // written again: what a reader that went away did not take.  Taken back
  // from the start of the line they begin in, when that is still known;
  // gives false when it is not (the piece of that line is not put back).
  bool put_back(std::size_t n, char eol);

  std::size_t kept() const { return kept_; }
  bool empty() const { return kept_ == 0; }
  std::uint64_t dropped() const { return dropped_; }
  std::size_t limit() const { return limit_; }
  // The memory held, as the bound counts it.
  std::size_t held() const;
  // What is kept, in order (a copy, for tests).
  std::string text() const;

  // What one block holds, and what it costs in memory.
  static constexpr std::size_t kBlock = 64 * 1024 - 64;
  static std::size_t block_cost();

 private:
  struct Block {
    std::size_t head = 0, tail = 0;  // the bytes waiting are [head, tail)
    char bytes[kBlock];
  };
  void append(const char* p, std::size_t n);
  void remember(const char* p, std::size_t n);

  std::size_t limit_;
  std::deque<std::unique_ptr<Block>> blocks_;
  std::size_t kept_ = 0;
  std::uint64_t dropped_ = 0;
  bool told_ = false;
  std::string recent_;  // the last bytes written, up to kRecent
};

}  // namespace tlmkiss
