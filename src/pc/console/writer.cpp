// SPDX-License-Identifier: MIT
#include "pc/console/writer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/console/message.h"
#include "pc/host/backlog.h"
#include "pc/host/fdio.h"

namespace pc {
namespace {

using Clock = std::chrono::steady_clock;

// How long the end waits for the output to take what is kept.
constexpr auto kLastWait = std::chrono::seconds(1);

// Messages on standard error, which may be the very terminal that does
// not take output: what it does not take at once waits, in order, and goes
// out as soon as it takes output again.
class Messages {
 public:
  void say(const char* text) {
    kept_.keep(text, std::strlen(text));
    write_kept();
  }

  // Writes what is kept, as far as standard error takes it now.
  void write_kept() {
    if (kept_.empty()) return;
    const Fd own(own_descriptor(STDERR_FILENO));
    const int to = own.valid() ? own.get() : STDERR_FILENO;
    // A standard error that fails takes everything: nothing more can be
    // said there.
    kept_.drain([to](const char* p, std::size_t n) {
      int err;
      const std::size_t done = write_ready(to, p, n, err);
      return err != 0 ? n : done;
    });
  }

  // Waits until `until` for what waits to go out; true when it all did.
  bool finish(Clock::time_point until) {
    for (;;) {
      write_kept();
      if (kept_.empty()) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      const Fd own(own_descriptor(STDERR_FILENO));
      pollfd p{own.valid() ? own.get() : STDERR_FILENO, POLLOUT, 0};
      poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
  }

 private:
  Backlog kept_{std::size_t{64} << 10};
};

// Never destroyed: messages may still come from the last of the exit's work.
Messages& messages() {
  static Messages* m = new Messages;
  return *m;
}

// Set when a message was never taken: the program then ends with status 1,
// as the last thing it does.
bool unsaid = false;

void end_unsaid() {
  if (unsaid) _exit(1);
}

void report(int err) { say("write error on standard output: %s", std::strerror(err)); }

class Writer {
 public:
  void never_wait() {
    live_ = true;
    fd_ = -1;  // looked at again with the next write
  }

  void write(int fd, const char* p, std::size_t n) {
    if (failed_) return;
    use(fd);
    // A terminal whose foreground job is another one (we were put in the
    // background) is not drawn on: the screen is drawn anew when we are
    // continued in the foreground (SIGCONT).
    if (pid_t pg; tty_ && (pg = tcgetpgrp(fd_)) > 0 && pg != getpgrp()) {
      buf_.clear();
      return;
    }
    if (!wfd_.valid()) {
      write_through(p, n);
      return;
    }
    if (kept() == 0) {
      const std::size_t w = write_now(p, n);
      p += w;
      n -= w;
      if (n == 0 || finished_) {
        lost_ += finished_ ? n : 0;
        return;
      }
    }
    keep(p, n);
    write_kept();
  }

  bool pending() {
    messages().write_kept();
    if (failed_ || !wfd_.valid()) return false;
    write_kept();
    return kept() > 0;
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    const auto until = Clock::now() + kLastWait;
    if (!failed_ && wfd_.valid()) finish_output(until);
    // The messages, the loss's among them, get a wait of their own.
    if (!messages().finish(std::max(until, Clock::now() + kLastWait))) unsaid = true;
  }

 private:
  std::size_t kept() const { return buf_.size(); }

  // Writes what is kept if the output takes it by `until`; what it does
  // not take is counted lost, and the loss is said.
  void finish_output(Clock::time_point until) {
    if (isatty(fd_) && tcgetpgrp(fd_) != getpgrp()) {
      // Not ours to write on now.
      buf_.clear();
      return;
    }
    for (;;) {
      write_kept();
      if (failed_ || kept() == 0) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{wfd_.get(), POLLOUT, 0};
      poll(&p, 1, static_cast<int>(left));
    }
    if (failed_) return;
    lost_ += kept();
    buf_.clear();
    if (lost_ > 0)
      say("%llu bytes of output lost: the output did not take them", static_cast<unsigned long long>(lost_));
  }

  // Starts writing to fd; what was kept for another one goes out first.
  void use(int fd) {
    if (!live_) {
      if (fd != fd_) tty_ = isatty(fd) != 0;
      fd_ = fd;
      return;
    }
    // The same number may stand for another file by now (a test that
    // closed one terminal and opened the next).
    struct stat st {};
    fstat(fd, &st);
    if (fd == fd_ && st.st_dev == dev_ && st.st_ino == ino_) return;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    if (wfd_.valid() && kept() > 0) {
      pollfd p{wfd_.get(), POLLOUT, 0};
      while (!failed_ && kept() > 0 && poll(&p, 1, 1000) > 0) write_kept();
    }
    wfd_.reset();
    buf_.clear();
    fd_ = fd;
    tty_ = isatty(fd) != 0;
    wfd_.reset(own_descriptor(fd));
  }

  // A descriptor that may block: every byte written before going on.
  void write_through(const char* p, std::size_t n) {
    while (n > 0) {
      int err;
      const std::size_t w = write_ready(fd_, p, n, err);
      if (err != 0) {
        fail(err);
        return;
      }
      p += w;
      n -= w;
      if (n > 0) {
        pollfd pfd{fd_, POLLOUT, 0};
        poll(&pfd, 1, -1);
      }
    }
  }

  // As much as the output takes at once.
  std::size_t write_now(const char* p, std::size_t n) {
    int err;
    const std::size_t done = write_ready(wfd_.get(), p, n, err);
    if (err != 0) fail(err);
    return done;
  }

  void keep(const char* p, std::size_t n) {
    if (failed_) return;
    lost_ += buf_.keep(p, n);
    if (buf_.first_overflow())
      say("the output is not being taken: output past %zu MB kept is lost, and counted", kOutKeepLimit >> 20);
  }

  // Writes what is kept, as far as the output takes it now.
  void write_kept() {
    buf_.drain([this](const char* p, std::size_t n) { return write_now(p, n); });
  }

  void fail(int err) {
    failed_ = true;
    buf_.clear();
    if (finished_) {
      // Already on the way out: say so, and let the rest of the tidy-up run.
      if (err != EPIPE) report(err);
      return;
    }
    if (err == EPIPE) {
      // The reader went away: end as a Unix filter does, after the tidy-up
      // when the program catches the signal.
      std::raise(SIGPIPE);
    } else {
      report(err);
    }
    std::exit(1);
  }

  bool live_ = false;  // never wait for the output
  int fd_ = -1;
  bool tty_ = false;  // fd_ is a terminal
  Fd wfd_;            // our own non-blocking descriptor for fd_, if it has one
  dev_t dev_ = 0;     // what fd_ stood for
  ino_t ino_ = 0;
  Backlog buf_{kOutKeepLimit};
  std::uint64_t lost_ = 0;
  bool failed_ = false;
  bool finished_ = false;
};

// Never destroyed: output may still come from the last of the exit's work.
Writer& writer() {
  static Writer* w = new Writer;
  return *w;
}

}  // namespace

void standard_descriptors() {
  // First registered, so the last done at exit.
  std::atexit(end_unsaid);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // Taken by /dev/null, so that nothing opened later lands there.
    Fd null(::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY));
    if (null.get() == fd) null.release();  // it took the place itself
    else if (null.valid()) dup2(null.get(), fd);
    if (fd != STDIN_FILENO) {
      if (fd == STDOUT_FILENO) report(EBADF);
      std::exit(1);
    }
  }
}

void tell(const char* text) { messages().say(message_line(text).c_str()); }

bool messages_finish(int ms) { return messages().finish(Clock::now() + std::chrono::milliseconds(ms)); }

void out_never_wait() { writer().never_wait(); }

void out_write(int fd, const char* p, std::size_t n) { writer().write(fd, p, n); }

bool out_pending() { return writer().pending(); }

void out_finish() { writer().finish(); }

}  // namespace pc
