// SPDX-License-Identifier: MIT
// The difference of the screen wanted against the screen a terminal shows,
// as the bytes that turn the one into the other: cursor placements (CUP),
// a clear (ED) or a scroll where they leave less to send, and the changed
// cells as text.  The terminal is taken to be the one the console writes
// to: it wraps at the last column with the wrap deferred until the next
// cell, and LF reaches it as CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pc {

// One cell of the screen: a character (under a UTF-8 locale its code
// point, under any other its byte).
using Cell = char32_t;

// A screen of cells kept as a ring of rows, so that a scroll is one
// blanked row: its row 0 is row `top` of `cells`.
struct ScreenCells {
  const Cell* cells;
  int rows, cols, top;

  // Where row r starts in `cells`.
  std::size_t offset(int r) const {
    const int i = top + r < rows ? top + r : top + r - rows;
    return static_cast<std::size_t>(i) * static_cast<std::size_t>(cols);
  }
  const Cell* row(int r) const { return cells + offset(r); }
};

// Writes CUP to 0-based (row, column) at q, at most 24 bytes; gives the
// end.
char* put_cup(char* q, int row, int column);

class ScreenDiff {
 public:
  // A terminal of rows x cols whose content is not known: the next send
  // clears it first.
  void reset(int rows, int cols);

  // The terminal's content is not known any more.
  void forget() { valid_ = false; }

  // Appends to `out` the bytes that make the terminal show `want` (of the
  // size given to reset) with the cursor at (row, col), where col == cols
  // is the wrap deferred after the last column; `scrolls` is how many rows
  // `want` scrolled up since the last send (0 to rows), `utf8` whether
  // cells are written as UTF-8.  Someone else may have written to the
  // terminal since: the first thing sent places the cursor.
  void send(const ScreenCells& want, int scrolls, int row, int col, bool utf8, std::string& out);

 private:
  Cell* shown(int row) { return shown_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_); }
  bool at(int row, int col) const { return known_ && row_ == row && col_ == col; }
  void cup(int row, int col, std::string& out);
  void cells(const Cell* c, std::size_t n, bool utf8, std::string& out);
  void send_row(const ScreenCells& want, int r, bool utf8, std::string& out);
  void send_run(const ScreenCells& want, int r, int a, int b, bool utf8, std::string& out);
  void scroll(const ScreenCells& want, int k, std::string& out);

  int rows_ = 0, cols_ = 0;
  std::vector<Cell> shown_, blank_;  // what the terminal was sent, row 0 first
  bool valid_ = false;
  // The terminal's cursor as the last output left it: col_ == cols_ is the
  // deferred wrap at the last column.
  bool known_ = false;
  int row_ = 0, col_ = 0;
};

}  // namespace pc
