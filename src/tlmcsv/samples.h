// SPDX-License-Identifier: MIT
// The samples of a line as tlmmon's full screen shows them.
#pragma once

#include <cstdint>
#include <string>

// A sample that shows on the grid: in entry `entry` of the current
// spacecraft's table (scnum).
struct shown_sample {
  int entry;
  std::uint16_t chan;
  std::uint16_t raw;
};

struct line_result {
  bool header = false;  // a header line: scnum is its spacecraft now
  std::string uptime;   // of a header: the word after "uptime is ", without a final "."
  int samples = 0;      // how many were put in the array
};

// Sorts the line as tlmmon does (`cut`: it went on past the buffer).  A
// header line sets scnum; the samples of a telemetry or continuation line
// that the full screen would show go into `out`, in the order shown, at
// most `max` of them.  The line is changed.
line_result take_line(char* line, bool cut, shown_sample* out, int max);
