// SPDX-License-Identifier: MIT
// The full screen's fixed places, as the program lays them out on the
// 80x25 text screen: the header on the top row, the grid of a table's
// entries from row 2, the twenty status bytes on the bottom row.
#pragma once

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

// Entry `entry` of a table, as the 1-based text position the grid asks for
// (cur): row entry/3 + 3, column (entry mod 3) * 28.  The position is
// clamped into the screen, so on the 80x25 screen the entry stands at
// 0-based row entry/3 + 2 and column 0, 27 or 55, and from entry
// kGridEntries (66) on on the bottom row.
constexpr int kGridColumns = 3;
constexpr int grid_row(int entry) { return entry / kGridColumns + 3; }
constexpr int grid_column(int entry) { return (entry % kGridColumns) * 28; }

// The entries that stand on rows of their own above the bottom row.
constexpr int kGridEntries = (kScreenRows - grid_row(0)) * kGridColumns;
static_assert(grid_row(kGridEntries - 1) < kScreenRows && grid_row(kGridEntries) == kScreenRows);

// The status bytes of a TUS line (kStatusFields of them, in lines.h), at
// 0-based positions (cur3).
constexpr int kStatusRow = 24;
constexpr int status_column(int field) { return 4 * field; }
