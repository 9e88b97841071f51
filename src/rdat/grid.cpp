// SPDX-License-Identifier: MIT
// Prints at the full screen's fixed places, and how they may wait.
//
// Replaying a recording, the grid's entries and the status bytes are
// printed over and over before the screen is next sent, and only the last
// print at each place is ever seen.  The rule that keeps the screen exact:
//
//   Each place has a room: the cells from its start to the next place's
//   start, on the screen as its size is (places that the clamping puts on
//   one cell are one place; the last room ends with the screen).  A print
//   waits at its place while it fits its room, so waiting prints never
//   share a cell, none scrolls, and the order they are made in changes
//   nothing but the cursor, which the latest made last puts right.  A new
//   print at a place first makes the print waiting there if that one
//   covers a cell the new one does not.  A print that does not fit its
//   room first makes everything waiting and is then made at once.
//   Everything waiting is made before the program does anything else with
//   the console (show_held).
//
// Off a terminal nothing waits: every print goes out as it comes.
#include "grid.h"

#include <algorithm>

#include "format.h"
#include "layout.h"
#include "pc/console/console.h"
#include "rdat.h"

namespace {

// The places: grid entries first, then the status bytes.
constexpr int kPlaces = MAX_CHAN + kStatusFields;

// A print as it waits: what it shows and the cells it takes.
struct Print {
  bool waits;
  bool listed;  // in waiting_places
  bool count;   // a grid entry's raw count
  std::uint8_t place;
  std::int16_t snum;
  std::uint16_t val;
  int cells;
};

// The screen the rooms were worked out for.
int rows = 0, cols = 0;
// For each place, the place that stands first on its cell (its own index
// unless it shares the cell with an earlier one), and that place's room.
int first_at[kPlaces];
long room[kPlaces];

Print waiting[kPlaces];  // at the first place of each cell
int waiting_places[kPlaces];  // those that have waited since show_held
int waiting_count = 0;
int latest = -1;

// Where the print at `place` starts, 0-based, as the cursor clamps it.
void start_of(int place, int& row, int& col) {
  if (place < MAX_CHAN) {
    row = grid_row(place) - 1;
    col = grid_column(place) - 1;
  } else {
    row = kStatusRow;
    col = status_column(place - MAX_CHAN);
  }
  row = std::clamp(row, 0, rows - 1);
  col = std::clamp(col, 0, cols - 1);
}

void work_out_rooms() {
  long at[kPlaces];
  for (int p = 0; p < kPlaces; ++p) {
    int row, col;
    start_of(p, row, col);
    at[p] = static_cast<long>(row) * cols + col;
  }
  for (int p = 0; p < kPlaces; ++p) {
    first_at[p] = p;
    long next = static_cast<long>(rows) * cols;
    for (int q = 0; q < kPlaces; ++q) {
      if (at[q] == at[p] && q < first_at[p]) first_at[p] = q;
      if (at[q] > at[p] && at[q] < next) next = at[q];
    }
    room[p] = next - at[p];
  }
}

// Whether prints may wait: the console keeps the screen.  Asked when
// nothing waits, so the screen keeps its size while anything does.
bool may_wait() {
  if (!pc::keeps_screen()) return false;
  const int r = pc::screen_rows(), c = pc::screen_columns();
  if (r != rows || c != cols) {
    rows = r;
    cols = c;
    work_out_rooms();
  }
  return true;
}

void write_grid(std::int16_t snum, int entry, std::int16_t val, bool count) {
  const chan_def& d = sc[snum].item[entry];
  cur(static_cast<std::int16_t>(grid_row(entry)), static_cast<std::int16_t>(grid_column(entry)));
  char text[kMaxPrint];
  const int n = count ? format_grid_count(text, d.name, static_cast<std::uint16_t>(val))
                      : format_grid_value(text, d.name, convert(d, val), d.units[0]);
  pc::put_text(text, static_cast<std::size_t>(n));
}

void write_status(int field, std::uint16_t val) {
  pc::set_cursor(kStatusRow, status_column(field));
  char text[8];
  pc::put_text(text, static_cast<std::size_t>(format_status(text, val)));
}

// Makes the print waiting on the cell of place `at`.
void make(int at) {
  Print& w = waiting[at];
  w.waits = false;
  if (w.place < MAX_CHAN) write_grid(w.snum, w.place, static_cast<std::int16_t>(w.val), w.count);
  else write_status(w.place - MAX_CHAN, w.val);
}

// Lets the print at `place` wait; false when it is to be made now.
bool wait(int place, int cells, std::int16_t snum, std::uint16_t val, bool count) {
  if (waiting_count == 0 && !may_wait()) return false;
  const int at = first_at[place];
  if (cells > room[at]) {
    show_held();
    return false;
  }
  Print& w = waiting[at];
  if (w.waits && w.cells > cells) make(at);
  if (!w.listed) waiting_places[waiting_count++] = at;
  w = Print{true, true, count, static_cast<std::uint8_t>(place), snum, val, cells};
  latest = at;
  return true;
}

// The cells of a grid print: the name in 16, a blank, the value or count,
// then a blank and the unit (one cell even when empty) or " raw".
int grid_cells(const chan_def& d, std::int16_t val, bool count) {
  if (!count) return 16 + 1 + value_width(convert(d, val)) + 2;
  const auto raw = static_cast<std::uint16_t>(val);
  return 16 + 1 + (raw >= 10000 ? 5 : raw >= 1000 ? 4 : 3) + 4;
}

}  // namespace

void show_on_grid(std::int16_t snum, int entry, std::int16_t val, bool count) {
  if (!wait(entry, grid_cells(sc[snum].item[entry], val, count), snum, static_cast<std::uint16_t>(val), count))
    write_grid(snum, entry, val, count);
}

void show_status(int field, std::uint16_t val) {
  const int cells = (val >= 0x1000 ? 4 : val >= 0x100 ? 3 : 2) + 1;
  if (!wait(MAX_CHAN + field, cells, 0, val, false)) write_status(field, val);
}

void show_held() {
  if (waiting_count == 0) return;
  for (int k = 0; k < waiting_count; ++k) {
    const int at = waiting_places[k];
    waiting[at].listed = false;
    if (at != latest && waiting[at].waits) make(at);
  }
  if (waiting[latest].waits) make(latest);
  waiting_count = 0;
  latest = -1;
}

void show_screen() {
  show_held();
  pc::flush();
}
