// SPDX-License-Identifier: MIT
// The channel display: lookup, conversion and the two ways of showing a
// sample.
#include <cmath>
#include <cstdint>

#include "monitor/monitor.h"
#include "pc/console/console.h"
#include "grid.h"
#include "rdat.h"

void cur(std::int16_t row, std::int16_t col) { pc::_settextposition(row, col); }

// For an entry with a quadratic term: the raw values around the middle of
// 8-bit counts (where most channels' samples lie) whose engineering values
// show in six characters, each one tried, up to 2048 either way.
static void six_wide_near(const chan_def& d, std::int16_t& lo, std::int16_t& hi) {
  constexpr int kMiddle = 128, kReach = 2048;
  auto six = [&](int raw) { return six_wide(convert(d, static_cast<std::int16_t>(raw))); };
  if (!six(kMiddle)) return;
  int a = kMiddle, b = kMiddle;
  while (a > kMiddle - kReach && six(a - 1)) --a;
  while (b < kMiddle + kReach && six(b + 1)) ++b;
  lo = static_cast<std::int16_t>(a);
  hi = static_cast<std::int16_t>(b);
}

// The raw values whose engineering values show in six characters.  For an
// entry without a quadratic term, its conversion c2 * raw + c1, rounded at
// each step, never turns back as the raw value grows (or never as it
// falls), so those raw values are a run, and a search finds its ends.
static void six_wide_run(const chan_def& d, std::int16_t& lo, std::int16_t& hi) {
  lo = 1;
  hi = 0;
  if (d.coef3 != 0) {
    six_wide_near(d, lo, hi);
    return;
  }
  if (!std::isfinite(d.coef1) || !std::isfinite(d.coef2)) return;
  auto v = [&](int raw) { return convert(d, static_cast<std::int16_t>(raw)); };
  if (d.coef2 == 0) {
    if (six_wide(v(0))) lo = INT16_MIN, hi = INT16_MAX;
    return;
  }
  // The first raw value from which `holds` is true, holds being false and
  // then true as the raw value grows; INT16_MAX + 1 when it never is.
  auto first = [&](auto holds) {
    int a = INT16_MIN, b = INT16_MAX + 1;
    while (a < b) {
      int m = a + (b - a) / 2;
      if (holds(m)) b = m;
      else a = m + 1;
    }
    return a;
  };
  int from, to;
  if (d.coef2 > 0) {
    from = first([&](int r) { return v(r) > -99.99; });
    to = first([&](int r) { return !(v(r) < 999.99); }) - 1;
  } else {
    from = first([&](int r) { return v(r) < 999.99; });
    to = first([&](int r) { return !(v(r) > -99.99); }) - 1;
  }
  if (from > to || !six_wide(v(from)) || !six_wide(v(to))) return;
  lo = static_cast<std::int16_t>(from);
  hi = static_cast<std::int16_t>(to);
}

void index_chans(std::int16_t snum) {
  sat_table& tb = sc[snum];
  std::uint8_t* last[256];
  for (int b = 0; b < 256; ++b) {
    tb.entry_of[b] = tb.first_of[b] = 0;
    last[b] = &tb.first_of[b];
  }
  for (int i = 0; i < tb.max_num && i < MAX_CHAN; ++i) {
    const chan_def& d = tb.item[i];
    const auto k = static_cast<std::uint8_t>(i + 1);
    if (d.chan >= 0 && d.chan < 256 && tb.entry_of[d.chan] == 0) tb.entry_of[d.chan] = k;
    tb.next_of[i] = 0;
    std::uint8_t*& end = last[static_cast<std::uint8_t>(d.chan)];
    *end = k;
    end = &tb.next_of[i];
    six_wide_run(d, tb.six_lo[i], tb.six_hi[i]);
    tb.six_cells[i] = static_cast<std::uint8_t>(grid_value_cells(6, d.units[0] != '\0'));
  }
}

int find_chan(std::int16_t snum, std::int16_t chan) {
  if (!has_table(snum)) return -1;
  const sat_table& tb = sc[snum];
  if (chan >= 0 && chan < 256) return tb.entry_of[chan] - 1;
  for (int k = tb.first_of[static_cast<std::uint8_t>(chan)]; k != 0; k = tb.next_of[k - 1])
    if (tb.item[k - 1].chan == chan) return k - 1;
  return -1;
}

double convert(const chan_def& d, std::int16_t val) {
  double v = val;
  return ((d.coef3 * v) + d.coef2) * v + d.coef1;
}

void show_on_grid(std::int16_t snum, int entry, std::int16_t val, bool count) {
  const chan_def& d = sc[snum].item[entry];
  cur(static_cast<std::int16_t>(grid_row(entry)), static_cast<std::int16_t>(grid_column(entry)));
  if (count)
    pc::cprintf("%-16.16s %3u raw", d.name, static_cast<unsigned>(static_cast<std::uint16_t>(val)));
  else
    pc::cprintf("%-16.16s %6.2f %c", d.name, convert(d, val), d.units[0]);
}

void print_tlm(std::int16_t snum, std::int16_t chan, std::int16_t val) {
  int i = find_chan(snum, chan);
  if (i < 0) return;
  const bool count = docount != 0;
  if (!hold_on_grid(snum, i, val, count)) show_on_grid(snum, i, val, count);
}

void print_only(std::int16_t snum, std::int16_t chan, std::int16_t val) {
  int i = find_chan(snum, chan);
  if (i < 0) return;
  if (docount)
    pc::cprintf("%u\n", static_cast<unsigned>(static_cast<std::uint16_t>(val)));
  else
    pc::cprintf("%6.2f\n", convert(sc[snum].item[i], val));
}
