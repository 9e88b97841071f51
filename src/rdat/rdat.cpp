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
#include "scan.h"

sat_table sc[kSpacecraft];
std::int16_t scnum;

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
  scnum = snum;
  pc::TextFile f;
  if (!f.open(fname)) cant_read(errno);
  rdat_load(f, snum);
  // One that opens but cannot be read (a folder, say) is just as missing.
  if (f.error() != 0) cant_read(f.error());
  f.close();
  return 0;
}

std::string definition_path(const char* dir, int i) {
  return dir != nullptr ? std::string(dir) + "/" + spacecraft[i].file : spacecraft[i].file;
}

int load_four_tables(const char* dir, Tables& tables, std::string& failed) {
  for (int i = 0; i < kSpacecraft; ++i) {
    const std::string path = definition_path(dir, i);
    pc::TextFile f;
    int err = f.open(path.c_str()) ? 0 : errno;
    if (err == 0) {
      rdat_load(f, tables[static_cast<std::size_t>(i)]);
      err = f.error();
    }
    if (err != 0) {
      failed = path;
      return err;
    }
  }
  return 0;
}

// A column of line s that lies past its end holds nothing.
static const char* column(const char* s, std::size_t len, std::size_t col) { return col <= len ? s + col : ""; }

void rdat_load(pc::TextFile& f, std::int16_t snum) { rdat_load(f, sc[snum]); }

void rdat_load(pc::TextFile& f, sat_table& tb) {
  char line[kDefPiece];
  std::int16_t num = 0;  // entries read so far
  tb.max_num = 0;
  // The table holds 80 entries; later lines are not read.
  while (num < MAX_CHAN && f.gets(line, sizeof line) != nullptr) {
    const char* s = line;
    std::size_t len = std::strlen(s);
    chan_def& d = tb.item[num];
    std::memset(&d, 0, sizeof d);

    const char* p = s + kChanColumn;
    std::uint16_t chan;
    if (scan_hex(p, s + len, chan)) d.chan = static_cast<std::int16_t>(chan);
    d.coef1 = scan_double(column(s, len, kCoef1Column));
    d.coef2 = scan_double(column(s, len, kCoef2Column));
    d.coef3 = scan_double(column(s, len, kCoef3Column));
    std::strncpy(d.name, column(s, len, kNameColumn), kNameWidth);
    std::strncpy(d.units, column(s, len, kUnitColumn), kUnitWidth);

    ++num;
    tb.max_num = num;
  }
  index_chans(tb);
}
