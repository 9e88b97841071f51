// SPDX-License-Identifier: MIT
// tlmplay: plays a recorded pass at the pace of a serial line, so it arrives
// as it did on the air.
//
//   tlmplay [--rate BITS_PER_SECOND] [--bits BITS_PER_CHARACTER]
//           [--line LINK] [FILE...]
//
// The characters go to standard output, or with --line out on a
// pseudo-terminal that stands in for a serial line: LINK is made a symbolic
// link to its far end (give that to tlmmon as TLMMON_COM1), playing starts
// once a program has set the line up, each line ends with a carriage
// return alone, as a TNC ends them, and the line stays up, quiet, until
// tlmplay is told to stop; the link is then removed.
//
// 4800 bit/s and 11 bits a character (8 data bits, no parity, 2 stop bits,
// and the start bit) unless told; "-" or no file is standard input.  Each
// character leaves when its last bit would have been received, on a
// monotonic clock, so the pace does not drift over a long file.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "common/ptyline.h"
#include "pace.h"
#include "version.h"

namespace {

int out_fd = STDOUT_FILENO;
helper::pty_line line_out;  // with --line: the line, whose link goes at the end
volatile std::sig_atomic_t stop = 0;

void on_signal(int) { stop = 1; }

// Seconds on the monotonic clock since `from`.
double since(const timespec& from) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - from.tv_sec) + static_cast<double>(now.tv_nsec - from.tv_nsec) * 1e-9;
}

// Sleeps until `seconds` after `from`, or until a signal comes.
void sleep_until(const timespec& from, double seconds) {
  const double whole = std::floor(seconds);
  timespec t = from;
  t.tv_sec += static_cast<time_t>(whole);
  t.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
  if (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    ++t.tv_sec;
  }
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

// Ends the program: the link goes first, so nobody opens a line that is gone.
[[noreturn]] void finish(int status) {
  line_out.remove_link();
  std::exit(status);
}

bool write_all(const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(out_fd, p, n);
    if (w < 0 && errno == EINTR) {
      if (stop) return false;
      continue;
    }
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

[[noreturn]] void usage() {
  std::fputs("usage: tlmplay [--rate BITS_PER_SECOND] [--bits BITS_PER_CHARACTER] [--line LINK] [FILE...]\n"
             "       tlmplay --version\n",
             stderr);
  std::exit(2);
}

// The line ends of a file as a TNC sends them, in place: LF and CR LF
// become CR.  Gives the new length.
std::size_t tnc_line_ends(char* p, std::size_t n, bool& after_cr) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c != '\n') p[k++] = c;
    else if (!after_cr) p[k++] = '\r';
    after_cr = c == '\r';
  }
  return k;
}

// A positive number, the whole argument.
bool positive(const char* s, double& v) {
  char* end;
  errno = 0;
  v = std::strtod(s, &end);
  return end != s && *end == '\0' && errno == 0 && std::isfinite(v) && v > 0;
}

}  // namespace

int main(int argc, char** argv) {
  line_pace pace;
  std::vector<std::string> files;
  std::string line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--version") {
      std::printf("tlmplay (tlmmon) %s\n", tlmmon_version);
      return 0;
    } else if (options && a == "--line" && i + 1 < argc) {
      line = argv[++i];
    } else if (options && (a == "--rate" || a == "--bits") && i + 1 < argc) {
      if (!positive(argv[++i], a == "--rate" ? pace.rate : pace.bits)) usage();
    } else if (options && a.size() > 1 && a[0] == '-') {
      usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) files.push_back("-");

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  if (!line.empty()) {
    std::string why;
    if (!line_out.open(line, &why)) {
      std::fprintf(stderr, "tlmplay: %s: %s\n", line.c_str(), why.c_str());
      finish(1);
    }
    out_fd = line_out.fd();
    line_out.wait_taken(&stop);
  }

  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::uint64_t sent = 0;  // characters written so far, over all files

  for (const std::string& name : files) {
    int fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY);
    if (fd < 0) {
      std::fprintf(stderr, "tlmplay: %s: %s\n", name.c_str(), std::strerror(errno));
      finish(1);
    }
    char buf[4096];
    bool after_cr = false;  // the last byte read was a CR
    while (!stop) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        std::fprintf(stderr, "tlmplay: %s: %s\n", name.c_str(), std::strerror(errno));
        finish(1);
      }
      if (n == 0) break;
      if (!line.empty()) n = static_cast<ssize_t>(tnc_line_ends(buf, static_cast<std::size_t>(n), after_cr));
      std::size_t done = 0;
      while (done < static_cast<std::size_t>(n) && !stop) {
        // Everything whose time has come goes out in one write.
        const std::uint64_t due = pace.due(since(start));
        if (due <= sent) {
          sleep_until(start, pace.at(sent + 1));
          continue;
        }
        std::size_t k = static_cast<std::size_t>(due - sent);
        if (k > static_cast<std::size_t>(n) - done) k = static_cast<std::size_t>(n) - done;
        if (!write_all(buf + done, k)) {
          // A reader that went away (tlmmon ended by a key) is the end of
          // the play, not an error.
          if (stop || errno == EPIPE) finish(0);
          std::fprintf(stderr, "tlmplay: %s\n", std::strerror(errno));
          finish(1);
        }
        done += k;
        sent += k;
      }
    }
    if (fd != STDIN_FILENO) ::close(fd);
  }
  if (!line.empty())
    while (!stop) pause();
  finish(0);
}
