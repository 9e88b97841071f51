// SPDX-License-Identifier: MIT
// Live serial input end to end: a pseudo-terminal pair stands in for the
// serial line, another one is the console, and the screen is read back
// through the terminal emulator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "pty_run.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using e2e::Line;
using e2e::Session;

// Two channels on every spacecraft: 00 at entry 0 (x0.02 V), 01 at entry 1.
class Serial : public ::testing::Test {
 protected:
  void SetUp() override {
    //                  0     6              21           34           47          59
    const std::string def =
        "00    Battery        0.0          0.02         0.0         V\n"
        "01    Temp           -40.0        0.5          0.0         C\n";
    for (const char* f : {"tlmpac", "tlmlus", "tlmweb", "tlmdov"}) dir_.write(f, def);
  }
  e2e::TempDir dir_;
};

std::string row(const e2e::Screen& s, int r) { return s.rows.at(static_cast<std::size_t>(r)); }

TEST_F(Serial, LinesGiveTheScreenAndAKeyEndsIt) {
  Line line;
  Session s(dir_.path(), line.device());
  ASSERT_TRUE(s.until([&] { return line.configured(); }));
  EXPECT_TRUE(s.console_in_key_mode());
  line.send("PACSAT-11 uptime is 1/2\r");
  line.send("TLM: 00:c8 01:ffff\r");
  // A line spread over a pause longer than the one-second wait still
  // arrives whole.
  line.send("TUS: 01 02");
  s.pump(1500ms);
  line.send(" 03\r");
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 24).rfind("01  02  03  03", 0) == 0; }))
      << e2e::visible(s.screen().raw);
  e2e::Screen sc = s.screen();
  EXPECT_EQ(row(sc, 0).substr(0, 22), "PACSAT   uptime is 1/2");
  EXPECT_EQ(row(sc, 2).substr(0, 25), "Battery            4.00 V");
  EXPECT_EQ(row(sc, 2).substr(27, 25), "Temp" + std::string(13, ' ') + "-40.50 C");

  s.key("q");
  EXPECT_EQ(s.wait(), 0);
  sc = s.screen();
  // 73 blanks from the last column of row 23: row 24 up to column 71.
  EXPECT_EQ(row(sc, 24), std::string(72, ' ') + "03  03  ");
  EXPECT_EQ(row(sc, 23).back(), ' ');
  EXPECT_TRUE(sc.cursor_visible);
  EXPECT_EQ(sc.cursor_row, 24);
  EXPECT_EQ(sc.cursor_col, 0);
  EXPECT_TRUE(s.console_as_before());
}

TEST_F(Serial, OnlyTheCarriageReturnEndsALine) {
  Line line;
  Session s(dir_.path(), line.device());
  ASSERT_TRUE(s.until([&] { return line.configured(); }));
  // The line feed after a CR starts the next line: the header there counts
  // as one but names no spacecraft, so the sample after it is not shown;
  // its token still shows without the line feed.
  line.send("PACSAT-11 uptime 1\r\nDOVE-1 uptime 2\r\nTLM: 00:c8\r");
  // Seven bits a character: E1h is the letter a.
  line.send("PACSAT-11 uptime 3\rTLM: 01:\xe1\xe1\r");
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 2).find("Temp") != std::string::npos; }))
      << e2e::visible(s.screen().raw);
  e2e::Screen sc = s.screen();
  EXPECT_EQ(row(sc, 0).substr(0, 20), "PACSAT   uptime 3   ");
  EXPECT_EQ(row(sc, 2).substr(0, 27), std::string(27, ' '));  // channel 00 never shown
  EXPECT_EQ(row(sc, 2).substr(27, 25), "Temp" + std::string(14, ' ') + "45.00 C");  // aah = 170
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait(), 128 + SIGTERM);
}

TEST_F(Serial, LongLineKeepsItsStartAndItsCarriageReturn) {
  Line line;
  Session s(dir_.path(), line.device());
  ASSERT_TRUE(s.until([&] { return line.configured(); }));
  // 399 characters and the CR: the buffer keeps 398 of them and the CR, so
  // the last pair reads "00:c"; the line after it arrives whole.
  line.send("TLM:" + std::string(390, ' ') + "00:c8\r");
  line.send("TLM: 01:" + std::string(600, '0') + "52\r");
  line.send("TLM: 01:52\r");
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 2).find("  1.00 C") != std::string::npos; }))
      << e2e::visible(s.screen().raw);
  EXPECT_EQ(row(s.screen(), 2).substr(0, 25), "Battery" + std::string(12, ' ') + "0.24 V");
  s.key("q");
  EXPECT_EQ(s.wait(), 0);
}

TEST_F(Serial, HeaderAfterLineFeedShowsWithoutIt) {
  Line line;
  Session s(dir_.path(), line.device());
  ASSERT_TRUE(s.until([&] { return line.configured(); }));
  line.send("PACSAT-11 uptime 1\r\nDOVE-1 uptime 2\r");
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 0).rfind("DOVE", 0) == 0; }));
  EXPECT_EQ(row(s.screen(), 0).substr(0, 18), "DOVE   uptime 2 1 ");
}

TEST_F(Serial, SignalsTidyUpAsAKeyDoes) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    Line line;
    Session s(dir_.path(), line.device());
    ASSERT_TRUE(s.until([&] { return line.configured(); }));
    line.send("TUS: 11 22 33\r");
    ASSERT_TRUE(s.until([&] { return row(s.screen(), 24).rfind("11  22", 0) == 0; }));
    s.signal(sig);
    EXPECT_EQ(s.wait(), 128 + sig) << sig;
    e2e::Screen sc = s.screen();
    EXPECT_EQ(row(sc, 24), std::string(72, ' ') + "33  33  ") << sig;
    EXPECT_TRUE(sc.cursor_visible);
    EXPECT_TRUE(s.console_as_before()) << sig;
  }
}

TEST_F(Serial, KeyOnAQuietLineEndsPromptly) {
  Line line;
  Session s(dir_.path(), line.device());
  ASSERT_TRUE(s.until([&] { return line.configured(); }));
  s.pump(200ms);
  auto t0 = Clock::now();
  s.key(" ");
  EXPECT_EQ(s.wait(), 0);
  // Looked at after every one-second wait: well within a few seconds even
  // on a busy machine.
  EXPECT_LT(Clock::now() - t0, 8s);
  EXPECT_TRUE(s.console_as_before());
}

TEST_F(Serial, DeviceThatCannotBeOpened) {
  e2e::Run run;
  run.args = {"-s"};
  run.dir = dir_.path();
  // The harness gives no environment of its own, so the variable goes in
  // through ours.
  setenv("TLMMON_COM1", "/nonexistent/ttyUSB9", 1);
  e2e::Output out = e2e::on_pipes(TLMMON_BIN, run);
  unsetenv("TLMMON_COM1");
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.err.find("/nonexistent/ttyUSB9"), std::string::npos) << out.err;
  EXPECT_NE(out.err.find("No such file or directory"), std::string::npos) << out.err;
  EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1);
}

TEST_F(Serial, DeviceThatGoesAwayAndComesBack) {
  std::string link = dir_.path() + "/com1";
  auto point = [&](const std::string& target) {
    std::string tmp = link + ".new";
    unlink(tmp.c_str());
    ASSERT_EQ(symlink(target.c_str(), tmp.c_str()), 0);
    ASSERT_EQ(rename(tmp.c_str(), link.c_str()), 0);
  };
  auto first = std::make_unique<Line>();
  point(first->device());
  Session s(dir_.path(), link);
  ASSERT_TRUE(s.until([&] { return first->configured(); }));
  first->send("TLM: 00:64\r");
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 2).find("2.00 V") != std::string::npos; }));

  // Pulled out: the line goes away, the program keeps the screen.
  first.reset();
  unlink(link.c_str());
  s.pump(1500ms);
  EXPECT_NE(row(s.screen(), 2).find("2.00 V"), std::string::npos);

  // Back under the same name: opened and set up again.
  Line second;
  point(second.device());
  ASSERT_TRUE(s.until([&] { return second.configured(); }, 15s));
  second.send("TLM: 00:c8\r");
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 2).find("4.00 V") != std::string::npos; }))
      << e2e::visible(s.screen().raw);
  s.key("x");
  EXPECT_EQ(s.wait(), 0);
}

}  // namespace
