// SPDX-License-Identifier: MIT
// A file written by a thread of its own, so that whoever gives it lines
// never waits for it: a FIFO whose reader pauses, a disk that stalls (a
// regular file blocks in write whatever O_NONBLOCK says) or a full one.
// The lines wait, in order, in bounded memory until the file takes them; a
// line the file took in part has the rest written before anything after
// it.  A line past the bound is dropped whole, and counted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// The most kept of a file that does not take its lines.
constexpr std::size_t SPOOL_KEEP_LIMIT = std::size_t{64} << 20;

class Spool {
 public:
  // Opens path to append to, made when it is not there, without waiting:
  // a FIFO that nothing reads is refused (ENXIO, for nothing else).  false, with errno set,
  // when it cannot be opened.  The thread starts here.
  bool open(const char* path);

  // Gives one line (with its line end) after every line given before.
  // Never waits.  False when it was dropped: the memory kept is full.
  bool put(const char* p, std::size_t n);

  // True the first time a line was dropped.
  bool first_drop();

  // The first write error that failed, once: 0 before there was one and
  // after it was given.  The thread tries again, in order, meanwhile.
  int new_error();

  // At the end: waits up to `wait_ms` for the file to take what waits,
  // then stops.  Gives the lines that did not reach the file: dropped,
  // still waiting, or cut (a piece left at the end of a regular file is
  // taken away again).
  std::uint64_t finish(int wait_ms);

 private:
  struct State;
  State* s_ = nullptr;  // never freed: the thread may outlive the program's end
};

}  // namespace pc
