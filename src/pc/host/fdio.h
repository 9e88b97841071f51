// SPDX-License-Identifier: MIT
// Descriptors, the one way every part of the program holds, reads and
// writes them: a descriptor held by one owner that closes it (Fd); a read
// or write that a signal interrupts is tried again (here, and nowhere else;
// a loop over poll takes an interrupted call on a descriptor that does not
// block as a wake-up and looks at its flags), and a write that takes
// nothing counts as failing (EIO); and the descriptor of our own, not
// blocking, for a terminal or pipe we were given.
#pragma once

#include <csignal>
#include <cstddef>
#include <sys/types.h>

namespace pc {

// A descriptor and the one owner that closes it: moved, never copied.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the one held, if any, and holds `fd`.  errno is left as it
  // was, so that a path that fails can let its descriptors go.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// pipe2(2) with `flags`, each end held by its owner: false with errno set.
bool open_pipe(Fd& read_end, Fd& write_end, int flags);

// read(2) into p[0..n), tried again when a signal interrupts it: the bytes
// read (0 at the end), or -1 with errno set.  With `stop`, a signal that
// has set *stop ends it instead: -1 with errno EINTR.
ssize_t read_some(int fd, void* p, std::size_t n, const volatile std::sig_atomic_t* stop = nullptr);

// pread(2) of p[0..n) at offset `at`, tried again when a signal interrupts
// it: the bytes read (0 at the end), or -1 with errno set.
ssize_t pread_some(int fd, void* p, std::size_t n, off_t at);

// pwrite(2) of p[0..n) at offset `at`, tried again when a signal
// interrupts it: the bytes written, or -1 with errno set.
ssize_t pwrite_some(int fd, const void* p, std::size_t n, off_t at);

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
