#include "scan.h"

#include <cstdlib>
#include <cstring>

namespace {

inline bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<unsigned char>(c | 0x20);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int scan_hex(const char*& p, std::uint16_t& v) {
  const unsigned char* q = reinterpret_cast<const unsigned char*>(p);
  while (is_space(*q)) ++q;
  bool neg = false;
  if (*q == '-' || *q == '+') neg = *q++ == '-';
  std::uint16_t n = 0;
  bool any = false;
  if (q[0] == '0' && (q[1] | 0x20) == 'x') {
    q += 2;
    any = true;  // the 0 itself
  }
  for (int d; (d = hex_digit(*q)) >= 0; ++q) {
    n = static_cast<std::uint16_t>((n << 4) | d);
    any = true;
  }
  if (!any) return 0;
  v = neg ? static_cast<std::uint16_t>(-n) : n;
  p = reinterpret_cast<const char*>(q);
  return 1;
}

int scan_pair(const char* p, std::uint16_t& chan, std::uint16_t& val) {
  if (!scan_hex(p, chan)) return 0;
  if (*p != ':') return 1;
  ++p;
  return 1 + scan_hex(p, val);
}

double scan_double(const char* p) {
  const char* q = p;
  while (is_space(static_cast<unsigned char>(*q))) ++q;
  const char* start = q;
  if (*q == '-' || *q == '+') ++q;
  const char* digits = q;
  while (*q >= '0' && *q <= '9') ++q;
  bool mantissa = q != digits;
  if (*q == '.') {
    const char* frac = ++q;
    while (*q >= '0' && *q <= '9') ++q;
    mantissa = mantissa || q != frac;
  }
  if (!mantissa) return 0.0;
  if (*q == 'e' || *q == 'E') {
    const char* e = q + 1;
    if (*e == '-' || *e == '+') ++e;
    if (*e >= '0' && *e <= '9') {
      while (*e >= '0' && *e <= '9') ++e;
      q = e;
    }
  }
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
