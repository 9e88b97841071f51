// SPDX-License-Identifier: MIT
// Opening a serial device for one program alone, as every program here
// that reads a serial line opens it: without it becoming the controlling
// terminal, without waiting for a carrier, locked with flock against
// another of our programs and made exclusive (TIOCEXCL) against anyone
// else.  The UUCP lock file that minicom and cu honour is uucplock.h's.
//
// Some paths name a terminal but never a line: the program's own terminal
// (its keys would become line data, and no key could end the program) and
// the pseudo-terminal master clone, /dev/ptmx, which opens a new
// pseudo-terminal that nobody is at the far end of.
#pragma once

#include <cstdint>
#include <string>

#include <termios.h>

namespace pc {

// Why `path` can never be the line, or null when it may be: the program's
// own terminal (/dev/tty, or the device of standard input, output or
// error, or of the controlling terminal) or a pseudo-terminal master clone.
const char* not_a_line(const char* path);

// Opens the serial device at `path` for reading and writing, not blocking,
// close-on-exec, and takes it for this program alone.  Gives the
// descriptor, with the device's settings as found in *found; or -1 with
// errno set and the reason in *why ("in use by another program", "not a
// serial device", or the system's text).
int open_serial(const char* path, struct termios* found, std::string* why);

// Gives the device back to others and closes it.
void close_serial(int fd);

// The termios code of the standard rate nearest to bps bit/s (50 to
// 115200); *exact, when given, tells whether it is bps itself.
speed_t nearest_speed(std::uint32_t bps, bool* exact = nullptr);

}  // namespace pc
