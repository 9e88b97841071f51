// SPDX-License-Identifier: MIT
#include "tlmstation/part.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pc/host/clock.h"
#include "pc/host/fdio.h"
#include "tlmstation/logs.h"

extern char** environ;

namespace tlmstation {

namespace {

sigset_t taken;     // what take_signals blocked
sigset_t before;    // the mask as we were given it, for the parts
int first_end = 0;  // the first INT, TERM or HUP
int wake[2] = {-1, -1};  // the self-pipe: each signal taken, as a byte

void on_signal(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  (void)!pc::write_some(wake[1], &b, 1);
  errno = saved;
}

bool executable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The folder of our own executable, empty when it cannot be told.
std::string own_folder() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  const std::string self(buf, static_cast<std::size_t>(n));
  const std::size_t slash = self.rfind('/');
  return slash == std::string::npos ? "" : self.substr(0, slash);
}

}  // namespace

std::string locate(const char* name, const char* override_var, const char* build_dir) {
  const char* given = std::getenv(override_var);
  if (given != nullptr && *given != '\0') return given;
  if (build_dir != nullptr && *build_dir != '\0') {
    const std::string here = own_folder();
    if (!here.empty()) {
      for (const std::string& c : {here + "/" + name, here + "/../" + build_dir + "/" + name})
        if (executable(c)) return c;
    }
  }
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (dir.empty()) dir = ".";
    const std::string c = dir + "/" + name;
    if (executable(c)) return c;
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return name;
}

bool start(Part& p, const StartWith& how, std::string* why) {
  std::vector<std::string> args{p.path};
  args.insert(args.end(), how.args.begin(), how.args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    for (const auto& [k, v] : how.env) replaced = replaced || std::strncmp(*e, (k + "=").c_str(), k.size() + 1) == 0;
    if (!replaced) env.push_back(*e);
  }
  for (const auto& [k, v] : how.env) env.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A path without a slash was found nowhere: exec would not look on PATH
  // for it, so say so as a shell would.
  if (p.path.find('/') == std::string::npos) {
    *why = p.path + ": not found";
    return false;
  }
  pc::Fd log;  // the log's pipe
  if (!p.log.empty()) {
    log = keep_log(p.log, kLogLimit, &p.keeper, why);
    if (!log.valid()) return false;
  }
  pc::Fd null_in;  // its standard input when it is given none
  if (how.in < 0) null_in.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int in = how.in >= 0 ? how.in : null_in.get();
  const int out = log.get();
  pc::Fd report, report_end;  // the exec's error, if it fails
  if (in < 0 || !pc::open_pipe(report, report_end, O_CLOEXEC)) {
    *why = std::strerror(errno);
    return false;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (p.own_group) ::setpgid(0, 0);
    // Should we be killed outright, every part ends too: one on the
    // terminal as the terminal's hangup ends it, tidying the terminal up.
    ::prctl(PR_SET_PDEATHSIG, p.own_group ? SIGTERM : SIGHUP);
    if (::getppid() != parent) ::_exit(127);
    int err = 0;
    if (::dup2(in, STDIN_FILENO) < 0 || (how.out >= 0 && ::dup2(how.out, STDOUT_FILENO) < 0) ||
        (out >= 0 && ((how.out < 0 && ::dup2(out, STDOUT_FILENO) < 0) || ::dup2(out, STDERR_FILENO) < 0)))
      err = errno;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(sig, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (err == 0) {
      ::execve(argv[0], argv.data(), envp.data());
      err = errno;
    }
    (void)!pc::write_some(report_end.get(), &err, sizeof err);
    ::_exit(127);
  }
  const int fork_errno = errno;
  report_end.reset();
  log.reset();
  null_in.reset();
  if (pid < 0) {
    *why = std::string("cannot start it: ") + std::strerror(fork_errno);
    return false;
  }
  if (p.own_group) ::setpgid(pid, pid);  // either of us may get there first
  int err = 0;
  const ssize_t got = pc::read_some(report.get(), &err, sizeof err);
  report.reset();
  p.pid = pid;
  p.ended = false;
  if (got == static_cast<ssize_t>(sizeof err)) {
    ::waitpid(pid, &p.status, 0);
    p.ended = true;
    *why = p.path + ": " + std::strerror(err);
    return false;
  }
  return true;
}

bool has_ended(Part& p) {
  if (p.pid <= 0 || p.ended) return true;
  int st;
  const pid_t r = ::waitpid(p.pid, &st, WNOHANG);
  if (r == p.pid || (r < 0 && errno == ECHILD)) {
    p.status = r == p.pid ? st : 0;
    p.ended = true;
    // What it wrote last reaches its log when the keeper has read it all.
    for (int i = 0; p.keeper > 0 && i < 100; ++i) {
      if (::waitpid(p.keeper, nullptr, WNOHANG) != 0) p.keeper = -1;
      else ::usleep(10000);
    }
  }
  return p.ended;
}

std::string how_it_ended(const Part& p) {
  if (WIFEXITED(p.status)) return "status " + std::to_string(WEXITSTATUS(p.status));
  if (WIFSIGNALED(p.status))
    return "killed by signal " + std::to_string(WTERMSIG(p.status)) + " (" + strsignal(WTERMSIG(p.status)) + ")";
  return "wait status " + std::to_string(p.status);
}

bool wait_end(Part& p, int ms) {
  const std::int64_t until = pc::monotonic_ms() + ms;
  while (!has_ended(p)) {
    const std::int64_t left = until - pc::monotonic_ms();
    if (left <= 0) return false;
    wait_event(static_cast<int>(left < 100 ? left : 100));
  }
  return true;
}

void take_signals() {
  if (wake[0] < 0 && ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
  sigemptyset(&taken);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&taken, sig);
  sigprocmask(SIG_BLOCK, &taken, &before);
  // Delivered only while we wait (ppoll lets them through), into the pipe.
  // A child's end must wait for us, not be reaped away (as SIG_IGN would).
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::sigaction(sig, &sa, nullptr);
}

bool wait_event(int ms, int fd) {
  pollfd p[2] = {{wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  sigset_t open = before;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigdelset(&open, sig);
  const int r = ::ppoll(p, fd >= 0 ? 2 : 1, ms < 0 ? nullptr : &ts, &open);
  if (r <= 0) return false;
  unsigned char got[64];
  ssize_t n;
  while ((n = pc::read_some(wake[0], got, sizeof got)) > 0)
    for (ssize_t i = 0; i < n; ++i)
      if ((got[i] == SIGINT || got[i] == SIGTERM || got[i] == SIGHUP) && first_end == 0) first_end = got[i];
  return fd >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

int end_signal() { return first_end; }

}  // namespace tlmstation
