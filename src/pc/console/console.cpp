// SPDX-License-Identifier: MIT
// Console output over a POSIX descriptor.
//
// Not a terminal: one buffer, the printed text only.
// A terminal, until the first clear: every operation written as it happens
// (text, CUP, ED, DECTCEM), the cursor followed as the terminal moves it.
// A terminal after the first clear: the screen model.  The console keeps
// the cells of the screen (a character each: under a UTF-8 locale its code
// point, under any other the byte), the cursor and its visibility as the terminal
// would have them after every operation; a flush sends the difference from
// what the terminal was last sent (screen_diff.h), then the cursor's
// visibility.  When the input comes faster than a terminal can show it,
// the intermediate states are never written at all.
#include "pc/console/console.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "pc/console/safe_text.h"
#include "pc/console/screen_diff.h"
#include "pc/console/utf8.h"
#include "pc/console/writer.h"

namespace pc {
namespace {

std::atomic<bool> size_changed{true};

void on_winch(int) { size_changed.store(true, std::memory_order_relaxed); }

// True when the line discipline of the terminal on `fd` turns LF into
// CR LF and passes CR as it is, which the screen model assumes.
bool lf_is_crlf(int fd) {
  struct termios t {};
  if (tcgetattr(fd, &t) != 0) return false;
  return (t.c_oflag & OPOST) != 0 && (t.c_oflag & ONLCR) != 0 && (t.c_oflag & OCRNL) == 0;
}

enum class Out {
  plain,   // not a terminal
  direct,  // a terminal, written as every operation happens
  model,   // a terminal, sent what changed at each flush
};

class Console {
 public:
  Console() { attach(STDOUT_FILENO); }

  ~Console() {
    flush();
    // Whatever happens at exit, the cursor is left visible.
    if (out_ != Out::plain && term_hidden_) {
      raw("\x1b[?25h", 6);
      write_buffer();
    }
  }

  void attach(int fd) {
    bool tty = isatty(fd) != 0;
    attach(fd, tty ? Out::direct : Out::plain, tty && lf_is_crlf(fd), 0, 0);
  }

  void attach(int fd, Out out, bool model_ok, int rows, int cols) {
    flush();
    fd_ = fd;
    out_ = out;
    model_ok_ = model_ok;
    forced_rows_ = rows;
    forced_cols_ = cols;
    cells_.clear();
    if (out_ != Out::plain && !winch_installed_) {
      struct sigaction sa {};
      sa.sa_handler = on_winch;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      sigaction(SIGWINCH, &sa, nullptr);
      winch_installed_ = true;
    }
    size_changed.store(true);
    sync_size();
    row_ = col_ = 0;
    term_hidden_ = false;
  }

  void resize(int rows, int cols) {
    forced_rows_ = rows;
    forced_cols_ = cols;
    size_changed.store(true);
  }

  bool tty() const { return out_ != Out::plain; }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  bool model() const { return out_ == Out::model; }

  // Program text, as it stands: see console.h.
  void put(const char* p, std::size_t n) {
    if (out_ == Out::model) {
      model_text(p, n);
    } else if (out_ == Out::direct) {
      track(p, n);
      buffer_shown(p, n);
    } else {
      buffer(p, n);
    }
  }

  // A position clamped into the screen.
  void clamp(int& row, int& col) const {
    row = std::clamp(row, 0, rows_ - 1);
    col = std::clamp(col, 0, cols_ - 1);
  }

  long cell_at(int row, int col) const {
    clamp(row, col);
    return static_cast<long>(row) * cols_ + col;
  }

  void move(int row, int col) {
    clamp(row, col);
    row_ = row;
    col_ = col;
    if (out_ == Out::model) dirty_ = true;
    else if (out_ == Out::direct) cup(row, col);
  }

  void clear() {
    sync_size();
    row_ = col_ = 0;
    if (out_ == Out::direct && model_ok_) start_model();
    if (out_ == Out::model) {
      std::fill(cells_.begin(), cells_.end(), U' ');
      top_ = 0;
      scrolls_ = 0;
      dirty_ = true;
    } else if (out_ == Out::direct) {
      raw("\x1b[H\x1b[2J", 7);
    }
  }

  void where(int& row, int& col) const {
    row = row_;
    col = col_ < cols_ ? col_ : cols_ - 1;
  }

  void set_shape(std::uint8_t start, std::uint8_t end) {
    shape_start_ = start;
    shape_end_ = end;
    if (out_ == Out::model) {
      dirty_ = true;
    } else if (out_ == Out::direct) {
      bool hidden = (start & 0x20) != 0;
      if (hidden != term_hidden_) raw(hidden ? "\x1b[?25l" : "\x1b[?25h", 6);
      term_hidden_ = hidden;
    }
  }

  void get_shape(std::uint8_t& start, std::uint8_t& end) const {
    start = shape_start_;
    end = shape_end_;
  }

  void flush() {
    // The terminal has not taken the last difference yet: this one goes at
    // a later flush, with whatever changes until then.
    if (out_ == Out::model && out_pending()) return;
    if (out_ != Out::plain) sync_size();
    if (out_ == Out::model) draw();
    write_buffer();
  }

  void redraw() {
    diff_.forget();
    visibility_known_ = false;
    dirty_ = true;
  }

  int cell(int row, int col) {
    if (out_ != Out::model || row < 0 || row >= rows_ || col < 0 || col >= cols_) return -1;
    return static_cast<int>(line(row)[col]);
  }

 private:
  // --- the output buffer ---------------------------------------------------

  void buffer(const char* p, std::size_t n) {
    if (n > sizeof buf_ - used_) {
      write_buffer();
      if (n > sizeof buf_) {
        write_all(p, n);
        return;
      }
    }
    std::memcpy(buf_ + used_, p, n);
    used_ += n;
  }

  // A control sequence of our own, not followed as text.
  void raw(const char* p, std::size_t n) { buffer(p, n); }

  // Text as a terminal is to show it: a NUL as a blank cell.
  void buffer_shown(const char* p, std::size_t n) {
    while (n > 0) {
      const char* nul = static_cast<const char*>(std::memchr(p, '\0', n));
      std::size_t k = nul != nullptr ? static_cast<std::size_t>(nul - p) : n;
      buffer(p, k);
      if (nul == nullptr) return;
      buffer(" ", 1);
      p += k + 1;
      n -= k + 1;
    }
  }

  void cup(int row, int col) {
    char seq[32];
    raw(seq, static_cast<std::size_t>(put_cup(seq, row, col) - seq));
  }

  void write_buffer() {
    if (used_ == 0) return;
    std::size_t n = used_;
    used_ = 0;
    write_all(buf_, n);
  }

  void write_all(const char* p, std::size_t n) { out_write(fd_, p, n); }

  // --- written as it happens ---------------------------------------------

  // Follows the cursor as the terminal moves it: a cell (a NUL is sent as
  // a blank) advances it, with the wrap deferred until the next cell after
  // the last column; LF comes out as CR LF.  Under a UTF-8 locale a
  // character of several bytes is one cell.
  void track(const char* p, std::size_t n) {
    int cols = cols_, rows = rows_;
    const bool utf8 = utf8_locale();
    for (std::size_t i = 0; i < n; ++i) {
      char c = p[i];
      if (utf8 && static_cast<unsigned char>(c) >= 0x80) {
        char32_t shown;
        i += static_cast<std::size_t>(utf8_cell(p + i, n - i, shown)) - 1;
        c = ' ';
      }
      if (c == '\n') {
        col_ = 0;
        if (row_ < rows - 1) ++row_;
      } else if (c == '\r') {
        col_ = 0;
      } else if (is_cell(c) || c == '\0') {
        if (col_ >= cols) {
          col_ = 0;
          if (row_ < rows - 1) ++row_;
        }
        ++col_;
      }
    }
  }

  void sync_size() {
    if (!size_changed.load(std::memory_order_relaxed)) return;
    if (!size_changed.exchange(false, std::memory_order_relaxed)) return;
    int old_rows = rows_, old_cols = cols_;
    rows_ = 25;
    cols_ = 80;
    struct winsize ws {};
    if (forced_rows_ > 0 && forced_cols_ > 0) {
      rows_ = forced_rows_;
      cols_ = forced_cols_;
    } else if (out_ != Out::plain && ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      rows_ = ws.ws_row;
      cols_ = ws.ws_col;
    }
    if (out_ == Out::model) reshape(old_rows, old_cols);
    if (row_ >= rows_) row_ = rows_ - 1;
    if (col_ > cols_) col_ = cols_;
  }

  // --- the screen model ----------------------------------------------------
  //
  // cells_ holds the screen as a ring of rows, row 0 at top_, so that a
  // scroll is one blanked row.  col_ == cols_ is the deferred wrap after
  // the last column.

  ScreenCells screen() const { return ScreenCells{cells_.data(), rows_, cols_, top_}; }
  Cell* line(int row) { return cells_.data() + screen().offset(row); }

  void start_model() {
    long n = static_cast<long>(rows_) * cols_;
    if (n > kMaxModelCells) return;
    cells_.assign(static_cast<std::size_t>(n), U' ');
    diff_.reset(rows_, cols_);  // what the terminal holds is not known yet
    top_ = 0;
    scrolls_ = 0;
    dirty_ = true;
    out_ = Out::model;
  }

  // The terminal changed its size: the content stays at the top left, cut
  // to the new size, and the whole screen is sent again at the next flush,
  // whatever the terminal made of its own content.
  void reshape(int old_rows, int old_cols) {
    long n = static_cast<long>(rows_) * cols_;
    if (n > kMaxModelCells) {
      cells_.clear();
      out_ = Out::direct;
      return;
    }
    std::vector<Cell> next(static_cast<std::size_t>(n), U' ');
    int keep_rows = old_rows < rows_ ? old_rows : rows_;
    int keep_cols = old_cols < cols_ ? old_cols : cols_;
    for (int r = 0; r < keep_rows; ++r) {
      int i = top_ + r;
      if (i >= old_rows) i -= old_rows;
      std::copy_n(cells_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(old_cols), keep_cols,
                  next.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_));
    }
    cells_.swap(next);
    diff_.reset(rows_, cols_);
    top_ = 0;
    scrolls_ = 0;
    visibility_known_ = false;
    dirty_ = true;
  }

  void scroll_up() {
    std::fill_n(line(0), cols_, U' ');
    top_ = top_ + 1 == rows_ ? 0 : top_ + 1;
    if (scrolls_ < rows_) ++scrolls_;
  }

  void line_feed() {
    if (row_ + 1 < rows_) ++row_;
    else scroll_up();
  }

  void model_cells(const char* p, std::size_t n) {
    dirty_ = true;
    while (n > 0) {
      if (col_ >= cols_) {
        col_ = 0;
        line_feed();
      }
      std::size_t room = static_cast<std::size_t>(cols_ - col_);
      std::size_t k = n < room ? n : room;
      Cell* to = line(row_) + col_;
      for (std::size_t i = 0; i < k; ++i) to[i] = static_cast<unsigned char>(p[i]);
      col_ += static_cast<int>(k);
      p += k;
      n -= k;
    }
  }

  // One cell holding `c`.
  void model_cell(Cell c) {
    if (col_ >= cols_) {
      col_ = 0;
      line_feed();
    }
    line(row_)[col_++] = c;
  }

  // LF as the terminal gets it, CR LF; CR; a NUL (printed for an empty
  // unit) is a blank cell, as on the PC's screen; every other byte that
  // takes no cell leaves the screen as it is.  Under a UTF-8 locale a
  // character past ASCII is one cell, by the terminal-safe rule.
  void model_text(const char* p, std::size_t n) {
    dirty_ = true;
    const bool utf8 = utf8_locale();
    std::size_t i = 0;
    while (i < n) {
      std::size_t j = i;
      while (j < n && static_cast<unsigned char>(p[j]) < 0x80 && is_cell(p[j])) ++j;
      if (j > i) model_cells(p + i, j - i);
      if (j == n) break;
      if (static_cast<unsigned char>(p[j]) >= 0x80) {
        if (utf8) {
          char32_t c;
          i = j + static_cast<std::size_t>(utf8_cell(p + j, n - j, c));
          model_cell(c);
          continue;
        }
        if (is_cell(p[j])) model_cell(static_cast<unsigned char>(p[j]));
      } else if (p[j] == '\n') {
        col_ = 0;
        line_feed();
      } else if (p[j] == '\r') {
        col_ = 0;
      } else if (p[j] == '\0') {
        model_cells(" ", 1);
      }
      i = j + 1;
    }
  }

  void draw() {
    if (out_ != Out::model || !dirty_) return;
    dirty_ = false;
    sent_.clear();
    diff_.send(screen(), scrolls_, row_, col_, utf8_locale(), sent_);
    scrolls_ = 0;
    buffer(sent_.data(), sent_.size());
    bool hidden = (shape_start_ & 0x20) != 0;
    if (hidden != term_hidden_ || !visibility_known_) raw(hidden ? "\x1b[?25l" : "\x1b[?25h", 6);
    term_hidden_ = hidden;
    visibility_known_ = true;
  }

  int fd_ = STDOUT_FILENO;
  Out out_ = Out::plain;
  bool model_ok_ = false;
  bool winch_installed_ = false;
  int forced_rows_ = 0, forced_cols_ = 0;
  int rows_ = 25, cols_ = 80;
  int row_ = 0, col_ = 0;
  std::uint8_t shape_start_ = 6, shape_end_ = 7;
  bool term_hidden_ = false;      // what the terminal was last told
  bool visibility_known_ = true;  // false: tell it again

  std::vector<Cell> cells_;
  int top_ = 0;
  int scrolls_ = 0;  // since the last flush, at most rows_
  bool dirty_ = false;
  ScreenDiff diff_;   // what the terminal was sent
  std::string sent_;  // the difference of one flush

  std::size_t used_ = 0;
  char buf_[1 << 16];
};

Console* the_console = nullptr;

Console& make_console() {
  static Console c;
  the_console = &c;
  return c;
}

inline Console& console() { return the_console != nullptr ? *the_console : make_console(); }

}  // namespace

void _clearscreen(short) { console().clear(); }

void _settextposition(short row, short column) { console().move(row - 1, column - 1); }

void flush() { console().flush(); }

void set_cursor(int row, int column) { console().move(row, column); }
void get_cursor(int& row, int& column) { console().where(row, column); }
long clamped_cell(int row, int column) { return console().cell_at(row, column); }
void set_cursor_cell(long cell) {
  const long c = console().cols();
  console().move(static_cast<int>(cell / c), static_cast<int>(cell % c));
}
void set_cursor_shape(std::uint8_t start, std::uint8_t end) { console().set_shape(start, end); }
void get_cursor_shape(std::uint8_t& start, std::uint8_t& end) { console().get_shape(start, end); }
int screen_rows() { return console().rows(); }
int screen_columns() { return console().cols(); }
bool is_terminal() { return console().tty(); }
bool keeps_screen() { return console().model(); }
void redraw() { console().redraw(); }

void attach(int fd) { console().attach(fd); }

void attach_terminal(int fd, int rows, int columns, bool model) {
  console().attach(fd, Out::direct, model, rows, columns);
}

void resize_terminal(int rows, int columns) { console().resize(rows, columns); }

int screen_cell(int row, int column) { return console().cell(row, column); }

void put_text(const char* p, std::size_t n) { console().put(p, n); }

}  // namespace pc
