// SPDX-License-Identifier: MIT
// The full screen's fixed places: the grid of a table's entries and the row
// of status bytes, and prints held back from them while nothing looks at
// the screen.
#pragma once

#include <cstdint>

#include "layout.h"


// The cells a converted sample takes on the grid: the name in 16, a blank,
// the value in `width` (at least 6), a blank and the unit's first character,
// none for an empty unit.
constexpr int grid_value_cells(int width, bool unit) { return 16 + 1 + width + 1 + (unit ? 1 : 0); }

// Shows a sample of entry `entry` of table `snum` in its place on the grid,
// as a count or converted.
void show_on_grid(std::int16_t snum, int entry, std::int16_t val, bool count);

// Shows status byte `field` (0 to 19) of a TUS line.
void show_status(int field, std::uint16_t val);

// Hold the print back instead, when the console can take it later and the
// screen is then the same as if it were made now.  False when it must be
// made now.
bool hold_on_grid(std::int16_t snum, int entry, std::int16_t val, bool count);
bool hold_status(int field, std::uint16_t val);
// Converted samples of table `snum` from usual pairs (see usual_pair), the
// first pair's digits at `first` and each next pair's six characters on,
// as print_tlm takes them: of the first n, how many from the front were
// held as they are or are of channels the table lacks.  The next one, if
// any, must go to print_tlm.
int hold_usual_pairs(std::int16_t snum, const char* first, int n);
// All twenty status bytes of a TUS line, when each is of two digits and
// can be held as it is.  False, with nothing held, when they must go one
// by one.
bool hold_status_row(const std::uint16_t (&vals)[kStatusFields]);

// Makes the prints held back now.
void show_held();

// Makes the prints held back, then brings the terminal up to date: before
// the program waits for input, and before it ends.
void show_screen();
