// SPDX-License-Identifier: MIT
// Where the KISS bytes come from: a KISS server over TCP (a software TNC),
// a KISS TNC on a serial line, or a file of KISS bytes.  A server whose
// connection is refused or lost is tried again, first after 0.1 s and then
// at twice the wait, at most 0.5 s (a software TNC drops what it decodes
// while no client is connected); a serial device that goes away is looked
// for every half second.  Each says once on standard error that it waits,
// and once when the source is there (back, when it was there before).
//
// A source that cannot be used at the start ends the program with one
// message and status 1.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tlmkiss {

class Source {
 public:
  virtual ~Source() = default;

  // The descriptor to wait on and what for (POLLIN, or POLLOUT while a
  // connection is being made), or -1 while there is none.
  virtual int fd() const = 0;
  virtual short events() const = 0;
  // Milliseconds until step() is due even if nothing came (the next try),
  // or -1.
  virtual int due_ms() const = 0;

  // After a wait: reads what is there into buf.  Gives the bytes read, 0
  // when nothing is there now, or -1 when the source has ended (a file at
  // its end).  *lost is set when the connection was lost: the frame in
  // progress is cut off.
  virtual long step(short revents, unsigned char* buf, std::size_t size, bool* lost) = 0;

  // True for a source that sends as it goes (a server, a TNC): at the end
  // what it has sent already is still read.  A file is not.
  virtual bool live() const { return true; }
};

// HOST:PORT; a host that does not resolve ends the program.
std::unique_ptr<Source> tcp_source(const std::string& host, const std::string& port);

// A serial device, raw, 8N1, at `speed` (a termios code): locked as the
// monitor locks its line, and put back as found at the end.
std::unique_ptr<Source> serial_source(const std::string& path, unsigned speed_code);

// A file read to its end; "-" is standard input.
std::unique_ptr<Source> file_source(const std::string& name);

}  // namespace tlmkiss
