// SPDX-License-Identifier: MIT
// The sorting of received lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "globals.h"
#include "stream/lines.h"
#include "monitor/monitor.h"
#include "stream/pairs.h"
#include "rdat/rdat.h"

namespace {

using Sorting = ProgramTest;

// Tables where channel 0 and channel 1f exist for every spacecraft; entry
// 0 of spacecraft k adds k*1000 to the raw value, so the output tells which
// table a sample was looked up in.
void tables() {
  std::memset(sc, 0, sizeof sc);
  for (int k = 0; k < kSpacecraft; ++k) {
    sc[k].max_num = 2;
    sc[k].item[0].chan = 0;
    sc[k].item[0].coef1 = k * 1000;
    sc[k].item[0].coef2 = 1;
    sc[k].item[1].chan = 0x1f;
    sc[k].item[1].coef2 = 1;
    index_chans(static_cast<std::int16_t>(k));
  }
}

// Runs lines through the sorter and gives what was printed.
std::string run(const std::vector<std::string>& lines, std::int16_t chan, bool count = false) {
  tables();
  plain_run();
  docount = count;
  only_chan = chan;
  Capture cap;
  for (const std::string& l : lines) {
    std::strncpy(in_buf, l.c_str(), IN_BUF_SIZE - 1);
    sort_line();
  }
  return cap.text();
}

TEST_F(Sorting, SamplesOfOneChannel) {
  struct Case {
    std::vector<std::string> lines;
    std::int16_t chan;
    const char* want;
  } cases[] = {
      // Telemetry and continuation lines give the same samples.
      {{"TLM: 00:a5 01:b3"}, 0, "3165.00\n"},
      {{"00:a5 01:b3 1f:7"}, 31, "  7.00\n"},
      {{"PACSAT-11>TLM: 00:a5"}, 0, "3165.00\n"},  // a tag wins over ">"
      // Passed over: ">" without a tag, and TUS lines.
      {{"PACSAT-11>QST 00:a5"}, 0, ""},
      {{"TUS: 00:01 TLM: 00:05"}, 0, ""},
      // Header lines switch the table, in single-channel mode as well.
      {{"PACSAT-11 uptime is 3", "00:1", "LUSAT-1 uptime is 3", "00:1", "WEBER-11 uptime", "00:1"},
       0,
       "  1.00\n1001.00\n2001.00\n"},
      // Not recognised: nothing shows until the next known header.
      {{"DOVE uptime is 4", "00:1", "XSAT-1 uptime", "00:2", "DOVE-1 uptime 9", "00:3"}, 0, "3003.00\n"},
      // The pair steps: five characters on, then the next blank.
      {{"00:1  00:2 000:3 00:1234 00:5"}, 0, "3001.00\n3002.00\n3003.00\n7660.00\n3005.00\n"},
      // Hexadecimal as the library scans it; a raw ffff is -1.
      {{" \t0x0:+10 0:-1 00:ffff 0:0x"}, 0, "3016.00\n2999.00\n2999.00\n3000.00\n"},
      // A pair that does not parse ends the line.
      {{"00:1 00 :2 00:3", "00:1 00:", "0:7"}, 0, "3001.00\n3001.00\n3007.00\n"},
      // Stops at the end of a short line.
      {{"0:1"}, 0, "3001.00\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.lines, c.chan), c.want) << c.lines[0];
}

TEST_F(Sorting, CountMode) { EXPECT_EQ(run({"TLM: 00:ffff 00:5 00:12345"}, 0, true), "65535\n5\n9029\n"); }

TEST_F(Sorting, HeaderTextOnTheTopRow) {
  struct Case {
    const char* line;
    const char* want;
    std::int16_t scnum;
  } cases[] = {
      {"PACSAT-11 uptime is 12/34", "PACSAT   uptime is 12/34", 0},
      // No "-" before the blank: the token runs on to the first later "-".
      {"DOVE uptime is 1-2-3", "DOVE uptime is 1   uptime is 1", 4},
      // Display skips what is not upper case; the comparison used it whole.
      {"\x1b[2JWEBER-9 uptime xx", "JWEBER   uptime xx", 4},
      // A "-" after the blank shortens the rest of the line as well.
      {"LUSAT uptime-5", "LUSAT uptime   uptime", 4},
      {"--LUSAT--1 uptime 1", "LUSAT   uptime 1", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run({c.line}, -1), c.want) << c.line;
    EXPECT_EQ(scnum, c.scnum) << c.line;
  }
}

TEST_F(Sorting, TusRow) {
  std::string all;
  for (int j = 0; j < 20; ++j) all += " " + std::string(1, "0123456789abcdef"[j % 16]) + "f";
  std::string want;
  for (int j = 0; j < 20; ++j) want += std::string(1, "0123456789abcdef"[j % 16]) + "f ";
  EXPECT_EQ(run({"TUS:" + all}, -1), want);
  // A field that does not parse shows the value read last, a wide value
  // prints all its digits, the fixed steps read the "f" after "1ff" as a
  // field of its own, and fields past the end of the line keep that.
  std::string tail;
  for (int j = 0; j < 17; ++j) tail += "0f ";
  EXPECT_EQ(run({"xx TUS: 01 zz1fff"}, -1), "01 01 1fff " + tail);
  // Ignored in single-channel mode.
  EXPECT_EQ(run({"TUS: 01 02"}, 0), "");
}

TEST_F(Sorting, KindsOfLine) {
  struct Case {
    const char* line;
    LineKind kind;
    int content;  // where the content starts
  } cases[] = {
      {"PACSAT-11 uptime is 1", LineKind::header, 9},
      {"X uptim", LineKind::header, 1},
      {" uptime TLM: 01:02", LineKind::header, 0},       // an empty first word
      {"PACSAT-11  uptime", LineKind::continuation, 0},  // two blanks
      {"PACSAT-11\tuptime TLM: 1:2", LineKind::telemetry, 21},
      {"a TLM: b TUS: 01", LineKind::tus, 13},  // TUS wins wherever it stands
      {"PACSAT-11>TLM: 00:01", LineKind::telemetry, 14},
      {"TLM:TLM: 00:01", LineKind::telemetry, 4},  // the first tag
      {"PACSAT-11>STATUS <UI>:", LineKind::passed_over, 0},
      {"00:a5 01:b3", LineKind::continuation, 0},
      {"", LineKind::continuation, 0},
      {"tlm: 00:01 TU S: >", LineKind::passed_over, 0},
  };
  for (const Case& c : cases) {
    const char* content = nullptr;
    EXPECT_EQ(line_kind(c.line, &content), c.kind) << c.line;
    EXPECT_EQ(content - c.line, c.content) << c.line;
  }
}

TEST_F(Sorting, HeaderSpacecraftAsTheTokenizerGivesIt) {
  struct Case {
    const char* line;
    const char* token;
    const char* line_after;  // up to the NUL written
    std::int16_t scnum;
  } cases[] = {
      {"PACSAT-11 uptime", "PACSAT", "PACSAT", 0},
      {"--LUSAT--1 uptime", "LUSAT", "--LUSAT", 1},
      {"DOVE uptime is 1-2", "DOVE uptime is 1", "DOVE uptime is 1", 4},
      {"WEBER uptime", "WEBER uptime", "WEBER uptime", 4},
      {"---", "", "---", 4},
      {"-DOVE", "DOVE", "-DOVE", 3},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    char* token = nullptr;
    EXPECT_EQ(header_spacecraft(line.data(), &token), c.scnum) << c.line;
    EXPECT_STREQ(token, c.token) << c.line;
    EXPECT_STREQ(line.c_str(), c.line_after) << c.line;
  }
}

// The pairs of a line as the rules read them, with the C library's own
// scanning: "%x:%x" at the scan position, then five characters on and on
// to the next blank.
std::vector<Pair> by_the_rules(const char* s) {
  std::vector<Pair> v;
  const char* end = s + std::strlen(s);
  unsigned chan, val;
  while (std::sscanf(s, "%x:%x", &chan, &val) == 2) {
    v.push_back({static_cast<std::uint16_t>(chan), static_cast<std::uint16_t>(val)});
    s = find_space(s + std::min<std::ptrdiff_t>(5, end - s));
  }
  return v;
}

using Reader = int (*)(const char*, const char*, Pair*, int, const char**);

// All pairs read, `max` at a time, the way the line loop reads them.
std::vector<Pair> read_all(Reader read, const char* p, const char* end, int max) {
  std::vector<Pair> v;
  std::vector<Pair> some(static_cast<std::size_t>(max));
  while (p != end) {
    const int n = read(p, end, some.data(), max, &p);
    v.insert(v.end(), some.begin(), some.begin() + n);
  }
  return v;
}

// Lines that are almost what a telemetry line holds: pairs of 1 to 4
// digits of both cases after one or two blanks or a tab, signs and 0x now
// and then, and a few bytes changed into blanks, NULs, tabs, colons, x or
// bytes that read as digits once lower-cased.  Numbers stay within 16
// digits, past which the library saturates.
std::string mutated_line(std::mt19937& rng) {
  static const char kDigits[] = "0123456789abcdefABCDEF";
  static const char kBytes[] = " \t\0:xX0aFg-+@`\x80\xc1";
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += kDigits[rng() % 22];
    return s;
  };
  std::string line;
  if (rng() % 3 == 0) line += "TLM:";
  for (int j = static_cast<int>(rng() % 60); j > 0; --j) {
    // Mostly one blank, as a TNC prints; runs of 0 to 8 blanks reach past
    // the five that the fast reader takes itself.
    const unsigned sep = rng() % 10;
    if (sep < 6) line += ' ';
    else if (sep < 9) line.append(rng() % 9, ' ');
    else line += '\t';
    if (rng() % 20 == 0) line += "+-"[rng() % 2];
    if (rng() % 20 == 0) line += "0x";
    line += digits(1 + static_cast<int>(rng() % (rng() % 8 == 0 ? 4 : 2)));
    line += ':';
    if (rng() % 20 == 0) line += "+-"[rng() % 2];
    if (rng() % 20 == 0) line += "0X";
    line += digits(1 + static_cast<int>(rng() % (rng() % 4 == 0 ? 4 : 3)));
  }
  for (int k = static_cast<int>(rng() % 4); k > 0 && !line.empty(); --k)
    line[rng() % line.size()] = kBytes[rng() % (sizeof kBytes - 1)];
  if (line.size() > IN_BUF_SIZE - 1) line.resize(IN_BUF_SIZE - 1);
  return line;
}

TEST(Pairs, AsTheRulesReadThem) {
  struct Case {
    const char* line;
    std::vector<Pair> want;
  } cases[] = {
      {"00:a5 01:b3", {{0x00, 0xa5}, {0x01, 0xb3}}},
      {" 12:3ff 13:3fe", {{0x12, 0x3ff}, {0x13, 0x3fe}}},
      {"  12:9c  13:a0", {{0x12, 0x9c}, {0x13, 0xa0}}},
      {"1:2 3:4", {{1, 2}}},  // five on lands past the blank: on to the end
      {"12:9c 1:2 3:4", {{0x12, 0x9c}, {1, 2}}},
      {"0x1f:0XfF +1:-1", {{0x1f, 0xff}, {1, 0xffff}}},
      {"12345:abcdef", {{0x2345, 0xcdef}}},
      {"12 :9c", {}},
      {"12:9c 13:", {{0x12, 0x9c}}},
      {"12:9cg 13:1", {{0x12, 0x9c}, {0x13, 1}}},
      {"\t12:\t9c", {{0x12, 0x9c}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(by_the_rules(c.line), c.want) << c.line;
    EXPECT_EQ(read_all(read_pairs_reference, c.line, c.line + std::strlen(c.line), 16), c.want) << c.line;
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const std::string line = mutated_line(rng);
    const char* s = line.c_str();  // up to its first NUL, as the line buffer holds it
    ASSERT_EQ(read_all(read_pairs_reference, s, s + std::strlen(s), 1 + static_cast<int>(rng() % 16)), by_the_rules(s))
        << '"' << line << '"';
  }
}

// The fast reader against the reference: the same pairs, numbers and
// place to go on from, from any place in the line, with any room for
// pairs, on lines whose last byte is the last of their buffer.
TEST(Pairs, FastAsTheReference) {
  std::mt19937 rng(13);
  int pairs = 0;
  for (int i = 0; i < 200000; ++i) {
    const std::string line = mutated_line(rng);
    std::unique_ptr<char[]> buf(
        new char[std::max<std::size_t>(line.size(), 1)]);  // a read past it is a fault under ASan
    std::memcpy(buf.get(), line.data(), line.size());
    const char* end = buf.get() + line.size();
    const char* p = buf.get() + (line.empty() ? 0 : rng() % (line.size() + 1));
    const int max = 1 + static_cast<int>(rng() % 16);
    Pair want[16], got[16];
    const char *want_next = nullptr, *got_next = nullptr;
    const int n = read_pairs_reference(p, end, want, max, &want_next);
    ASSERT_EQ(read_pairs_fast(p, end, got, max, &got_next), n) << '"' << line << "\" from " << p - buf.get();
    ASSERT_EQ(got_next, want_next) << '"' << line << "\" from " << p - buf.get();
    for (int j = 0; j < n; ++j) ASSERT_EQ(got[j], want[j]) << '"' << line << "\" pair " << j;
    pairs += n;
  }
  EXPECT_GT(pairs, 300000);  // the usual forms were among them
}

// The pairs the walk hands on for a line, cut or not.
std::vector<Pair> walked(std::string line, bool cut) {
  std::vector<Pair> got;
  const LineUse use{nullptr, nullptr,
                    [](void* data, const Pair* p, int n) {
                      static_cast<std::vector<Pair>*>(data)->insert(static_cast<std::vector<Pair>*>(data)->end(), p,
                                                                    p + n);
                    },
                    &got};
  walk_line(line.data(), cut, use);
  return got;
}

TEST_F(Sorting, ACutLineGivesNoPairThatReachesTheCut) {
  struct Case {
    const char* line;
    std::vector<Pair> whole, cut;  // the pairs of the line as it is, and of the same line cut after it
  } cases[] = {
      {"TLM: 01:34 02:56", {{1, 0x34}, {2, 0x56}}, {{1, 0x34}}},
      {"TLM: 01:34 ", {{1, 0x34}}, {{1, 0x34}}},         // a blank ended it
      {"TLM: 01:34\t02:5", {{1, 0x34}}, {{1, 0x34}}},    // so does a tab
      {"TLM: 01:\t3", {{1, 3}}, {}},                     // white space inside the pair
      {"01:34 02:5", {{1, 0x34}, {2, 5}}, {{1, 0x34}}},  // a continuation line
      {"TLM: 01:34x", {{1, 0x34}}, {}},                  // glued to what was cut
      {"TLM:01:34", {{1, 0x34}}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(walked(c.line, false), c.whole) << c.line;
    EXPECT_EQ(walked(c.line, true), c.cut) << c.line;
  }
}

TEST_F(Sorting, FindSpaceCountsOnlyBlanks) {
  char s[] = "ab\tc d";
  EXPECT_EQ(find_space(s), s + 4);
  char e[] = "abc";
  EXPECT_EQ(find_space(e), e + 3);
}

}  // namespace
