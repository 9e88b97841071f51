// SPDX-License-Identifier: MIT
// tlmplay: plays a recorded pass at the pace of a serial line, so it arrives
// as it did on the air.
//
//   tlmplay [--rate BITS_PER_SECOND] [--bits BITS_PER_CHARACTER]
//           [--line LINK] [--no-gaps] [FILE...]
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
// monotonic clock, so the pace does not drift over a long file.  The
// silences kept by the recording's time lines are played too (not with
// --no-gaps): the line after a time line goes out no earlier than that
// time's offset from the first time line.  The time lines themselves go out
// at their places, so a recorder on the line keeps the times.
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

#include "common/options.h"
#include "common/ptyline.h"
#include "common/timeline.h"
#include "pace.h"
#include "schedule.h"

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

// The longest line taken for a time line: its 30 characters and some blanks.
constexpr std::size_t kLongestTimeLine = 64;
constexpr char kTimePrefix[] = "TIME> ";

// The characters of the files, out at the schedule's times.
class player {
 public:
  explicit player(const play_schedule& s) : schedule_(s) { clock_gettime(CLOCK_MONOTONIC, &start_); }

  // The next bytes of a file, its line ends as they are to go out.
  void take(const char* p, std::size_t n) {
    while (n > 0 && !stop) {
      if (!at_line_start_) {
        // The rest of an ordinary line, up to and with its end.
        std::size_t k = 0;
        while (k < n && p[k] != '\n' && p[k] != '\r') ++k;
        if (k < n) {
          ++k;
          at_line_start_ = true;
        }
        send(p, k);
        p += k;
        n -= k;
        continue;
      }
      // The start of a line is held until it is known whether it is a time
      // line, which is sent when its time has come.
      const char c = *p++;
      --n;
      held_ += c;
      if (c == '\n' || c == '\r') {
        std::int64_t ms;
        held_.pop_back();
        const bool time = timeline::parse(held_.c_str(), &ms);
        held_ += c;
        if (time) schedule_.time_line(ms, held_.size(), sent_);
        release();
      } else if (held_.size() > kLongestTimeLine ||
                 (held_.size() <= sizeof kTimePrefix - 1 && c != kTimePrefix[held_.size() - 1])) {
        release();
        at_line_start_ = false;
      }
    }
  }

  // A file has ended: what is held goes, and the next file starts a line.
  void end_of_file() {
    release();
    at_line_start_ = true;
  }

 private:
  void release() {
    send(held_.data(), held_.size());
    held_.clear();
  }

  void send(const char* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n && !stop) {
      // Everything whose time has come goes out in one write.
      const std::uint64_t due = schedule_.due(since(start_));
      if (due <= sent_) {
        sleep_until(start_, schedule_.at(sent_ + 1));
        continue;
      }
      std::size_t k = due - sent_ < n - done ? static_cast<std::size_t>(due - sent_) : n - done;
      if (!write_all(p + done, k)) {
        // A reader that went away (tlmmon ended by a key) is the end of
        // the play, not an error.
        if (stop || errno == EPIPE) finish(0);
        std::fprintf(stderr, "tlmplay: %s\n", std::strerror(errno));
        finish(1);
      }
      done += k;
      sent_ += k;
    }
  }

  play_schedule schedule_;
  timespec start_;
  std::uint64_t sent_ = 0;     // characters written so far, over all files
  bool at_line_start_ = true;  // the next byte starts a line
  std::string held_;           // the start of a line that may be a time line
};

const helper::program prog = {
    "tlmplay",
    "Usage: tlmplay [OPTION]... [FILE]...\n"
    "Plays a recorded pass at the pace of a serial line, to standard output or into a\n"
    "pseudo-terminal that stands in for the line.  No FILE, or -, is standard input.\n"
    "\n"
    "  --rate BITS     the line's speed in bits a second (default 4800)\n"
    "  --bits BITS     bits a character, start and stop bits included (default 11)\n"
    "  --line LINK     play into a pseudo-terminal; LINK is made a link to its far end\n"
    "  --no-gaps       play the recording's silences at the line's pace, not as kept\n"
    "  -h, --help      this text\n"
    "  --version       the version\n",
};

enum : int { kRate = 0x100, kBits, kLine, kNoGaps };

}  // namespace

int main(int argc, char** argv) {
  static const ::option longopts[] = {
      {"rate", required_argument, nullptr, kRate},
      {"bits", required_argument, nullptr, kBits},
      {"line", required_argument, nullptr, kLine},
      {"no-gaps", no_argument, nullptr, kNoGaps},
      {nullptr, 0, nullptr, 0},
  };
  line_pace pace;
  std::string line;
  bool gaps = true;
  const char* rate_text = nullptr;  // as given, for a message
  const char* bits_text = nullptr;
  const int first = helper::parse(prog, argc, argv, "", longopts, [&](int code, const char* name, const char* value) {
    switch (code) {
      case kRate:
      case kBits:
        if (!helper::positive_number(value, code == kRate ? &pace.rate : &pace.bits))
          helper::bad_usage(prog, name, "not a positive number", value);
        (code == kRate ? rate_text : bits_text) = value;
        break;
      case kLine:
        if (*value == '\0') helper::bad_usage(prog, name, "no path given");
        line = value;
        break;
      case kNoGaps: gaps = false; break;
    }
  });
  // Slower than that, a character would never be seen to arrive.
  if (pace.rate / pace.bits * 60 < 1) {
    if (rate_text == nullptr) helper::bad_usage(prog, "--bits", "under one character a minute at 4800 bit/s", bits_text);
    char why[80];
    std::snprintf(why, sizeof why, "under one character a minute at %g bits a character", pace.bits);
    helper::bad_usage(prog, "--rate", why, rate_text);
  }
  std::vector<std::string> files(argv + first, argv + argc);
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

  player play(play_schedule(pace, gaps));
  for (const std::string& name : files) {
    const int fd = helper::open_input(name.c_str());
    const char* shown = name == "-" ? "standard input" : name.c_str();
    if (fd < 0) {
      std::fprintf(stderr, "tlmplay: %s: %s\n", shown, std::strerror(errno));
      finish(1);
    }
    char buf[4096];
    bool after_cr = false;  // the last byte read was a CR
    while (!stop) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        std::fprintf(stderr, "tlmplay: %s: %s\n", shown, std::strerror(errno));
        finish(1);
      }
      if (n == 0) break;
      if (!line.empty()) n = static_cast<ssize_t>(tnc_line_ends(buf, static_cast<std::size_t>(n), after_cr));
      play.take(buf, static_cast<std::size_t>(n));
    }
    play.end_of_file();
    if (fd != STDIN_FILENO) ::close(fd);
  }
  if (!line.empty())
    while (!stop) pause();
  finish(0);
}
