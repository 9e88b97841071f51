// SPDX-License-Identifier: MIT
#include "pc/host/keyboard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "pc/console/console.h"

namespace pc {
namespace {

int tty_fd = -1;
bool saved_valid = false;
struct termios saved;  // the terminal as we found it
struct termios keys;   // single keys, no echo
volatile std::sig_atomic_t end_signal = 0;
bool at_exit_registered = false;

// Only the foreground job may set the terminal; a job in the background
// would be stopped for trying, and its keys are not its own.
bool foreground() { return tty_fd >= 0 && tcgetpgrp(tty_fd) == getpgrp(); }

void apply_keys() {
  if (saved_valid && foreground()) tcsetattr(tty_fd, TCSADRAIN, &keys);
}

void restore() {
  if (saved_valid && foreground()) tcsetattr(tty_fd, TCSADRAIN, &saved);
}

void on_end(int sig) {
  if (end_signal == 0) end_signal = sig;
}

void on_stop(int) {
  int e = errno;
  restore();
  // Stop for real, with the default action, and take the terminal again
  // when continued.
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &sa, nullptr);
  apply_keys();
  errno = e;
}

void on_cont(int) {
  int e = errno;
  apply_keys();
  // While we were stopped the shell wrote on the screen: the console looks
  // at the terminal again, as after a resize, and draws it all anew.
  raise(SIGWINCH);
  errno = e;
}

void handle(int sig, void (*fn)(int)) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

void at_exit() {
  keyboard_close();
  if (end_signal != 0) {
    // Ended by a signal: after the tidy-up, end as that signal would have.
    flush();
    int sig = end_signal;
    std::signal(sig, SIG_DFL);
    raise(sig);
  }
}

}  // namespace

void keyboard_open() {
  if (!at_exit_registered) {
    std::atexit(at_exit);
    at_exit_registered = true;
  }
  handle(SIGINT, on_end);
  handle(SIGTERM, on_end);
  handle(SIGHUP, on_end);
  if (tty_fd >= 0) return;
  tty_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (tty_fd < 0) return;
  if (tcgetattr(tty_fd, &saved) != 0) {
    ::close(tty_fd);
    tty_fd = -1;
    return;
  }
  saved_valid = true;
  keys = saved;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  handle(SIGTSTP, on_stop);
  handle(SIGCONT, on_cont);
  apply_keys();
}

void keyboard_close() {
  if (tty_fd < 0) return;
  std::signal(SIGTSTP, SIG_DFL);
  std::signal(SIGCONT, SIG_DFL);
  restore();
  ::close(tty_fd);
  tty_fd = -1;
  saved_valid = false;
}

bool kbhit() {
  if (end_signal != 0) return true;
  if (!foreground()) return false;
  struct pollfd p {tty_fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

int getch() {
  if (tty_fd < 0) return -1;
  unsigned char c;
  ssize_t n = ::read(tty_fd, &c, 1);
  return n == 1 ? c : -1;
}

}  // namespace pc
