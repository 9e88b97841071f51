// SPDX-License-Identifier: MIT
// Where the lines go: standard output, ended by LF, or a pseudo-terminal
// that stands in for a serial line (--line), ended by CR as a TNC ends
// them.  The main loop waits on the sink's descriptor for what it asks,
// writes the queue into it as far as it has room, and at the end waits
// for its reader.
//
// Standard output is written as far as it takes the lines, and ends the
// program when a file has been read to its end and everything is out.  The
// line is written only while a program has it (has taken it out of line
// mode, as a serial program does) and only as far as that reader's buffer
// has room, so that what it has not read is known; a reader that lets the
// line go leaves that to the next one.  The line stays up until a signal.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tlmkiss/outqueue.h"

namespace tlmkiss {

class Sink {
 public:
  virtual ~Sink() = default;

  // The descriptor, and what to wait on it for (0 for nothing) while lines
  // wait or not.
  virtual int fd() const = 0;
  virtual short events(bool waiting) const = 0;
  // Milliseconds after which it is looked at even if nothing came, or -1.
  virtual int look_ms(bool waiting) const = 0;

  // After a wait, with what came on fd(): keeps up with the far end.
  virtual void step(short revents, Queue& q) = 0;
  // True when lines may be written now; room() says how many bytes.
  virtual bool open() const = 0;
  virtual std::size_t room() const = 0;
  // Writes what waits as far as the sink takes it: -1 to go on, or the
  // program's exit status (the output went away, or failed).
  virtual int write(Queue& q) = 0;

  // What was written and its reader has not read yet.
  virtual std::size_t unread() const = 0;
  // Once everything is written: waits until the reader has read it, or
  // has read nothing for idle_ms, or *stop is set; true when it has.
  virtual bool wait_read(const volatile std::sig_atomic_t* stop, int idle_ms) const = 0;
  // Lines cut when their reader let the line go, their start no longer known.
  virtual std::uint64_t cut() const { return 0; }

  // The line end written.
  virtual char eol() const = 0;
  // True for a sink that stays up after a file has ended (the line).
  virtual bool stays_up() const = 0;
};

// Standard output; `terminal` is set when it is a terminal.
std::unique_ptr<Sink> stdout_sink(bool* terminal);

// The line at `link`; nullptr, with the reason in *why, when it cannot be
// made.  The link goes when the sink does.
std::unique_ptr<Sink> line_sink(const std::string& link, std::string* why);

}  // namespace tlmkiss
