// SPDX-License-Identifier: MIT
#include "tlmstation/supervise.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pc/host/clock.h"
#include "pc/host/fdio.h"
#include "tlmstation/tnc.h"

namespace tlmstation {

namespace {

// How often a part that gives no signal is looked at.
constexpr int kLookMs = 100;

bool present(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// tlmmon ended as a key (or a signal that ends it as a key) ends it.
bool ended_cleanly(const Part& p) {
  if (WIFEXITED(p.status)) return WEXITSTATUS(p.status) == 0;
  if (!WIFSIGNALED(p.status)) return false;
  const int s = WTERMSIG(p.status);
  return s == SIGINT || s == SIGTERM || s == SIGHUP || s == SIGQUIT;
}

bool ended_well(const Part& p) { return WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0; }

void send(const Part& p, int sig) {
  if (p.running()) ::kill(p.own_group ? -p.pid : p.pid, sig);
}

std::int64_t now() { return pc::monotonic_ms(); }

}  // namespace

void Supervisor::fail(std::size_t i, const std::string& what, bool with_log) {
  if (why_ == Why::failure) return;  // the first one is what is said
  failure_ = plan_[i].part.name + " " + what;
  culprit_ = with_log ? static_cast<int>(i) : -1;
  status_ = 1;
  why_ = Why::failure;
}

void Supervisor::ends(Why why) {
  if (why_ == Why::none) why_ = why;
}

bool Supervisor::monitor_running() {
  for (Step& s : plan_)
    if (s.foreground) return s.part.pid > 0 && !has_ended(s.part);
  return false;
}

int Supervisor::run() {
  for (Step& s : plan_)
    s.part.path = locate(s.program.empty() ? s.part.name.c_str() : s.program.c_str(), s.var, s.build_dir);
  pc::Fd next_in;  // the pipe from the part started last to the next one
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    if (why_ == Why::none && end_signal() != 0) ends(Why::signal);
    if (why_ != Why::none) break;
    start(i, &next_in);
  }
  next_in.reset();
  if (why_ == Why::none) {
    phase_ = Phase::pass;
    watch();
  }
  phase_ = Phase::ending;
  for (std::size_t i = 0; i < plan_.size(); ++i) end(i);
  phase_ = Phase::ended;
  return status_;
}

void Supervisor::start(std::size_t i, pc::Fd* next_in) {
  Step& s = plan_[i];
  StartWith how = s.how;
  if (s.takes_stdin) how.in = STDIN_FILENO;
  if (next_in->valid()) how.in = next_in->get();
  pc::Fd pipe_in, pipe_out;
  if (s.pipe == Pipe::out_to_next) {
    if (!pc::open_pipe(pipe_in, pipe_out, O_CLOEXEC)) {
      fail(i, std::string("could not start: ") + std::strerror(errno), false);
      return;
    }
    how.out = pipe_out.get();
  }
  std::string why;
  const bool started = tlmstation::start(s.part, how, &why);
  pipe_out.reset();
  *next_in = std::move(pipe_in);
  if (!started) {
    fail(i, "could not start: " + why + (s.part.path.find('/') == std::string::npos ? s.hint : ""), false);
    return;
  }
  if (s.foreground) monitored_ = true;
  if (!ready(s) && why_ == Why::none) {
    if (end_signal() != 0) {
      ends(Why::signal);
    } else if (has_ended(s.part)) {
      fail(i, "could not start (" + how_it_ended(s.part) + ")");
      if (WIFEXITED(s.part.status) && WEXITSTATUS(s.part.status) == 2) status_ = 2;  // what we passed on from the user
    } else if (s.ready == Readiness::holds_port && port_taken(files_.port) && !holds_port(s.part.pid, files_.port)) {
      fail(i, "could not start: another program holds TCP port " + std::to_string(files_.port) +
                  " (another Direwolf?); give this one another KISSPORT");
    } else {
      fail(i, s.ready == Readiness::line_made
                  ? "made no line in " + std::to_string(s.ready_ms / 1000) + " s"
                  : "did not open its KISS port " + std::to_string(files_.port) + " in " +
                        std::to_string(s.ready_ms / 1000) + " s");
    }
  }
}

// Waits for the part's readiness, its end, a signal or its deadline.
bool Supervisor::ready(Step& s) {
  const std::int64_t until = now() + s.ready_ms;
  switch (s.ready) {
    case Readiness::started: return true;
    case Readiness::lasts:
      // A source that has given all it had (a short file) is ready too.
      return !wait_end(s.part, s.ready_ms) || (s.on_end == OnEnd::source_end && ended_well(s.part));
    case Readiness::line_made: {
      // The link's folder is watched: its making wakes us.
      const pc::Fd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
      if (watch.valid()) ::inotify_add_watch(watch.get(), folder_of(files_.line).c_str(), IN_CREATE | IN_MOVED_TO);
      bool made = false;
      for (;;) {
        if ((made = present(files_.line))) break;
        const std::int64_t left = until - now();
        if (left <= 0 || has_ended(s.part) || end_signal() != 0) break;
        // Without inotify, a look now and then.
        if (wait_event(watch.valid() ? static_cast<int>(left) : kLookMs, watch.get())) {
          char ev[4096];
          while (pc::read_some(watch.get(), ev, sizeof ev) > 0) {
          }
        }
      }
      return made;
    }
    case Readiness::holds_port:
      for (;;) {
        if (holds_port(s.part.pid, files_.port)) return true;
        // Another program holds it: ours never will.
        if (port_taken(files_.port) && !holds_port(s.part.pid, files_.port)) return false;
        if (now() >= until || has_ended(s.part) || end_signal() != 0) return false;
        wait_event(kLookMs);
      }
  }
  return false;
}

// The pass: until tlmmon ends, a signal comes, the source ends or a part
// ends under it.
void Supervisor::watch() {
  while (why_ == Why::none) {
    if (end_signal() != 0) {
      ends(Why::signal);
      break;
    }
    for (std::size_t i = 0; i < plan_.size() && why_ == Why::none; ++i) {
      Step& s = plan_[i];
      if (s.part.pid <= 0 || !has_ended(s.part)) continue;
      switch (s.on_end) {
        case OnEnd::monitor:
          if (ended_cleanly(s.part)) ends(Why::key);
          else fail(i, "ended with " + how_it_ended(s.part), false);  // its message is on the terminal already
          break;
        case OnEnd::source_end:
          if (ended_well(s.part)) ends(Why::source);
          else fail(i, "ended during the pass (" + how_it_ended(s.part) + ")");
          break;
        case OnEnd::failure: fail(i, "ended during the pass (" + how_it_ended(s.part) + ")"); break;
      }
    }
    if (why_ == Why::none) wait_event(1000);
  }
}

// Ends one part by its stop rule.
void Supervisor::end(std::size_t i) {
  Step& s = plan_[i];
  Part& p = s.part;
  if (p.pid <= 0 || has_ended(p)) return;
  const StopRule& r = s.stop;
  if (r.settle_ms > 0) wait_end(p, r.settle_ms);
  if (has_ended(p)) return;
  const int first = s.foreground && end_signal() != 0 ? end_signal() : r.sig;
  send(p, first);
  // While tlmmon reads, tlmkiss hands it what it holds: after the source's
  // own end for as long as it takes (tlmkiss ends once tlmmon takes
  // nothing more), else for while_read_ms.
  const std::int64_t asked = now();
  for (;;) {
    if (has_ended(p)) return;
    const bool read = r.while_read_ms > 0 && monitor_running();
    if (read && why_ == Why::source) {
      wait_event(1000);
      continue;
    }
    const std::int64_t due = asked + (read ? r.while_read_ms : r.wait_ms);
    if (now() >= due) break;
    wait_event(static_cast<int>(due - now() < 100 ? due - now() : 100));
  }
  if (r.again != 0) {
    send(p, r.again);
    if (wait_end(p, r.last_ms)) return;
  }
  send(p, SIGKILL);
  if (p.own_group) ::kill(-p.pid, SIGCONT);
  ::waitpid(p.pid, &p.status, 0);
  p.ended = true;
}

}  // namespace tlmstation
