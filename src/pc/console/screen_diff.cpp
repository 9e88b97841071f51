// SPDX-License-Identifier: MIT
// A send writes, in this order: a clear when the terminal's content is not
// known, or when more cells differ than are not blank; a scroll of the
// terminal when the screen scrolled and that leaves less to send; the
// changed runs of each row after a cursor placement; then the cursor.
#include "pc/console/screen_diff.h"

#include <algorithm>
#include <cstring>

#include "pc/console/utf8.h"

namespace pc {
namespace {

// Changed cells this close together go out as one run: rewriting a few
// unchanged cells costs less than another cursor placement.
constexpr int kGap = 6;

// What a scroll and a clear cost beyond the cells they spare, counted in
// cells sent (a cell is about a byte): the scroll's cursor placement on the
// bottom row ("\x1b[25;1H", with room for wider terminals) and the clear
// itself ("\x1b[2J").
constexpr int kScrollCost = 8;
constexpr int kClearCost = 4;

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

char* put_decimal(char* q, int v) {
  char tmp[12];
  int n = 0;
  do tmp[n++] = static_cast<char>('0' + v % 10);
  while ((v /= 10) > 0);
  while (n > 0) *q++ = tmp[--n];
  return q;
}

}  // namespace

char* put_cup(char* q, int row, int column) {
  *q++ = '\x1b';
  *q++ = '[';
  if (row != 0 || column != 0) {
    q = put_decimal(q, row + 1);
    *q++ = ';';
    q = put_decimal(q, column + 1);
  }
  *q++ = 'H';
  return q;
}

void ScreenDiff::reset(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  shown_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), U' ');
  blank_.assign(static_cast<std::size_t>(cols), U' ');
  valid_ = false;
  known_ = false;
}

void ScreenDiff::cup(int row, int col, std::string& out) {
  char seq[32];
  out.append(seq, static_cast<std::size_t>(put_cup(seq, row, col) - seq));
}

void ScreenDiff::cells(const Cell* c, std::size_t n, bool utf8, std::string& out) {
  const std::size_t used = out.size();
  out.resize(used + 4 * n);
  char* q = out.data() + used;
  for (std::size_t i = 0; i < n; ++i) {
    if (c[i] < 0x80 || !utf8) *q++ = static_cast<char>(c[i]);
    else q += utf8_encode(c[i], q);
  }
  out.resize(static_cast<std::size_t>(q - out.data()));
}

// Sends the changed cells of one row.
void ScreenDiff::send_row(const ScreenCells& want, int r, bool utf8, std::string& out) {
  const Cell* w = want.row(r);
  const Cell* have = shown(r);
  if (same_cells(w, have, cols_)) return;
  int start = -1, end = -1;
  for (int j = 0; j < cols_; ++j) {
    if (w[j] == have[j]) continue;
    if (start >= 0 && j - end <= kGap) {
      end = j + 1;
      continue;
    }
    if (start >= 0) send_run(want, r, start, end, utf8, out);
    start = j;
    end = j + 1;
  }
  if (start >= 0) send_run(want, r, start, end, utf8, out);
}

void ScreenDiff::send_run(const ScreenCells& want, int r, int a, int b, bool utf8, std::string& out) {
  if (!at(r, a)) cup(r, a, out);
  const Cell* w = want.row(r) + a;
  const auto n = static_cast<std::size_t>(b - a);
  cells(w, n, utf8, out);
  std::copy_n(w, n, shown(r) + a);
  row_ = r;
  col_ = b;
  known_ = true;
}

// The screen scrolled k rows since the last send: scrolls the terminal the
// same way first if that leaves less to send.
void ScreenDiff::scroll(const ScreenCells& want, int k, std::string& out) {
  long plain = 0, scrolled = k;
  for (int r = 0; r < rows_; ++r) plain += count_diff(want.row(r), shown(r), cols_);
  for (int r = 0; r < rows_; ++r)
    scrolled +=
        r + k < rows_ ? count_diff(want.row(r), shown(r + k), cols_) : count_diff(want.row(r), blank_.data(), cols_);
  if (scrolled + kScrollCost >= plain) return;
  cup(rows_ - 1, 0, out);
  out.append(static_cast<std::size_t>(k), '\n');  // CR LF on the bottom row: one line up
  const auto width = static_cast<std::size_t>(cols_);
  std::copy(shown(k), shown(k) + static_cast<std::size_t>(rows_ - k) * width, shown(0));
  std::fill_n(shown(rows_ - k), static_cast<std::size_t>(k) * width, U' ');
  row_ = rows_ - 1;
  col_ = 0;
  known_ = true;
}

void ScreenDiff::send(const ScreenCells& want, int scrolls, int row, int col, bool utf8, std::string& out) {
  known_ = false;
  if (!valid_) {
    out.append("\x1b[H\x1b[2J", 7);
    std::fill(shown_.begin(), shown_.end(), U' ');
    row_ = col_ = 0;
    known_ = true;
    valid_ = true;
  } else {
    if (scrolls > 0 && scrolls < rows_) scroll(want, scrolls, out);
    // Clearing first is cheaper when more cells differ than are not blank.
    long differ = 0, filled = 0;
    for (int r = 0; r < rows_; ++r) differ += count_diff(want.row(r), shown(r), cols_);
    if (differ > kClearCost)
      for (int r = 0; r < rows_ && filled + kClearCost < differ; ++r)
        filled += count_diff(want.row(r), blank_.data(), cols_);
    if (filled + kClearCost < differ) {
      out.append("\x1b[2J", 4);
      std::fill(shown_.begin(), shown_.end(), U' ');
    }
  }
  for (int r = 0; r < rows_; ++r) send_row(want, r, utf8, out);

  if (col >= cols_) {
    // The deferred wrap: the terminal gets it by writing the last cell.
    if (!at(row, cols_)) {
      cup(row, cols_ - 1, out);
      cells(want.row(row) + cols_ - 1, 1, utf8, out);
      row_ = row;
      col_ = cols_;
      known_ = true;
    }
  } else if (!at(row, col)) {
    cup(row, col, out);
    row_ = row;
    col_ = col;
    known_ = true;
  }
}

}  // namespace pc
