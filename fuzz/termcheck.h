// SPDX-License-Identifier: MIT
// What a terminal makes of tlmmon's standard output, and whether any byte of
// it could do more to the terminal than the program means to.
//
// The program's own sequences are the only ones it ever sends:
//   ESC [ H            cursor home
//   ESC [ r ; c H      cursor to row r, column c (1-based, on the screen)
//   ESC [ 2 J          clear the screen (the cursor stays)
//   ESC [ ? 25 h / l   show / hide the cursor
// Everything else must be text a terminal only shows: the bytes 20h-7Eh and
// A0h-FFh, and CR and LF; on a UTF-8 terminal, in place of A0h-FFh, whole
// valid UTF-8 sequences of characters from A0h up.  A NUL (an empty unit) goes out only where the
// output is no terminal.  No other C0 control, no DEL, no C1 control
// (80h-9Fh, which an 8-bit terminal takes as ESC and a letter).
//
// A Terminal also plays the bytes as an ECMA-48 terminal would, so that the
// screen they leave can be compared with what the program meant to show:
// printing in the last column leaves the wrap pending until the next cell,
// CR goes to column 0, LF goes down one row and scrolls at the bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/console/utf8.h"

namespace termcheck {

class Terminal {
 public:
  // `sequences` false: the output went to a pipe or a file, where not even
  // the program's own sequences belong.  `utf8`: the terminal (or whatever
  // reads the file) takes text as UTF-8, a character a cell.
  Terminal(int rows, int cols, bool sequences = true, bool utf8 = false)
      : rows_(rows),
        cols_(cols),
        sequences_(sequences),
        utf8_(utf8),
        cells_(static_cast<std::size_t>(rows * cols), U' ') {}

  // Back to a blank screen, cursor home and shown, no error.
  void reset() {
    cells_.assign(cells_.size(), U' ');
    row_ = col_ = 0;
    visible_ = true;
    state_ = State::text;
    seq_.clear();
    pending_.clear();
    error_.clear();
    offset_ = 0;
  }

  // Takes the next bytes of the output.  False once a byte broke the rules;
  // error() says which and where, and nothing after it is looked at.
  bool feed(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n && error_.empty(); ++i, ++offset_) byte(static_cast<unsigned char>(p[i]));
    return error_.empty();
  }
  bool feed(const std::string& s) { return feed(s.data(), s.size()); }

  // True when no rule was broken and no sequence was left unfinished.
  bool clean() const { return error_.empty() && state_ == State::text && pending_.empty(); }
  const std::string& error() const { return error_; }
  std::string problem() const {
    if (!error_.empty()) return error_;
    if (state_ != State::text) return "output ends inside a control sequence";
    if (!pending_.empty()) return "output ends inside a UTF-8 sequence";
    return "";
  }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // What a cell shows: a byte, on a UTF-8 terminal a character.
  std::uint32_t cell(int row, int col) const { return cells_[static_cast<std::size_t>(row * cols_ + col)]; }
  // A row as its bytes: on a UTF-8 terminal each cell's character in UTF-8.
  std::string row_text(int row) const {
    std::string s;
    for (int c = 0; c < cols_; ++c) {
      const char32_t ch = cells_[static_cast<std::size_t>(row * cols_ + c)];
      char b[4];
      if (utf8_) s.append(b, static_cast<std::size_t>(pc::utf8_encode(ch, b)));
      else s += static_cast<char>(ch);
    }
    return s;
  }
  // The cursor; col() is cols() while a wrap is pending after the last
  // column.
  int row() const { return row_; }
  int col() const { return col_; }
  bool cursor_visible() const { return visible_; }

 private:
  enum class State { text, esc, csi };

  void fail(const char* what, unsigned char c) {
    char b[96];
    std::snprintf(b, sizeof b, "byte %zu (%02Xh): %s", offset_, c, what);
    error_ = b;
    if (!seq_.empty()) error_ += " after ESC [" + seq_;
  }

  // A byte of a UTF-8 sequence: the character it completes is one cell.
  void utf8_byte(unsigned char c) {
    pending_ += static_cast<char>(c);
    const auto lead = static_cast<unsigned char>(pending_[0]);
    const std::size_t len = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    if (pending_.size() > 1 && (c & 0xc0) != 0x80) return fail("UTF-8 sequence cut short", c);
    if (pending_.size() < len) return;
    char32_t ch = 0;
    const bool valid = pc::utf8_decode(pending_.data(), pending_.size(), ch) == static_cast<int>(len);
    pending_.clear();
    if (!valid) return fail("byte of no valid UTF-8 sequence", c);
    if (ch < 0xa0) return fail("C1 control in text", c);
    put(ch);
  }

  void byte(unsigned char c) {
    if (!pending_.empty()) return utf8_byte(c);
    switch (state_) {
      case State::text:
        if (c >= 0x80 && utf8_) {
          utf8_byte(c);
        } else if (c == 0x1b) {
          if (!sequences_) return fail("ESC in output that is not a terminal", c);
          state_ = State::esc;
        } else if (c == '\r') {
          col_ = 0;
        } else if (c == '\n') {
          line_feed();
        } else if (c == 0) {
          if (sequences_) fail("NUL on a terminal, where an empty unit is a blank", c);
        } else if (c < 0x20 || c == 0x7f) {
          fail("control character in text", c);
        } else if (c >= 0x80 && c < 0xa0) {
          fail("C1 control in text", c);
        } else {
          put(c);
        }
        return;
      case State::esc:
        if (c != '[') return fail("ESC not followed by [", c);
        state_ = State::csi;
        seq_.clear();
        return;
      case State::csi:
        if ((c >= '0' && c <= '9') || c == ';' || c == '?') {
          if (seq_.size() >= 8) return fail("control sequence too long", c);
          seq_ += static_cast<char>(c);
          return;
        }
        if (c < 0x40 || c > 0x7e) return fail("not a control sequence byte", c);
        control(static_cast<char>(c));
        seq_.clear();
        state_ = State::text;
        return;
    }
  }

  // A decimal number without leading zeros in [1, max]; -1 otherwise.
  static int number(const std::string& s, int max) {
    if (s.empty() || s.size() > 5 || s[0] == '0') return -1;
    int v = 0;
    for (char ch : s) {
      if (ch < '0' || ch > '9') return -1;
      v = v * 10 + (ch - '0');
    }
    return v <= max ? v : -1;
  }

  void control(char final) {
    if (final == 'H' && seq_.empty()) {
      row_ = col_ = 0;
    } else if (final == 'H') {
      std::size_t semi = seq_.find(';');
      int r = semi == std::string::npos ? -1 : number(seq_.substr(0, semi), rows_);
      int c = semi == std::string::npos ? -1 : number(seq_.substr(semi + 1), cols_);
      if (r < 0 || c < 0) return fail("cursor position off the screen or malformed", static_cast<unsigned char>(final));
      row_ = r - 1;
      col_ = c - 1;
    } else if (final == 'J' && seq_ == "2") {
      cells_.assign(cells_.size(), U' ');
    } else if ((final == 'h' || final == 'l') && seq_ == "?25") {
      visible_ = final == 'h';
    } else {
      fail("control sequence the program never sends", static_cast<unsigned char>(final));
    }
  }

  void line_feed() {
    if (row_ + 1 < rows_) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin(), cells_.begin() + cols_);
    cells_.insert(cells_.end(), static_cast<std::size_t>(cols_), U' ');
  }

  void put(char32_t c) {
    if (col_ >= cols_) {
      col_ = 0;
      line_feed();
    }
    cells_[static_cast<std::size_t>(row_ * cols_ + col_)] = c;
    ++col_;
  }

  int rows_, cols_;
  bool sequences_;
  bool utf8_;
  std::vector<char32_t> cells_;
  int row_ = 0, col_ = 0;
  bool visible_ = true;
  State state_ = State::text;
  std::string seq_;
  std::string pending_;  // a UTF-8 sequence begun
  std::string error_;
  std::size_t offset_ = 0;
};

}  // namespace termcheck
