// SPDX-License-Identifier: MIT
// The channel display: lookup, conversion and the two ways of showing a
// sample.
#include <cstdint>

#include "format.h"
#include "grid.h"
#include "pc/console/console.h"
#include "rdat.h"

std::int16_t docount;

void cur(std::int16_t row, std::int16_t col) { pc::_settextposition(row, col); }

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

void print_tlm(std::int16_t snum, std::int16_t chan, std::int16_t val) {
  int i = find_chan(snum, chan);
  if (i < 0) return;
  show_on_grid(snum, i, val, docount != 0);
}

void print_only(std::int16_t snum, std::int16_t chan, std::int16_t val) {
  int i = find_chan(snum, chan);
  if (i < 0) return;
  show_held();
  char line[kMaxPrint];
  const auto raw = static_cast<std::uint16_t>(val);
  const int n = docount ? format_log_count(line, raw) : format_log_value(line, convert(sc[snum].item[i], val));
  pc::put_text(line, static_cast<std::size_t>(n));
}
