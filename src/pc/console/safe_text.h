// SPDX-License-Identifier: MIT
// Text that comes from outside the program (a received line, a definition
// file) is written terminal-safe: a byte that would act on the terminal
// instead of taking a cell is written as a blank.
#pragma once

namespace pc {

// Bytes that take one cell on the terminal: printable ASCII and the bytes
// from A0h up.  C0 controls, DEL and the C1 controls take none.
constexpr bool is_cell(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u != 0x7f && !(u >= 0x80 && u < 0xa0);
}

// The byte as it is written when it comes from outside.
constexpr char terminal_safe(char c) { return is_cell(c) ? c : ' '; }

}  // namespace pc
