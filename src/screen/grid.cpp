// SPDX-License-Identifier: MIT
// Prints at the full screen's fixed places, and how they may wait.
//
// Replaying a recording, the header, the grid's entries and the status
// bytes are printed over and over before the screen is next sent, and only
// the last print at each place is ever seen.  So on a terminal a print may
// wait at its place (WaitingPrints, with its rule); off a terminal nothing
// waits and every print goes out as it comes.
#include "grid.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "format.h"
#include "layout.h"
#include "pc/console/console.h"
#include "pc/console/safe_text.h"
#include "rdat/rdat.h"
#include "stream/lines.h"

void cur(std::int16_t row, std::int16_t col) { pc::_settextposition(row, col); }

namespace {

// The places: grid entries first, then the status bytes, then the header.
constexpr int kHeader = MAX_CHAN + kStatusFields;
constexpr int kPlaces = kHeader + 1;

// Room for the text of any print at a place: a header line is the longest.
constexpr int kText = 512;
static_assert(kText >= kMaxPrint);

// What a print at a place shows: a grid entry's converted value or raw
// count (of its entry `d`), a status byte (`raw`), or the header (its text
// kept apart).
struct Shown {
  const chan_def* d;
  double value;
  std::uint16_t raw;
  bool count;
};

// Where the program puts the cursor for the print at `place`, 0-based.
void place_position(int place, int& row, int& col) {
  if (place == kHeader) {
    row = col = 0;
  } else if (place < MAX_CHAN) {
    row = grid_row(place) - 1;
    col = grid_column(place) - 1;
  } else {
    row = kStatusRow;
    col = status_column(place - MAX_CHAN);
  }
}

// On a terminal smaller than the page the page is cut where the terminal
// ends: a print stops at its last cell and never scrolls the screen.
bool page_is_cut(int rows, int cols) { return rows < kScreenRows || cols < kScreenColumns; }

// On a terminal the rest of the row where the header's n characters end is
// blank (none when they fill their last row), and the cursor stays where
// the text ended.
int blanks_after_header(int n) {
  if (!pc::is_terminal()) return 0;
  const int c = pc::screen_columns();
  return n % c == 0 ? 0 : c - n % c;
}

// The prints that wait, by this rule, which keeps the screen exactly as
// printing each at once leaves it:
//
//   Waiting prints are listed in the order they came, and every cell of the
//   screen remembers which of them took it last.  None of them scrolls the
//   screen and every character of them is one cell, so what printing them
//   all at once leaves in a cell is what the last one to take it puts
//   there: that is what is shown, a run of cells at a time, and the latest
//   print last, whole, so that the cursor ends where it leaves it.  A print
//   that every later one covers is never formatted at all.  A print of as
//   many cells as the latest at its place, which still holds all of them,
//   may be written over it instead of listed: the screen ends the same.  A
//   print that would scroll the screen first shows everything waiting and
//   is shown at once; on a screen smaller than the page it is cut at the
//   last cell instead and waits as far as it goes.  The header's text is
//   kept for the latest header alone, so the cells an earlier one keeps
//   past a later one are shown when the later one comes.  Everything
//   waiting is shown before the program does anything else with the
//   console (show_all), and when the list is full.
//
// Places start where the cursor is clamped to on the screen as its size
// is.  Prints wait only while the console keeps the screen, and the screen
// keeps its size while any does.
//
// A listed print costs the same whatever its width, without a branch on
// it: the values of a table whose coefficients are quadratic change width
// at random from sample to sample, and a choice made on the width is then
// guessed wrong as often as right.  Writing over is that choice, and is
// made only while it mostly comes out the same way (choose_way).
class WaitingPrints {
 public:
  // Lets a print of `cells` cells that shows `what` wait at `place`: the
  // header (its text kept by keep_header), a grid entry or a status byte.
  // False when it is to be shown at once.
  [[gnu::always_inline]] bool wait(int place, int cells, Shown what) {
    if (static_cast<unsigned>(count_ - 1) >= kList - 1) {
      if (!start_list()) return false;
    }
    const long from = start_[place];
    long to = from + cells;
    // Past the screen's end, or the header (whose limit is -1).
    if (to > limit_[place]) {
      to = wait_apart(place, to);
      if (to < 0) return false;
    } else if (!apart_) {
      // Over the latest print at its place when that still holds all of
      // its cells and has as many: nothing else changes.
      const Id at = last_[place];
      if ((prints_[at].cells == static_cast<std::uint32_t>(cells)) & (cells < inner_[place]) & (owner_[from] == at) &
          (owner_[to - 1] == at)) {
        Print& w = prints_[at];
        w.d = what.d;
        w.value = what.value;
        w.raw = what.raw;
        w.count = what.count;
        latest_ = at;
        ++written_over_;
        return true;
      }
    }
    const auto id = static_cast<Id>(++count_);
    latest_ = id;
    last_[place] = id;
    Print& w = prints_[id];
    w.d = what.d;
    w.value = what.value;
    const std::uint64_t rest = what.raw | static_cast<std::uint64_t>(place) << 16 | std::uint64_t{what.count} << 24 |
                               std::uint64_t{static_cast<std::uint32_t>(cells)} << 32;
    std::memcpy(reinterpret_cast<char*>(&w) + offsetof(Print, raw), &rest, sizeof rest);
    take(from, to, id);
    return true;
  }

  // Whether prints are written over the one before them at their place:
  // whether the values of each place have mostly kept their width.
  bool widths_kept() const { return !apart_; }

  // Keeps the header's text as it came, for the header that waits: `blanks`
  // blanks follow it, and `end` is where its text ends.  It is made
  // terminal-safe when it is shown, most headers never are.
  void keep_header(const char* token, std::size_t a, const char* rest, std::size_t b, int blanks, int end) {
    std::memcpy(header_raw_, token, a);
    std::memcpy(header_raw_ + a, rest, b);
    header_token_ = a;
    header_rest_ = b;
    header_blanks_ = blanks;
    header_end_ = end;
  }

  // Shows every print that waits, each in the cells it took last, the
  // latest last.
  void show_all() {
    if (count_ == 0) return;
    // From the first place printed at to the end of the screen.
    long low = screen_cells_;
    const long high = screen_cells_;
    for (int p = 0; p < kPlaces; ++p)
      if (last_[p] != 0) low = std::min(low, start_[p]);
    for (long c = low; c < high;) {
      const Id id = owner_[c];
      long e = c + 1;
      while (e < high && owner_[e] == id) ++e;
      if (id != 0 && id != latest_) show_cells(id, c, e);
      c = e;
    }
    show_cells(latest_, start_[prints_[latest_].place], end_of(latest_));
    std::fill(owner_ + low, owner_ + high, Id{0});
    std::fill(std::begin(last_), std::end(last_), Id{0});
    choose_way();
    count_ = 0;
    header_ = 0;
  }

  // The text of a print at `place`; gives its length.
  int text_of(int place, const Shown& s, char* text) const {
    if (place == kHeader) {
      int cells;
      char* p = text + pc::safe_copy(text, header_raw_, header_token_, cells);
      *p++ = ' ';
      *p++ = ' ';
      p += pc::safe_copy(p, header_raw_ + header_token_, header_rest_, cells);
      std::memset(p, ' ', static_cast<std::size_t>(header_blanks_));
      return static_cast<int>(p - text) + header_blanks_;
    }
    if (place >= MAX_CHAN) return format_status(text, s.raw);
    return s.count ? format_grid_count(text, s.d->name, s.raw)
                   : format_grid_value(text, s.d->name, s.value, s.d->units);
  }

 private:
  // A waiting print, named by its place in the list from 1 on; 0 names
  // none.
  using Id = std::uint16_t;
  static constexpr int kList = 8192;

  // A print as it waits: what it shows, where, and the cells it takes.
  struct Print {
    const chan_def* d;
    double value;
    std::uint16_t raw;
    std::uint8_t place;
    bool count;
    std::uint32_t cells;
  };
  static_assert(sizeof(Print) == 24 && offsetof(Print, raw) == 16 && offsetof(Print, cells) == 20,
                "its last eight bytes are stored as one");

  // The list is empty or full: shows what is in it and starts anew, when
  // prints may wait.
  [[gnu::noinline]] bool start_list() {
    show_all();
    return may_wait();
  }

  // A print at `place` that runs past the screen's end, or a header, which
  // would end at `to`: where it ends as it waits, or -1 when it is to be
  // shown at once.
  [[gnu::noinline]] long wait_apart(int place, long to) {
    if (to > screen_cells_) {
      if (!cut_) {
        show_all();
        return -1;
      }
      to = screen_cells_;
    }
    if (place == kHeader) {
      if (header_ != 0) show_header_past(to);
      header_ = static_cast<Id>(count_ + 1);
      header_to_ = to;
    }
    return to;
  }

  // Whether the prints of the list to come may be written over the one
  // before them at their place, by how that went for the list just shown.
  // Where a place's values keep their width it mostly does, and a print
  // written over does less than one listed; where they change width at
  // random it seldom does, and the choice, guessed wrong as often as
  // right, costs more than it saves.  So it goes on while three prints of
  // four are written over; else prints are listed one by one, and every
  // sixteenth list tries again.
  void choose_way() {
    if (!apart_) {
      if (written_over_ * 4 < (written_over_ + count_) * 3) {
        apart_ = true;
        lists_apart_ = 0;
      }
    } else if (++lists_apart_ == 16) {
      apart_ = false;
    }
    written_over_ = 0;
  }

  // Whether prints may wait: the console keeps the screen.  Asked when
  // nothing waits, so the screen keeps its size while anything does.
  bool may_wait() {
    if (!pc::keeps_screen()) return false;
    const int r = pc::screen_rows(), c = pc::screen_columns();
    if (r != rows_ || c != cols_) {
      rows_ = r;
      cols_ = c;
      cut_ = page_is_cut(r, c);
      screen_cells_ = static_cast<long>(r) * c;
      for (int p = 0; p < kPlaces; ++p) {
        int row, col;
        place_position(p, row, col);
        start_[p] = pc::clamped_cell(row, col);
        limit_[p] = p == kHeader ? -1 : screen_cells_;
      }
      // A print at a place from where another place's shortest print
      // could lie inside it, leaving its first and last cells.
      for (int p = 0; p < kPlaces; ++p) {
        inner_[p] = kText;
        for (int q = 0; q < kPlaces; ++q) {
          const long shortest = q < MAX_CHAN ? 24 : q == kHeader ? 1 : 3;
          if (start_[q] > start_[p])
            inner_[p] = std::min(inner_[p], static_cast<int>(start_[q] - start_[p] + shortest + 1));
        }
      }
    }
    return true;
  }

  // Where the cells of print `id` on the screen end.
  long end_of(int id) const {
    const Print& w = prints_[id];
    return std::min(start_[w.place] + static_cast<long>(w.cells), screen_cells_);
  }

  // Cells `from` to `to` are the print `id`'s now.  A grid print takes 16
  // to 48 cells: three stores of 16 that overlap as its width asks.
  [[gnu::always_inline]] void take(long from, long to, Id id) {
    const long n = to - from;
    if (n < 16 || n > 48) [[unlikely]] {
      std::fill(owner_ + from, owner_ + to, id);
      return;
    }
    // Sixteen cells' worth, as the machine stores them at once.
    using Run = Id __attribute__((vector_size(32)));
    const Run run = Run{} + id;
    Id* const o = owner_;
    std::memcpy(o + from, &run, sizeof run);
    std::memcpy(o + std::min(from + 16, to - 16), &run, sizeof run);
    std::memcpy(o + (to - 16), &run, sizeof run);
  }

  // Shows cells `c` to `e` of the screen, which print `id` took last.
  [[gnu::noinline]] void show_cells(int id, long c, long e) {
    const Print& w = prints_[id];
    const long from = start_[w.place];
    const int cells = static_cast<int>(w.cells);
    const int lo = static_cast<int>(c - from), hi = static_cast<int>(e - from);
    char text[kText];
    const auto n = static_cast<std::size_t>(text_of(w.place, Shown{w.d, w.value, w.raw, w.count}, text));
    pc::set_cursor_cell(c);
    // A text of as many bytes as cells is a byte a cell.
    const bool bytes = n == static_cast<std::size_t>(cells);
    const std::size_t a = lo == 0 ? 0 : bytes ? static_cast<std::size_t>(lo) : pc::cell_offset(text, n, lo);
    const std::size_t b = hi == cells ? n : bytes ? static_cast<std::size_t>(hi) : pc::cell_offset(text, n, hi);
    pc::put_text(text + a, b - a);
    if (w.place == kHeader && hi == cells && header_end_ < cells) pc::set_cursor_cell(header_end_);
  }

  // A header is about to wait and take the cells up to `to`: what the one
  // waiting before it still holds past them is shown now, from its text.
  void show_header_past(long to) {
    for (long c = to; c < header_to_;) {
      const bool held = owner_[c] == header_;
      long e = c + 1;
      while (e < header_to_ && (owner_[e] == header_) == held) ++e;
      if (held) {
        show_cells(header_, c, e);
        std::fill(owner_ + c, owner_ + e, Id{0});
      }
      c = e;
    }
  }

  // The screen the places were laid out for, and whether it cuts the page.
  int rows_ = 0, cols_ = 0;
  bool cut_ = false;
  long screen_cells_ = 0;
  long start_[kPlaces] = {};
  long limit_[kPlaces] = {};  // where a print there may end and still wait
  int inner_[kPlaces] = {};   // from how many cells one there may hold another

  // The waiting prints in the order they came, from prints_[1] on.
  Print prints_[kList + 1] = {};
  int count_ = 0;
  Id latest_ = 0;          // the one that came last, which holds all of its cells
  Id last_[kPlaces] = {};  // the latest at each place
  // Whether each print is listed, or may be written over the latest at its
  // place; how many were in this list, and the lists listed one by one
  // since writing over was tried.
  bool apart_ = false;
  int written_over_ = 0;
  int lists_apart_ = 0;
  // For each cell of the screen, the waiting print that took it last.
  Id owner_[pc::kMaxModelCells] = {};

  // The header as it waits: its token and the rest of its line as they
  // came, and the blanks after them; a longer one is shown at once.
  // header_ is the latest header waiting (0 for none) and header_to_ where
  // its cells end.
  char header_raw_[kText] = {};
  std::size_t header_token_ = 0, header_rest_ = 0;
  int header_blanks_ = 0;
  int header_end_ = 0;
  Id header_ = 0;
  long header_to_ = 0;
};

// Every member starts as zero, so the object (over two megabytes, most of
// it owner_) is zero-initialised storage and takes no room in the program's
// file.
WaitingPrints waiting;

// A print shown at once, where the program puts the cursor for it.
// (What it shows comes in its parts, which a call keeps in registers.)
[[gnu::noinline]] void write_now(int place, int cells, const chan_def* d, double value, std::uint16_t raw, bool count) {
  const Shown what{d, value, raw, count};
  if (place < MAX_CHAN) cur(static_cast<std::int16_t>(grid_row(place)), static_cast<std::int16_t>(grid_column(place)));
  else if (place == kHeader) pc::set_cursor(0, 0);
  else pc::set_cursor(kStatusRow, status_column(place - MAX_CHAN));
  char text[kText];
  auto n = static_cast<std::size_t>(waiting.text_of(place, what, text));
  if (pc::is_terminal() && page_is_cut(pc::screen_rows(), pc::screen_columns())) {
    int row, col;
    place_position(place, row, col);
    const long room = static_cast<long>(pc::screen_rows()) * pc::screen_columns() - pc::clamped_cell(row, col);
    if (room < cells) n = pc::cell_offset(text, n, static_cast<int>(room));
  }
  pc::put_text(text, n);
}

// A grid print: the name in 16 cells, a blank, the value or count, then a
// blank and the unit (one cell even when empty) or " raw".
[[gnu::always_inline]] inline void show_on_grid(int entry, int cells, Shown what) {
  if (!waiting.wait(entry, cells, what)) write_now(entry, cells, what.d, what.value, what.raw, what.count);
}

}  // namespace

void show_header(const char* token, const char* rest) {
  const std::size_t a = std::strlen(token), b = std::strlen(rest);
  // n counts cells; its text takes no more bytes than the line's.
  const int n = pc::safe_cells(token, a) + 2 + pc::safe_cells(rest, b), blanks = blanks_after_header(n);
  if (static_cast<int>(a + 2 + b) + blanks <= kText && waiting.wait(kHeader, n + blanks, Shown{})) {
    // Shown from its own copy: the line it comes from is read over.
    waiting.keep_header(token, a, rest, b, blanks, n);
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
    pc::set_cursor_cell(n);
  }
}

void show_value_on_grid(int entry, const chan_def& d, double v) {
  // Where values keep their width most take the usual six places, rounded
  // to two decimals from -99.99 to 999.99, and asking that first is the
  // quicker way; where they change width at random it is a guess.
  const bool usual = waiting.widths_kept() && v > -99.99 && v < 999.99;
  show_on_grid(entry, 16 + 1 + (usual ? 6 : value_width(v)) + 2, Shown{&d, v, 0, false});
}

void show_count_on_grid(int entry, const chan_def& d, std::uint16_t raw) {
  show_on_grid(entry, 16 + 1 + (raw >= 10000 ? 5 : raw >= 1000 ? 4 : 3) + 4, Shown{&d, 0, raw, true});
}

void show_status(int field, std::uint16_t val) {
  const int cells = (val >= 0x1000 ? 4 : val >= 0x100 ? 3 : 2) + 1;
  const Shown byte{nullptr, 0, val, false};
  if (!waiting.wait(MAX_CHAN + field, cells, byte)) write_now(MAX_CHAN + field, cells, nullptr, 0, val, false);
}

void show_held() { waiting.show_all(); }

void show_screen() {
  show_held();
  pc::flush();
}
