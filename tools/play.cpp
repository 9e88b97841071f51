// SPDX-License-Identifier: MIT
// play: writes files to standard output at the pace of a serial line, so a
// recorded pass arrives as it did on the air.
//
//   play [--rate BITS_PER_SECOND] [--bits BITS_PER_CHARACTER]
//        [--line LINK] [FILE...]
//
// With --line, the characters go out on a pseudo-terminal that stands in
// for a serial line instead: LINK is made a symbolic link to its far end
// (give that to tlmmon as TLMMON_COM1), playing starts once a program has
// set the line up, and each line ends with a carriage return, as a TNC
// ends them.
//
// 4800 bit/s and 11 bits a character (8 data bits, no parity, 2 stop bits,
// and the start bit) unless told; "-" or no file is standard input.  Each
// character leaves when its last bit would have been received, on a
// monotonic clock, so the pace does not drift over a long file.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int out_fd = STDOUT_FILENO;

bool write_all(const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(out_fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

[[noreturn]] void usage() {
  std::fputs("usage: play [--rate BITS_PER_SECOND] [--bits BITS_PER_CHARACTER] [--line LINK] [FILE...]\n", stderr);
  std::exit(2);
}

// A pseudo-terminal whose far end `link` points at; waits until a program
// has opened that end and taken it out of line mode.
bool open_line(const std::string& link) {
  int slave;
  char name[256];
  if (openpty(&out_fd, &slave, name, nullptr, nullptr) != 0) return false;
  ::close(slave);
  std::string tmp = link + ".new";
  ::unlink(tmp.c_str());
  if (::symlink(name, tmp.c_str()) != 0 || ::rename(tmp.c_str(), link.c_str()) != 0) return false;
  for (;;) {
    struct termios t;
    if (tcgetattr(out_fd, &t) == 0 && (t.c_lflag & ICANON) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

int main(int argc, char** argv) {
  double rate = 4800, bits = 11;
  std::vector<std::string> files;
  std::string line;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--line" && i + 1 < argc) {
      line = argv[++i];
    } else if ((a == "--rate" || a == "--bits") && i + 1 < argc) {
      char* end;
      double v = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(v > 0)) usage();
      (a == "--rate" ? rate : bits) = v;
    } else if (a.size() > 1 && a[0] == '-') {
      usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) files.push_back("-");
  if (!line.empty() && !open_line(line)) {
    std::fprintf(stderr, "play: %s: %s\n", line.c_str(), std::strerror(errno));
    return 1;
  }

  const std::chrono::duration<double> per_char(bits / rate);
  const Clock::time_point start = Clock::now();
  unsigned long long sent = 0;  // characters written so far, over all files

  for (const std::string& name : files) {
    int fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY);
    if (fd < 0) {
      std::fprintf(stderr, "play: %s: %s\n", name.c_str(), std::strerror(errno));
      return 1;
    }
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        std::fprintf(stderr, "play: %s: %s\n", name.c_str(), std::strerror(errno));
        return 1;
      }
      if (n == 0) break;
      if (!line.empty())
        for (ssize_t i = 0; i < n; ++i)
          if (buf[i] == '\n') buf[i] = '\r';
      std::size_t done = 0;
      while (done < static_cast<std::size_t>(n)) {
        // Everything whose time has come goes out in one write.
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        auto due = static_cast<unsigned long long>(elapsed / per_char.count());
        if (due <= sent) {
          std::this_thread::sleep_until(
              start + std::chrono::duration_cast<Clock::duration>(per_char * static_cast<double>(sent + 1)));
          continue;
        }
        std::size_t k = static_cast<std::size_t>(due - sent);
        if (k > static_cast<std::size_t>(n) - done) k = static_cast<std::size_t>(n) - done;
        if (!write_all(buf + done, k)) return errno == EPIPE ? 0 : 1;
        done += k;
        sent += k;
      }
    }
    if (fd != STDIN_FILENO) ::close(fd);
  }
  // The line stays up, quiet, until we are told to go.
  if (!line.empty())
    for (;;) pause();
  return 0;
}
