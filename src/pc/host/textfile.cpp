// SPDX-License-Identifier: MIT
#include "pc/host/textfile.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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
  do fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  fd_ = fd;
  owned_ = true;
  eof_ = false;
  error_ = 0;
  pos_ = end_ = after_lf_ = 0;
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
  // Keep what is not taken yet at the front.
  if (pos_ > 0) {
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    after_lf_ = after_lf_ > pos_ ? after_lf_ - pos_ : 0;
    pos_ = 0;
  }
  // Nothing printed is held back while we may wait for input.
  flush();
  for (;;) {
    ssize_t n = ::read(fd_, buf_.get() + end_, kBufSize - end_);
    if (n > 0) {
      if (const void* lf = memrchr(buf_.get() + end_, '\n', static_cast<std::size_t>(n)))
        after_lf_ = static_cast<std::size_t>(static_cast<const char*>(lf) - buf_.get()) + 1;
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
  return eof_ || after_lf_ > pos_;
}

bool TextFile::getline(char* s, int n) {
  if (n <= 0) return false;
  std::size_t cap = static_cast<std::size_t>(n - 1);
#if defined(__SSE2__)
  {
    // The usual line, whole in the buffer and shorter than the room for
    // it: looked for and copied in one pass, sixteen bytes at a time (what
    // lands past its end in `s` is overwritten or lies past the NUL).
    const char* b = buf_.get() + pos_;
    const std::size_t avail = end_ - pos_;
    const __m128i lf = _mm_set1_epi8('\n');
    for (std::size_t i = 0; i + 16 <= avail && i + 16 <= cap; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s + i), v);
      const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
      if (m != 0) {
        std::size_t seg = i + static_cast<std::size_t>(__builtin_ctz(m));
        pos_ += seg + 1;
        if (seg > 0 && b[seg - 1] == '\r') --seg;
        s[seg] = '\0';
        return true;
      }
    }
  }
#endif
  std::size_t stored = 0, length = 0;
  char last = '\0';
  bool any = false;
  for (;;) {
    if (pos_ == end_ && !fill()) break;
    any = true;
    const char* b = buf_.get() + pos_;
    std::size_t avail = end_ - pos_;
    const char* lf = static_cast<const char*>(std::memchr(b, '\n', avail));
    std::size_t seg = lf ? static_cast<std::size_t>(lf - b) : avail;
    if (stored < cap) {
      std::size_t take = seg < cap - stored ? seg : cap - stored;
      copy_line(s + stored, b, take);
      stored += take;
    }
    if (seg > 0) last = b[seg - 1];
    length += seg;
    if (lf) {
      pos_ += seg + 1;
      // The CR of a CR LF belongs to the line end.
      if (last == '\r' && stored == length) --stored;
      s[stored] = '\0';
      return true;
    }
    pos_ = end_;
  }
  s[stored] = '\0';
  return any && length > 0;
}

}  // namespace pc
