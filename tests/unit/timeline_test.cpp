// SPDX-License-Identifier: MIT
// The recording's time lines: the form both ways, and that the monitor's
// rules pass such a line over.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/timeline.h"
#include "stream/lines.h"

namespace {

TEST(Timeline, FormatsAndReadsBack) {
  struct Case {
    std::int64_t ms;
    const char* line;
  } cases[] = {
      {0, "TIME> 1970-01-01T00:00:00.000Z"},
      {1797829929250, "TIME> 2026-12-21T05:12:09.250Z"},
      {951782400999, "TIME> 2000-02-29T00:00:00.999Z"},  // a leap day of a leap century
      {-1, "TIME> 1969-12-31T23:59:59.999Z"},
      {253402300799999, "TIME> 9999-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) {
    char out[common::timeline::kLength + 1];
    EXPECT_EQ(common::timeline::format(c.ms, out), common::timeline::kLength);
    EXPECT_STREQ(out, c.line);
    std::int64_t back = 12345;
    ASSERT_TRUE(common::timeline::parse(c.line, &back)) << c.line;
    EXPECT_EQ(back, c.ms) << c.line;
  }
}

TEST(Timeline, OtherLinesAreNotTimeLines) {
  const char* lines[] = {
      "",
      "TIME>",
      "TIME> 2026-12-21T05:12:09.250",     // no Z
      "TIME> 2026-12-21 05:12:09.250Z",    // no T
      "TIME> 2026-13-21T05:12:09.250Z",    // month 13
      "TIME> 2026-02-29T05:12:09.250Z",    // not a leap year
      "TIME> 2026-12-21T24:00:00.000Z",    // hour 24
      "TIME> 2026-12-21T05:12:09.250Z x",  // text after it
      "TIME>  2026-12-21T05:12:09.250Z",   // two blanks
      "time> 2026-12-21T05:12:09.250Z",
      "W1AW>TIME> 2026-12-21T05:12:09.250Z",
  };
  for (const char* line : lines) {
    std::int64_t ms = 7;
    EXPECT_FALSE(common::timeline::parse(line, &ms)) << line;
    EXPECT_EQ(ms, 7) << line;
  }
  std::int64_t ms;
  EXPECT_TRUE(common::timeline::parse("TIME> 2026-12-21T05:12:09.250Z   ", &ms));  // trailing blanks
}

TEST(Timeline, TheMonitorPassesItOver) {
  char out[common::timeline::kLength + 1];
  for (std::int64_t ms : {std::int64_t{0}, std::int64_t{1797829929250}}) {
    common::timeline::format(ms, out);
    const char* content;
    EXPECT_EQ(line_kind(out, &content), LineKind::passed_over) << out;
  }
}

}  // namespace
