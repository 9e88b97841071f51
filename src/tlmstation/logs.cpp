// SPDX-License-Identifier: MIT
#include "tlmstation/logs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/console/safe_text.h"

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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return lines;
  struct stat st;
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
    text.resize(static_cast<std::size_t>(st.st_size - from));
    const ssize_t got = ::pread(fd, text.data(), text.size(), from);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    if (from > 0) {  // the first line is cut: from the next one
      const std::size_t nl = text.find('\n');
      text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
    }
  }
  ::close(fd);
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

}  // namespace tlmstation
