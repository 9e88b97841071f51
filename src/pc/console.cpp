// Console output over a POSIX descriptor: one buffer for standard output,
// ECMA-48 sequences for the cursor when the output is a terminal.
#include "console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pc {
namespace {

std::atomic<bool> size_changed{true};

void on_winch(int) { size_changed.store(true, std::memory_order_relaxed); }

class Console {
 public:
  Console() { attach(STDOUT_FILENO); }

  ~Console() {
    // Whatever happens at exit, the cursor is left visible.
    if (tty_ && (shape_start_ & 0x20) != 0) put("\x1b[?25h", 6);
    flush();
  }

  void attach(int fd) {
    flush();
    fd_ = fd;
    tty_ = isatty(fd) != 0;
    if (tty_ && !winch_installed_) {
      struct sigaction sa {};
      sa.sa_handler = on_winch;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      sigaction(SIGWINCH, &sa, nullptr);
      winch_installed_ = true;
    }
    size_changed.store(true);
    row_ = col_ = 0;
  }

  bool tty() const { return tty_; }

  int rows() { refresh_size(); return rows_; }
  int cols() { refresh_size(); return cols_; }

  // Program text: goes out as it is; on a terminal the cursor is followed.
  void put(const char* p, std::size_t n) {
    if (tty_) track(p, n);
    if (n > sizeof buf_ - used_) {
      flush();
      if (n > sizeof buf_) { write_all(p, n); return; }
    }
    std::memcpy(buf_ + used_, p, n);
    used_ += n;
  }

  void put_char(char c) {
    if (used_ == sizeof buf_) flush();
    buf_[used_++] = c;
    if (tty_) track(&c, 1);
  }

  void move(int row, int col) {
    if (row < 0) row = 0;
    if (col < 0) col = 0;
    if (row >= rows()) row = rows_ - 1;
    if (col >= cols_) col = cols_ - 1;
    row_ = row;
    col_ = col;
    if (!tty_) return;
    char seq[24];
    int n = std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row + 1, col + 1);
    raw(seq, static_cast<std::size_t>(n));
  }

  void clear() {
    row_ = col_ = 0;
    if (tty_) raw("\x1b[H\x1b[2J", 7);
  }

  void where(int& row, int& col) const {
    row = row_;
    col = col_ < cols_ ? col_ : cols_ - 1;
  }

  void shape(std::uint8_t start, std::uint8_t end) {
    bool was_hidden = (shape_start_ & 0x20) != 0;
    bool hidden = (start & 0x20) != 0;
    shape_start_ = start;
    shape_end_ = end;
    if (tty_ && hidden != was_hidden) raw(hidden ? "\x1b[?25l" : "\x1b[?25h", 6);
  }

  void shape(std::uint8_t& start, std::uint8_t& end) const {
    start = shape_start_;
    end = shape_end_;
  }

  void flush() {
    if (used_ == 0) return;
    std::size_t n = used_;
    used_ = 0;
    write_all(buf_, n);
  }

 private:
  // A control sequence of our own: buffered, not followed as text.
  void raw(const char* p, std::size_t n) {
    if (n > sizeof buf_ - used_) flush();
    std::memcpy(buf_ + used_, p, n);
    used_ += n;
  }

  // Follows the cursor as a terminal moves it: printing advances it, with
  // the wrap deferred until the next character after the last column.
  void track(const char* p, std::size_t n) {
    int cols = cols_, rows = rows_;
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(p[i]);
      if (c == '\n') {
        col_ = 0;  // the terminal driver sends CR LF
        if (row_ < rows - 1) ++row_;
      } else if (c == '\r') {
        col_ = 0;
      } else if (c >= 0x20) {
        if (col_ >= cols) {
          col_ = 0;
          if (row_ < rows - 1) ++row_;
        }
        ++col_;
      }
    }
  }

  void refresh_size() {
    if (!size_changed.exchange(false, std::memory_order_relaxed)) return;
    rows_ = 25;
    cols_ = 80;
    struct winsize ws {};
    if (tty_ && ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      rows_ = ws.ws_row;
      cols_ = ws.ws_col;
    }
  }

  void write_all(const char* p, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w > 0) {
        p += w;
        n -= static_cast<std::size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        struct pollfd pfd {fd_, POLLOUT, 0};
        poll(&pfd, 1, -1);
        continue;
      }
      fail(w < 0 ? errno : EIO);
    }
  }

  [[noreturn]] void fail(int err) {
    if (err == EPIPE) {
      // The reader went away: end quietly, as a Unix filter does.
      std::signal(SIGPIPE, SIG_DFL);
      std::raise(SIGPIPE);
      _exit(1);
    }
    std::fprintf(stderr, "tlmmon: write error on standard output: %s\n", std::strerror(err));
    _exit(1);
  }

  int fd_ = STDOUT_FILENO;
  bool tty_ = false;
  bool winch_installed_ = false;
  int rows_ = 25, cols_ = 80;
  int row_ = 0, col_ = 0;
  std::uint8_t shape_start_ = 6, shape_end_ = 7;
  std::size_t used_ = 0;
  char buf_[1 << 16];
};

Console& console() {
  static Console c;
  return c;
}

// What a byte of outside text is written as: control characters become a
// blank so that nothing received can act on the terminal.
struct SafeTable {
  char map[256];
  constexpr SafeTable() : map() {
    for (int c = 0; c < 256; ++c)
      map[c] = (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) ? ' ' : static_cast<char>(c);
  }
};
constexpr SafeTable safe{};

}  // namespace

void _clearscreen(short) { console().clear(); }

void _settextposition(short row, short column) { console().move(row - 1, column - 1); }

void flush() { console().flush(); }

void set_cursor(int row, int column) { console().move(row, column); }
void get_cursor(int& row, int& column) { console().where(row, column); }
void set_cursor_shape(std::uint8_t start, std::uint8_t end) { console().shape(start, end); }
void get_cursor_shape(std::uint8_t& start, std::uint8_t& end) { console().shape(start, end); }
int screen_rows() { return console().rows(); }
int screen_columns() { return console().cols(); }
bool is_terminal() { return console().tty(); }
void attach(int fd) { console().attach(fd); }

// Used by cprintf: outside text and program text.
void put_safe(const char* p, std::size_t n) {
  char tmp[256];
  while (n > 0) {
    std::size_t k = n < sizeof tmp ? n : sizeof tmp;
    for (std::size_t i = 0; i < k; ++i) tmp[i] = safe.map[static_cast<unsigned char>(p[i])];
    console().put(tmp, k);
    p += k;
    n -= k;
  }
}

void put_text(const char* p, std::size_t n) { console().put(p, n); }

void put_char(char c) { console().put_char(c); }

}  // namespace pc
