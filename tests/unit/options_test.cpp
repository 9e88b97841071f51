// SPDX-License-Identifier: MIT
// The monitor's command line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "globals.h"
#include "monitor/monitor.h"

namespace {

using Options = ProgramTest;

// Checks how read_args turns arguments into the option globals: each argument list is parsed from
// a plain run, and the four globals are copied into a Parsed to compare, or the process is
// expected to exit with status 2.
struct Parsed {
  // The expected values below are given by position, so this order matters.
  std::int16_t docount, only_chan, doserial, dovolts;
};

Parsed parse(std::vector<std::string> args) {
  // Several cases share one test, so SetUp alone would let options set by one case reach the next.
  plain_run();
  std::vector<char*> argv{const_cast<char*>("tlmmon")};
  for (std::string& a : args) argv.push_back(a.data());
  read_args(static_cast<int>(argv.size()), argv.data());
  return {docount, only_chan, doserial, dovolts};
}

TEST_F(Options, Accepted) {
  struct Case {
    std::vector<std::string> args;
    Parsed want;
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
    Parsed o = parse(c.args);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(o.docount, c.want.docount) << what;
    EXPECT_EQ(o.only_chan, c.want.only_chan) << what;
    EXPECT_EQ(o.doserial, c.want.doserial) << what;
    EXPECT_EQ(o.dovolts, c.want.dovolts) << what;
  }
}

// EXPECT_EXIT runs parse in a child process, so the loop survives each exit; the empty pattern
// leaves the error text unchecked.
TEST_F(Options, RejectedWithStatusTwo) {
  // The bad argument is reached after a good one; the ones after it are
  // never looked at.
  for (const char* bad : {"c", "-", "", "-x", "--c", "+c", "-1"})
    EXPECT_EXIT(parse({"-c", bad, "-n1"}), ::testing::ExitedWithCode(2), "") << '"' << bad << '"';
}

}  // namespace
