// SPDX-License-Identifier: MIT
#include "format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "fixed2.h"
#include "pc/console/safe_text.h"

namespace {

// "%<width>.2f": right-aligned in `width`.
int fixed2_in(char* out, double v, int width) {
  const int len = fixed2(out, v);
  if (len >= width) return len;
  std::memmove(out + (width - len), out, static_cast<std::size_t>(len));
  std::memset(out, ' ', static_cast<std::size_t>(width - len));
  return width;
}

// "%-16.16s": the name's first 16 characters, terminal-safe, padded with
// blanks to 16 cells.
char* name16(char* out, const char* name) {
  int i = 0;
  for (; i < 16 && name[i] != '\0' && static_cast<unsigned char>(name[i]) < 0x80; ++i)
    out[i] = pc::terminal_safe(name[i]);
  if (i == 16 || name[i] == '\0') {
    for (; i < 16; ++i) out[i] = ' ';
    return out + 16;
  }
  // A character past ASCII: the rest a character at a time.
  const char* p = name + i;
  const std::size_t n = std::strlen(p);
  std::size_t taken = 0;
  out += i;
  for (; i < 16 && taken < n; ++i) {
    int wrote;
    taken += static_cast<std::size_t>(pc::safe_char(p + taken, n - taken, out, wrote));
    out += wrote;
  }
  for (; i < 16; ++i) *out++ = ' ';
  return out;
}

// "%6.2f": the characters the value takes, by writing it.
[[gnu::noinline]] int written_width(double v) {
  char text[kMaxPrint];
  const int len = fixed2(text, v);
  return len > 6 ? len : 6;
}

// The digits of a hundredths count p (0 <= p < 2^52) once rounded to a
// whole number, by its power of two: for p from 2^e up to 2^(e+1) they
// are kDigits[e + 1], one more from kMore[e + 1] on, since at most one of
// the points where rounding gains a digit, 10^k - 0.5, lies between the
// two.  Entry 0 is for p below 1.
struct DigitsByPower {
  int digits[54];
  double more[54];
};

constexpr DigitsByPower digits_by_power() {
  DigitsByPower t{};
  t.digits[0] = 1;
  t.more[0] = 1.0;  // p < 1 never reaches it
  double two = 1;   // 2^e
  for (int i = 1; i < 54; ++i, two *= 2) {
    int digits = 1;
    double ten = 10;
    while (ten - 0.5 <= two) {
      ++digits;
      ten *= 10;
    }
    t.digits[i] = digits;
    t.more[i] = ten - 0.5 < 2 * two ? ten - 0.5 : 2 * two;
  }
  return t;
}

constexpr DigitsByPower kByPower = digits_by_power();

// "%u" of a 16-bit count.
char* decimal(char* out, std::uint16_t v) { return std::to_chars(out, out + 5, v).ptr; }

}  // namespace

int value_width(double v) {
  // The digits of the value rounded to hundredths, as fixed2 rounds it,
  // without a branch on how many there are: the values of some tables
  // change width at random from sample to sample.  Found from the
  // hundredths' power of two (the bits of the double) and one comparison,
  // without rounding them.  A value that lies exactly where rounding gains
  // a digit, and one too large for the hundredths to be exact, are
  // measured by writing them.
  const double a = std::fabs(v);
  if (a < 1e13) [[likely]] {
    const double p = a * 100;
    const int power = static_cast<int>(std::bit_cast<std::uint64_t>(p) >> 52) - 1022;  // e + 1, for p >= 1
    const int i = power > 0 ? power : 0;
    const double more = kByPower.more[i];
    if (p != more) [[likely]] {
      // Two of the hundredths' digits are decimals, and there is at least
      // one before the point.
      const int digits = kByPower.digits[i] + (p > more ? 1 : 0);
      const int width = (std::signbit(v) ? 1 : 0) + (digits > 3 ? digits : 3) + 1;
      return width > 6 ? width : 6;
    }
  }
  return written_width(v);
}

int format_grid_value(char* out, const char* name, double v, const char* unit) {
  char* p = name16(out, name);
  *p++ = ' ';
  p += fixed2_in(p, v, 6);
  *p++ = ' ';
  if (unit[0] == '\0') {
    *p++ = '\0';
  } else {
    int wrote;
    pc::safe_char(unit, std::strlen(unit), p, wrote);
    p += wrote;
  }
  return static_cast<int>(p - out);
}

int format_grid_count(char* out, const char* name, std::uint16_t raw) {
  char* p = name16(out, name);
  *p++ = ' ';
  if (raw < 100) *p++ = ' ';
  if (raw < 10) *p++ = ' ';
  p = decimal(p, raw);
  std::memcpy(p, " raw", 4);
  return static_cast<int>(p + 4 - out);
}

int format_status(char* out, std::uint16_t val) {
  char* p = out;
  if (val < 0x10) *p++ = '0';
  p = std::to_chars(p, p + 4, val, 16).ptr;
  *p++ = ' ';
  return static_cast<int>(p - out);
}

int format_log_value(char* out, double v) {
  const int len = fixed2_in(out, v, 6);
  out[len] = '\n';
  return len + 1;
}

int format_log_count(char* out, std::uint16_t raw) {
  char* p = decimal(out, raw);
  *p++ = '\n';
  return static_cast<int>(p - out);
}
