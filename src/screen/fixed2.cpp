// SPDX-License-Identifier: MIT
// "%.2f" in integers for the values a table gives (below 10^13 in size):
// the value times 100 rounded to a whole number of hundredths, then its
// digits.  std::to_chars writes the others, and is what this must equal;
// for these it takes about 550 instructions a value, which left the
// single-channel log at the edge of twenty times an awk program's pace.
//
// The rounding is exact although v * 100 is rounded once when it is
// computed: below 2^52 every half (k + 0.5) is a double, so the rounded
// product falls on the same side of each half as the exact one, or on the
// half itself.  Only then does the rounding error (from fma, exact) say
// which way the exact product lies.
#include "fixed2.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "format.h"

int fixed2(char* out, double v) {
  if (!(std::fabs(v) < 1e13)) {
    const auto r = std::to_chars(out, out + kMaxPrint, v, std::chars_format::fixed, 2);
    return static_cast<int>(r.ptr - out);
  }
  const double p = v * 100;
  double h = std::nearbyint(p);  // a half to the even one
  if (std::fabs(p - std::trunc(p)) == 0.5) {
    const double error = std::fma(v, 100, -p);  // v * 100 - p, exactly
    if (error > 0) h = std::ceil(p);
    if (error < 0) h = std::floor(p);
  }
  const auto hundredths = static_cast<std::uint64_t>(std::fabs(h));
  char* q = out;
  if (std::signbit(v)) *q++ = '-';
  q = std::to_chars(q, q + 20, hundredths / 100).ptr;
  const auto cents = static_cast<unsigned>(hundredths % 100);
  q[0] = '.';
  q[1] = static_cast<char>('0' + cents / 10);
  q[2] = static_cast<char>('0' + cents % 10);
  return static_cast<int>(q + 3 - out);
}
