// SPDX-License-Identifier: MIT
// The bytes on their way to standard output (or the descriptor the console
// is attached to): every byte the console sends goes through here, in order.
#pragma once

#include <cstddef>

namespace pc {

// Writes n bytes to fd, after everything given before.  A write error ends
// the program with a message on standard error; a reader that went away
// ends it as SIGPIPE would.
void out_write(int fd, const char* p, std::size_t n);

// True while bytes given to out_write have not all been written yet.  On a
// terminal the console sends a new difference only when this is false, so
// that what waits is never a backlog of screens.
bool out_pending();

}  // namespace pc
