// SPDX-License-Identifier: MIT
#include "ptyline.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace helper {

namespace {

// Where the symbolic link `path` points, or "" when it is not one.
std::string link_target(const std::string& path) {
  char buf[4096];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  if (n < 0) return "";
  return std::string(buf, static_cast<std::size_t>(n));
}

// A link that an earlier run of a helper left: it points at a
// pseudo-terminal's far end.
bool left_by_earlier_run(const std::string& path) {
  return link_target(path).rfind("/dev/pts/", 0) == 0;
}

}  // namespace

bool pty_line::open(const std::string& link, std::string* why) {
  if (link.empty()) {
    *why = "no path given for the line";
    return false;
  }
  struct stat st;
  if (::lstat(link.c_str(), &st) == 0 && !(S_ISLNK(st.st_mode) && left_by_earlier_run(link))) {
    *why = "is there already and is not a line this program made; not replaced";
    return false;
  }
  int slave;
  char name[256];
  if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  // The far end stays open here too: its count of unread characters is
  // how the near end knows what the program there has taken.
  far_ = slave;
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(far_, F_SETFD, FD_CLOEXEC);
  // Made under another name first and renamed into place, so that the link
  // appears whole; a link left by an earlier run is replaced in one step.
  const std::string tmp = link + ".new";
  if (::symlink(name, tmp.c_str()) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (::rename(tmp.c_str(), link.c_str()) != 0) {
    *why = std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  link_ = link;
  far_end_ = name;
  return true;
}

void pty_line::wait_taken(const volatile std::sig_atomic_t* stop) const {
  while (!*stop) {
    struct termios t;
    if (::tcgetattr(master_, &t) == 0 && (t.c_lflag & ICANON) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

pty_line::~pty_line() {
  remove_link();
  if (far_ >= 0) ::close(far_);
  if (master_ >= 0) ::close(master_);
}

void pty_line::never_block() { ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK); }

bool pty_line::taken() const {
  struct termios t;
  return ::tcgetattr(master_, &t) == 0 && (t.c_lflag & ICANON) == 0;
}

std::size_t pty_line::unread() const {
  int n = 0;
  if (far_ < 0 || ::ioctl(far_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

std::size_t pty_line::take_back() const {
  // What was written and did not fit the reader's buffer yet (a reader
  // that has its characters marked takes a third as many) reaches the
  // buffer, where it is counted, a moment after the reader let the line
  // go: counted once the count holds.
  std::size_t n = unread();
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::size_t now = unread();
    if (now == n) break;
    n = now;
  }
  ::tcflush(far_, TCIFLUSH);
  return n;
}

std::size_t pty_line::room() const {
  // The far end's input buffer in raw mode: 4096 bytes, one of them kept free.
  constexpr std::size_t kInput = 4095;
  const std::size_t n = unread();
  return n < kInput ? kInput - n : 0;
}

bool pty_line::wait_read(const volatile std::sig_atomic_t* stop, int idle_ms) const {
  // The kernel hands what was written to the far end's reader in steps, a
  // few kilobytes at a time: nothing unread is believed only when it holds
  // over a few looks.
  constexpr int kStepMs = 20, kLooks = 5;
  std::size_t last = unread();
  int idle = 0, empty = 0;
  while (!*stop && taken()) {
    const std::size_t now = unread();
    if (now == 0 && ++empty >= kLooks) return true;
    if (now != 0) empty = 0;
    if (now < last) idle = 0;
    else if ((idle += kStepMs) >= idle_ms) return false;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
  return false;
}

void pty_line::remove_link() {
  if (link_.empty()) return;
  if (link_target(link_) == far_end_) ::unlink(link_.c_str());
  link_.clear();
}

}  // namespace helper
