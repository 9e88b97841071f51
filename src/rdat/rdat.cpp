// SPDX-License-Identifier: MIT
// The definition-file loader.
//
// One entry a line, its fields at the fixed columns of def_columns.h: the
// channel in hexadecimal, the name, the three coefficients, the unit.  A
// line is read in pieces of at most 99 characters; every piece is an
// entry, blank ones included.
#include "rdat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/console/console.h"
#include "pc/host/textfile.h"
#include "def_columns.h"
#include "grid.h"
#include "scan.h"

sat_table sc[kSpacecraft];
std::int16_t scnum;

static std::int16_t num;  // entries read so far from the file being loaded
static char* s;           // the line being parsed

void rdat() {
  pc::_clearscreen(pc::_gclearscreen);
  for (std::int16_t i = 0; i < kSpacecraft; ++i) rdat1(spacecraft[i].file, i);
}

[[noreturn]] static void cant_read(int err) {
  pc::flush();  // the cleared screen first, then the message on it
  errno = err;
  std::perror("Can't read telemetry definition file\n");
  std::exit(1);
}

int rdat1(const char* fname, std::int16_t snum) {
  num = 0;
  scnum = snum;
  pc::TextFile f;
  if (!f.open(fname)) cant_read(errno);
  rdat_load(f, snum);
  // One that opens but cannot be read (a folder, say) is just as missing.
  if (f.error() != 0) cant_read(f.error());
  f.close();
  return 0;
}

// A column that lies past the end of the line holds nothing.
static const char* column(std::size_t len, std::size_t col) { return col <= len ? s + col : ""; }

void rdat_load(pc::TextFile& f, std::int16_t snum) {
  show_held();  // made from the table as it was
  char line[kDefPiece];
  num = 0;
  sc[snum].max_num = 0;
  // The table holds 80 entries; later lines are not read.
  while (num < MAX_CHAN && f.gets(line, sizeof line) != nullptr) {
    s = line;
    std::size_t len = std::strlen(s);
    chan_def& d = sc[snum].item[num];
    std::memset(&d, 0, sizeof d);

    const char* p = s + kChanColumn;
    std::uint16_t chan;
    if (scan_hex(p, s + len, chan)) d.chan = static_cast<std::int16_t>(chan);
    d.coef1 = scan_double(column(len, kCoef1Column));
    d.coef2 = scan_double(column(len, kCoef2Column));
    d.coef3 = scan_double(column(len, kCoef3Column));
    std::strncpy(d.name, column(len, kNameColumn), kNameWidth);
    std::strncpy(d.units, column(len, kUnitColumn), kUnitWidth);

    ++num;
    sc[snum].max_num = num;
  }
  index_chans(snum);
}
