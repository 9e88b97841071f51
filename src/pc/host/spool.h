// SPDX-License-Identifier: MIT
// A file written behind the program's back, so that whoever gives it lines
// never waits for it: a FIFO whose reader pauses, a disk that stalls (a
// regular file blocks in write whatever O_NONBLOCK says) or a full one.
// The lines wait, in order, in bounded memory until the file takes them; a
// line the file took in part has the rest written before anything after
// it.  A line past the bound is dropped whole, and counted.
//
// The file is written by a process of its own, the writer, made when the
// file is opened: a write that a stalled disk holds in the kernel holds
// that process alone, and no thread of the program, so the program ends
// when it means to whatever the disk does.  The writer takes the lines from
// the program through a socket and says after each write how many lines
// the file holds whole; it ends as soon as the program has ended or given
// up on the file (at once, or when the write the disk holds returns), and
// writes nothing more then.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// The most kept of a file that does not take its lines.
constexpr std::size_t kSpoolKeepLimit = std::size_t{64} << 20;

class Spool {
 public:
  // Opens path to append to, made when it is not there, without waiting:
  // a FIFO that nothing reads is refused (ENXIO, for nothing else).  false, with errno set,
  // when it cannot be opened.  The writer is made here, by fork: call it
  // before the program starts any thread of its own.
  bool open(const char* path);

  // Gives one line (with its line end) after every line given before.
  // Never waits.  False when it was dropped: the memory kept is full.
  bool put(const char* p, std::size_t n);

  // True the first time a line was dropped.
  bool first_drop();

  // The first write error that failed, once: 0 before there was one and
  // after it was given.  The writer tries again, in order, meanwhile.  A
  // writer that is gone (killed) is EPIPE, and what it did not write is
  // lost.
  int new_error();

  // At the end: waits up to `wait_ms` for the file to take what waits,
  // then lets the writer go.  Gives the lines that did not reach the file
  // whole: dropped, still waiting, or cut (the writer takes a piece left
  // at the end of a regular file away again).  Lines in a write that the
  // disk holds are among them, though they may reach the file when the
  // disk comes back.
  std::uint64_t finish(int wait_ms);

 private:
  struct State;
  State* s_ = nullptr;  // never freed: its thread may outlive the program's end
};

}  // namespace pc
