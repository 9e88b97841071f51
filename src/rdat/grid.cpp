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
// in the order they came.
#include <cstdint>

#include "grid.h"
#include "monitor/monitor.h"
#include "pc/console.h"
#include "pc/output.h"
#include "rdat.h"

namespace {

// The places: grid entries first, then the status bytes.
constexpr int kStatusFields = 20;
constexpr int kPlaces = MAX_CHAN + kStatusFields;

struct Held {
  std::uint16_t val;
  std::uint8_t place;
  std::uint8_t snum;  // of a grid entry
  std::uint16_t cells;
  bool count;         // of a grid entry
  bool live;          // not covered by a later print
};

constexpr int kHeld = 512;
Held held[kHeld];
int used = 0;  // held[0, used): in the order printed

// For each place: 1 + where in `held` its latest print is, or 0.
std::uint16_t latest[kPlaces];

void write_held() {
  const int n = used;
  used = 0;
  for (int k = 0; k < n; ++k) {
    const Held& h = held[k];
    if (!h.live) continue;
    latest[h.place] = 0;
    if (h.place < MAX_CHAN) show_on_grid(h.snum, h.place, static_cast<std::int16_t>(h.val), h.count);
    else show_status(h.place - MAX_CHAN, h.val);
  }
}

// Closes up the prints left out, keeping the order.
void compact() {
  int n = 0;
  for (int k = 0; k < used; ++k) {
    if (!held[k].live) continue;
    held[n] = held[k];
    latest[held[n].place] = static_cast<std::uint16_t>(n + 1);
    ++n;
  }
  used = n;
}

// Holds back a print that cur would place at 0-based (row, col), before
// the console keeps that on the screen, and that takes `cells` cells.
bool hold(Held h, int row, int col) {
  int rows, cols;
  if (!pc::model_size(rows, cols)) return false;
  if (row > rows - 1) row = rows - 1;
  if (col < 0) col = 0;
  if (col > cols - 1) col = cols - 1;
  // It may run on into the next row, but must not scroll.
  if (h.cells > cols) return false;
  const bool runs_on = col + h.cells > cols;
  if (runs_on && row == rows - 1) return false;
  const int last = runs_on ? row + 1 : row;

  if (std::uint16_t k = latest[h.place]; k != 0 && held[k - 1].cells <= h.cells) held[k - 1].live = false;
  if (used == kHeld) {
    compact();
    if (used == kHeld) return false;  // made now, after all that is held
  }
  h.live = true;
  held[used] = h;
  latest[h.place] = static_cast<std::uint16_t>(++used);
  pc::hold_back(row, last, write_held);
  return true;
}

// The cells of a grid print: the name in 16, a blank, then the value in at
// least 6, a blank and the unit's first character (none for an empty
// unit), or the count in at least 3 and " raw".
int grid_cells(const chan_def& d, std::int16_t val, bool count) {
  if (count) {
    const unsigned u = static_cast<std::uint16_t>(val);
    return 16 + 1 + (u >= 10000 ? 5 : u >= 1000 ? 4 : 3) + 4;
  }
  const double v = convert(d, val);
  int width = 6;  // what the usual value takes, and the least
  if (!(v > -99.99 && v < 999.99)) {
    const int n = pc::fixed_cells(v, 2);
    if (n > width) width = n;
  }
  return 16 + 1 + width + 1 + (d.units[0] != '\0' ? 1 : 0);
}

}  // namespace

void show_held() { write_held(); }

bool hold_on_grid(std::int16_t snum, int entry, std::int16_t val, bool count) {
  const int cells = grid_cells(sc[snum].item[entry], val, count);
  Held h{static_cast<std::uint16_t>(val), static_cast<std::uint8_t>(entry), static_cast<std::uint8_t>(snum),
         static_cast<std::uint16_t>(cells), count, true};
  return hold(h, entry / 3 + 3 - 1, (entry % 3) * 28 - 1);
}

bool hold_status(int field, std::uint16_t val) {
  const int digits = val >= 0x1000 ? 4 : val >= 0x100 ? 3 : 2;  // "%02x"
  Held h{val, static_cast<std::uint8_t>(MAX_CHAN + field), 0, static_cast<std::uint16_t>(digits + 1), false, true};
  return hold(h, 24, 4 * field);
}

void show_status(int field, std::uint16_t val) {
  cur3(24, 4 * field);
  pc::cprintf("%02x ", static_cast<unsigned>(val));
}
