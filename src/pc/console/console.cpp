// SPDX-License-Identifier: MIT
// Console output over a POSIX descriptor.
//
// Not a terminal: one buffer, the printed text only.
// A terminal, until the first clear: every operation written as it happens
// (text, CUP, ED, DECTCEM), the cursor followed as the terminal moves it.
// A terminal after the first clear: the screen model.  The console keeps
// the cells of the screen, the cursor and its visibility as the terminal
// would have them after every operation, and remembers what the terminal
// was last sent.  A flush sends the difference: the changed runs of each
// row after a cursor placement, then the cursor and its visibility.  When
// the input comes faster than a terminal can show it, the intermediate
// states are never written at all.
#include "pc/console/console.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "pc/console/output.h"
#include "pc/console/writer.h"

namespace pc {
namespace {

std::atomic<bool> size_changed{true};

void on_winch(int) { size_changed.store(true, std::memory_order_relaxed); }

// The largest screen kept as a model; a bigger terminal is written to as
// every operation happens.
constexpr long kMaxCells = 1L << 20;

// Changed cells this close together go out as one run: rewriting a few
// unchanged cells costs less than another cursor placement.
constexpr int kGap = 6;

// Cells that differ between two rows.
long count_diff(const char* a, const char* b, int n) {
  if (std::memcmp(a, b, static_cast<std::size_t>(n)) == 0) return 0;  // the usual row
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
  // A print kept for later (see output.h), in its row's list.
  struct Job {
    int row, col, cells;
    int prev, next;  // in the row, in the order printed
    int below;       // the earlier one at the same place, wider
  };
  static constexpr int kMaxHeld = 256;

 public:
  Console() { attach(STDOUT_FILENO); }

  ~Console() {
    give_back();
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
    give_back();
    flush();
    fd_ = fd;
    out_ = out;
    model_ok_ = model_ok;
    forced_rows_ = rows;
    forced_cols_ = cols;
    cells_.clear();
    shown_.clear();
    slot_.clear();
    if (out_ != Out::plain && !winch_installed_) {
      struct sigaction sa {};
      sa.sa_handler = on_winch;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      sigaction(SIGWINCH, &sa, nullptr);
      winch_installed_ = true;
    }
    size_changed.store(true);
    row_ = col_ = 0;
    term_hidden_ = false;
  }

  void resize(int rows, int cols) {
    forced_rows_ = rows;
    forced_cols_ = cols;
    size_changed.store(true);
  }

  bool tty() const { return out_ != Out::plain; }

  // --- prints the program holds back (see console.h) ----------------------

  bool model_size(int& rows, int& cols) const {
    if (out_ != Out::model || size_changed.load(std::memory_order_relaxed)) return false;
    rows = rows_;
    cols = cols_;
    return true;
  }

  void hold_back(int first, int last, void (*write)()) {
    writer_ = write;
    if (held_rows_.size() != static_cast<std::size_t>(rows_)) held_rows_.assign(static_cast<std::size_t>(rows_), 0);
    for (int r = first < 0 ? 0 : first; r <= last && r < rows_; ++r) held_rows_[static_cast<std::size_t>(r)] = 1;
  }

  // Has the program write what it holds back.
  void give_back() {
    if (writer_ == nullptr) return;
    // A resize not taken yet comes after them: sync_size gives them back
    // first, at the size they were made for.
    if (size_changed.load(std::memory_order_relaxed)) {
      sync_size();
      if (writer_ == nullptr) return;
    }
    void (*write)() = writer_;
    writer_ = nullptr;
    const bool placed = placed_at_ == held_prints;  // since the last: put it back there
    const int row = row_, col = col_;
    std::fill(held_rows_.begin(), held_rows_.end(), 0);
    write();
    if (placed) {
      // Within the screen even if a resize came in the meantime.
      row_ = row < rows_ ? row : rows_ - 1;
      col_ = col < cols_ ? col : cols_;
    }
  }

  // Before a print at the cursor.
  void before_print() {
    if (writer_ != nullptr &&
        (placed_at_ != held_prints || static_cast<std::size_t>(row_) >= held_rows_.size() ||
         held_rows_[static_cast<std::size_t>(row_)] != 0))
      give_back();
  }

  int rows() { give_back(); sync_size(); return rows_; }
  int cols() { give_back(); sync_size(); return cols_; }

  // Program text, as it stands.
  void put(const char* p, std::size_t n) {
    give_back();
    if (out_ == Out::model) {
      model_text(p, n);
      return;
    }
    if (out_ == Out::direct) track(p, n);
    buffer(p, n);
  }

  // Text in which every byte is one cell.
  void put_cells(const char* p, std::size_t n) {
    give_back();
    if (out_ == Out::model) {
      model_cells(p, n);
      return;
    }
    if (out_ == Out::direct) track(p, n);
    buffer(p, n);
  }

  // Room at the end of the output for text passed straight on: see output.h.
  char* text_room(std::size_t n) {
    if (out_ != Out::plain || n > sizeof buf_) return nullptr;
    if (n > sizeof buf_ - used_) write_buffer();
    return buf_ + used_;
  }

  void text_added(std::size_t n) { used_ += n; }

  // A print to be kept: see output.h.
  Held* hold_begin() {
    if (out_ != Out::model) return nullptr;
    before_print();
    if (free_count_ == 0) write_held();
    return &prints_[static_cast<std::size_t>(free_[free_count_ - 1])];
  }

  bool hold_end(int cells) {
    if (col_ >= cols_ || cells > cols_ - col_) return false;
    dirty_ = true;
    if (cells == 0) return true;
    int k = free_[--free_count_];
    int& latest = slot(row_, col_, cols_);
    // Prints at the same place that this one covers no longer show.  What
    // is left there is each wider than the one after it.
    while (latest >= 0 && job(latest).cells <= cells) {
      int below = job(latest).below;
      drop(latest);
      latest = below;
    }
    Job& j = job(k);
    j.row = row_;
    j.col = col_;
    j.cells = cells;
    j.below = latest;
    j.next = -1;
    j.prev = tail_[static_cast<std::size_t>(row_)];
    if (j.prev >= 0) job(j.prev).next = k;
    else head_[static_cast<std::size_t>(row_)] = k;
    tail_[static_cast<std::size_t>(row_)] = k;
    latest = k;
    col_ += cells;
    return true;
  }

  void move(int row, int col) {
    sync_size();
    if (row < 0) row = 0;
    if (col < 0) col = 0;
    if (row >= rows_) row = rows_ - 1;
    if (col >= cols_) col = cols_ - 1;
    row_ = row;
    col_ = col;
    placed_at_ = held_prints;
    if (out_ == Out::model) dirty_ = true;
    else if (out_ == Out::direct) cup(row, col);
  }

  void clear() {
    give_back();
    sync_size();
    row_ = col_ = 0;
    if (out_ == Out::direct && model_ok_) start_model();
    if (out_ == Out::model) {
      // What was kept would be cleared away at once.
      drop_held();
      std::memset(cells_.data(), ' ', cells_.size());
      top_ = 0;
      scrolls_ = 0;
      dirty_ = true;
    } else if (out_ == Out::direct) {
      raw("\x1b[H\x1b[2J", 7);
    }
  }

  void where(int& row, int& col) {
    give_back();
    row = row_;
    col = col_ < cols_ ? col_ : cols_ - 1;
  }

  void set_shape(std::uint8_t start, std::uint8_t end) {
    give_back();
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

  void get_shape(std::uint8_t& start, std::uint8_t& end) {
    give_back();
    start = shape_start_;
    end = shape_end_;
  }

  void flush() {
    give_back();
    // While the terminal has not taken the last difference, the model waits.
    if (out_ == Out::model && !out_pending()) draw();
    write_buffer();
  }

  int cell(int row, int col) {
    give_back();
    if (out_ != Out::model || row < 0 || row >= rows_ || col < 0 || col >= cols_) return -1;
    write_held();
    return static_cast<unsigned char>(line(row)[col]);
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

  // Follows the cursor as the terminal moves it: a cell advances it, with
  // the wrap deferred until the next cell after the last column; LF comes
  // out as CR LF.
  void track(const char* p, std::size_t n) {
    int cols = cols_, rows = rows_;
    for (std::size_t i = 0; i < n; ++i) {
      char c = p[i];
      if (c == '\n') {
        col_ = 0;
        if (row_ < rows - 1) ++row_;
      } else if (c == '\r') {
        col_ = 0;
      } else if (is_cell(c)) {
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
    give_back();  // printed at the size they were made for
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

  char* line(int row) {
    int i = top_ + row;
    if (i >= rows_) i -= rows_;
    return cells_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(cols_);
  }

  char* shown(int row) { return shown_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_); }

  void start_model() {
    long n = static_cast<long>(rows_) * cols_;
    if (n > kMaxCells) return;
    cells_.assign(static_cast<std::size_t>(n), ' ');
    shown_.assign(static_cast<std::size_t>(n), ' ');
    jobs_.resize(kMaxHeld);
    prints_.resize(kMaxHeld);
    free_count_ = 0;
    for (int i = kMaxHeld - 1; i >= 0; --i) free_[free_count_++] = i;
    slot_.assign(static_cast<std::size_t>(n), -1);
    head_.assign(static_cast<std::size_t>(rows_), -1);
    tail_.assign(static_cast<std::size_t>(rows_), -1);
    scratch_.resize(static_cast<std::size_t>(cols_ + kHeldArgs + 1));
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
    write_held(old_rows, old_cols);
    long n = static_cast<long>(rows_) * cols_;
    if (n > kMaxCells) {
      cells_.clear();
      shown_.clear();
      out_ = Out::direct;
      return;
    }
    std::vector<char> next(static_cast<std::size_t>(n), ' ');
    int keep_rows = old_rows < rows_ ? old_rows : rows_;
    int keep_cols = old_cols < cols_ ? old_cols : cols_;
    for (int r = 0; r < keep_rows; ++r) {
      int i = top_ + r;
      if (i >= old_rows) i -= old_rows;
      std::memcpy(next.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_),
                  cells_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(old_cols),
                  static_cast<std::size_t>(keep_cols));
    }
    cells_.swap(next);
    shown_.assign(static_cast<std::size_t>(n), ' ');
    slot_.assign(static_cast<std::size_t>(n), -1);
    head_.assign(static_cast<std::size_t>(rows_), -1);
    tail_.assign(static_cast<std::size_t>(rows_), -1);
    scratch_.resize(static_cast<std::size_t>(cols_ + kHeldArgs + 1));
    top_ = 0;
    scrolls_ = 0;
    shown_valid_ = false;
    dirty_ = true;
  }

  Job& job(int k) { return jobs_[static_cast<std::size_t>(k)]; }

  int& slot(int row, int col, int cols) {
    return slot_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col)];
  }

  // Takes a kept print out of its row and gives its room back.
  void drop(int k) {
    Job& j = job(k);
    if (j.prev >= 0) job(j.prev).next = j.next;
    else head_[static_cast<std::size_t>(j.row)] = j.next;
    if (j.next >= 0) job(j.next).prev = j.prev;
    else tail_[static_cast<std::size_t>(j.row)] = j.prev;
    free_[free_count_++] = k;
  }

  // Writes one row's kept prints into its cells, in the order printed, and
  // forgets them.  The model may just have changed its size: they were kept
  // for rows x cols.
  void write_row(int r, int rows, int cols, bool write) {
    int ring = top_ + r;
    if (ring >= rows) ring -= rows;
    char* line = cells_.data() + static_cast<std::size_t>(ring) * static_cast<std::size_t>(cols);
    for (int k = head_[static_cast<std::size_t>(r)]; k >= 0; k = job(k).next) {
      const Job& j = job(k);
      slot(j.row, j.col, cols) = -1;
      free_[free_count_++] = k;
      if (!write) continue;
      int n = held_text(prints_[static_cast<std::size_t>(k)], scratch_.data());
      char* cell = line + j.col;
      int written = 0;
      for (int i = 0; i < n; ++i)
        if (scratch_[static_cast<std::size_t>(i)] != '\0') cell[written++] = scratch_[static_cast<std::size_t>(i)];
      assert(written == j.cells);
    }
    head_[static_cast<std::size_t>(r)] = tail_[static_cast<std::size_t>(r)] = -1;
  }

  // Before anything else is written into a row.
  void ready_row(int r) {
    if (head_[static_cast<std::size_t>(r)] >= 0) write_row(r, rows_, cols_, true);
  }

  void write_held(int rows, int cols) {
    if (free_count_ == kMaxHeld) return;
    for (int r = 0; r < rows; ++r)
      if (head_[static_cast<std::size_t>(r)] >= 0) write_row(r, rows, cols, true);
  }

  void drop_held() {
    if (free_count_ == kMaxHeld) return;
    for (int r = 0; r < rows_; ++r)
      if (head_[static_cast<std::size_t>(r)] >= 0) write_row(r, rows_, cols_, false);
  }

  void write_held() { write_held(rows_, cols_); }

  void scroll_up() {
    write_held();  // every row moves
    std::memset(line(0), ' ', static_cast<std::size_t>(cols_));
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
      ready_row(row_);
      std::size_t room = static_cast<std::size_t>(cols_ - col_);
      std::size_t k = n < room ? n : room;
      std::memcpy(line(row_) + col_, p, k);
      col_ += static_cast<int>(k);
      p += k;
      n -= k;
    }
  }

  // LF as the terminal gets it, CR LF; CR; every other byte that takes no
  // cell (NUL, which is printed for an empty unit) leaves the screen as it
  // is.
  void model_text(const char* p, std::size_t n) {
    dirty_ = true;
    std::size_t i = 0;
    while (i < n) {
      std::size_t j = i;
      while (j < n && is_cell(p[j])) ++j;
      if (j > i) model_cells(p + i, j - i);
      if (j == n) break;
      if (p[j] == '\n') {
        col_ = 0;
        line_feed();
      } else if (p[j] == '\r') {
        col_ = 0;
      }
      i = j + 1;
    }
  }

  // Terminal cursor as the last output left it: tcol_ == cols_ is the
  // deferred wrap at the last column.
  bool term_at(int row, int col) const { return term_known_ && term_row_ == row && term_col_ == col; }

  // Sends the changed cells of one row.
  void send_row(int r) {
    const char* want = line(r);
    char* have = shown(r);
    if (std::memcmp(want, have, static_cast<std::size_t>(cols_)) == 0) return;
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
    const char* want = line(r) + a;
    std::size_t n = static_cast<std::size_t>(b - a);
    raw(want, n);
    std::memcpy(shown(r) + a, want, n);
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
    std::memmove(shown(0), shown(k), static_cast<std::size_t>(rows_ - k) * width);
    std::memset(shown(rows_ - k), ' ', static_cast<std::size_t>(k) * width);
    term_row_ = rows_ - 1;
    term_col_ = 0;
    term_known_ = true;
  }

  void draw() {
    sync_size();
    if (out_ != Out::model || !dirty_) return;
    write_held();
    dirty_ = false;
    // Someone else may have written to the terminal since (a message on
    // standard error): the first thing sent places the cursor.
    term_known_ = false;
    blank_.assign(static_cast<std::size_t>(cols_), ' ');
    if (!shown_valid_) {
      raw("\x1b[H\x1b[2J", 7);
      std::memset(shown_.data(), ' ', shown_.size());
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
        std::memset(shown_.data(), ' ', shown_.size());
      }
    }
    scrolls_ = 0;
    for (int r = 0; r < rows_; ++r) send_row(r);

    if (col_ >= cols_) {
      // The deferred wrap: the terminal gets it by writing the last cell.
      if (!term_at(row_, cols_)) {
        cup(row_, cols_ - 1);
        raw(line(row_) + cols_ - 1, 1);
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
    if (hidden != term_hidden_) raw(hidden ? "\x1b[?25l" : "\x1b[?25h", 6);
    term_hidden_ = hidden;
  }

  // What the program holds back: the writer, the rows that hold any, and
  // held_prints when the cursor was last placed (the cursor is where the
  // last print held back left it when more have been held since).
  void (*writer_)() = nullptr;
  std::vector<char> held_rows_;
  std::uint64_t placed_at_ = 0;

  int fd_ = STDOUT_FILENO;
  Out out_ = Out::plain;
  bool model_ok_ = false;
  bool winch_installed_ = false;
  int forced_rows_ = 0, forced_cols_ = 0;
  int rows_ = 25, cols_ = 80;
  int row_ = 0, col_ = 0;
  std::uint8_t shape_start_ = 6, shape_end_ = 7;
  bool term_hidden_ = false;  // what the terminal was last told

  // Prints kept for later: for each row a list in the order printed, and
  // for each cell the latest print that starts there.
  std::vector<Job> jobs_;    // small, for the bookkeeping of each print
  std::vector<Held> prints_;  // what each print is
  int free_[kMaxHeld];
  int free_count_ = 0;
  std::vector<int> head_, tail_;
  std::vector<int> slot_;
  std::vector<char> scratch_;

  std::vector<char> cells_, shown_, blank_;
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
void set_cursor_shape(std::uint8_t start, std::uint8_t end) { console().set_shape(start, end); }
void get_cursor_shape(std::uint8_t& start, std::uint8_t& end) { console().get_shape(start, end); }
int screen_rows() { return console().rows(); }
int screen_columns() { return console().cols(); }
bool is_terminal() { return console().tty(); }

bool model_size(int& rows, int& columns) { return console().model_size(rows, columns); }
void hold_back(int first, int last, void (*write)()) { console().hold_back(first, last, write); }

void attach(int fd) { console().attach(fd); }

void attach_terminal(int fd, int rows, int columns, bool model) {
  console().attach(fd, Out::direct, model, rows, columns);
}

void resize_terminal(int rows, int columns) { console().resize(rows, columns); }

int screen_cell(int row, int column) { return console().cell(row, column); }

void put_text(const char* p, std::size_t n) { console().put(p, n); }
void put_cells(const char* p, std::size_t n) { console().put_cells(p, n); }
char* text_room(std::size_t n) { return console().text_room(n); }
void text_added(std::size_t n) { console().text_added(n); }
Held* hold_begin() { return console().hold_begin(); }
bool hold_end(int cells) { return console().hold_end(cells); }

}  // namespace pc
