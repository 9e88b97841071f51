// SPDX-License-Identifier: MIT
#include "scan.h"

#include <cstdlib>
#include <cstring>

int scan_hex(const char*& p, const char* end, std::uint16_t& v) {
  const char* q = p;
  while (q != end && scan_space(*q)) ++q;
  bool neg = false, any = false;
  if (q != end && (*q == '-' || *q == '+')) neg = *q++ == '-';
  if (end - q >= 2 && q[0] == '0' && (q[1] | 0x20) == 'x') {
    q += 2;
    any = true;  // the 0 itself
  }
  unsigned n = 0;  // only its low 16 bits are kept
  for (unsigned d; q != end && (d = scan_digits.v[static_cast<unsigned char>(*q)]) <= 15; ++q) {
    n = (n << 4) | d;
    any = true;
  }
  if (!any) return 0;
  v = static_cast<std::uint16_t>(neg ? 0u - n : n);
  p = q;
  return 1;
}

const char* decimal_end(const char* p) {
  const char* q = p;
  if (*q == '-' || *q == '+') ++q;
  const char* digits = q;
  while (*q >= '0' && *q <= '9') ++q;
  bool mantissa = q != digits;
  if (*q == '.') {
    const char* frac = ++q;
    while (*q >= '0' && *q <= '9') ++q;
    mantissa = mantissa || q != frac;
  }
  if (!mantissa) return p;
  if (*q == 'e' || *q == 'E') {
    const char* e = q + 1;
    if (*e == '-' || *e == '+') ++e;
    if (*e >= '0' && *e <= '9') {
      while (*e >= '0' && *e <= '9') ++e;
      q = e;
    }
  }
  return q;
}

double scan_double(const char* p) {
  const char* start = p;
  while (scan_space(*start)) ++start;
  const char* q = decimal_end(start);
  if (q == start) return 0.0;
  // What was matched is plain decimal text, which the library converts
  // with correct rounding.
  char text[128];
  std::size_t n = static_cast<std::size_t>(q - start);
  // A match this long starts with more than "0x", so the library reads the
  // same decimal text from the line itself.
  if (n >= sizeof text) return std::strtod(start, nullptr);
  std::memcpy(text, start, n);
  text[n] = '\0';
  return std::strtod(text, nullptr);
}

std::int16_t scan_int(const char* p) {
  const unsigned char* q = reinterpret_cast<const unsigned char*>(p);
  while (scan_space(*q)) ++q;
  bool neg = false;
  if (*q == '-' || *q == '+') neg = *q++ == '-';
  std::uint16_t n = 0;
  for (; *q >= '0' && *q <= '9'; ++q) n = static_cast<std::uint16_t>(n * 10 + (*q - '0'));
  return static_cast<std::int16_t>(neg ? static_cast<std::uint16_t>(-n) : n);
}
