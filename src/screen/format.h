// SPDX-License-Identifier: MIT
// The program's own prints, each written as printf writes its format, by a
// routine of its own type: a grid entry, a raw count on the grid, a status
// byte, and the two kinds of log line.  Text from outside (a name, a unit)
// is written terminal-safe, a character a cell (see safe_text.h), so a
// name takes 16 cells however many bytes they are; an empty unit is a NUL,
// as %c writes it.
#pragma once

#include <cstdint>

// Room for the longest of them: a value of up to 309 digits and its sign
// and decimals, after a name of 16 characters of up to 4 bytes each.
constexpr int kMaxPrint = 400;

// "%6.2f": how many characters the value takes (at least 6).
int value_width(double v);

// "%-16.16s %6.2f %c" of a name, a value and the unit's first character.
int format_grid_value(char* out, const char* name, double v, const char* unit);

// "%-16.16s %3u raw" of a name and a raw count.
int format_grid_count(char* out, const char* name, std::uint16_t raw);

// "%02x " of a status byte.
int format_status(char* out, std::uint16_t val);

// "%6.2f\n" and "%u\n": a line of the single-channel log.
int format_log_value(char* out, double v);
int format_log_count(char* out, std::uint16_t raw);
