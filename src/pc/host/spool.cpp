// SPDX-License-Identifier: MIT
#include "pc/host/spool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pc/host/backlog.h"

namespace pc {
namespace {

using namespace std::chrono_literals;

// How long the thread waits before it tries a file that failed again.
constexpr auto kRetry = 200ms;
// The most the thread writes in one go: whole lines up to what a pipe
// takes whole (PIPE_BUF), so that a FIFO never holds part of a line.
constexpr std::size_t kPiece = PIPE_BUF;

}  // namespace

struct Spool::State {
  int fd = -1;
  bool regular = false;
  std::mutex m;
  std::condition_variable cv;  // lines given, the end asked, or a piece written
  Backlog kept{SPOOL_KEEP_LIMIT};  // every byte not yet written, in order
  std::uint64_t dropped = 0;
  bool ending = false;  // the end asked: write no more once it gives up
  bool ended = false;   // the thread has stopped writing
  bool busy = false;    // a write is under way
  int error = 0;        // the first write error, until it is asked for
  bool error_asked = false;
  std::size_t cut = 0;  // bytes of the last line on the file without its end

  void run();
  void take_back_cut();
};

void Spool::State::run() {
  std::vector<char> piece;
  std::unique_lock<std::mutex> lock(m);
  for (;;) {
    cv.wait(lock, [&] { return !kept.empty() || ending; });
    if (ending) break;
    std::size_t n = std::min(kept.size(), kPiece);
    if (n < kept.size()) {
      const char* p = kept.data();
      std::size_t whole = n;
      while (whole > 0 && p[whole - 1] != '\n') --whole;
      if (whole > 0) n = whole;
    }
    piece.assign(kept.data(), kept.data() + n);
    busy = true;
    lock.unlock();
    std::size_t done = 0;
    int err = 0;
    while (done < n) {
      const ssize_t w = ::write(fd, piece.data() + done, n - done);
      if (w > 0) {
        done += static_cast<std::size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      err = w < 0 ? errno : EIO;
      break;
    }
    lock.lock();
    busy = false;
    if (ended) break;
    kept.taken(done);
    // Where the file stands: a line written in part leaves its piece there.
    std::size_t after_lf = done;
    while (after_lf > 0 && piece[after_lf - 1] != '\n') --after_lf;
    cut = after_lf > 0 ? done - after_lf : cut + done;
    cv.notify_all();
    if (err != 0) {
      if (!error_asked) error = err;
      // Again after a while, from where the file stopped: the rest of the
      // line first.
      cv.wait_for(lock, kRetry, [&] { return ending; });
      if (ending) break;
    }
  }
  if (!ended) take_back_cut();
  ended = true;
  cv.notify_all();
}

void Spool::State::take_back_cut() {
  // A piece of a line at the end of a regular file would be glued to the
  // first line of the next recording: it goes.
  if (cut == 0 || !regular) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) >= cut)
    if (ftruncate(fd, st.st_size - static_cast<off_t>(cut)) == 0) cut = 0;
}

bool Spool::open(const char* path) {
  int fd;
  do fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // ENXIO is kept for the FIFO that nothing reads.
    struct stat st;
    if (errno == ENXIO && (stat(path, &st) != 0 || !S_ISFIFO(st.st_mode))) errno = ENODEV;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
  }
  // The thread may wait in write: that is what it is for.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  s_ = new State;
  s_->fd = fd;
  s_->regular = S_ISREG(st.st_mode);
  std::thread([st = s_] { st->run(); }).detach();
  return true;
}

bool Spool::put(const char* p, std::size_t n) {
  if (s_ == nullptr) return false;
  std::lock_guard<std::mutex> lock(s_->m);
  if (s_->ending) return false;
  if (!s_->kept.keep_whole(p, n)) {
    ++s_->dropped;
    return false;
  }
  s_->cv.notify_all();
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
    s_->cv.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return s_->kept.empty() && !s_->busy; });
    s_->ending = true;
    s_->cv.notify_all();
    // The thread takes back a cut line unless it is held in a write.
    s_->cv.wait_for(lock, 100ms, [&] { return s_->ended; });
    s_->ended = true;
  }
  // Each line not on the file whole has its end among what waits.
  const char* p = s_->kept.data();
  return s_->dropped + static_cast<std::uint64_t>(std::count(p, p + s_->kept.size(), '\n'));
}

}  // namespace pc
