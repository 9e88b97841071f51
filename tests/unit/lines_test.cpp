// SPDX-License-Identifier: MIT
// The command line and the sorting of received lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "monitor/monitor.h"
#include "rdat/rdat.h"

namespace {

struct Options {
  std::int16_t docount, only_chan, doserial, dovolts;
};

Options parse(std::vector<std::string> args) {
  docount = doserial = dovolts = 0;
  only_chan = -1;
  std::vector<char*> argv{const_cast<char*>("tlmmon")};
  for (std::string& a : args) argv.push_back(a.data());
  read_args(static_cast<int>(argv.size()), argv.data());
  return {docount, only_chan, doserial, dovolts};
}

TEST(Options, Accepted) {
  struct Case {
    std::vector<std::string> args;
    Options want;
  } cases[] = {
      {{}, {0, -1, 0, 0}},
      {{"-c"}, {1, -1, 0, 0}},
      {{"/count"}, {1, -1, 0, 0}},
      {{"-n31"}, {0, 31, 0, 0}},
      {{"/N31xyz"}, {0, 31, 0, 0}},
      {{"-n"}, {0, 0, 0, 0}},
      {{"-n5", "-n-1"}, {0, -1, 0, 0}},
      {{"-n65535"}, {0, -1, 0, 0}},  // a 16-bit int
      {{"-n 7"}, {0, 7, 0, 0}},
      {{"/s", "-V"}, {0, -1, 1, 1}},
      {{"-S", "-c", "-n2"}, {1, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    Options o = parse(c.args);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(o.docount, c.want.docount) << what;
    EXPECT_EQ(o.only_chan, c.want.only_chan) << what;
    EXPECT_EQ(o.doserial, c.want.doserial) << what;
    EXPECT_EQ(o.dovolts, c.want.dovolts) << what;
  }
}

TEST(Options, RejectedWithStatusTwo) {
  // The bad argument is reached after a good one; the ones after it are
  // never looked at.
  for (const char* bad : {"c", "-", "", "-x", "--c", "+c", "-1"})
    EXPECT_EXIT(parse({"-c", bad, "-n1"}), ::testing::ExitedWithCode(2), "") << '"' << bad << '"';
}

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
  scnum = 3;  // as the loader leaves it
  docount = count;
  only_chan = chan;
  Capture cap;
  for (const std::string& l : lines) {
    std::strncpy(in_buf, l.c_str(), IN_BUF_SIZE - 1);
    sort_line();
  }
  std::string out = cap.text();
  docount = 0;
  only_chan = -1;
  return out;
}

TEST(Sorting, SamplesOfOneChannel) {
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
      {{"PACSAT-11 uptime is 3", "00:1", "LUSAT-1 uptime is 3", "00:1", "WEBER-11 uptime", "00:1"}, 0,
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

TEST(Sorting, CountMode) {
  EXPECT_EQ(run({"TLM: 00:ffff 00:5 00:12345"}, 0, true), "65535\n5\n9029\n");
}

TEST(Sorting, HeaderTextOnTheTopRow) {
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

TEST(Sorting, TusRow) {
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

TEST(Sorting, FindSpaceCountsOnlyBlanks) {
  char s[] = "ab\tc d";
  EXPECT_EQ(find_space(s), s + 4);
  char e[] = "abc";
  EXPECT_EQ(find_space(e), e + 3);
}

}  // namespace
