// SPDX-License-Identifier: MIT
// tlmcsv's command line.
#pragma once

#include <cstdint>
#include <vector>

#include "samples/channel_arg.h"

namespace tlmcsv {

struct CsvOptions {
  std::int16_t spacecraft = -1;      // the one spacecraft kept, or -1 for all
  std::vector<samples::ChannelArg> channels;  // those kept; none: all
  char separator = ',';
  bool lf = false;             // rows ended by LF alone, not CR LF
  const char* defs = nullptr;  // the folder of the definition files, or null for the current one
};

// Reads the options into `opt` and the files named into `files`.  A bad
// option or value ends the program with a line naming it and why, status
// 2; --version and --help end it with status 0.
void read_csv_options(int argc, char** argv, CsvOptions& opt, std::vector<const char*>& files);

// Once the tables are loaded: a channel name that none of them has (of the
// spacecraft kept, when one is) is a usage error, status 2.
void check_channel_names(const CsvOptions& opt, const Tables& tables);

}  // namespace tlmcsv
