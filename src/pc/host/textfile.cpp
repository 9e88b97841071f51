// SPDX-License-Identifier: MIT
#include "pc/host/textfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/console/console.h"

namespace pc {
namespace {
constexpr std::size_t kBufSize = 1 << 18;

// memcpy for a line's few dozen bytes.  Knowing the size to be small, the
// compiler puts a string instruction there, which takes longer to start
// than such a line takes to copy; this copies in pieces of 16 and of 8
// bytes, the last piece ending with the last byte.
void copy_line(char* d, const char* s, std::size_t n) {
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(d + i, s + i, 16);
    std::memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else {
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
  }
}
}  // namespace

TextFile::TextFile(int fd) : fd_(fd), buf_(new char[kBufSize]) {}

TextFile::~TextFile() { close(); }

TextFile& TextFile::standard_input() {
  static TextFile in(STDIN_FILENO);
  return in;
}

bool TextFile::open(const char* path) {
  close();
  int fd;
  // Without waiting: a FIFO would wait in open for a writer.
  do fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // A FIFO, a socket or a terminal is no file to read a table from: read,
  // it would wait for ever for a writer or a key.
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(fd)) {
    ::close(fd);
    errno = ENXIO;
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  owned_ = true;
  eof_ = false;
  after_cr_ = false;
  error_ = 0;
  pos_ = end_ = after_end_ = 0;
  lf_ = kNoLf;
  if (!buf_) buf_.reset(new char[kBufSize]);
  return true;
}

void TextFile::close() {
  if (owned_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  owned_ = false;
}

bool TextFile::fill() {
  if (eof_ || fd_ < 0) return false;
  lf_ = kNoLf;  // to be looked for again in what the buffer then holds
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
    ssize_t n = ::read(fd_, buf_.get() + end_, kBufSize - end_);
    if (n > 0) {
      const char* read = buf_.get() + end_;
      const auto* lf = static_cast<const char*>(memrchr(read, '\n', static_cast<std::size_t>(n)));
      const auto* cr = static_cast<const char*>(memrchr(read, '\r', static_cast<std::size_t>(n)));
      if (const char* last = std::max(lf, cr, std::less<>{}); last != nullptr)
        after_end_ = static_cast<std::size_t>(last - buf_.get()) + 1;
      end_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      struct pollfd pfd {fd_, POLLIN, 0};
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
    // The next LF is looked for once for all the lines that end with a CR
    // before it, and a CR only up to that LF.
    if (lf_ < pos_ || lf_ > end_) {
      const void* lf = std::memchr(b, '\n', avail);
      lf_ = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - buf_.get()) : end_;
    }
    const char* e = static_cast<const char*>(std::memchr(b, '\r', lf_ - pos_));
    if (e == nullptr && lf_ < end_) e = buf_.get() + lf_;
    const std::size_t seg = e != nullptr ? static_cast<std::size_t>(e - b) : avail;
    if (stored < cap) {
      const std::size_t take = seg < cap - stored ? seg : cap - stored;
      copy_line(s + stored, b, take);
      stored += take;
    }
    if (e != nullptr) {
      pos_ += seg + 1;
      after_cr_ = *e == '\r';
      s[stored] = '\0';
      return true;
    }
    pos_ = end_;
  }
  s[stored] = '\0';
  return any;
}

}  // namespace pc
