// SPDX-License-Identifier: MIT
// The full screen's fixed places: the header, the grid of a table's entries
// and the row of status bytes.  On a terminal a print at a place may wait
// until the screen is next looked at (see grid.cpp); everything else the
// program does with the console first shows what waits.  A waiting grid
// print is made from its table's entry when it is shown: whoever changes a
// table while prints may wait shows them first (show_held).
#pragma once

#include <cstdint>

struct chan_def;

// Text position, 1-based.
void cur(std::int16_t row, std::int16_t col);

// Shows the header line on the top row: the spacecraft token, two blanks
// and the rest of the line, text from outside written terminal-safe.
void show_header(const char* token, const char* rest);

// Shows a sample of entry `entry` of the current table, `d`, in its place
// on the grid: its converted value, or its raw count.
void show_value_on_grid(int entry, const chan_def& d, double v);
void show_count_on_grid(int entry, const chan_def& d, std::uint16_t raw);

// Shows status byte `field` (0 to 19) of a TUS line.
void show_status(int field, std::uint16_t val);

// Shows the prints that wait now, the latest last: before any other use of
// the console.
void show_held();

// Shows the prints that wait, then brings the terminal up to date: before
// the program waits for input, and before it ends.
void show_screen();
