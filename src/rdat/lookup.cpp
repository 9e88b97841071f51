// SPDX-License-Identifier: MIT
// A table's entries by channel, and the conversion of a raw sample.
#include <cstdint>

#include "rdat.h"

std::int16_t docount;

void index_chans(std::int16_t snum) { index_chans(sc[snum]); }

void index_chans(sat_table& tb) {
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

int find_chan(std::int16_t snum, std::int16_t chan) { return has_table(snum) ? find_chan(sc[snum], chan) : -1; }

int find_chan(const sat_table& tb, std::int16_t chan) {
  if (chan >= 0 && chan < 256) return tb.entry_of[chan] - 1;
  for (int k = tb.first_of[static_cast<std::uint8_t>(chan)]; k != 0; k = tb.next_of[k - 1])
    if (tb.item[k - 1].chan == chan) return k - 1;
  return -1;
}

double convert(const chan_def& d, std::int16_t val) {
  double v = val;
  return ((d.coef3 * v) + d.coef2) * v + d.coef1;
}
