// SPDX-License-Identifier: MIT
// What the monitor does with a received line: its samples on the full
// screen, or those of the one channel logged as lines of the log.
#include "monitor.h"
#include "rdat/rdat.h"
#include "screen/display.h"
#include "screen/grid.h"
#include "stream/lines.h"

char in_buf[IN_BUF_SIZE];
bool in_cut;
std::int16_t doserial;
std::int16_t dovolts;
std::int16_t only_chan = -1;

// The header's text on the top row: the token from its first capital
// letter, then two blanks and the rest of the line from its first blank.
static void show_header_line(void*, char* token, char* rest) {
  char* t1 = token;
  while (*t1 != '\0' && !(*t1 >= 'A' && *t1 <= 'Z')) ++t1;
  show_header(t1, rest);
}

static void show_status_byte(void*, int field, std::uint16_t byte) { show_status(field, byte); }

static void show_samples(void*, const Pair* pairs, int n) {
  for (int i = 0; i < n; ++i)
    print_tlm(scnum, static_cast<std::int16_t>(pairs[i].chan), static_cast<std::int16_t>(pairs[i].val));
}

static void log_samples(void*, const Pair* pairs, int n) {
  for (int i = 0; i < n; ++i) {
    const auto chan = static_cast<std::int16_t>(pairs[i].chan);
    if (chan == only_chan) print_only(scnum, chan, static_cast<std::int16_t>(pairs[i].val));
  }
}

void sort_line() {
  static constexpr LineUse full_screen{show_header_line, show_status_byte, show_samples, nullptr};
  static constexpr LineUse log{nullptr, nullptr, log_samples, nullptr};
  walk_line(in_buf, in_cut, only_chan == -1 ? full_screen : log);
}
