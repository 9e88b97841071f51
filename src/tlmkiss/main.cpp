// SPDX-License-Identifier: MIT
// tlmkiss: turns the KISS frames of a software TNC (or a KISS TNC) into the
// text lines a hardware TNC prints in monitor mode, for the monitor.
//
//   tlmkiss [--line LINK] [--from CALL,...] [--port N] [--speed BAUD]
//           [--all] [--times] [HOST:PORT | DEVICE | --file FILE | -]
//
// The KISS side is read at once, whatever the output does; what the output
// does not take yet waits in a bounded queue.  Lines go to standard output
// ended by LF, or with --line into a pseudo-terminal that stands in for a
// serial line, ended by CR as a TNC ends them.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "common/options.h"
#include "common/ptyline.h"
#include "pc/host/serial_open.h"
#include "tlmkiss/bridge.h"
#include "tlmkiss/outqueue.h"
#include "tlmkiss/say.h"
#include "tlmkiss/source.h"

namespace {

const helper::program prog{
    "tlmkiss",
    "Usage: tlmkiss [OPTION]... [SOURCE]\n"
    "Turns the KISS frames of a software TNC into the text lines a TNC prints\n"
    "in monitor mode, for tlmmon.\n"
    "\n"
    "SOURCE is one of\n"
    "  HOST:PORT          a KISS server over TCP (default localhost:8001,\n"
    "                     Direwolf's KISS port); retried while it is away\n"
    "  DEVICE             a KISS TNC on a serial line: a path beginning with /,\n"
    "                     ./ or ../, raw, 8N1\n"
    "  --file FILE, -     a file of KISS bytes (- is standard input), read to\n"
    "                     its end\n"
    "\n"
    "  --line LINK        write into a pseudo-terminal whose far end LINK is a\n"
    "                     link to, lines ended by CR, for TLMMON_COM1=LINK tlmmon -s;\n"
    "                     it stays up until INT, TERM or HUP\n"
    "      --from LIST    keep only the frames whose source is in LIST, callsigns\n"
    "                     by commas: with an SSID (PACSAT-11) that one, without\n"
    "                     (PACSAT) every SSID; by default every frame\n"
    "      --port N       keep the frames of KISS port N (0 to 15) only\n"
    "      --speed BAUD   the serial line's rate (default 9600)\n"
    "      --all          a header line for frames without text too (<I>, <RR>, ...)\n"
    "      --times        a time line (TIME> ...Z) before a frame's lines, at most\n"
    "                     once a second\n"
    "  -h, --help         this text\n"
    "      --version      the version\n"
    "\n"
    "Lines go to standard output ended by LF unless --line is given.\n"
    "Exit status: 0 at the end of a file or on INT, TERM or HUP; 1 for a source\n"
    "that cannot be used; 2 for a usage error.\n"};

enum { kFile = 1000, kLine, kPort, kSpeed, kAll, kTimes, kFrom };

const ::option longopts[] = {
    {"file", required_argument, nullptr, kFile}, {"line", required_argument, nullptr, kLine},
    {"port", required_argument, nullptr, kPort}, {"speed", required_argument, nullptr, kSpeed},
    {"all", no_argument, nullptr, kAll},         {"times", no_argument, nullptr, kTimes},
    {"from", required_argument, nullptr, kFrom},
    {nullptr, 0, nullptr, 0}};

// How often a line with lines waiting is looked at for room: at 4800
// bit/s its reader takes some nine characters in that time.
constexpr int kLineLookMs = 20;
// How long the end waits for an output that takes nothing more.
constexpr int kLastWaitMs = 5000;
volatile std::sig_atomic_t stop = 0;   // INT, TERM or HUP came
volatile std::sig_atomic_t again = 0;  // and another after it: end now

void on_signal(int) {
  if (stop) again = 1;
  stop = 1;
}

// Both live until exit, so that whatever way the program ends the link
// goes and the serial device is put back.
helper::pty_line line;
std::unique_ptr<kisssrc::source> src;


std::int64_t monotonic_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Standard output as a descriptor of our own that never blocks, where it
// is a terminal or a pipe (the shell's is left as it is); a file is
// written as it is.
int output_descriptor() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0) return STDOUT_FILENO;
  if (!S_ISFIFO(st.st_mode) && !(S_ISCHR(st.st_mode) && isatty(STDOUT_FILENO))) return STDOUT_FILENO;
  const int fd = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  return fd >= 0 ? fd : STDOUT_FILENO;
}

// Splits HOST:PORT at its last colon; [v6] brackets are taken off.
bool host_port(const std::string& s, std::string* host, std::string* port) {
  const std::size_t c = s.rfind(':');
  if (c == std::string::npos || c == 0) return false;
  *host = s.substr(0, c);
  *port = s.substr(c + 1);
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  long n;
  return helper::whole_number(port->c_str(), 1, 65535, &n);
}

// Discards whatever the program at the line's far end sends.
void drain_input(int fd) {
  char junk[512];
  while (::read(fd, junk, sizeof junk) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  kissbridge::settings s;
  std::string link, file;
  bool from_file = false;
  long speed = 9600;
  speed_t speed_code = B9600;
  const int first = helper::parse(prog, argc, argv, "", longopts, [&](int code, const char* name, const char* value) {
    switch (code) {
      case kFile:
        file = value;
        from_file = true;
        break;
      case kLine:
        if (*value == '\0') helper::bad_usage(prog, name, "needs a path");
        link = value;
        s.on_line = true;
        break;
      case kPort:
        if (!helper::whole_number(value, 0, 15, &s.port)) helper::bad_usage(prog, name, "not a KISS port (0 to 15)", value);
        break;
      case kSpeed: {
        bool exact = false;
        if (helper::whole_number(value, 1, 115200, &speed))
          speed_code = pc::nearest_speed(static_cast<std::uint32_t>(speed), &exact);
        if (!exact) helper::bad_usage(prog, name, "not a standard serial rate (e.g. 9600)", value);
        break;
      }
      case kAll: s.style.all = true; break;
      case kTimes: s.times = true; break;
      case kFrom: {
        const std::string list = value;
        std::size_t at = 0;
        for (;;) {
          const std::size_t comma = list.find(',', at);
          const std::string one = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
          kissbridge::station st;
          if (!kissbridge::parse_station(one, &st))
            helper::bad_usage(prog, name, "not a callsign (CALL or CALL-SSID, SSID 0 to 15)", one.c_str());
          s.from.push_back(st);
          if (comma == std::string::npos) break;
          at = comma + 1;
        }
        break;
      }
    }
  });
  if (argc - first > 1) helper::bad_usage(prog, argv[first + 1], "one source only");
  if (from_file && argc - first > 0) helper::bad_usage(prog, "--file", "and a source as well", argv[first]);
  std::string source = from_file ? "" : argc - first == 1 ? argv[first] : "localhost:8001";
  if (source == "-") {
    from_file = true;
    file = "-";
  }
  std::string host, port;
  const bool device = !from_file && (source[0] == '/' || source.rfind("./", 0) == 0 || source.rfind("../", 0) == 0);
  if (!from_file && !device && !host_port(source, &host, &port))
    helper::bad_usage(prog, "SOURCE", "not HOST:PORT, a device path or -", source.c_str());

  sigset_t block, waiting;
  sigemptyset(&block);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &waiting);  // delivered only while waiting
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  if (from_file) src = kisssrc::file_source(file);
  else if (device) src = kisssrc::serial_source(source, speed_code);
  else src = kisssrc::tcp_source(host, port);

  int out = STDOUT_FILENO;
  if (s.on_line) {
    std::string why;
    if (!line.open(link, &why)) {
      kisssay::say("%s: %s\n", link.c_str(), why.c_str());
      src.reset();
      return 1;
    }
    line.never_block();
    out = line.fd();
    s.style.eol = '\r';
  } else {
    s.style.terminal = isatty(STDOUT_FILENO) == 1;
    out = output_descriptor();
  }

  kissout::queue q;
  kissbridge::bridge b(s, q);
  static unsigned char buf[1 << 16];
  bool ended = false;  // the file has been read to its end
  bool reader = false;     // a program has the line
  std::uint64_t cut = 0;   // lines cut when their reader let the line go

  // Until a signal, or the end of a file when the lines go to standard
  // output and it has taken them all.
  while (!stop) {
    const bool can_write = !q.empty() && (!s.on_line || reader);
    if (ended && !s.on_line && q.empty()) break;
    pollfd p[3];
    int n = 0, at_src = -1;
    if (!ended && src->fd() >= 0) {
      p[n] = {src->fd(), src->events(), 0};
      at_src = n++;
    }
    // The line always has room in the kernel's buffers; it is written only
    // as far as its reader's buffer has room, looked at now and then.
    if (can_write && !s.on_line) p[n++] = {out, POLLOUT, 0};
    if (s.on_line) p[n++] = {line.fd(), POLLIN, 0};
    int wait = ended ? -1 : src->due_ms();
    const int due = b.summary(false);
    if (due >= 0 && (wait < 0 || due < wait)) wait = due;
    const int look = line.taken() ? kLineLookMs : 100;  // a line nobody has taken yet: less often
    // A line with a reader is looked at as often, to see it go.
    if (s.on_line && (!q.empty() || reader) && (wait < 0 || wait > look)) wait = look;
    timespec ts{wait / 1000, (wait % 1000) * 1000000L};
    const int r = ppoll(p, static_cast<nfds_t>(n), wait < 0 ? nullptr : &ts, &waiting);
    if (r < 0 && errno != EINTR) {
      kisssay::say("%s\n", std::strerror(errno));
      return 1;
    }
    if (stop) break;
    if (!ended) {
      bool lost = false;
      const long got = src->step(at_src >= 0 && r > 0 ? p[at_src].revents : 0, buf, sizeof buf, &lost);
      if (lost) b.lost();
      if (got > 0) b.take(buf, static_cast<std::size_t>(got));
      if (got < 0) ended = true;
    }
    if (s.on_line && r > 0 && (p[n - 1].revents & POLLIN)) drain_input(line.fd());
    if (s.on_line) {
      // A reader that lets the line go leaves what it has not read to the
      // next one, from the start of the line it was reading.
      const bool now_taken = line.taken();
      if (reader && !now_taken && !q.put_back(line.take_back(), '\r')) ++cut;
      reader = now_taken;
    }
    if (!q.empty() && (!s.on_line || reader)) {
      if (!q.write_to(out, s.on_line ? line.room() : SIZE_MAX)) {
        if (errno == EPIPE) {  // the reader went away: the end, not an error
          src.reset();
          return 0;
        }
        if (!s.on_line) {
          kisssay::say("write error on standard output: %s\n", std::strerror(errno));
          return 1;
        }
      }
    }
  }

  // The end.  What the TNC sent before it is still read: the frames are
  // there already, and closing early must not lose them.
  if (!ended && src->live() && src->fd() >= 0) {
    bool lost = false;
    long got;
    while ((got = src->step(POLLIN, buf, sizeof buf, &lost)) > 0 && !lost) b.take(buf, static_cast<std::size_t>(got));
  }
  // Then what waits goes out while the output takes it.
  src.reset();
  b.summary(true);
  const bool patient = !stop;  // a file's end, with a reader that may pause, as for cat
  std::int64_t idle_since = monotonic_ms();
  // Taking more is progress; on the line, so is the far end's reading,
  // which frees room in the line only in steps of a few kilobytes.
  std::size_t last = q.kept(), last_unread = s.on_line ? line.unread() : 0;
  // A line that nobody has taken yet (tlmmon still starting) is waited for
  // as one that reads nothing is.
  while (!q.empty() && !again) {
    const bool open = !s.on_line || line.taken();
    if (open && !q.write_to(out, s.on_line ? line.room() : SIZE_MAX) && errno != EAGAIN) break;
    if (q.empty()) break;
    const std::size_t unread = s.on_line ? line.unread() : 0;
    if (q.kept() < last || unread != last_unread) idle_since = monotonic_ms();
    last = q.kept();
    last_unread = unread;
    // At the end of a file the output is waited for as long as it takes
    // more; after a signal, or when it takes nothing, only a while.
    if (!patient && monotonic_ms() - idle_since > kLastWaitMs) break;
    pollfd p{out, POLLOUT, 0};
    timespec ts{0, (s.on_line ? kLineLookMs : 100) * 1000000L};
    ppoll(&p, s.on_line ? 0 : 1, &ts, &waiting);
  }
  std::size_t unread_left = 0;
  if (s.on_line && q.empty() && !line.wait_read(&again, kLastWaitMs)) unread_left = line.unread();
  if (!q.empty() || unread_left > 0)
    kisssay::say("%zu bytes of lines were not taken by the output\n", q.kept() + unread_left);
  if (cut > 0)
    kisssay::say("%llu line%s cut: the line's reader went away in the middle\n", static_cast<unsigned long long>(cut),
                 cut == 1 ? "" : "s");
  if (q.dropped() > 0)
    kisssay::say("%llu lines dropped: the output did not take them\n", static_cast<unsigned long long>(q.dropped()));
  line.remove_link();
  return 0;
}
