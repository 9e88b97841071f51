// SPDX-License-Identifier: MIT
#include "pc/host/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "pc/console/console.h"
#include "pc/host/fdio.h"
#include "pc/host/line_copy.h"

namespace pc {
namespace {
constexpr std::size_t kBufSize = 1 << 18;
}  // namespace

TextFile::TextFile(int fd) : fd_(fd), buf_(new char[kBufSize]) {}

TextFile::~TextFile() { close(); }

TextFile& TextFile::standard_input() {
  static TextFile in(STDIN_FILENO);
  return in;
}

bool TextFile::open(const char* path) {
  close();
  Fd fd;
  // Without waiting: a FIFO would wait in open for a writer.
  do fd.reset(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) return false;
  // A FIFO, a socket or a terminal is no file to read a table from: read,
  // it would wait for ever for a writer or a key.
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(fd.get())) {
    errno = ENXIO;
    return false;
  }
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  fd_ = fd.get();
  owned_ = std::move(fd);
  eof_ = false;
  after_cr_ = false;
  error_ = 0;
  pos_ = end_ = after_end_ = 0;
  read_ = 0;
  if (!buf_) buf_.reset(new char[kBufSize]);
  return true;
}

void TextFile::close() {
  owned_.reset();
  fd_ = -1;
}

bool TextFile::fill() {
  if (eof_ || fd_ < 0) return false;
  // Keep what is not taken yet at the front.
  if (pos_ > 0) {
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    after_end_ = after_end_ > pos_ ? after_end_ - pos_ : 0;
    pos_ = 0;
  }
  // Nothing printed is held back while we may wait for input.
  flush();
  for (;;) {
    ssize_t n = read_some(fd_, buf_.get() + end_, kBufSize - end_);
    if (n > 0) {
      const char* read = buf_.get() + end_;
      const auto* lf = static_cast<const char*>(memrchr(read, '\n', static_cast<std::size_t>(n)));
      const auto* cr = static_cast<const char*>(memrchr(read, '\r', static_cast<std::size_t>(n)));
      if (const char* last = std::max(lf, cr, std::less<>{}); last != nullptr)
        after_end_ = static_cast<std::size_t>(last - buf_.get()) + 1;
      end_ += static_cast<std::size_t>(n);
      read_ += static_cast<unsigned long long>(n);
      return true;
    }
    if (n == 0) break;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd pfd{fd_, POLLIN, 0};
      poll(&pfd, 1, -1);
      continue;
    }
    error_ = errno;
    break;
  }
  eof_ = true;
  return false;
}

char* TextFile::gets(char* s, int n) {
  if (n <= 0) return nullptr;
  int k = 0;
  while (k < n - 1) {
    if (pos_ == end_ && !fill()) break;
    char c = buf_[pos_++];
    if (c == '\r') {
      if (pos_ == end_) fill();
      if (pos_ < end_ && buf_[pos_] == '\n') {
        ++pos_;
        c = '\n';
      }
    }
    s[k++] = c;
    if (c == '\n') break;
  }
  s[k] = '\0';
  return k > 0 ? s : nullptr;
}

bool TextFile::has_line() const {
  if (eof_) return true;
  // The LF of a CR LF is no line of its own.
  const std::size_t from = pos_ + (after_cr_ && pos_ < end_ && buf_[pos_] == '\n' ? 1 : 0);
  return after_end_ > from;
}

bool TextFile::getline(char* s, int n) {
  if (n <= 0) return false;
  const std::size_t cap = static_cast<std::size_t>(n - 1);
  std::size_t stored = 0;
  bool any = false;
  cut_ = false;
  ended_ = false;
  for (;;) {
    if (pos_ == end_ && !fill()) break;
    if (after_cr_) {
      // The LF of a CR LF belongs to the end of the line before.
      after_cr_ = false;
      if (buf_[pos_] == '\n' && ++pos_ == end_) continue;
    }
    any = true;
    const char* b = buf_.get() + pos_;
    const std::size_t avail = end_ - pos_;
    const std::size_t line = copy_to_line_end(s + stored, b, avail, cap - stored);
    if (line > cap - stored) cut_ = true;
    stored += std::min(line, cap - stored);
    if (line < avail) {
      pos_ += line + 1;
      after_cr_ = b[line] == '\r';
      ended_ = true;
      return true;
    }
    pos_ = end_;
  }
  s[stored] = '\0';
  return any;
}

}  // namespace pc
