// SPDX-License-Identifier: MIT
// What a recording holds, read back: its lines, with the time lines apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Recorded {
  std::vector<std::string> lines;   // the received lines, without their LF
  std::vector<std::int64_t> times;  // the time lines' times (ms since 1970)
  std::vector<std::size_t> before;  // for each time line, the index of the line after it
  std::string cut;                  // text after the last LF
};

Recorded read_recording(const std::string& text);

// The text without its time lines.
std::string without_time_lines(const std::string& text);

}  // namespace e2e
