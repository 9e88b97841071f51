// SPDX-License-Identifier: MIT
// Definition files under a fuzzer: any contents through the loader (any
// length, NULs, lines of any size, CR without LF), then every lookup and
// both display routines on the table it loaded, over the console on a
// checked 80x25 pseudo-terminal.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "monitor/monitor.h"
#include "pc/console/console.h"
#include "pc/host/textfile.h"
#include "ptyscreen.h"
#include "rdat/rdat.h"
#include "screen/display.h"

namespace {

constexpr std::int16_t TABLE = 3;  // the last one: anything written past it lands outside sc

sat_table tables[4];
fuzz::PtyScreen* screen;

void check_table(const sat_table& tb) {
  if (tb.max_num < 0 || tb.max_num > MAX_CHAN) fuzz::die("max_num %d", tb.max_num);
  for (int i = 0; i < tb.max_num; ++i) {
    const chan_def& d = tb.item[i];
    if (strnlen(d.name, sizeof d.name) > 15) fuzz::die("entry %d: name longer than 15 or without NUL", i);
    if (strnlen(d.units, sizeof d.units) > 6) fuzz::die("entry %d: unit longer than 6 or without NUL", i);
    if (d.type != 0) fuzz::die("entry %d: type %d", i, d.type);
    int k = find_chan(TABLE, d.chan);
    if (k < 0 || k > i || tb.item[k].chan != d.chan) fuzz::die("entry %d: channel %d found at %d", i, d.chan, k);
    for (int j = 0; j < k; ++j)
      if (tb.item[j].chan == d.chan) fuzz::die("channel %d found at %d, but entry %d has it", d.chan, k, j);
  }
}

// Prints with no effect at all: nothing printed, the cursor where it was.
void expect_nothing(std::int16_t snum, std::int16_t chan) {
  int r0, c0, r1, c1;
  pc::get_cursor(r0, c0);
  print_tlm(snum, chan, 1);
  print_only(snum, chan, 1);
  pc::get_cursor(r1, c1);
  if (r0 != r1 || c0 != c1) fuzz::die("a sample that shows nothing moved the cursor");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (std::int16_t i = 0; i < kSpacecraft; ++i) {
    std::string path = std::string(TLMMON_EXAMPLES) + "/" + spacecraft[i].file;
    pc::TextFile f;
    if (!f.open(path.c_str())) fuzz::die("cannot open %s", path.c_str());
    rdat_load(f, i);
  }
  std::memcpy(tables, sc, sizeof sc);
  screen = new fuzz::PtyScreen;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::memcpy(sc, tables, sizeof sc);
  static pc::TextFile f;  // its buffer kept from run to run
  if (!f.open(fuzz::memory_file(data, size))) fuzz::die("cannot open the input");
  rdat_load(f, TABLE);
  f.close();
  if (std::memcmp(sc, tables, TABLE * sizeof(sat_table)) != 0) fuzz::die("loading table %d changed another", TABLE);
  const sat_table& tb = sc[TABLE];
  check_table(tb);

  screen->begin();
  scnum = TABLE;
  only_chan = -1;
  std::uint16_t seed = size > 0 ? static_cast<std::uint16_t>(data[0] << 8 | data[size - 1]) : 0;
  for (int i = 0; i < tb.max_num; ++i) {
    auto v = static_cast<std::int16_t>(seed + i * 7919);
    docount = 0;
    print_tlm(TABLE, tb.item[i].chan, v);
    print_only(TABLE, tb.item[i].chan, v);
    docount = 1;
    print_tlm(TABLE, tb.item[i].chan, v);
    print_only(TABLE, tb.item[i].chan, v);
  }
  // The extremes of a sample through the polynomial of the first entry.
  docount = 0;
  if (tb.max_num > 0) {
    print_tlm(TABLE, tb.item[0].chan, INT16_MIN);
    print_tlm(TABLE, tb.item[0].chan, INT16_MAX);
  }
  expect_nothing(4, tb.max_num > 0 ? tb.item[0].chan : 0);
  std::int16_t missing = 0;
  while (find_chan(TABLE, missing) >= 0) ++missing;
  expect_nothing(TABLE, missing);
  screen->sync();
  return 0;
}
