// SPDX-License-Identifier: MIT
#include "pc/host/spool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "pc/host/backlog.h"
#include "pc/host/fdio.h"
#include "pc/machine/quiet_thread.h"

namespace pc {
namespace {

using namespace std::chrono_literals;

// How long the writer waits before it tries a file that failed again.
constexpr auto kRetry = 200ms;
// The most the writer writes in one go: whole lines up to what a pipe
// takes whole (PIPE_BUF), so that a FIFO never holds part of a line, and a
// disk that stalls holds no more than this in the kernel.
constexpr std::size_t kPiece = PIPE_BUF;
// The most the writer holds of what it was given; the rest waits in the
// socket, and then in the program's memory.
constexpr std::size_t kWriterHolds = std::size_t{64} << 10;
// The most handed to the socket in one go.
constexpr std::size_t kHandOver = std::size_t{64} << 10;

// What the writer says after each write: the lines on the file whole so
// far, and the error of a write that failed (0 after one that did not).
struct Report {
  std::uint64_t lines;
  std::int32_t error;
  std::int32_t unused;
};

// --- the writer's side, in a process of its own ---------------------------

// The next piece to write of what the writer holds: whole lines up to
// kPiece, or kPiece of a line longer than that; nothing while the end of
// the first line has not come yet.
std::size_t next_piece(const Backlog& held) {
  const char* p = held.data();
  const std::size_t n = std::min(held.size(), kPiece);
  std::size_t whole = n;
  while (whole > 0 && p[whole - 1] != '\n') --whole;
  if (whole > 0) return whole;
  return held.size() >= kPiece ? kPiece : 0;
}

// A piece of a line at the end of a regular file would be glued to the
// first line of the next recording: it goes.
void take_back_cut(int fd, bool regular, std::size_t cut) {
  struct stat st;
  if (cut == 0 || !regular) return;
  if (fstat(fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) >= cut)
    (void)!ftruncate(fd, st.st_size - static_cast<off_t>(cut));
}

// Every descriptor but `a` and `b` (and 0 to 2, which get /dev/null), so
// that the writer holds neither the terminal nor a pipe of the program's.
void close_all_but(int a, int b) {
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd)
    if (null >= 0 && fd != null) dup2(null, fd);
  if (a > b) std::swap(a, b);
  const unsigned ranges[3][2] = {{3, static_cast<unsigned>(a) - 1},
                                 {static_cast<unsigned>(a) + 1, static_cast<unsigned>(b) - 1},
                                 {static_cast<unsigned>(b) + 1, ~0U}};
  for (const auto& r : ranges) {
    if (r[0] > r[1]) continue;
    if (close_range(r[0], r[1], 0) == 0) continue;
    const long max = std::min(sysconf(_SC_OPEN_MAX), 65536L);
    for (long fd = r[0]; fd <= static_cast<long>(r[1]) && fd < max; ++fd) ::close(static_cast<int>(fd));
  }
}

// Takes lines from `link` and writes them to `fd`, in order, telling the
// program after each write where the file stands.  It ends when the
// program's end of `link` is shut (the program ended, or gave up on the
// file): what it still holds then is not written.
[[noreturn]] void writer_main(int link, int fd, bool regular) {
  setsid();  // no terminal: its keys and its hangup are the program's
  // None of the program's handlers: a signal sent to the writer ends it.
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGCONT, SIGTSTP, SIGWINCH})
    std::signal(sig, SIG_DFL);
  std::signal(SIGPIPE, SIG_IGN);  // a FIFO's reader that went away is an error to report
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  close_all_but(link, fd);
  if (!regular) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);  // waited for with poll

  Backlog held{kWriterHolds};
  std::uint64_t lines = 0;
  std::size_t cut = 0;   // bytes of the last line on the file without its end
  bool blocked = false;  // the file took nothing at the last try: until poll says it takes more
  bool waiting = false;  // after a write that failed, until retry_at
  auto retry_at = std::chrono::steady_clock::now();
  for (;;) {
    const std::size_t n = waiting ? 0 : next_piece(held);
    pollfd p[2] = {{link, static_cast<short>(held.size() < kWriterHolds ? POLLIN : 0), 0}, {fd, POLLOUT, 0}};
    int timeout = -1;
    if (waiting) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(retry_at - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    } else if (n > 0 && !blocked) {
      timeout = 0;
    }
    if (poll(p, n > 0 && blocked ? 2 : 1, timeout) < 0 && errno != EINTR) break;
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) break;
    if (p[0].revents & POLLIN) {
      char buf[kPiece * 4];
      const ssize_t r = read_some(link, buf, std::min(sizeof buf, kWriterHolds - held.size()));
      if (r == 0) break;
      if (r > 0) held.keep(buf, static_cast<std::size_t>(r));
    }
    if (waiting) {
      waiting = std::chrono::steady_clock::now() < retry_at;
      continue;
    }
    if (p[1].revents != 0) blocked = false;
    if (n == 0 || blocked) continue;
    const ssize_t w = write_some(fd, held.data(), n);
    if (w < 0 && errno == EAGAIN) {
      blocked = true;
      continue;
    }
    Report r{lines, 0, 0};
    if (w > 0) {
      // Where the file stands: a line written in part leaves its piece there.
      const char* q = held.data();
      const auto done = static_cast<std::size_t>(w);
      const auto ends = static_cast<std::uint64_t>(std::count(q, q + done, '\n'));
      std::size_t after_lf = done;
      while (after_lf > 0 && q[after_lf - 1] != '\n') --after_lf;
      cut = ends > 0 ? done - after_lf : cut + done;
      lines += ends;
      held.taken(done);
      r.lines = lines;
    } else {
      // Again after a while, from where the file stopped: the rest of the
      // line first.
      r.error = w < 0 ? errno : EIO;
      waiting = true;
      retry_at = std::chrono::steady_clock::now() + kRetry;
    }
    if (send(link, &r, sizeof r, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof r)) break;
  }
  take_back_cut(fd, regular, cut);
  _exit(0);
}

}  // namespace

// --- the program's side ----------------------------------------------------

struct Spool::State {
  Fd link;  // the socket to the writer
  pid_t writer = -1;
  Fd wake_r, wake_w;  // a line given, or the end asked
  std::mutex m;
  std::condition_variable cv;     // the writer said something, or is gone
  Backlog kept{kSpoolKeepLimit};  // every byte not yet handed to the writer, in order
  std::uint64_t given = 0;        // the lines handed over or waiting
  std::uint64_t written = 0;      // the lines the writer put on the file whole
  std::uint64_t dropped = 0;
  bool ending = false;  // the writer is let go: nothing more is counted
  bool gone = false;    // the writer ended before the program
  int error = 0;        // the first write error, until it is asked for
  bool error_asked = false;
  char said[sizeof(Report)];  // a report in part
  std::size_t said_n = 0;

  void run();
  void hear();
  void lost_writer();
};

// Hands what waits to the writer as far as the socket takes it, and hears
// what the writer says.  Never waits but in poll.
void Spool::State::run() {
  for (;;) {
    bool hand_over;
    {
      std::lock_guard<std::mutex> lock(m);
      if (ending) return;
      hand_over = !kept.empty();
    }
    pollfd p[2] = {{link.get(), static_cast<short>(POLLIN | (hand_over ? POLLOUT : 0)), 0}, {wake_r.get(), POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) return;
    if (p[1].revents & POLLIN) {
      char drain[64];
      while (read_some(wake_r.get(), drain, sizeof drain) > 0) {
      }
    }
    std::lock_guard<std::mutex> lock(m);
    if (ending) return;
    if (p[0].revents & POLLIN) hear();
    if (!gone && (p[0].revents & (POLLHUP | POLLERR))) lost_writer();
    if (!gone && (p[0].revents & POLLOUT)) {
      const ssize_t n = send(link.get(), kept.data(), std::min(kept.size(), kHandOver), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) kept.taken(static_cast<std::size_t>(n));
      else if (n < 0 && errno != EAGAIN && errno != EINTR) lost_writer();
    }
    cv.notify_all();
    if (gone) return;
  }
}

// What the writer said since the last time.
void Spool::State::hear() {
  for (;;) {
    const ssize_t n = recv(link.get(), said + said_n, sizeof said - said_n, MSG_DONTWAIT);
    if (n <= 0) {
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) lost_writer();
      return;
    }
    said_n += static_cast<std::size_t>(n);
    if (said_n < sizeof said) continue;
    said_n = 0;
    Report r;
    std::memcpy(&r, said, sizeof r);
    written = r.lines;
    if (r.error != 0 && !error_asked) error = r.error;
  }
}

// The writer ended on its own (someone killed it): what it did not write
// is lost, and so is everything given from now on.
void Spool::State::lost_writer() {
  gone = true;
  waitpid(writer, nullptr, WNOHANG);
  if (!error_asked) error = EPIPE;
  kept.clear();
}

bool Spool::open(const char* path) {
  Fd fd;
  do fd.reset(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) {
    // ENXIO is kept for the FIFO that nothing reads.
    struct stat st;
    if (errno == ENXIO && (stat(path, &st) != 0 || !S_ISFIFO(st.st_mode))) errno = ENODEV;
    return false;
  }
  struct stat st;
  int sv[2];
  if (fstat(fd.get(), &st) != 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  Fd ours(sv[0]), theirs(sv[1]);
  Fd wake_r, wake_w;
  if (!open_pipe(wake_r, wake_w, O_CLOEXEC | O_NONBLOCK)) return false;
  const pid_t writer = fork();
  if (writer < 0) return false;
  const bool regular = S_ISREG(st.st_mode);
  if (writer == 0) {
    ours.reset();
    if (regular)  // the writer may wait in write: that is what it is for
      fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    writer_main(theirs.get(), fd.get(), regular);
  }
  theirs.reset();  // the writer's, as the file is
  fd.reset();
  s_ = new State;
  s_->link = std::move(ours);
  s_->writer = writer;
  s_->wake_r = std::move(wake_r);
  s_->wake_w = std::move(wake_w);
  quiet_thread([st = s_] { st->run(); }).detach();
  return true;
}

bool Spool::put(const char* p, std::size_t n) {
  if (s_ == nullptr) return false;
  std::lock_guard<std::mutex> lock(s_->m);
  if (s_->ending) return false;
  const bool was_empty = s_->kept.empty();
  if (s_->gone || !s_->kept.keep_whole(p, n)) {
    ++s_->dropped;
    return false;
  }
  s_->given += static_cast<std::uint64_t>(std::count(p, p + n, '\n'));
  if (was_empty) (void)!write_some(s_->wake_w.get(), "", 1);  // else the thread is waiting to hand over already
  return true;
}

bool Spool::first_drop() {
  if (s_ == nullptr) return false;
  std::lock_guard<std::mutex> lock(s_->m);
  return s_->kept.first_overflow();
}

int Spool::new_error() {
  if (s_ == nullptr) return 0;
  std::lock_guard<std::mutex> lock(s_->m);
  const int err = s_->error;
  if (err != 0) s_->error_asked = true;
  s_->error = 0;
  return err;
}

std::uint64_t Spool::finish(int wait_ms) {
  if (s_ == nullptr) return 0;
  std::unique_lock<std::mutex> lock(s_->m);
  if (!s_->ending) {
    // What waits, written if the file takes it in time.
    s_->cv.wait_for(lock, std::chrono::milliseconds(wait_ms),
                    [&] { return s_->gone || (s_->kept.empty() && s_->written == s_->given); });
    // Then the writer goes: at once, or when the write the disk holds
    // returns.  Nothing it does from now on is counted.
    s_->ending = true;
    shutdown(s_->link.get(), SHUT_RDWR);
    (void)!write_some(s_->wake_w.get(), "", 1);
  }
  return s_->dropped + (s_->given - s_->written);
}

}  // namespace pc
