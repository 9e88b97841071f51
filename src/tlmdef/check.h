// SPDX-License-Identifier: MIT
// tlmdef: how the monitor reads a definition file, entry by entry, and what
// in it is most likely a mistake.
//
// The file is loaded into the monitor's own table with the monitor's own
// loader, so what is listed is what the screen will show.  The warnings come
// from the raw lines, read again in the loader's pieces of 99 characters.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "rdat/rdat.h"

namespace tlmdef {

// What a warning is about.
enum class Issue {
  blank_line,  // an entry for channel 0 with no name
  tab,         // a tab counts as one column
  bad_number,  // text in a number's columns that does not convert, or not all of it
  unread,      // text that nothing reads
  overrun,     // a number that does not end inside its columns
  misplaced,   // a field that starts outside its columns
  name_cut,    // a name of more than 15 characters
  unit_cut,    // a unit of more than 6 characters
  long_line,   // a line of 99 characters or more: more than one entry
  duplicate,   // a channel that is already in the table: never shown
  tus_row,     // entries 66 to 68: on the TUS row
  overlap,     // entries from 69: on the TUS row, on top of one another
  not_read,    // lines past the 80th entry
};

struct Warning {
  int line;  // 1-based
  Issue kind;
  std::string text;
};

struct Check {
  int error = 0;             // errno when the file could not be read
  int lines = 0;             // lines in the file
  int entry_line[MAX_CHAN];  // the line each entry of the table comes from
  std::vector<Warning> warnings;
};

// The table of a definition file by its base name (0 "tlmpac" ... 3
// "tlmdov"), or -1 for any other name.
int def_table(const char* path);

// Loads `path` ("-": standard input) into `tb` and checks its lines.
// False, with r.error set, when the file cannot be opened or read.
bool check_def(const char* path, sat_table& tb, Check& r);

// One line per entry of `tb`: line, index, channel, the decimal that
// -n takes, the name and unit as the screen shows them, the coefficients and
// the grid position.
void print_entries(std::FILE* out, const sat_table& tb, const Check& r);

// "path:line: text", one line per warning.
void print_warnings(std::FILE* out, const char* path, const Check& r);

// Where entry i stands on the 80x25 screen (0-based row and column).
void grid_position(int i, int& row, int& col);

// The command: the four files in the current folder, or the files named.
// Gives the exit status: 0 no warning, 1 warnings, 2 a file cannot be read.
// A bad option ends the program with status 2, --help and --version with 0.
int run(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace tlmdef
