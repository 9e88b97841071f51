// SPDX-License-Identifier: MIT
// The pace of a serial line: how many characters have arrived at a given
// time, and when a given one has.
#pragma once

#include <cmath>
#include <cstdint>

namespace tlmplay {

struct LinePace {
  double rate = 4800;  // bits a second
  double bits = 11;    // bits a character: start, 8 data, no parity, 2 stop

  // Characters whose last bit has been received `seconds` after the first
  // one's start bit.  A character due at exactly that time counts, whatever
  // the rounding of `seconds`.
  std::uint64_t due(double seconds) const {
    if (!(seconds > 0)) return 0;
    const double n = std::floor(seconds * rate / bits + 1e-6);
    return n < 1e19 ? static_cast<std::uint64_t>(n) : UINT64_MAX;  // a line too fast to pace
  }

  // When the last bit of character n (counted from 1) is received.
  double at(std::uint64_t n) const { return static_cast<double>(n) * bits / rate; }
};

}  // namespace tlmplay
