// SPDX-License-Identifier: MIT
#include "pc/host/fdio.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

void Fd::reset(int fd) {
  // Given the number it already holds, it must not close it, or fd_ would name a closed
  // descriptor.
  if (fd_ >= 0 && fd_ != fd) {
    const int err = errno;
    ::close(fd_);
    errno = err;
  }
  fd_ = fd;
}

bool open_pipe(Fd& read_end, Fd& write_end, int flags) {
  int p[2];
  if (::pipe2(p, flags) != 0) return false;
  // The owners change only after pipe2 succeeds; on failure both keep what they held.
  read_end.reset(p[0]);
  write_end.reset(p[1]);
  return true;
}

ssize_t read_some(int fd, void* p, std::size_t n, const volatile std::sig_atomic_t* stop) {
  for (;;) {
    const ssize_t r = ::read(fd, p, n);
    if (r >= 0 || errno != EINTR) return r;
    // errno is still EINTR here, which tells the caller a stop from a failed read.
    if (stop != nullptr && *stop) return -1;
  }
}

ssize_t pread_some(int fd, void* p, std::size_t n, off_t at) {
  for (;;) {
    const ssize_t r = ::pread(fd, p, n, at);
    if (r >= 0 || errno != EINTR) return r;
  }
}

ssize_t pwrite_some(int fd, const void* p, std::size_t n, off_t at) {
  for (;;) {
    const ssize_t w = ::pwrite(fd, p, n, at);
    if (w >= 0 || errno != EINTR) return w;
  }
}

ssize_t write_some(int fd, const void* p, std::size_t n, const volatile std::sig_atomic_t* stop) {
  for (;;) {
    const ssize_t w = ::write(fd, p, n);
    if (w >= 0 || errno != EINTR) return w;
    if (stop != nullptr && *stop) return -1;
  }
}

std::size_t write_ready(int fd, const char* p, std::size_t n, int& err) {
  err = 0;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = write_some(fd, p + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    // A full output is no error: if 6 of 10 bytes fit, the result is 6 and err stays 0.
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // A write that returns 0 sets no errno, so EIO stands for it.
    err = w < 0 ? errno : EIO;
    break;
  }
  return done;
}

bool write_all(int fd, const char* p, std::size_t n, const volatile std::sig_atomic_t* stop) {
  while (n > 0) {
    const ssize_t w = write_some(fd, p, n, stop);
    // How much went out before the failure is not reported, so a caller cannot resume from here.
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

int own_descriptor(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  // isatty turns away other character devices, such as /dev/null.
  if (!S_ISFIFO(st.st_mode) && !(S_ISCHR(st.st_mode) && isatty(fd))) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // Opening through /proc gives a new file description; dup would share its flags, and O_NONBLOCK
  // would reach the shell's descriptor too.
  return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace pc
