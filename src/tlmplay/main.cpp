// SPDX-License-Identifier: MIT
// tlmplay: plays a recorded pass at the pace of a serial line, so it arrives
// as it did on the air.
//
//   tlmplay [--rate BITS_PER_SECOND] [--bits BITS_PER_CHARACTER]
//           [--line LINK] [--no-gaps] [--max-gap SECONDS] [FILE...]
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
// time's offset from the first time line, and no silence is played longer
// than --max-gap (60 s unless told; 0 plays each whole), which is said once
// for each silence shortened.  The time lines themselves go out at their
// places, so a recorder on the line keeps the times.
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
#include "common/stop_signal.h"
#include "common/timeline.h"
#include "pc/console/message.h"
#include "pc/host/fdio.h"
#include "pace.h"
#include "schedule.h"

namespace {

int out_fd = STDOUT_FILENO;
common::PtyLine line_out;  // with --line: the line, whose link goes at the end
using common::stop;        // INT, TERM or HUP came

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

// A silence's length as a person says it: its two largest units, as in
// "3 h 12 min" or "45 s".
std::string spoken(double seconds) {
  const long long s = std::llround(seconds);
  const long long d = s / 86400, h = s / 3600 % 24, m = s / 60 % 60, sec = s % 60;
  char text[64];
  if (d > 0) std::snprintf(text, sizeof text, h > 0 ? "%lld d %lld h" : "%lld d", d, h);
  else if (h > 0) std::snprintf(text, sizeof text, m > 0 ? "%lld h %lld min" : "%lld h", h, m);
  else if (m > 0) std::snprintf(text, sizeof text, sec > 0 ? "%lld min %lld s" : "%lld min", m, sec);
  else std::snprintf(text, sizeof text, "%lld s", sec);
  return text;
}

// The characters of the files, out at the schedule's times.
class Player {
 public:
  Player(const tlmplay::PlaySchedule& s, long max_gap) : schedule_(s), max_gap_(max_gap) {
    clock_gettime(CLOCK_MONOTONIC, &start_);
  }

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
        const bool time = common::timeline::parse(held_.c_str(), &ms);
        held_ += c;
        if (time) {
          if (const double cut = schedule_.time_line(ms, held_.size(), sent_); cut > 0)
            pc::say("a silence of %s played as %ld s", spoken(cut).c_str(), max_gap_);
        }
        release();
      } else if (held_.size() > kLongestTimeLine || (held_.size() <= common::timeline::kPrefixLength &&
                                                     c != common::timeline::kPrefix[held_.size() - 1])) {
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
      if (!pc::write_all(out_fd, p + done, k, &stop)) {
        // A reader that went away (tlmmon ended by a key) is the end of
        // the play, not an error.
        if (stop || errno == EPIPE) finish(0);
        pc::say("%s", std::strerror(errno));
        finish(1);
      }
      done += k;
      sent_ += k;
    }
  }

  tlmplay::PlaySchedule schedule_;
  long max_gap_;  // the longest silence played, in seconds
  timespec start_;
  std::uint64_t sent_ = 0;     // characters written so far, over all files
  bool at_line_start_ = true;  // the next byte starts a line
  std::string held_;           // the start of a line that may be a time line
};

const common::Program prog = {
    "tlmplay",
    "Usage: tlmplay [OPTION]... [FILE]...\n"
    "Plays a recorded pass at the pace of a serial line, to standard output or into a\n"
    "pseudo-terminal that stands in for the line.  No FILE, or -, is standard input.\n"
    "\n"
    "  --rate BITS       the line's speed in bits a second (default 4800)\n"
    "  --bits BITS       bits a character, start and stop bits included: 7 to 12\n"
    "                    (default 11, 8N2; 10 for 8N1)\n"
    "  --line LINK       play into a pseudo-terminal; LINK is made a link to its far end\n"
    "  --no-gaps         play the recording's silences at the line's pace, not as kept\n"
    "  --max-gap SECONDS play no silence longer than this (default 60; 0: each whole)\n"
    "  -h, --help        this text\n"
    "  --version         the version\n",
};

enum : int { kRate = 0x100, kBits, kLine, kNoGaps, kMaxGap };

// The bits of a character on a serial line: a start bit, 5 to 8 data bits,
// a parity bit or none, and 1, 1.5 or 2 stop bits.
constexpr double kFewestBits = 7, kMostBits = 12;

}  // namespace

int main(int argc, char** argv) {
  // clang-format off
  static const ::option longopts[] = {
      {"rate", required_argument, nullptr, kRate},
      {"bits", required_argument, nullptr, kBits},
      {"line", required_argument, nullptr, kLine},
      {"no-gaps", no_argument, nullptr, kNoGaps},
      {"max-gap", required_argument, nullptr, kMaxGap},
      {nullptr, 0, nullptr, 0},
  };
  // clang-format on
  tlmplay::LinePace pace;
  std::string line;
  bool gaps = true;
  long max_gap = 60;
  const char* rate_text = nullptr;  // as given, for a message
  const int first = common::parse(prog, argc, argv, "", longopts, [&](int code, const char* name, const char* value) {
    switch (code) {
      case kRate:
      case kBits:
        if (!common::positive_number(value, code == kRate ? &pace.rate : &pace.bits))
          common::bad_usage(prog, name, "not a positive number", value);
        if (code == kBits && (pace.bits < kFewestBits || pace.bits > kMostBits))
          common::bad_usage(prog, name, "not the bits of a character on a serial line (7 to 12)", value);
        if (code == kRate) rate_text = value;
        break;
      case kMaxGap:
        if (!common::whole_number(value, 0, 1000000000L, &max_gap))
          common::bad_usage(prog, name, "not a number of seconds", value);
        break;
      case kLine:
        if (*value == '\0') common::bad_usage(prog, name, "no path given");
        line = value;
        break;
      case kNoGaps: gaps = false; break;
    }
  });
  // Slower than that, a character would never be seen to arrive.
  if (pace.rate / pace.bits * 60 < 1) {  // only a rate given can be so slow
    char why[80];
    std::snprintf(why, sizeof why, "under one character a minute at %g bits a character", pace.bits);
    common::bad_usage(prog, "--rate", why, rate_text);
  }
  std::vector<std::string> files(argv + first, argv + argc);
  if (files.empty()) files.push_back("-");

  common::stop_on({SIGINT, SIGTERM, SIGHUP});
  std::signal(SIGPIPE, SIG_IGN);

  if (!line.empty()) {
    std::string why;
    if (!line_out.open(line, &why)) {
      pc::say("%s: %s", line.c_str(), why.c_str());
      finish(1);
    }
    out_fd = line_out.fd();
    line_out.wait_taken(&stop);
  }

  Player play(tlmplay::PlaySchedule(pace, gaps, static_cast<double>(max_gap)), max_gap);
  for (const std::string& name : files) {
    const int fd = common::open_input(name.c_str());
    const pc::Fd file(fd == STDIN_FILENO ? -1 : fd);  // standard input is not ours to close
    const char* shown = name == "-" ? "standard input" : name.c_str();
    if (fd < 0) {
      pc::say("%s: %s", shown, std::strerror(errno));
      finish(1);
    }
    char buf[4096];
    bool after_cr = false;  // the last byte read was a CR
    while (!stop) {
      ssize_t n = pc::read_some(fd, buf, sizeof buf, &stop);
      if (n < 0 && stop) break;
      if (n < 0) {
        pc::say("%s: %s", shown, std::strerror(errno));
        finish(1);
      }
      if (n == 0) break;
      if (!line.empty()) n = static_cast<ssize_t>(tnc_line_ends(buf, static_cast<std::size_t>(n), after_cr));
      play.take(buf, static_cast<std::size_t>(n));
    }
    play.end_of_file();
  }
  if (!line.empty())
    while (!stop) pause();
  finish(0);
}
