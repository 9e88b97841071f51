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

#include "pc/host/fdio.h"

namespace pc {
namespace {

// The signals that end the program as a key does.
constexpr int end_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM};

// The terminal, our own descriptor of it.
Fd tty;
// The terminal as the shell gave it to us, and for single keys.  Written by
// the main thread with SIGTSTP and SIGCONT held off, read by their handlers.
struct termios saved;
struct termios keys;
// The terminal is in our mode: set by the main thread and the handlers,
// which all run on the main thread (the machine's threads take no signals).
volatile std::sig_atomic_t taken = 0;
std::atomic<int> end_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");
bool at_exit_registered = false;

// Only the foreground job may set the terminal; a job in the background
// would be stopped for trying, and its keys are not its own.
bool foreground() { return tty.valid() && tcgetpgrp(tty.get()) == getpgrp(); }

// Puts the terminal back as the shell gave it.  For the handlers too.
void give_back() {
  if (taken && foreground()) tcsetattr(tty.get(), TCSANOW, &saved);
  taken = 0;
}

void redraw() { raise(SIGWINCH); }

class HoldJobSignals {
 public:
  HoldJobSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~HoldJobSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Takes the terminal as it is now for single keys, when we are its
// foreground job and have not yet.  True when taken just now.
bool take() {
  if (taken || !foreground()) return false;
  HoldJobSignals hold;
  struct termios now;
  if (tcgetattr(tty.get(), &now) != 0) return false;
  saved = now;
  keys = now;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
  keys.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(tty.get(), TCSANOW, &keys) != 0) return false;
  taken = 1;
  return true;
}

void on_end(int sig) {
  int expected = 0;
  end_signal.compare_exchange_strong(expected, sig);
}

// Takes signal `sig` with its default action: stopping or ending the
// program as it would have without us.
void raise_as_default(int sig) {
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void handle(int sig, void (*fn)(int)) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

void on_stop(int) {
  int e = errno;
  give_back();
  // Stop for real, with the default action; the terminal is taken again
  // when kbhit finds us in the foreground after.
  raise_as_default(SIGTSTP);
  handle(SIGTSTP, on_stop);
  errno = e;
}

void on_cont(int) {
  int e = errno;
  // While we were stopped the shell wrote on the screen: the console looks
  // at the terminal again, as after a resize, and draws it all anew.
  redraw();
  errno = e;
}

void at_exit() {
  keyboard_close();
  const int sig = end_signal.load();
  if (sig != 0) {
    // Ended by a signal: after the tidy-up, end as that signal would have.
    raise_as_default(sig);
  }
}

}  // namespace

void keyboard_open() {
  if (!at_exit_registered) {
    std::atexit(at_exit);
    at_exit_registered = true;
  }
  for (int sig : end_signals) handle(sig, on_end);
  if (tty.valid()) return;
  tty.reset(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  struct termios probe;
  if (!tty.valid() || tcgetattr(tty.get(), &probe) != 0) {
    tty.reset();
    return;
  }
  handle(SIGTSTP, on_stop);
  handle(SIGCONT, on_cont);
  take();
}

// At the end in the background (whoever started us died and the shell took
// the terminal back before we saw it): when the terminal is still in our
// mode for single keys, nobody has set it since, and it is put back as the
// shell gave it, SIGTTOU held off so that the setting does not stop us.
void give_back_from_background() {
  if (!taken || !tty.valid() || foreground()) return;
  struct termios now;
  if (tcgetattr(tty.get(), &now) != 0 || now.c_lflag != keys.c_lflag || now.c_iflag != keys.c_iflag) return;
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  tcsetattr(tty.get(), TCSANOW, &saved);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  taken = 0;
}

void keyboard_close() {
  if (!tty.valid()) return;
  std::signal(SIGTSTP, SIG_DFL);
  std::signal(SIGCONT, SIG_DFL);
  give_back_from_background();
  give_back();
  tty.reset();
}

void repaint_on_continue() { handle(SIGCONT, on_cont); }

bool kbhit() {
  if (end_signal.load(std::memory_order_relaxed) != 0) return true;
  if (!foreground()) {
    // The shell took the terminal back without stopping us: its settings
    // are its own now.
    taken = 0;
    return false;
  }
  if (take()) redraw();
  pollfd p{tty.get(), POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

int getch() {
  // A job in the background would be stopped for reading the terminal.
  if (!tty.valid() || !foreground()) return -1;
  unsigned char c;
  ssize_t n = read_some(tty.get(), &c, 1);
  if (n != 1) return -1;
  // The rest of the key comes with it: the terminal sends it in one go.
  unsigned char rest[64];
  pollfd p{tty.get(), POLLIN, 0};
  while (poll(&p, 1, 20) > 0 && read_some(tty.get(), rest, sizeof rest) > 0) {
  }
  return c;
}

}  // namespace pc
