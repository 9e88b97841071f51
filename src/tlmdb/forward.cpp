// SPDX-License-Identifier: MIT
// tlmdb forward: sends the archive's frames to a SiDS intake, one post a
// frame.  First every frame whose fate at that intake is not known yet,
// oldest first, then each frame imported meanwhile, until INT or TERM.
//
// What is kept: a frame's fate (the status the intake answered) is written
// in the archive in the one transaction that follows the answer, so a
// forward stopped, killed or started again sends what was not answered
// and nothing that was.  A frame the intake refuses (4xx) is said once and
// never tried again; a frame it does not answer, or answers with a server
// error, waits and is tried again, the wait doubled after each failure.
// Only one forward sends to one intake from one archive at a time: the
// others wait for its lock, which ends with its process however it ends.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <unistd.h>
#include <utility>

#include "archive.h"
#include "common/station.h"
#include "common/timeline.h"
#include "http_client.h"
#include "jobs.h"
#include "pc/console/message.h"
#include "pc/host/fdio.h"
#include "rdat/spacecraft.h"
#include "retry.h"
#include "sids.h"

namespace tlmdb {

namespace {

// INT and TERM write into this pipe: every wait of the job watches it.
int stop_pipe[2] = {-1, -1};
volatile std::sig_atomic_t stop = 0;

void on_signal(int) {
  const int saved = errno;
  stop = 1;
  const char c = 0;
  [[maybe_unused]] const ssize_t n = pc::write_some(stop_pipe[1], &c, 1);
  errno = saved;
}

void catch_signals() {
  if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw ArchiveError(std::strerror(errno));
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // not restarted: a wait for the lock ends on the signal
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // An intake that drops the connection while a post is written is an
  // answer that did not come, not the end of the program.
  std::signal(SIGPIPE, SIG_IGN);
}

// Waits ms milliseconds; false when INT or TERM came first.
bool pause_for(long ms) {
  pollfd p{stop_pipe[0], POLLIN, 0};
  while (!stop) {
    const int n = poll(&p, 1, static_cast<int>(std::min<long>(ms, INT_MAX)));
    if (n == 0) return true;
    if (n < 0 && errno != EINTR) return true;
  }
  return false;
}

// The lock of one intake in one archive: a byte of the file beside the
// archive, at a place the intake's URL gives, held by an open file
// description (so a kill of the holder frees it).  False when INT or TERM
// ended the wait for it.
bool lock_intake(const std::string& db, const std::string& url, const std::string& shown, pc::Fd* fd) {
  // The archive's own name, so that forwards that reach it through a link
  // meet at the same lock.
  char* real = realpath(db.c_str(), nullptr);
  const std::string path = (real != nullptr ? std::string(real) : db) + "-forward";
  std::free(real);
  fd->reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd->valid()) throw ArchiveError(path + ": " + std::strerror(errno));
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = static_cast<off_t>(content_hash(kHashStart, url.data(), url.size()) & 0x7fffffff);
  l.l_len = 1;
  if (fcntl(fd->get(), F_OFD_SETLK, &l) == 0) return true;
  if (errno != EAGAIN && errno != EACCES) throw ArchiveError(path + ": " + std::strerror(errno));
  pc::say("%s: another tlmdb forward sends to %s: waiting until it ends", db.c_str(), shown.c_str());
  while (fcntl(fd->get(), F_OFD_SETLKW, &l) != 0) {
    if (errno != EINTR) throw ArchiveError(path + ": " + std::strerror(errno));
    if (stop) return false;
  }
  return true;
}

// What a frame lacks to be sent, as the message names it, or null.
constexpr char kNoTimeYet[] = "no received time (a recording without time lines, or before the first)";

const char* missing(const StoredPacket& p) {
  if (!has_table(p.spacecraft)) return "not a frame of PACSAT, LUSAT, WEBER or DOVE";
  if (p.received == samples::kNoTime) return kNoTimeYet;
  const bool call = !p.station.empty(), where = p.has_position || !p.locator.empty();
  if (!call && !where)
    return "no station's callsign and position (give them with --station and --locator or --position to tlmstation, "
           "tlmkiss or tlmdb import)";
  if (!call) return "no station's callsign (give it with --station to tlmstation, tlmkiss or tlmdb import)";
  if (!where)
    return "no station's position (give it with --locator or --position to tlmstation, tlmkiss or tlmdb import)";
  return nullptr;
}

std::string time_text(std::int64_t ms) {
  char t[common::timeline::kLength + 1];
  common::timeline::format(ms, t);
  return t + common::timeline::kPrefixLength;
}

class Forward {
 public:
  Forward(Archive& ar, const Options& o, const std::string& url)
      : ar_(ar), url_(url), shown_(shown_url(o.url)), http_(o.url, o.timeout_ms, stop_pipe[0]),
        delay_(o.retry_ms, std::max(o.retry_ms, 300000L)) {}

  // Sends p, trying again until the intake answers it; false when INT or
  // TERM came first (p's fate then stays unknown).
  bool send(const StoredPacket& p) {
    if (const char* why = missing(p)) {
      not_sent(p.file, why, 1);
      return true;
    }
    SidsFrame f{p.spacecraft, p.station, p.received, p.bytes.data(), p.bytes.size(), p.latitude, p.longitude};
    if (!p.has_position) {
      std::string spelt;
      common::parse_locator(p.locator, &spelt, &f.latitude, &f.longitude);
    }
    const std::string body = sids_form(f);
    while (true) {
      const HttpAnswer a = http_.post_form(body);
      if (a.stopped) return false;
      if (a.status >= 200 && a.status < 300) {
        ar_.forwarded(p.id, url_, a.status, common::timeline::now_ms());
        ++sent_;
        if (failing_) pc::say("%s: takes frames again", shown_.c_str());
        failing_ = false;
        delay_.reset();
        return true;
      }
      // 408 and 429 ask for the frame again later; every other 4xx
      // refuses it for good.
      if (a.status >= 400 && a.status < 500 && a.status != 408 && a.status != 429) {
        ar_.forwarded(p.id, url_, a.status, common::timeline::now_ms());
        ++refused_;
        pc::say("%s: refused the %s frame of %s, line %lld, received %s: %ld%s%s", shown_.c_str(),
                spacecraft[p.spacecraft].token, p.file.c_str(), static_cast<long long>(p.line),
                time_text(p.received).c_str(), a.status, a.why.empty() ? "" : ": ", a.why.c_str());
        return true;
      }
      const long wait = delay_.next();
      if (!failing_) {
        const std::string why = a.status != 0 ? "answered " + std::to_string(a.status) + (a.why.empty() ? "" : ": " + a.why)
                                              : a.why;
        pc::say("%s: %s: the frames wait and are tried again, the first in %.3g s", shown_.c_str(), why.c_str(),
                static_cast<double>(wait) / 1000);
      }
      failing_ = true;
      if (!pause_for(wait)) return false;
    }
  }

  // n frames of the recording `file` that are not sent, and why: said once
  // a recording.
  void not_sent(const std::string& file, const char* why, std::int64_t n) {
    unsent_ += n;
    if (said_.insert({file, why}).second) pc::say("%s: its frames are not sent: %s", file.c_str(), why);
  }

  void report() const {
    std::printf("%s: %lld frames sent, %lld refused, %lld not sent\n", shown_.c_str(), static_cast<long long>(sent_),
                static_cast<long long>(refused_), static_cast<long long>(unsent_));
  }

 private:
  Archive& ar_;
  const std::string& url_;
  const std::string shown_;
  HttpClient http_;
  RetryDelay delay_;
  bool failing_ = false;
  std::int64_t sent_ = 0, refused_ = 0, unsent_ = 0;
  std::set<std::pair<std::string, std::string>> said_;
};

constexpr int kBatch = 64;

}  // namespace

int run_forward(const Options& o) {
  catch_signals();
  // The intake as the archive keeps it, without a password.
  const std::string url = url_without_password(o.url);
  Archive ar(o.db, true);
  pc::Fd lock;
  if (!lock_intake(o.db, url, shown_url(o.url), &lock)) return 0;
  Forward fw(ar, o, url);
  bool going = true;

  // What was there when we started, oldest first.
  const std::int64_t up_to = ar.last_packet();
  ar.unforwarded_untimed(url, up_to, [&](const std::string& file, std::int64_t n) {
    fw.not_sent(file, kNoTimeYet, n);
  });
  std::int64_t at = LLONG_MIN, id = 0;
  while (going) {
    const std::vector<StoredPacket> batch = ar.unforwarded_by_time(url, up_to, at, id, kBatch);
    if (batch.empty()) break;
    for (const StoredPacket& p : batch) {
      if (!(going = fw.send(p))) break;
      at = p.received;
      id = p.id;
    }
  }

  // Then what is imported meanwhile, as it comes.
  std::int64_t after = up_to;
  while (going && !stop) {
    const std::vector<StoredPacket> batch = ar.unforwarded_after(url, after, kBatch);
    for (const StoredPacket& p : batch) {
      if (!(going = fw.send(p))) break;
      after = p.id;
    }
    if (going && batch.empty()) going = pause_for(250);
  }
  fw.report();
  lock.reset();
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace tlmdb
