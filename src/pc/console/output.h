// SPDX-License-Identifier: MIT
// The console's output, as the formatted-output routine reaches it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/console/safe_text.h"

namespace pc {

// Text from outside, as the byte tables that the formatted output reads.
struct ByteTables {
  char safe[256];
  constexpr ByteTables() : safe() {
    for (int c = 0; c < 256; ++c) safe[c] = terminal_safe(static_cast<char>(c));
  }
};
inline constexpr ByteTables bytes{};

// The length of "%.<prec>f" of v.
int fixed_cells(double v, int prec);

// Program text, written as it stands.
void put_text(const char* p, std::size_t n);

// Program text in which every byte is one cell.
void put_cells(const char* p, std::size_t n);

// Where `n` bytes of program text can go straight into the output, when
// the console passes text on as it comes (the output is no terminal), or
// nullptr.  text_added(k) then says the first k of them were filled.
char* text_room(std::size_t n);
void text_added(std::size_t k);

// --- prints the screen model keeps, to write them when they are needed ----
//
// A print that stays within the cursor's row changes nothing but those cells
// and the cursor, and until the screen is next looked at (a flush, a print
// that does not stay in its row) only the last print over each cell
// counts.  So the screen model keeps such prints as their format and
// arguments, drops the ones that a later print at the same place covers,
// and writes the rest in order when it must.

struct Format;  // a parsed format

union Arg {
  double f;
  unsigned u;
  int i;
  struct {
    const char* p;  // the text; nullptr: it is in Held::text, made safe
    std::uint32_t at, len;
  } s;
};

constexpr int kHeldArgs = 6;
constexpr int kHeldText = 96;

struct Held {
  const Format* format;  // lives as long as the program; nullptr: the
                         // print is the first `length` bytes of text
  Arg args[kHeldArgs];
  char text[kHeldText];
  int length;
};

// Room for a print to be kept, or nullptr when the console writes every
// print as it comes.
Held* hold_begin();

// Keeps the print filled in at hold_begin's place, which takes `cells`
// cells from the cursor on.  False when that does not stay within the
// cursor's row; then the caller writes the print itself.
bool hold_end(int cells);

// The bytes of a kept print into `out`: one a cell, and a NUL for each %c
// of NUL, which takes none.  Gives how many; at most cells + kHeldArgs.
int held_text(const Held& h, char* out);

}  // namespace pc
