// SPDX-License-Identifier: MIT
// The one-pass number readers against the C library's scanning, which they
// stand in for: the same count, the same low 16 bits, the same stopping
// place.  Numbers stay within 16 hex digits: past that the library
// saturates, while the reader keeps the low 16 bits on purpose.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rdat/scan.h"

namespace {

// What sscanf makes of the text with "%x", and where it stops.
struct Library {
  int count;
  unsigned v;
  int used;  // characters taken, when it converted
};

Library library(const std::string& s) {
  Library r{0, 0, -1};
  if (std::sscanf(s.c_str(), "%x%n", &r.v, &r.used) == 1) r.count = 1;
  return r;
}

// scan_hex on the text and on every shorter piece of it from its start:
// an end short of the NUL stops reading as the NUL would.
void check(const std::string& s) {
  for (std::size_t len = 0; len <= s.size(); ++len) {
    const std::string piece = s.substr(0, len);
    const Library lib = library(piece);
    std::vector<char> text(s.begin(), s.end());  // no NUL: only the end stops it
    const char* p = text.data();
    std::uint16_t v = 0x4321;
    const int one = scan_hex(p, text.data() + len, v);
    ASSERT_EQ(one, lib.count) << '"' << piece << '"';
    EXPECT_EQ(p - text.data(), one ? lib.used : 0) << '"' << piece << '"';
    EXPECT_EQ(v, one ? lib.v & 0xffff : 0x4321) << '"' << piece << '"';
  }
}

TEST(ScanHex, EdgeCasesAsSscanf) {
  // clang-format off
  for (const char* s : {"", " ", "\t\n", "9c", "  9c", "9c:", "+5", "-1", "-:5", "- 5", "0x1f", "0XfF", "0x:5",
                        "0xg", "0X", "x1", "00", "FFFF", "10000", "1ffff", "ffffffffffffffff", "fedcba9876543210",
                        "-ffffffffffffffff", "aBCd", "\v\f\r7", "0x0x1", "-0x", "9c\x80", "\xff"})
    // clang-format on
    check(s);
}

TEST(ScanHex, RandomTextAsSscanf) {
  std::mt19937 rng(11);
  auto pick = [&](const std::string& from) { return from[rng() % from.size()]; };
  const std::string blanks = " \t\n\v\f\r", hex = "0123456789abcdefABCDEF";
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    for (int k = static_cast<int>(rng() % 3); k > 0; --k) s += pick(blanks);
    if (rng() % 4 == 0) s += pick("+-");
    if (rng() % 4 == 0) s += rng() % 2 ? "0x" : "0X";
    for (int k = static_cast<int>(rng() % 17); k > 0; --k) s += pick(hex);
    if (rng() % 2) s += pick(" g:x\t");
    check(s);
    if (HasFatalFailure()) return;
  }
}

TEST(ScanInt, AsAtoiIn16Bits) {
  std::vector<std::string> cases = {"",      "0",     "31",    "-1", "+7", "  42x",     "\t-32768",
                                    "32768", "65535", "65536", "-",  "x5", "123456789", "-99999"};
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    if (rng() % 3 == 0) s += ' ';
    if (rng() % 3 == 0) s += "+-"[rng() % 2];
    for (int n = static_cast<int>(rng() % 10); n > 0; --n) s += static_cast<char>('0' + rng() % 10);
    if (rng() % 2) s += "x5"[rng() % 2];
    cases.push_back(s);
  }
  for (const std::string& s : cases)
    EXPECT_EQ(scan_int(s.c_str()), static_cast<std::int16_t>(std::atoi(s.c_str()))) << '"' << s << '"';
}

TEST(ScanDouble, DecimalTextAsStrtod) {
  // clang-format off
  std::vector<std::string> cases = {"",      "   ",       "0",      "-0",    "6.25e-2", "  1.5",  "+.5",   "-.",
                                    ".",     "1e",        "1e+",    "1e-5x", "2E3",     "0.02  ", "-1.25", "123.",
                                    "1.2.3", "1e308",     "1e309",  "4.9e-324", "2.4703282292062327e-324",
                                    "0.1000000000000000055511151231257827021181583404541015625",
                                    "  -3.0000000000000000000000000000000000000000000000001e0"};
  // clang-format on
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    if (rng() % 3 == 0) s += ' ';
    if (rng() % 3 == 0) s += "+-"[rng() % 2];
    for (int n = static_cast<int>(rng() % 8); n > 0; --n) s += static_cast<char>('0' + rng() % 10);
    if (rng() % 2) s += '.';
    for (int n = static_cast<int>(rng() % 8); n > 0; --n) s += static_cast<char>('0' + rng() % 10);
    if (rng() % 3 == 0) {
      s += "eE"[rng() % 2];
      if (rng() % 2) s += "+-"[rng() % 2];
      for (int n = static_cast<int>(rng() % 4); n > 0; --n) s += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 2) s += " x"[rng() % 2];
    cases.push_back(s);
  }
  for (const std::string& s : cases)
    EXPECT_EQ(scan_double(s.c_str()), std::strtod(s.c_str(), nullptr)) << '"' << s << '"';
}

}  // namespace
