// SPDX-License-Identifier: MIT
#include "ptyline.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <pty.h>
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
  ::close(slave);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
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

void pty_line::remove_link() {
  if (link_.empty()) return;
  if (link_target(link_) == far_end_) ::unlink(link_.c_str());
  link_.clear();
}

}  // namespace helper
