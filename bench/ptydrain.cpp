// SPDX-License-Identifier: MIT
// ptydrain: runs a program with its standard output on a pseudo-terminal
// and drains the other side as fast as it can, as a terminal that keeps up
// with anything would.
//
//   ptydrain [--rows R] [--cols C] [--bytes FILE] [--quiet SECS [--line]] -- PROGRAM ARGS...
//
// Standard input is passed on to the program; standard error stays the
// caller's.  The program's terminal is R x C (25 x 80 unless told) and is
// its controlling terminal.  When it has ended, three lines go to FILE (or
// to standard error):
//   bytes N      written to the terminal
//   cpu S        seconds of CPU the program used, user and system
//   maxrss K     its peak resident memory in KiB
// and its exit status becomes ours.  With --quiet the helper instead waits
// SECS seconds and then sends SIGTERM: the idle cost of a program waiting
// for input; it gives status 3 when the program ended before that.  --line
// also gives the program a serial line that stays quiet: a second
// pseudo-terminal, named to it in TLMMON_COM1.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void usage() {
  std::fputs("usage: ptydrain [--rows R] [--cols C] [--bytes FILE] [--quiet SECS [--line]] -- PROGRAM ARGS...\n",
             stderr);
  std::exit(2);
}

double now() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 25, cols = 80;
  const char* bytes_file = nullptr;
  double quiet = 0;
  bool line = false;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--line") {
      line = true;
      continue;
    }
    if (i + 1 >= argc) usage();
    if (a == "--rows") rows = std::atoi(argv[++i]);
    else if (a == "--cols") cols = std::atoi(argv[++i]);
    else if (a == "--bytes") bytes_file = argv[++i];
    else if (a == "--quiet") quiet = std::atof(argv[++i]);
    else usage();
  }
  if (i >= argc || rows <= 0 || cols <= 0) usage();

  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    std::perror("openpty");
    return 1;
  }
  // The quiet line: its other side stays open and silent.
  int line_master = -1;
  if (line) {
    int line_slave;
    char name[256];
    if (openpty(&line_master, &line_slave, name, nullptr, nullptr) != 0) {
      std::perror("openpty");
      return 1;
    }
    setenv("TLMMON_COM1", name, 1);
    close(line_slave);
  }
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 1;
  }
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    close(master);
    if (line_master >= 0) close(line_master);
    execvp(argv[i], argv + i);
    std::perror(argv[i]);
    _exit(127);
  }
  close(slave);

  // Drain until the program has ended and its side is closed.
  static char buf[1 << 16];
  unsigned long long total = 0;
  double deadline = quiet > 0 ? now() + quiet : 0;
  bool signalled = false;
  for (;;) {
    int timeout = -1;
    if (quiet > 0 && !signalled) {
      double left = deadline - now();
      if (left <= 0) {
        kill(pid, SIGTERM);
        signalled = true;
        continue;
      }
      timeout = static_cast<int>(left * 1000) + 1;
    }
    pollfd pfd{master, POLLIN, 0};
    int r = poll(&pfd, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      total += static_cast<unsigned long long>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO: every descriptor of the slave is closed
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);

  std::FILE* out = bytes_file != nullptr ? std::fopen(bytes_file, "w") : stderr;
  if (out == nullptr) {
    std::perror(bytes_file);
    return 1;
  }
  double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  std::fprintf(out, "bytes %llu\ncpu %.3f\nmaxrss %ld\n", total, cpu, ru.ru_maxrss);
  if (out != stderr) std::fclose(out);
  if (quiet > 0) return signalled ? 0 : 3;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
