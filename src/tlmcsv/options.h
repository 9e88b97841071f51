// SPDX-License-Identifier: MIT
// tlmcsv's command line.
#pragma once

#include <cstdint>
#include <vector>

namespace tlmcsv {

struct CsvOptions {
  std::int16_t spacecraft = -1;  // the one spacecraft kept, or -1 for all
  long channel = -1;             // the one channel kept (0 to FFh), or -1 for all
  char separator = ',';
  bool lf = false;             // rows ended by LF alone, not CR LF
  const char* defs = nullptr;  // the folder of the definition files, or null for the current one
};

// Reads the options into `opt` and the files named into `files`.  A bad
// option or value ends the program with a line naming it and why, status
// 2; --version and --help end it with status 0.
void read_csv_options(int argc, char** argv, CsvOptions& opt, std::vector<const char*>& files);

// A channel as the command line gives it: decimal, as tlmmon -n takes it,
// or hexadecimal written 0x1f or 1fh.  -1 when it is neither or is more than
// a channel's two hexadecimal digits (FFh).
long channel_argument(const char* s);

}  // namespace tlmcsv
