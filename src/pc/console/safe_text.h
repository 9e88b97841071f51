// SPDX-License-Identifier: MIT
// Text that comes from outside the program (a received line, a definition
// file) is written terminal-safe: what would act on the terminal instead of
// taking a cell is written as a blank.
//
// Under a UTF-8 locale the text is taken a character at a time: a valid
// UTF-8 sequence of a printable character one cell wide stays as it is, and
// anything else (a byte of no valid sequence, a control character, C1
// controls included, a character of no cell or of two) is one blank.  Under
// any other locale it is taken a byte at a time, by is_cell.
//
// Text from outside that a message quotes (a file name, a host, a value)
// is shown instead: each byte that would not stand for itself is written
// as an escape, so the message stays on one line and says what was there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "pc/host/locale.h"

namespace pc {

// Bytes that take one cell on the terminal: printable ASCII and the bytes
// from A0h up.  C0 controls, DEL and the C1 controls take none.
constexpr bool is_cell(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u != 0x7f && !(u >= 0x80 && u < 0xa0);
}

// The byte as it is written when it comes from outside, a byte at a time.
constexpr char terminal_safe(char c) { return is_cell(c) ? c : ' '; }

// Under a UTF-8 locale: the character that p[0..n) (n > 0) starts with, as
// the terminal is to show it.  Gives how many bytes of p it is (1 for a
// byte of no valid sequence) and puts in `c` the character it shows: itself
// when it is a printable character of one cell, else a blank.
int utf8_cell(const char* p, std::size_t n, char32_t& c);

// The character of text from outside that p[0..n) (n > 0) starts with, as
// it is written, at out: no more bytes than it takes from p, which it
// gives; `wrote` is set to the bytes written.  It always takes one cell.
// out may be p or before it.
inline int safe_char(const char* p, std::size_t n, char* out, int& wrote) {
  if (static_cast<unsigned char>(*p) < 0x80 || !utf8_locale()) {
    *out = terminal_safe(*p);
    wrote = 1;
    return 1;
  }
  char32_t c;
  const int len = utf8_cell(p, n, c);
  if (c == ' ') {
    *out = ' ';
    wrote = 1;
  } else {
    std::memmove(out, p, static_cast<std::size_t>(len));  // out may be p itself
    wrote = len;
  }
  return len;
}

// Text from outside, p[0..n), as it is written, at out (at most n bytes);
// gives the bytes written and sets `cells` to the cells they take.
inline std::size_t safe_copy(char* out, const char* p, std::size_t n, int& cells) {
  std::size_t i = 0, o = 0;
  int k = 0;
  while (i < n) {
    int wrote;
    i += static_cast<std::size_t>(safe_char(p + i, n - i, out + o, wrote));
    o += static_cast<std::size_t>(wrote);
    ++k;
  }
  cells = k;
  return o;
}

// The cells that text from outside, p[0..n), takes as it is written.
inline int safe_cells(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  if (i == n || !utf8_locale()) return static_cast<int>(n);
  int k = static_cast<int>(i);
  for (char32_t c; i < n; ++k) i += static_cast<std::size_t>(utf8_cell(p + i, n - i, c));
  return k;
}

// Where cell `k` begins in text written by these rules, p[0..n): a byte
// offset, n when the text has fewer cells.
inline std::size_t cell_offset(const char* p, std::size_t n, int k) {
  if (!utf8_locale()) return static_cast<std::size_t>(k) < n ? static_cast<std::size_t>(k) : n;
  std::size_t i = 0;
  for (; i < n; ++i)
    if ((static_cast<unsigned char>(p[i]) & 0xc0) != 0x80 && k-- == 0) return i;
  return n;
}

// Text from outside, p[0..n), as a message quotes it, appended to out as
// far as out stays within `most` bytes: printable ASCII as it is, a line
// feed as \n, a tab as \t, any other control byte and every byte from 80h
// up as \xNN; under a UTF-8 locale a valid sequence of a printable
// character (one that takes a cell or two) stays as it is.  False when it
// did not all fit: it is then cut between two characters.
bool append_shown(std::string& out, const char* p, std::size_t n, std::size_t most = SIZE_MAX);

// The same, all of it.
inline std::string shown_text(const char* p, std::size_t n) {
  std::string out;
  append_shown(out, p, n);
  return out;
}
inline std::string shown_text(const char* p) { return shown_text(p, std::strlen(p)); }

}  // namespace pc
