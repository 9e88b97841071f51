// SPDX-License-Identifier: MIT
// Console output over a POSIX descriptor.
//
// Not a terminal: one buffer, the printed text only.
// A terminal, until the first clear: every operation written as it happens
// (text, CUP, ED, DECTCEM), the cursor followed as the terminal moves it.
// A terminal after the first clear: the screen model.  The console keeps
// the cells of the screen (a character each: under a UTF-8 locale its code
// point, under any other the byte), the cursor and its visibility as the terminal
// would have them after every operation, and remembers what the terminal
// was last sent.  A flush sends the difference: the changed runs of each
// row after a cursor placement, then the cursor and its visibility.  When
// the input comes faster than a terminal can show it, the intermediate
// states are never written at all.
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
#include "pc/console/utf8.h"
#include "pc/console/writer.h"

namespace pc {
namespace {

std::atomic<bool> size_changed{true};

void on_winch(int) { size_changed.store(true, std::memory_order_relaxed); }

// Changed cells this close together go out as one run: rewriting a few
// unchanged cells costs less than another cursor placement.
constexpr int kGap = 6;

// One cell of the screen: a character.
using Cell = char32_t;

bool same_cells(const Cell* a, const Cell* b, int n) {
  return std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(Cell)) == 0;
}

// Cells that differ between two rows.
long count_diff(const Cell* a, const Cell* b, int n) {
  if (same_cells(a, b, n)) return 0;  // the usual row
  long d = 0;
  for (int i = 0; i < n; ++i) d += a[i] != b[i];
  return d;
}

// True when the line discipline of the terminal on `fd` turns LF into
// CR LF and passes CR as it is, which the screen model assumes.
bool lf_is_crlf(int fd) {
  struct termios t {};
  if (tcgetattr(fd, &t) != 0) return false;
  return (t.c_oflag & OPOST) != 0 && (t.c_oflag & ONLCR) != 0 && (t.c_oflag & OCRNL) == 0;
}

char* put_decimal(char* q, int v) {
  char tmp[12];
  int n = 0;
  do tmp[n++] = static_cast<char>('0' + v % 10);
  while ((v /= 10) > 0);
  while (n > 0) *q++ = tmp[--n];
  return q;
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
    shown_.clear();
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
    shown_valid_ = false;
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

  // Cells of the model as their bytes.
  void raw_cells(const Cell* c, std::size_t n) {
    while (n > 0) {
      if (sizeof buf_ - used_ < 4) write_buffer();
      std::size_t k = (sizeof buf_ - used_) / 4;
      if (k > n) k = n;
      char* q = buf_ + used_;
      const bool utf8 = utf8_locale();
      for (std::size_t i = 0; i < k; ++i) {
        if (c[i] < 0x80 || !utf8) *q++ = static_cast<char>(c[i]);
        else q += utf8_encode(c[i], q);
      }
      used_ = static_cast<std::size_t>(q - buf_);
      c += k;
      n -= k;
    }
  }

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
    char* q = seq;
    *q++ = '\x1b';
    *q++ = '[';
    if (row != 0 || col != 0) {
      q = put_decimal(q, row + 1);
      *q++ = ';';
      q = put_decimal(q, col + 1);
    }
    *q++ = 'H';
    raw(seq, static_cast<std::size_t>(q - seq));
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
  // scroll is one blanked row.  shown_ is what the terminal was sent, row 0
  // first.  col_ == cols_ is the deferred wrap after the last column.

  Cell* line(int row) {
    int i = top_ + row;
    if (i >= rows_) i -= rows_;
    return cells_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(cols_);
  }

  Cell* shown(int row) { return shown_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_); }

  void start_model() {
    long n = static_cast<long>(rows_) * cols_;
    if (n > kMaxModelCells) return;
    cells_.assign(static_cast<std::size_t>(n), U' ');
    shown_.assign(static_cast<std::size_t>(n), U' ');
    top_ = 0;
    scrolls_ = 0;
    shown_valid_ = false;  // what the terminal holds is not known yet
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
      shown_.clear();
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
    shown_.assign(static_cast<std::size_t>(n), U' ');
    top_ = 0;
    scrolls_ = 0;
    shown_valid_ = false;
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

  // Terminal cursor as the last output left it: tcol_ == cols_ is the
  // deferred wrap at the last column.
  bool term_at(int row, int col) const { return term_known_ && term_row_ == row && term_col_ == col; }

  // Sends the changed cells of one row.
  void send_row(int r) {
    const Cell* want = line(r);
    Cell* have = shown(r);
    if (same_cells(want, have, cols_)) return;
    int start = -1, end = -1;
    for (int j = 0; j < cols_; ++j) {
      if (want[j] == have[j]) continue;
      if (start >= 0 && j - end <= kGap) {
        end = j + 1;
        continue;
      }
      if (start >= 0) send_run(r, start, end);
      start = j;
      end = j + 1;
    }
    if (start >= 0) send_run(r, start, end);
  }

  void send_run(int r, int a, int b) {
    if (!term_at(r, a)) cup(r, a);
    const Cell* want = line(r) + a;
    std::size_t n = static_cast<std::size_t>(b - a);
    raw_cells(want, n);
    std::copy_n(want, n, shown(r) + a);
    term_row_ = r;
    term_col_ = b;
    term_known_ = true;
  }

  // When the model scrolled since the last flush, scrolls the terminal the
  // same way first if that leaves less to send.
  void scroll_terminal(int k) {
    long plain = 0, scrolled = k;
    for (int r = 0; r < rows_; ++r) plain += count_diff(line(r), shown(r), cols_);
    for (int r = 0; r < rows_; ++r)
      scrolled += r + k < rows_ ? count_diff(line(r), shown(r + k), cols_) : count_diff(line(r), blank_.data(), cols_);
    if (scrolled + 8 >= plain) return;
    cup(rows_ - 1, 0);
    for (int i = 0; i < k; ++i) raw("\n", 1);  // CR LF on the bottom row: one line up
    std::size_t width = static_cast<std::size_t>(cols_);
    std::copy(shown(k), shown(k) + static_cast<std::size_t>(rows_ - k) * width, shown(0));
    std::fill_n(shown(rows_ - k), static_cast<std::size_t>(k) * width, U' ');
    term_row_ = rows_ - 1;
    term_col_ = 0;
    term_known_ = true;
  }

  void draw() {
    if (out_ != Out::model || !dirty_) return;
    dirty_ = false;
    // Someone else may have written to the terminal since (a message on
    // standard error): the first thing sent places the cursor.
    term_known_ = false;
    blank_.assign(static_cast<std::size_t>(cols_), U' ');
    if (!shown_valid_) {
      raw("\x1b[H\x1b[2J", 7);
      std::fill(shown_.begin(), shown_.end(), U' ');
      term_row_ = term_col_ = 0;
      term_known_ = true;
      shown_valid_ = true;
    } else {
      if (scrolls_ > 0 && scrolls_ < rows_) scroll_terminal(scrolls_);
      // Clearing first is cheaper when more cells differ than are not blank.
      long differ = 0, filled = 0;
      for (int r = 0; r < rows_; ++r) differ += count_diff(line(r), shown(r), cols_);
      if (differ > 4)
        for (int r = 0; r < rows_ && filled + 4 < differ; ++r) filled += count_diff(line(r), blank_.data(), cols_);
      if (filled + 4 < differ) {
        raw("\x1b[2J", 4);
        std::fill(shown_.begin(), shown_.end(), U' ');
      }
    }
    scrolls_ = 0;
    for (int r = 0; r < rows_; ++r) send_row(r);

    if (col_ >= cols_) {
      // The deferred wrap: the terminal gets it by writing the last cell.
      if (!term_at(row_, cols_)) {
        cup(row_, cols_ - 1);
        raw_cells(line(row_) + cols_ - 1, 1);
        term_row_ = row_;
        term_col_ = cols_;
        term_known_ = true;
      }
    } else if (!term_at(row_, col_)) {
      cup(row_, col_);
      term_row_ = row_;
      term_col_ = col_;
      term_known_ = true;
    }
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
  bool term_hidden_ = false;  // what the terminal was last told
  bool visibility_known_ = true;  // false: tell it again

  std::vector<Cell> cells_, shown_, blank_;
  int top_ = 0;
  int scrolls_ = 0;  // since the last flush, at most rows_
  bool shown_valid_ = false;
  bool dirty_ = false;
  bool term_known_ = false;
  int term_row_ = 0, term_col_ = 0;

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
