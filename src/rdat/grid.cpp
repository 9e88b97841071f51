// SPDX-License-Identifier: MIT
// Prints held back from the full screen's fixed places.
//
// Replaying a recording, the grid's entries and the status bytes are
// printed over and over before the screen is next sent, and only the last
// print at each place is ever seen.  A print that does not scroll the
// screen changes its cells and the cursor and nothing else.  So it can wait
// until the console is next used for anything but placing the cursor and
// printing in other rows (the console calls for it then, and puts the
// cursor back), and when a later print at the same place takes at least as
// many cells, the earlier one need not be made at all.  Those left are made
// in the order they came: kept as the latest at each place (and the rare
// earlier one that a narrower print did not cover), each with the count of
// when it came.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "grid.h"
#include "monitor/monitor.h"
#include "pc/console/console.h"
#include "pc/console/output.h"
#include "rdat.h"
#include "scan.h"

namespace {

// The places: grid entries first, then the status bytes.
constexpr int kPlaces = MAX_CHAN + kStatusFields;

struct Held {
  std::uint64_t seq;  // when it was printed; 0: nothing held
  std::uint16_t val;
  std::uint8_t place;
  std::uint8_t snum;  // of a grid entry
  std::uint16_t cells;
  bool count;         // of a grid entry
};

// The latest print at each place, and earlier ones that a later print at
// their place did not cover.
Held latest[kPlaces];
std::uint8_t taken[kPlaces];  // the places whose latest is held
int taken_count = 0;
constexpr int kKept = 256;
Held kept[kKept];
int kept_count = 0;
std::uint64_t seq = 0;
// The cells of a status byte: "%02x ".
constexpr int status_cells(std::uint16_t val) { return (val >= 0x1000 ? 4 : val >= 0x100 ? 3 : 2) + 1; }
// How many status places hold a print of two digits and a blank: all of
// them, and a usual TUS line is held at once.
constexpr int kStatusCells = status_cells(0xff);
int status_usual = 0;

// While prints are held, until the console calls for them: the screen's
// size when the first was held, and the rows the console was told of.
bool holding = false;
int rows, cols;
std::vector<char> told;

void write_held() {
  holding = false;
  Held order[kPlaces + kKept];
  int n = 0;
  for (int k = 0; k < taken_count; ++k) {
    Held& h = latest[taken[k]];
    order[n++] = h;
    h.seq = 0;
  }
  taken_count = 0;
  status_usual = 0;
  for (int k = 0; k < kept_count; ++k) order[n++] = kept[k];
  kept_count = 0;
  std::sort(order, order + n, [](const Held& a, const Held& b) { return a.seq < b.seq; });
  for (int k = 0; k < n; ++k) {
    const Held& h = order[k];
    if (h.place < MAX_CHAN) show_on_grid(h.snum, h.place, static_cast<std::int16_t>(h.val), h.count);
    else show_status(h.place - MAX_CHAN, h.val);
  }
}

// Where cur places a print at `place`, 0-based.
void place_of(int place, int& row, int& col) {
  if (place < MAX_CHAN) {
    row = grid_row(place) - 1;
    col = grid_column(place) - 1;
  } else {
    row = kStatusRow;
    col = status_column(place - MAX_CHAN);
  }
}

// Holds back a print at its place, before the console keeps that on the
// screen.
[[gnu::noinline]] bool hold_first(Held h) {
  int row, col;
  place_of(h.place, row, col);
  if (!holding) {
    if (!pc::model_size(rows, cols)) return false;
    told.assign(static_cast<std::size_t>(rows), 0);  // the first held tells the console
  }
  if (row > rows - 1) row = rows - 1;
  if (col < 0) col = 0;
  if (col > cols - 1) col = cols - 1;
  // It may run on into the next row, but must not scroll.
  if (h.cells > cols) return false;
  const bool runs_on = col + h.cells > cols;
  if (runs_on && row == rows - 1) return false;
  const int last = runs_on ? row + 1 : row;

  Held& at = latest[h.place];
  if (at.seq == 0) {
    taken[taken_count++] = h.place;
  } else if (at.cells > h.cells) {
    if (kept_count == kKept) return false;  // made now, after all that is held
    kept[kept_count++] = at;
  }
  h.seq = ++seq;
  if (h.place >= MAX_CHAN)
    status_usual += (h.cells == kStatusCells) - (at.seq != 0 && at.cells == kStatusCells);
  at = h;
  if (told[static_cast<std::size_t>(row)] == 0 || told[static_cast<std::size_t>(last)] == 0) {
    pc::hold_back(row, last, write_held);
    told[static_cast<std::size_t>(row)] = told[static_cast<std::size_t>(last)] = 1;
  }
  holding = true;
  ++pc::held_prints;
  return true;
}

// The usual case: since the screen was last looked at, a print at the same
// place took as many cells, so it went to the same cells, the console was
// told of them, and one of `cells` covers it.
inline bool covers(const Held& at, int cells) { return holding && at.seq != 0 && at.cells == cells; }

// Such a print, held as the latest at its place instead of the one it
// covers, as printed at `when`.
inline void renew(Held& at, std::uint64_t when, std::uint16_t val, std::uint8_t snum, bool count) {
  at.seq = when;
  at.val = val;
  at.snum = snum;
  at.count = count;
}

// The same, in the usual case first.
inline bool hold(int place, std::uint16_t val, int cells, std::uint8_t snum = 0, bool count = false) {
  Held& at = latest[place];
  if (!covers(at, cells))
    return hold_first(Held{0, val, static_cast<std::uint8_t>(place), snum, static_cast<std::uint16_t>(cells), count});
  renew(at, ++seq, val, snum, count);
  ++pc::held_prints;
  return true;
}

// The cells of a grid print: see grid_value_cells, or for a count the name
// in 16, a blank, the count in at least 3 and " raw".
inline int grid_cells(const sat_table& tb, int entry, std::int16_t val, bool count) {
  if (count) {
    const unsigned u = static_cast<std::uint16_t>(val);
    return 16 + 1 + (u >= 10000 ? 5 : u >= 1000 ? 4 : 3) + 4;
  }
  if (val >= tb.six_lo[entry] && val <= tb.six_hi[entry]) return tb.six_cells[entry];  // the usual value
  const chan_def& d = tb.item[entry];
  const double v = convert(d, val);
  const int width = six_wide(v) ? 6 : std::max(6, pc::fixed_cells(v, 2));
  return grid_value_cells(width, d.units[0] != '\0');
}

}  // namespace

void show_held() { write_held(); }

void show_screen() {
  show_held();
  pc::flush();
}

bool hold_on_grid(std::int16_t snum, int entry, std::int16_t val, bool count) {
  return hold(entry, static_cast<std::uint16_t>(val), grid_cells(sc[snum], entry, val, count),
              static_cast<std::uint8_t>(snum), count);
}

int hold_usual_pairs(std::int16_t snum, const char* first, int n) {
  // Only the usual case, each sample converted as print_tlm and hold() take
  // it inline: held before with as many cells, a value of six characters.
  if (!has_table(snum)) return n;  // no table: print_tlm shows none of them
  if (!holding || docount) return 0;
  const sat_table& tb = sc[snum];
  std::uint64_t s = seq;
  int k = 0, held = 0;
  for (; k < n; ++k) {
    std::uint16_t chan, raw;
    usual_pair(first + 6 * k, chan, raw);
    const int entry = tb.entry_of[chan] - 1;
    if (entry < 0) continue;  // not in the table: print_tlm shows nothing
    const std::int16_t val = static_cast<std::int16_t>(raw);
    Held& at = latest[entry];
    if (val < tb.six_lo[entry] || val > tb.six_hi[entry] || at.seq == 0 || at.cells != tb.six_cells[entry]) break;
    renew(at, ++s, raw, static_cast<std::uint8_t>(snum), false);
    ++held;
  }
  seq = s;
  pc::held_prints += static_cast<std::uint64_t>(held);
  return k;
}

bool hold_status(int field, std::uint16_t val) { return hold(MAX_CHAN + field, val, status_cells(val)); }

bool hold_status_row(const std::uint16_t (&vals)[kStatusFields]) {
  // Only the usual case: bytes of two digits, over prints held as such, so
  // each as hold() takes it inline.
  std::uint16_t any = 0;
  for (std::uint16_t v : vals) any |= v;
  if (!holding || any >= 0x100 || status_usual != kStatusFields) return false;
  std::uint64_t s = seq;
  for (int j = 0; j < kStatusFields; ++j) renew(latest[MAX_CHAN + j], ++s, vals[j], 0, false);
  seq = s;
  pc::held_prints += kStatusFields;
  return true;
}

void show_status(int field, std::uint16_t val) {
  cur3(kStatusRow, status_column(field));
  pc::cprintf("%02x ", static_cast<unsigned>(val));
}
