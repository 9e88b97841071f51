// SPDX-License-Identifier: MIT
// Channel tables: the four spacecraft definition files, loaded at start-up,
// a table's entries by channel and the conversion of a raw sample.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "spacecraft.h"

namespace pc {
class TextFile;
}

// One telemetry channel of a spacecraft.
struct chan_def {
  char name[30];      // at most 15 characters used
  std::int16_t chan;  // channel number as carried in the stream
  std::int16_t type;  // not used
  double coef1;       // constant term
  double coef2;       // linear coefficient
  double coef3;       // quadratic coefficient
  char units[10];     // at most 6 characters used
};

constexpr int MAX_CHAN = 80;

struct sat_table {
  std::int16_t max_num;  // entries loaded
  chan_def item[MAX_CHAN];
  // Made by index_chans, each entry as entry + 1 so that 0 (a table never
  // indexed) is none.  The entries by channel, for find_chan: the first
  // entry of each channel from 0 to 255; for each low byte of a channel the
  // first entry whose channel has it, and from each entry the next one with
  // the same low byte.
  std::uint8_t entry_of[256];
  std::uint8_t first_of[256];
  std::uint8_t next_of[MAX_CHAN];
};

// One table a spacecraft, in the order of the spacecraft table.
using Tables = std::array<sat_table, kSpacecraft>;

// The program's own.
extern sat_table sc[kSpacecraft];

// The current spacecraft, or kNotRecognised: the one a header named last,
// and while the loader fills a table, that table's.
extern std::int16_t scnum;

// Samples are shown as raw counts, not converted.
extern std::int16_t docount;

// Clears the screen and loads the four definition files.  A file that cannot
// be opened ends the program with status 1.
void rdat();

// Loads one definition file into sc[snum].
int rdat1(const char* fname, std::int16_t snum);

// Loads a table from an open definition file.
void rdat_load(pc::TextFile& f, sat_table& tb);
// The four spacecraft's definition files of folder `dir` (null: the
// current one), each into its table, as the program loads them: 0, or the
// error of the first that cannot be read, and its path in `failed`.
int load_four_tables(const char* dir, Tables& tables, std::string& failed);
// The path of spacecraft i's definition file in folder `dir` (null: the
// current one), as messages name it.
std::string definition_path(const char* dir, int i);
// The same into sc[snum].
void rdat_load(pc::TextFile& f, std::int16_t snum);

// Indexes a table for find_chan; the loader does it, anyone
// else who fills a table must.
void index_chans(sat_table& tb);
// The same for sc[snum].
void index_chans(std::int16_t snum);

// The entry of channel `chan` in table `snum`, or -1 when there is none.
int find_chan(std::int16_t snum, std::int16_t chan);

// The same in a table given (indexed by index_chans).
int find_chan(const sat_table& tb, std::int16_t chan);

// Engineering value of a raw sample with the entry's polynomial.
double convert(const chan_def& d, std::int16_t val);
