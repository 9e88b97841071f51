// SPDX-License-Identifier: MIT
#include "scan.h"

#include <cstdlib>
#include <cstring>

namespace {

inline bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool is_0x(const unsigned char* q) { return q[0] == '0' && (q[1] | 0x20) == 'x'; }

// The whole of "%x": white space, a sign, 0x.
int read_hex_any(const char*& p, std::uint16_t& v) {
  const unsigned char* q = reinterpret_cast<const unsigned char*>(p);
  bool neg = false, any = false;
  while (is_space(*q)) ++q;
  if (*q == '-' || *q == '+') neg = *q++ == '-';
  if (is_0x(q)) {
    q += 2;
    any = true;  // the 0 itself
  }
  unsigned n = 0;  // only its low 16 bits are kept
  for (unsigned d; (d = scan_digits.v[*q]) <= 15; ++q) {
    n = (n << 4) | d;
    any = true;
  }
  if (!any) return 0;
  v = static_cast<std::uint16_t>(neg ? 0u - n : n);
  p = reinterpret_cast<const char*>(q);
  return 1;
}

// The usual case first: digits straight away or after the one blank the
// pair loop stops on.
inline int read_hex(const char*& p, std::uint16_t& v) {
  const unsigned char* q = reinterpret_cast<const unsigned char*>(p);
  if (*q == ' ') ++q;
  unsigned n = scan_digits.v[*q];
  if (n > 15 || (n == 0 && (q[1] | 0x20) == 'x')) return read_hex_any(p, v);
  for (unsigned d; (d = scan_digits.v[*++q]) <= 15;) n = (n << 4) | d;
  v = static_cast<std::uint16_t>(n);
  p = reinterpret_cast<const char*>(q);
  return 1;
}

}  // namespace

int scan_hex(const char*& p, std::uint16_t& v) { return read_hex(p, v); }

int scan_pair(const char* p, std::uint16_t& chan, std::uint16_t& val) {
  if (quick_pair(p, chan, val) != nullptr) return 2;
  if (!read_hex(p, chan)) return 0;
  if (*p != ':') return 1;
  ++p;
  return 1 + read_hex(p, val);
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
  while (is_space(static_cast<unsigned char>(*start))) ++start;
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
  while (is_space(*q)) ++q;
  bool neg = false;
  if (*q == '-' || *q == '+') neg = *q++ == '-';
  std::uint16_t n = 0;
  for (; *q >= '0' && *q <= '9'; ++q) n = static_cast<std::uint16_t>(n * 10 + (*q - '0'));
  return static_cast<std::int16_t>(neg ? static_cast<std::uint16_t>(-n) : n);
}
