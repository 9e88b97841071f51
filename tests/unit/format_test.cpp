// SPDX-License-Identifier: MIT
// The program's own prints against the C library's printf of the same
// formats, and the width of a value against the length printf gives it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/console/safe_text.h"
#include "screen/format.h"

namespace {

std::string libc(const char* f, auto... a) {
  char buf[kMaxPrint + 64];
  const int n = std::snprintf(buf, sizeof buf, f, a...);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string text(const char* p, int n) { return std::string(p, static_cast<std::size_t>(n)); }

// Values where printing is subtle: signs, zeros, halves that round either
// way, the edges of six characters, huge and tiny magnitudes, not finite;
// then random ones of every kind.
std::vector<double> values() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // clang-format off
  std::vector<double> v = {0.0, -0.0, 0.004, -0.004, 0.005, -0.005, 0.015, 0.025, 0.125, 0.375, 2.675, 1.005,
                           -1.005, 9.995, 99.995, -99.995, -99.99, -99.985, 999.99, 999.995, 999.985, 1000.0,
                           -1000.0, 9999.995, 12345.678, 0.5, 1.5, 2.5, -2.5, 1e-300, 5e-324, -5e-324,
                           999999999999.995, 1e12, -1e12, 9999999999999.99, 9999999999999.995, 1e13, -1e13,
                           std::nextafter(1e13, 0.0), -std::nextafter(1e13, 0.0), 4503599627370495.5 / 100, 999999999999999.9, 1e15, 1e16, -1e300, 1e300,
                           std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), inf, -inf,
                           nan, -nan};
  // clang-format on
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t n = static_cast<std::int64_t>(rng() % 20000001) - 10000000;
    v.push_back(static_cast<double>(n) / 200.0);          // halves of hundredths
    v.push_back(static_cast<double>(n) / 8.0);            // exactly halves of hundredths, for odd n
    v.push_back(static_cast<double>(n) / 100.0 + 0.005);  // next to them
    for (int k = 1; k <= 6; ++k) v.push_back(std::pow(10.0, k) - static_cast<double>(rng() % 2000) / 100000.0);
    double any;
    std::uint64_t bits = rng();
    std::memcpy(&any, &bits, sizeof any);
    v.push_back(any);
    v.push_back(std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 80)));
  }
  return v;
}

TEST(Format, ValuesAsPrintfWritesThem) {
  char out[kMaxPrint];
  for (double v : values()) {
    const std::string six = libc("%6.2f", v);
    ASSERT_EQ(value_width(v), static_cast<int>(six.size())) << six;
    ASSERT_EQ(text(out, format_log_value(out, v)), libc("%6.2f\n", v));
    ASSERT_EQ(text(out, format_grid_value(out, "Bat Temp", v, "C")), libc("%-16.16s %6.2f %c", "Bat Temp", v, 'C'));
  }
}

TEST(Format, CountsAndStatusBytesAsPrintfWritesThem) {
  char out[kMaxPrint];
  for (unsigned raw = 0; raw <= 0xffff; ++raw) {
    const auto r = static_cast<std::uint16_t>(raw);
    ASSERT_EQ(text(out, format_log_count(out, r)), libc("%u\n", raw));
    ASSERT_EQ(text(out, format_grid_count(out, "Frame Counter", r)), libc("%-16.16s %3u raw", "Frame Counter", raw));
    ASSERT_EQ(text(out, format_status(out, r)), libc("%02x ", raw));
  }
}

// Names are cut to 16 and padded, and text from outside is written
// terminal-safe a byte at a time, as under the C locale; an empty unit is
// the NUL that %c writes.
TEST(Format, NamesAndUnitsFromOutside) {
  pc::use_utf8_locale(false);
  // clang-format off
  const char* const names[] = {"", "A", "exactly 16 chars", "seventeen chars!!", "Bus\x1b[2J\x07", "\x9b\x31;1H\x7f",
                               "\xa0\xff tail", "\xc2\xb0\x43 \xc3\x84"};
  // clang-format on
  const char units[] = {'V', '\0', '\x1b', '\x9b', '\x7f', '\xe9'};
  char out[kMaxPrint];
  for (const char* name : names) {
    std::string safe(name);
    for (char& c : safe) c = pc::terminal_safe(c);
    for (char unit : units) {
      const char shown = unit == '\0' ? '\0' : pc::terminal_safe(unit);
      const char unit_text[] = {unit, '\xb0', '\0'};  // its first byte only
      ASSERT_EQ(text(out, format_grid_value(out, name, -12.345, unit_text)),
                libc("%-16.16s %6.2f %c", safe.c_str(), -12.345, shown))
          << name;
    }
    ASSERT_EQ(text(out, format_grid_count(out, name, 7)), libc("%-16.16s %3u raw", safe.c_str(), 7u)) << name;
  }
}

// Under a UTF-8 locale a name is 16 characters padded to 16 cells and the
// unit's first character is all of it; whatever is no printable character
// of one cell is one blank.
TEST(Format, NamesAndUnitsAsCharactersUnderUtf8) {
  if (!pc::use_utf8_locale(true)) GTEST_SKIP() << "no UTF-8 locale on this machine";
  struct Case {
    const char* name;
    const char* unit;
    std::string name16, unit_shown;
  };
  // clang-format off
  const Case cases[] = {
      {"Box \xc2\xb0" "C", "\xc2\xb0" "C", "Box \xc2\xb0" "C" + std::string(10, ' '), "\xc2\xb0"},
      {"\xc3\x84nderung", "\xc3\x84", "\xc3\x84nderung" + std::string(8, ' '), "\xc3\x84"},
      {"\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84", "V",
       "\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84", "V"},  // cut at 16 characters
      {"lone \xc2 x", "\xc2", "lone   x" + std::string(8, ' '), " "},
      {"cut \xe2\x82", "\xe2\x82\xac", "cut  " + std::string(11, ' '), "\xe2\x82\xac"},  // the euro sign
      {"C1 \xc2\x9b" "2J", "\xc2\x85", "C1  2J" + std::string(10, ' '), " "},
      {"wide \xe4\xb8\xad", "\xe4\xb8\xad", "wide  " + std::string(10, ' '), " "},
      {"mark e\xcc\x81", "\xcc\x81", "mark e  " + std::string(8, ' '), " "},
      {"esc\x1b[2J", "\x1b", "esc [2J" + std::string(9, ' '), " "},
  };
  // clang-format on
  char out[kMaxPrint];
  for (const Case& c : cases) {
    EXPECT_EQ(text(out, format_grid_value(out, c.name, 4.5, c.unit)), c.name16 + "   4.50 " + c.unit_shown) << c.name;
    EXPECT_EQ(text(out, format_grid_count(out, c.name, 7)), c.name16 + "   7 raw") << c.name;
  }
  pc::use_utf8_locale(false);
}

}  // namespace
