// SPDX-License-Identifier: MIT
// Writing on a descriptor, the one way every part of the program does it:
// a write that a signal interrupts is tried again (here, and nowhere else),
// and a write that takes nothing counts as failing (EIO).  Also the
// descriptor of our own, not blocking, for a terminal or pipe we were given.
#pragma once

#include <csignal>
#include <cstddef>
#include <sys/types.h>

namespace pc {

// write(2) of p[0..n), tried again when a signal interrupts it: the bytes
// written, or -1 with errno set.  With `stop`, a signal that has set *stop
// ends it instead: -1 with errno EINTR.
ssize_t write_some(int fd, const void* p, std::size_t n, const volatile std::sig_atomic_t* stop = nullptr);

// As much of p[0..n) as fd takes without waiting (all of it, when fd
// blocks): the bytes written.  `err` is 0, or the error of the write that
// failed.
std::size_t write_ready(int fd, const char* p, std::size_t n, int& err);

// All of p[0..n); false with errno set when a write fails, EAGAIN among
// them (a descriptor that does not block is not waited for), or when
// `stop` ends it as it ends write_some.
bool write_all(int fd, const char* p, std::size_t n, const volatile std::sig_atomic_t* stop = nullptr);

// A descriptor of our own, not blocking, for the terminal or pipe on `fd`,
// so that the one we were given (shared with the shell) is left as it is;
// -1 where that cannot be had (a file, a socket).
int own_descriptor(int fd);

}  // namespace pc
