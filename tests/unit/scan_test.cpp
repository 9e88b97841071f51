// SPDX-License-Identifier: MIT
// The one-pass number readers against the C library's scanning, which they
// stand in for: the same count, the same low 16 bits, the same stopping
// place.  Numbers stay within 16 hex digits: past that the library
// saturates, while the readers keep the low 16 bits on purpose.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rdat/scan.h"

namespace {

// What sscanf makes of the text with "%x:%x", and where "%x" stops.
struct Library {
  int count;
  unsigned chan, val;
  int used;  // characters taken by the first "%x", when it converted
};

Library library(const std::string& s) {
  Library r{0, 0, 0, 0};
  int n = std::sscanf(s.c_str(), "%x:%x", &r.chan, &r.val);
  r.count = n < 0 ? 0 : n;
  unsigned dummy;
  if (std::sscanf(s.c_str(), "%x%n", &dummy, &r.used) < 1) r.used = -1;
  return r;
}

void check(const std::string& s) {
  Library lib = library(s);
  std::uint16_t chan = 0x1234, val = 0x5678;
  int n = scan_pair(s.c_str(), chan, val);
  ASSERT_EQ(n, lib.count) << '"' << s << '"';
  EXPECT_EQ(chan, n >= 1 ? lib.chan & 0xffff : 0x1234) << '"' << s << '"';
  EXPECT_EQ(val, n >= 2 ? lib.val & 0xffff : 0x5678) << '"' << s << '"';

  const char* p = s.c_str();
  std::uint16_t v = 0x4321;
  int one = scan_hex(p, v);
  ASSERT_EQ(one, lib.used >= 0 ? 1 : 0) << '"' << s << '"';
  EXPECT_EQ(p - s.c_str(), one ? lib.used : 0) << '"' << s << '"';
  if (!one) {
    EXPECT_EQ(v, 0x4321);
  }

  // The quick readers either decline or agree with the library.
  std::uint16_t qc = 0x1234, qv = 0x5678;
  if (const char* after = quick_pair(s.c_str(), qc, qv)) {
    ASSERT_EQ(lib.count, 2) << '"' << s << '"';
    EXPECT_EQ(qc, lib.chan & 0xffff) << '"' << s << '"';
    EXPECT_EQ(qv, lib.val & 0xffff) << '"' << s << '"';
    EXPECT_FALSE(std::isxdigit(static_cast<unsigned char>(*after))) << '"' << s << '"';
  } else {
    EXPECT_EQ(qc, 0x1234);
    EXPECT_EQ(qv, 0x5678);
  }
  std::uint16_t qb = 0x4321;
  if (quick_byte(s.c_str(), qb)) {
    ASSERT_GE(lib.count, 1) << '"' << s << '"';
    EXPECT_EQ(qb, lib.chan & 0xffff) << '"' << s << '"';
  } else {
    EXPECT_EQ(qb, 0x4321);
  }
}

TEST(ScanPair, EdgeCasesAsSscanf) {
  for (const char* s : {"", " ", "\t\n", "12:9c", "  12:9c", "12 :9c", "12: 9c", "12:\t 9c", "12:", "12", ":9c",
                        "12:g", "g:12", "-1:-1", "+5:+a", "-:5", "- 5:5", "0x1f:0XfF", "0x:5", "0xg", "0X",
                        "x1:2", "00:00", "FFFF:ffff", "10000:1ffff", "ffffffffffffffff:fedcba9876543210",
                        "-ffffffffffffffff:1", "1:2:3", "1::2", "12:9c 13:a0", "aB:Cd", "\v\f\r7:8",
                        "0x0x1:2", "1:0x", "1:-0x", "9c\x80:1", "7f:\xff"})
    check(s);
  // The forms the stream carries are the quick readers' own.
  std::uint16_t a, b;
  for (const char* s : {"12:9c", " 12:9c", " 0a:ff ", "7F:00\r"}) EXPECT_NE(quick_pair(s, a, b), nullptr) << s;
  for (const char* s : {"5e", " 5e", " 5e 7f", "00\r"}) EXPECT_TRUE(quick_byte(s, a)) << s;
}

TEST(ScanPair, RandomTextAsSscanf) {
  std::mt19937 rng(11);
  auto pick = [&](const std::string& from) { return from[rng() % from.size()]; };
  const std::string blanks = " \t\n\v\f\r", hex = "0123456789abcdefABCDEF";
  auto number = [&] {
    std::string s;
    for (int i = static_cast<int>(rng() % 3); i > 0; --i) s += pick(blanks);
    if (rng() % 4 == 0) s += pick("+-");
    if (rng() % 4 == 0) s += rng() % 2 ? "0x" : "0X";
    for (int i = static_cast<int>(rng() % 17); i > 0; --i) s += pick(hex);
    return s;
  };
  for (int i = 0; i < 100000; ++i) {
    std::string s = number();
    switch (rng() % 6) {
      case 0: s += ":"; break;
      case 1: s += " :"; break;
      case 2: s += pick("g.x;"); break;
      default: s += ':'; break;
    }
    s += number();
    if (rng() % 2) s += pick(" g:x\t");
    check(s);
    if (HasFatalFailure()) return;
  }
  // Any text at all from a small alphabet, runs of digits kept short.
  const std::string alphabet = " \t+-0xX:19afAFgG.";
  for (int i = 0; i < 100000; ++i) {
    std::string s;
    int run = 0;
    for (int n = static_cast<int>(rng() % 14); n > 0; --n) {
      char c = pick(alphabet);
      run = std::isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
      if (run > 16) continue;
      s += c;
    }
    check(s);
    if (HasFatalFailure()) return;
  }
}

#if defined(__SSE2__)
// A TUS line's twenty bytes at once: declined, or what reading them one by
// one gives, three characters apart and never past the line's end.
TEST(ScanStatus, TwentyAtOnceAsOneByOne) {
  std::mt19937 rng(9);
  const std::string alphabet = std::string(" 0123456789abcdefABCDEFgGxX-+@`/:\x80\xc1") + '\0';
  int taken = 0;
  for (int i = 0; i < 100000; ++i) {
    char buf[80];
    std::memset(buf, 'a', sizeof buf);  // what lies past the line's end
    std::string line;
    for (int j = 0; j < 20; ++j) line += " " + std::string(1, "0123456789abcdef"[rng() % 16]) + "0123456789ABCDEF"[rng() % 16];
    if (rng() % 2) line += rng() % 2 ? " 7" : "\r";
    for (int k = static_cast<int>(rng() % 3); k > 0; --k) line[rng() % line.size()] = alphabet[rng() % alphabet.size()];
    std::memcpy(buf, line.c_str(), line.size() + 1);

    std::uint16_t want[20], v = 0x4321;
    const char* p = buf;
    const char* end = buf + std::strlen(buf);
    for (int j = 0; j < 20; ++j) {
      const char* q = p;
      if (!quick_byte(p, v)) scan_hex(q, v);
      want[j] = v;
      p = end - p > 3 ? p + 3 : end;
    }
    std::uint16_t got[20];
    std::fill(std::begin(got), std::end(got), 0x1234);
    if (!quick_status(buf, got)) {
      ASSERT_EQ(std::count(std::begin(got), std::end(got), 0x1234), 20);
      continue;
    }
    ++taken;
    for (int j = 0; j < 20; ++j) ASSERT_EQ(got[j], want[j]) << '"' << line << "\" byte " << j;
  }
  EXPECT_GT(taken, 10000);  // the usual form was among them
}

// A run of usual pairs at once: exactly as many as reading them one by one
// takes, each from the blank after the one before, the same numbers, the
// same place to go on from, and which of them are of the wanted channel.
TEST(ScanPairs, RunAtOnceAsOneByOne) {
  std::mt19937 rng(5);
  // Bytes that are almost what a pair holds: a blank in a digit's place,
  // digits of both cases, bytes that read as digits once lower-cased.
  static const char kAlphabet[] = " :\t0123456789abcdefABCDEFgG@`/\x10\x19\x80\xb0\xe1-+x";
  const std::string alphabet(kAlphabet, sizeof kAlphabet);  // with the NUL
  const std::string digits = "0123456789abcdefABCDEF";
  int runs = 0, found = 0;
  for (int i = 0; i < 200000; ++i) {
    alignas(16) char buf[96];
    for (char& c : buf) c = digits[rng() % digits.size()];  // past the line's end
    std::string line;
    for (int j = static_cast<int>(rng() % 15); j > 0; --j) {
      const unsigned c = rng() % 4 == 0 ? 14 : rng() % 256;
      line += ' ';
      line += digits[(c >> 4) + (rng() % 2 && (c >> 4) > 9 ? 6 : 0)];
      line += digits[(c & 15) + (rng() % 2 && (c & 15) > 9 ? 6 : 0)];
      line += ':';
      line += digits[rng() % digits.size()];
      line += digits[rng() % digits.size()];
    }
    if (rng() % 2) line += alphabet[rng() % alphabet.size()];
    for (int k = static_cast<int>(rng() % 3); k > 0 && !line.empty(); --k)
      line[rng() % line.size()] = alphabet[rng() % alphabet.size()];
    line = line.substr(0, std::min<std::size_t>(line.size(), 90));
    const int wanted = rng() % 8 == 0 ? (rng() % 2 ? -1 : 0x10e) : rng() % 2 ? 14 : static_cast<int>(rng() % 256);

    if (rng() % 2 && !line.empty()) line.erase(0, 1);  // a first pair without its blank
    std::memcpy(buf, line.c_str(), line.size() + 1);

    // One by one: each pair after the one before and the blank after that.
    int want_count = 0;
    std::uint32_t want_found = 0;
    std::uint16_t chans[kQuickPairs], vals[kQuickPairs];
    const char* q = buf;
    for (; want_count < kQuickPairs; ++want_count) {
      if (want_count > 0 && *q != ' ') break;
      const char* after = quick_pair(q, chans[want_count], vals[want_count]);
      if (after == nullptr) break;
      if (chans[want_count] == wanted) want_found |= 1u << want_count;
      q = after;
    }
    const UsualPairs got = quick_pairs(buf, wanted_channel(wanted));
    ASSERT_EQ(got.count, want_count) << '"' << line << '"';
    ASSERT_EQ(got.found, want_found) << '"' << line << "\" channel " << wanted;
    if (got.count > 0) {
      ASSERT_EQ(got.after, q) << '"' << line << '"';
    }
    for (int j = 0; j < got.count; ++j) {
      std::uint16_t c, v;
      usual_pair(got.first + 6 * j, c, v);
      ASSERT_EQ(c, chans[j]) << '"' << line << "\" pair " << j;
      ASSERT_EQ(v, vals[j]) << '"' << line << "\" pair " << j;
    }
    runs += got.count >= 2;
    found += got.found != 0;
  }
  EXPECT_GT(runs, 50000);  // the usual form was among them
  EXPECT_GT(found, 20000);
}
#endif

TEST(ScanInt, AsAtoiIn16Bits) {
  std::vector<std::string> cases = {"", "0", "31", "-1", "+7", "  42x", "\t-32768", "32768", "65535", "65536",
                                    "-", "x5", "123456789", "-99999"};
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
  std::vector<std::string> cases = {"",      "   ",       "0",      "-0",    "6.25e-2", "  1.5",  "+.5",   "-.",
                                    ".",     "1e",        "1e+",    "1e-5x", "2E3",     "0.02  ", "-1.25", "123.",
                                    "1.2.3", "1e308",     "1e309",  "4.9e-324", "2.4703282292062327e-324",
                                    "0.1000000000000000055511151231257827021181583404541015625",
                                    "  -3.0000000000000000000000000000000000000000000000001e0"};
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
  for (const std::string& s : cases) EXPECT_EQ(scan_double(s.c_str()), std::strtod(s.c_str(), nullptr)) << '"' << s << '"';
}

}  // namespace
