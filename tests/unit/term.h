// SPDX-License-Identifier: MIT
// Test helper: a terminal that bytes are played into (libvterm), and its
// screen as the tests compare it.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>
#include <vector>

struct Screen {
  std::vector<std::uint32_t> cells;  // an erased cell reads as a blank
  int row = 0, col = 0;
  bool visible = true;
  bool operator==(const Screen&) const = default;
};

// libvterm behind a line discipline that turns LF into CR LF.  Eight-bit
// mode, so that every byte from A0h to FEh is one cell (its 94-character
// set has nothing for FFh, which the tests therefore do not print); or a
// UTF-8 terminal, as under a UTF-8 locale.
class Term {
 public:
  Term(int rows, int cols, bool utf8 = false) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Term*>(user)->visible_ = val->boolean != 0;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Term() { vterm_free(vt_); }
  Term(const Term&) = delete;
  Term& operator=(const Term&) = delete;

  void feed(const std::string& bytes) {
    std::string tty;
    for (char c : bytes) {
      if (c == '\n') tty += '\r';
      tty += c;
    }
    vterm_input_write(vt_, tty.data(), tty.size());
  }

  void resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
  }

  Screen screen() const {
    Screen s;
    for (int r = 0; r < rows_; ++r)
      for (int c = 0; c < cols_; ++c) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        s.cells.push_back(cell.chars[0] == 0 ? ' ' : cell.chars[0]);
      }
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    s.row = pos.row;
    s.col = pos.col;
    s.visible = visible_;
    return s;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  int rows_, cols_;
  bool visible_ = true;
};

// What the terminal shows for a character the screen holds: under UTF-8
// the character; in eight-bit mode a byte from A0h on as the character of
// its 94-character set (A0h a blank).
inline std::uint32_t term_shows(int c, bool utf8) {
  if (utf8) return static_cast<std::uint32_t>(c);
  return c >= 0xa0 ? (c == 0xa0 ? 0x20u : static_cast<std::uint32_t>(c & 0x7f)) : static_cast<std::uint32_t>(c);
}

inline std::string picture(const Screen& s, int cols) {
  std::string out;
  for (std::size_t i = 0; i < s.cells.size(); ++i) {
    std::uint32_t c = s.cells[i];
    out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : c == 0xfffd ? '!' : '?';
    if ((i + 1) % static_cast<std::size_t>(cols) == 0) out += '\n';
  }
  return out + "cursor " + std::to_string(s.row) + "," + std::to_string(s.col) + (s.visible ? " shown" : " hidden");
}
