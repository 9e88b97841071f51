// SPDX-License-Identifier: MIT
// Prints at the full screen's fixed places, and how they may wait.
//
// Replaying a recording, the header, the grid's entries and the status
// bytes are printed over and over before the screen is next sent, and only
// the last print at each place is ever seen.  So on a terminal a print may
// wait at its place, by this rule, which keeps the screen exactly as
// printing each at once leaves it:
//
//   Waiting prints never share a cell and none scrolls the screen, so the
//   order they are made in changes nothing but the cursor, and making the
//   latest last puts that right.  Before a print waits, each waiting print
//   that shares cells with it gives those up, since they would never be
//   seen: it is dropped when none are left, and made first when it keeps
//   cells on both sides of the new one, or any at the new one's place (one
//   print waits at each).  A print that would scroll the screen
//   first makes everything waiting and is made at once.  Everything
//   waiting is made before the program does anything else with the
//   console (show_held).
//
// Places start where the cursor is clamped to on the screen as its size
// is; places that start on the same cell are one.  Off a terminal nothing
// waits: every print goes out as it comes.
#include "grid.h"

#include <algorithm>
#include <cstring>

#include "format.h"
#include "layout.h"
#include "pc/console/console.h"
#include "pc/console/safe_text.h"
#include "rdat.h"

namespace {

// The places: grid entries first, then the status bytes, then the header.
constexpr int kHeader = MAX_CHAN + kStatusFields;
constexpr int kPlaces = kHeader + 1;

// A print as it waits: where, what it shows and the cells it takes.
struct Print {
  bool waits;
  bool listed;  // in waiting_places
  bool count;   // a grid entry's raw count
  std::uint8_t place;
  std::int16_t snum;
  std::uint16_t val;
  int cells;
  int lo, hi;   // the cells of it still to be seen, from its start
};

// Room for the text of any print at a place: a header line is the longest.
constexpr int kText = 512;
static_assert(kText >= kMaxPrint);

// The header as it waits, terminal-safe, with the blanks after it; a
// longer one is made at once.  header_end: where its text ends.
char header_text[kText];
int header_length = 0;
int header_end = 0;

// On a terminal the rest of the row where the header's n characters end is
// blank (none when they fill their last row), and the cursor stays where
// the text ended.
int blanks_after_header(int n) {
  if (!pc::is_terminal()) return 0;
  const int c = pc::screen_columns();
  return n % c == 0 ? 0 : c - n % c;
}
void header_cursor(int n) {
  const int c = pc::screen_columns();
  pc::set_cursor(n / c, n % c);
}

// The screen the places were laid out for: for each place the place that
// starts first on its cell (its own index, unless it shares the cell with
// an earlier one), and where it starts, as a cell counted from the top
// left; those first places in the order they stand on the screen.
int rows = 0, cols = 0;
long screen_cells = 0;
int first_at[kPlaces];
long start[kPlaces];
int in_order[kPlaces], rank_of[kPlaces];
int places = 0;

Print waiting[kPlaces];       // at the first place of each cell
int waiting_places[kPlaces];  // those that have waited since show_held
int waiting_count = 0;
int latest = -1;
int widest = 0;  // the most cells of a print that waited since show_held

// Where the print at `place` starts, 0-based, as the cursor clamps it.
long start_cell(int place) {
  int row, col;
  if (place == kHeader) {
    row = col = 0;
  } else if (place < MAX_CHAN) {
    row = grid_row(place) - 1;
    col = grid_column(place) - 1;
  } else {
    row = kStatusRow;
    col = status_column(place - MAX_CHAN);
  }
  return static_cast<long>(std::clamp(row, 0, rows - 1)) * cols + std::clamp(col, 0, cols - 1);
}

void lay_out() {
  screen_cells = static_cast<long>(rows) * cols;
  places = 0;
  for (int p = 0; p < kPlaces; ++p) {
    start[p] = start_cell(p);
    first_at[p] = p;
    for (int q = 0; q < p; ++q)
      if (start[q] == start[p]) {
        first_at[p] = q;
        break;
      }
    if (first_at[p] == p) in_order[places++] = p;
  }
  std::sort(in_order, in_order + places, [](int a, int b) { return start[a] < start[b]; });
  for (int k = 0; k < places; ++k) rank_of[in_order[k]] = k;
}

// Whether prints may wait: the console keeps the screen.  Asked when
// nothing waits, so the screen keeps its size while anything does.
bool may_wait() {
  if (!pc::keeps_screen()) return false;
  const int r = pc::screen_rows(), c = pc::screen_columns();
  if (r != rows || c != cols) {
    rows = r;
    cols = c;
    lay_out();
  }
  return true;
}

// The text of a print at `place`; gives its length.
int text_of(int place, std::int16_t snum, std::uint16_t val, bool count, char* text) {
  if (place == kHeader) {
    std::memcpy(text, header_text, static_cast<std::size_t>(header_length));
    return header_length;
  }
  if (place >= MAX_CHAN) return format_status(text, val);
  const chan_def& d = sc[snum].item[place];
  return count ? format_grid_count(text, d.name, val) : format_grid_value(text, d.name, convert(d, static_cast<std::int16_t>(val)), d.units);
}

// A print made at once, where the program puts the cursor for it.
void write_now(int place, std::int16_t snum, std::uint16_t val, bool count) {
  if (place < MAX_CHAN) cur(static_cast<std::int16_t>(grid_row(place)), static_cast<std::int16_t>(grid_column(place)));
  else if (place == kHeader) pc::set_cursor(0, 0);
  else pc::set_cursor(kStatusRow, status_column(place - MAX_CHAN));
  char text[kText];
  pc::put_text(text, static_cast<std::size_t>(text_of(place, snum, val, count, text)));
}

// Makes what is still to be seen of the print waiting on the cell of `at`:
// every character of these prints is one cell.
void make(int at) {
  Print& w = waiting[at];
  w.waits = false;
  char text[kText];
  const auto n = static_cast<std::size_t>(text_of(w.place, w.snum, w.val, w.count, text));
  const long from = start[at] + w.lo;
  pc::set_cursor(static_cast<int>(from / cols), static_cast<int>(from % cols));
  const std::size_t lo = w.lo == 0 ? 0 : pc::cell_offset(text, n, w.lo);
  const std::size_t hi = w.hi == w.cells ? n : pc::cell_offset(text, n, w.hi);
  pc::put_text(text + lo, hi - lo);
  if (w.place == kHeader && w.hi == w.cells && header_end < w.cells) header_cursor(header_end);
}

// Lets the print at `place` wait, after the waiting prints it shares cells
// with give them up; false when it is to be made now.
[[gnu::noinline]] bool wait_first(int place, int cells, std::int16_t snum, std::uint16_t val, bool count) {
  if (waiting_count == 0 && !may_wait()) return false;
  const int at = first_at[place];
  const long from = start[at], to = from + cells;
  if (to > screen_cells) {
    show_held();
    return false;
  }
  // Those that can reach it start less than `widest` cells before it.
  int k = rank_of[at];
  while (k > 0 && start[in_order[k - 1]] + widest > from) --k;
  for (; k < places && start[in_order[k]] < to; ++k) {
    const int q = in_order[k];
    Print& p = waiting[q];
    if (!p.waits) continue;
    const long a = start[q] + p.lo, b = start[q] + p.hi;
    const bool covered = a >= from && b <= to;
    if (q == at) {
      // Its place is wanted: all of it is covered, or it is made now.
      if (covered) p.waits = false;
      else make(q);
    } else if (b <= from || a >= to) {
      continue;
    } else if (covered) {
      p.waits = false;
    } else if (a < from && b > to) {
      make(q);
    } else if (a < from) {
      p.hi = static_cast<int>(from - start[q]);
    } else {
      p.lo = static_cast<int>(to - start[q]);
    }
  }
  Print& w = waiting[at];
  if (!w.listed) waiting_places[waiting_count++] = at;
  w = Print{true, true, count, static_cast<std::uint8_t>(place), snum, val, cells, 0, cells};
  latest = at;
  if (cells > widest) widest = cells;
  return true;
}

// The same, in the usual case first: over a waiting print whose cells
// still to be seen are exactly this one's, so it shares none with others.
inline bool wait(int place, int cells, std::int16_t snum, std::uint16_t val, bool count) {
  const int at = first_at[place];
  Print& w = waiting[at];
  if (waiting_count == 0 || !w.waits || w.lo != 0 || w.hi != cells)
    return wait_first(place, cells, snum, val, count);
  w = Print{true, true, count, static_cast<std::uint8_t>(place), snum, val, cells, 0, cells};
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

void show_header(const char* token, const char* rest) {
  const std::size_t a = std::strlen(token), b = std::strlen(rest);
  // n counts cells; its text takes no more bytes than the line's.
  const int n = pc::safe_cells(token, a) + 2 + pc::safe_cells(rest, b), blanks = blanks_after_header(n);
  if (static_cast<int>(a + 2 + b) + blanks <= kText && wait(kHeader, n + blanks, 0, 0, false)) {
    // Made from its own copy: the line it comes from is read over.
    int cells;
    char* p = header_text + pc::safe_copy(header_text, token, a, cells);
    *p++ = ' ';
    *p++ = ' ';
    p += pc::safe_copy(p, rest, b, cells);
    std::memset(p, ' ', static_cast<std::size_t>(blanks));
    header_length = static_cast<int>(p - header_text) + blanks;
    header_end = n;
    return;
  }
  show_held();
  pc::set_cursor(0, 0);
  pc::cprintf("%s  %s", token, rest);
  if (blanks > 0) {
    // As many as the row has left, however wide the terminal.
    char text[kText];
    std::memset(text, ' ', sizeof text);
    for (int left = blanks; left > 0; left -= kText)
      pc::put_text(text, static_cast<std::size_t>(std::min(left, kText)));
    header_cursor(n);
  }
}

void show_on_grid(std::int16_t snum, int entry, std::int16_t val, bool count) {
  const auto raw = static_cast<std::uint16_t>(val);
  if (!wait(entry, grid_cells(sc[snum].item[entry], val, count), snum, raw, count)) write_now(entry, snum, raw, count);
}

void show_status(int field, std::uint16_t val) {
  const int cells = (val >= 0x1000 ? 4 : val >= 0x100 ? 3 : 2) + 1;
  if (!wait(MAX_CHAN + field, cells, 0, val, false)) write_now(MAX_CHAN + field, 0, val, false);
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
  widest = 0;
}

void show_screen() {
  show_held();
  pc::flush();
}
