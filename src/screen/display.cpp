// SPDX-License-Identifier: MIT
// The channel display: a sample's entry, its value, and where it goes.
#include "display.h"

#include "format.h"
#include "grid.h"
#include "pc/console/console.h"
#include "rdat/rdat.h"

// Looks a sample's channel up in table snum, drops it when the index is negative, and otherwise
// passes it to the grid, where it may wait, or writes it as a log line.
void print_tlm(std::int16_t snum, std::int16_t chan, std::int16_t val) {
  int i = find_chan(snum, chan);
  if (i < 0) return;
  const chan_def& d = sc[snum].item[i];
  if (docount) show_count_on_grid(i, d, static_cast<std::uint16_t>(val));
  else show_value_on_grid(i, d, convert(d, val));
}

// Waiting grid prints are shown first, since put_text bypasses their list. A count takes the 16
// bits as unsigned, so -1 logs as 65535.
void print_only(std::int16_t snum, std::int16_t chan, std::int16_t val) {
  int i = find_chan(snum, chan);
  if (i < 0) return;
  show_held();
  char line[kMaxPrint];
  const auto raw = static_cast<std::uint16_t>(val);
  const int n = docount ? format_log_count(line, raw) : format_log_value(line, convert(sc[snum].item[i], val));
  pc::put_text(line, static_cast<std::size_t>(n));
}
