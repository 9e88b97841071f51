// SPDX-License-Identifier: MIT
#include "tlmstation/logs.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/console/safe_text.h"
#include "pc/host/fdio.h"

namespace tlmstation {

std::string record_folder(const char* given) {
  if (given != nullptr) {
    // Whole, so that the messages and every part name the same files.
    char cwd[4096];
    if (given[0] == '/' || ::getcwd(cwd, sizeof cwd) == nullptr) return given;
    return std::string(cwd) + "/" + given;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw != nullptr ? pw->pw_dir : "/";
  }
  std::string h = home;
  if (h.size() > 1 && h.back() == '/') h.pop_back();
  return h + "/passes";
}

bool make_folder(const std::string& dir, std::string* why) {
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string upto = dir.substr(0, at);
    if (::mkdir(upto.c_str(), 0777) != 0 && errno != EEXIST) {
      *why = upto + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    *why = dir + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = dir + ": not a folder";
    return false;
  }
  return true;
}

std::string utc_stamp() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H%M%SZ", &tm);
  return buf;
}

std::string private_folder(std::string* why) {
  std::string base;
  for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* v = std::getenv(var);
    struct stat st;
    if (v != nullptr && *v == '/' && ::stat(v, &st) == 0 && S_ISDIR(st.st_mode) && ::access(v, W_OK) == 0) {
      base = v;
      break;
    }
  }
  if (base.empty()) base = "/tmp";
  std::string templ = base + "/tlmstation.XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) {
    *why = base + ": " + std::strerror(errno);
    return "";
  }
  return templ;
}

std::vector<std::string> last_lines(const std::string& path, int n) {
  // The end of the file is enough: a log may be long, its last lines are not.
  constexpr long kTail = 16384;
  std::vector<std::string> lines;
  const pc::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return lines;
  struct stat st;
  std::string text;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
    text.resize(static_cast<std::size_t>(st.st_size - from));
    const ssize_t got = pc::pread_some(fd.get(), text.data(), text.size(), from);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    if (from > 0) {  // the first line is cut: from the next one
      const std::size_t nl = text.find('\n');
      text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
    }
  }
  std::size_t end = text.size();
  while (end > 0 && static_cast<int>(lines.size()) < n) {
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    if (end == 0) break;
    std::size_t begin = text.find_last_of("\r\n", end - 1);
    begin = begin == std::string::npos ? 0 : begin + 1;
    lines.insert(lines.begin(), pc::shown_text(text.data() + begin, end - begin));
    end = begin;
  }
  return lines;
}

namespace {

bool write_all_at(int fd, const char* p, std::size_t n, off_t at) {
  while (n > 0) {
    const ssize_t w = pc::pwrite_some(fd, p, n, at);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
    at += w;
  }
  return true;
}

// The keeper: from the pipe into the file, the file kept within `limit`.
[[noreturn]] void keeper_main(int in, int file, std::size_t limit) {
  struct stat st;
  off_t size = ::fstat(file, &st) == 0 ? st.st_size : 0;
  unsigned long long dropped = 0;
  std::string buf(std::size_t{64} << 10, '\0');
  for (;;) {
    const ssize_t n = pc::read_some(in, buf.data(), buf.size());
    if (n <= 0) ::_exit(0);
    if (!write_all_at(file, buf.data(), static_cast<std::size_t>(n), size)) continue;  // a full disk: dropped
    size += n;
    if (static_cast<std::size_t>(size) <= limit) continue;
    // Keep the last half, from a line's start.
    const std::size_t keep = limit / 2;
    std::string tail(keep, '\0');
    const ssize_t got = pc::pread_some(file, tail.data(), keep, size - static_cast<off_t>(keep));
    if (got <= 0) continue;
    tail.resize(static_cast<std::size_t>(got));
    const std::size_t nl = tail.find('\n');
    if (nl != std::string::npos && nl + 1 < tail.size()) tail.erase(0, nl + 1);
    // The line that says what was dropped counts as dropped the next time.
    const std::size_t head_len = static_cast<std::size_t>(size) - tail.size();
    dropped += head_len;
    char head[160];
    const int hn = std::snprintf(head, sizeof head,
                                 "tlmstation: %llu bytes of this log dropped in all, to keep it within %zu MB; its "
                                 "end follows\n",
                                 dropped, limit >> 20);
    if (::ftruncate(file, 0) != 0) continue;
    size = 0;
    if (write_all_at(file, head, static_cast<std::size_t>(hn), 0)) size = hn;
    if (write_all_at(file, tail.data(), tail.size(), size)) size += static_cast<off_t>(tail.size());
  }
}

}  // namespace

pc::Fd keep_log(const std::string& path, std::size_t limit, pid_t* keeper, std::string* why) {
  const pc::Fd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
  pc::Fd reading, writing;
  if (!file.valid() || !pc::open_pipe(reading, writing, O_CLOEXEC)) {
    *why = path + ": " + std::strerror(errno);
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only what it keeps stays open here: another pipe of the station's
    // held by the keeper would never end for its reader.
    ::setpgid(0, 0);  // the terminal's keys are not for it: it ends with the pipe
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) ::signal(sig, SIG_IGN);
    ::signal(SIGCHLD, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = ::fcntl(reading.get(), F_DUPFD_CLOEXEC, 3);
    const int out = ::fcntl(file.get(), F_DUPFD_CLOEXEC, 3);
    if (in < 0 || out < 0) ::_exit(1);
    const int top = static_cast<int>(::sysconf(_SC_OPEN_MAX) > 0 && ::sysconf(_SC_OPEN_MAX) < 65536
                                         ? ::sysconf(_SC_OPEN_MAX)
                                         : 65536);
    for (int fd = 3; fd < top; ++fd)
      if (fd != in && fd != out) ::close(fd);
    keeper_main(in, out, limit);
  }
  if (pid < 0) {
    *why = std::string("cannot start the log's keeper: ") + std::strerror(errno);
    return {};
  }
  ::setpgid(pid, pid);
  *keeper = pid;
  return writing;
}

}  // namespace tlmstation
