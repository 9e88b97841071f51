// SPDX-License-Identifier: MIT
// tlmkiss live: a KISS server on loopback, tlmkiss reading it into its line,
// and tlmmon -s reading the line at 4800 bit/s as it reads a TNC.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "kiss_frames.h"
#include "kiss_run.h"
#include "pty_run.h"
#include "two_channels.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kissgen::ui;

// tlmmon -s on tlmkiss's line, recording into a file.
class Live : public e2e::TwoChannels {
 protected:
  e2e::Session monitor(const std::string& record) {
    e2e::Live l;
    l.env = {{"TLMMON_COM1", link_}, {"TLMMON_LOCK_DIR", dir_.path()}, {"TLMMON_RECORD", record}};
    return e2e::Session(dir_.path(), l);
  }
  const std::string link_ = dir_.path() + "/com1";
};

std::string row(const e2e::Screen& s, int r) { return s.rows.at(static_cast<std::size_t>(r)); }

// The server goes away in the middle of a frame and is back 0.3 s later:
// the cut frame leaves nothing, the next frame is on the screen within a
// second, and the screen keeps what it showed.
TEST_F(Live, ServerLostInTheMiddleOfAFrame) {
  kisstest::Server server;
  kisstest::Bridge bridge(TLMKISS_BIN, {"--line", link_, server.address()}, dir_.path());
  ASSERT_TRUE(kisstest::appears(link_));
  const std::string record = dir_.path() + "/pass.tlm";
  e2e::Session s = monitor(record);
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(server.send(ui("PACSAT-11", "TIME-1", "PACSAT-11 uptime is 1/00:00:01.\r") +
                          ui("PACSAT-11", "TLM", "TLM: 00:c8\r")));
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 2).find("4.00 V") != std::string::npos; }))
      << e2e::visible(s.screen().raw);
  const std::string cut = ui("PACSAT-11", "TLM", "TLM: 01:ff\r");
  ASSERT_TRUE(server.send(cut.substr(0, cut.size() - 4)));
  std::this_thread::sleep_for(100ms);
  server.drop();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(server.accept(2s));
  const auto sent = Clock::now();
  ASSERT_TRUE(server.send(ui("PACSAT-11", "TLM", "TLM: 01:50\r")));
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 2).find("0.00 C") != std::string::npos; }, 1s))
      << e2e::visible(s.screen().raw);
  EXPECT_LT(Clock::now() - sent, 1s);
  const e2e::Screen sc = s.screen();
  EXPECT_EQ(row(sc, 0).rfind("PACSAT", 0), 0u) << row(sc, 0);
  EXPECT_NE(row(sc, 0).find("uptime is 1/00:00:01."), std::string::npos) << row(sc, 0);
  EXPECT_NE(row(sc, 2).find("4.00 V"), std::string::npos) << row(sc, 2);

  bridge.signal(SIGTERM);
  EXPECT_EQ(bridge.wait(), 0);
  s.key("x");
  EXPECT_EQ(s.wait(), 0);
  EXPECT_EQ(kisstest::without_time_lines(kisstest::slurp(record)),
            "PACSAT-11>TIME-1 <UI>:\nPACSAT-11 uptime is 1/00:00:01.\n"
            "PACSAT-11>TLM <UI>:\nTLM: 00:c8\n"
            "PACSAT-11>TLM <UI>:\nTLM: 01:50\n");
  const std::string err = bridge.err();
  EXPECT_NE(err.find("tlmkiss: waiting for the TNC at " + server.address() + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("tlmkiss: the TNC at " + server.address() + " is back\n"), std::string::npos) << err;
}

// 150 frames at once, some fourteen seconds of the line and more than the
// reader's buffer holds; the monitor ends by a key near the start and
// another starts a second later: what the first had not read reaches the
// second, from the start of the line the first was reading, and between
// them the recordings hold every line once.
TEST_F(Live, WhatOneMonitorDidNotReadGoesToTheNext) {
  kisstest::Server server;
  kisstest::Bridge bridge(TLMKISS_BIN, {"--line", link_, server.address()}, dir_.path());
  ASSERT_TRUE(kisstest::appears(link_));
  const std::string one = dir_.path() + "/one.tlm", two = dir_.path() + "/two.tlm";
  std::string burst, want;
  for (int i = 0; i < 150; ++i) {
    const std::string text = "TLM: 00:" + std::to_string(10 + i % 90) + " frame " + std::to_string(i);
    burst += ui("PACSAT-11", "TLM", text + "\r");
    want += "PACSAT-11>TLM <UI>:\n" + text + "\n";
  }
  {
    e2e::Session first = monitor(one);
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(server.send(burst));
    ASSERT_TRUE(first.until([&] { return kisstest::slurp(one).find("frame 12\n") != std::string::npos; }));
    first.key("x");
    EXPECT_EQ(first.wait(), 0);
  }
  std::this_thread::sleep_for(1s);
  e2e::Session second = monitor(two);
  ASSERT_TRUE(second.until([&] { return kisstest::slurp(two).find("frame 149\n") != std::string::npos; }, 60s))
      << kisstest::slurp(two);
  bridge.signal(SIGTERM);
  EXPECT_EQ(bridge.wait(), 0);
  second.key("x");
  EXPECT_EQ(second.wait(), 0);
  const std::string a = kisstest::without_time_lines(kisstest::slurp(one));
  const std::string b = kisstest::without_time_lines(kisstest::slurp(two));
  EXPECT_LT(a.size(), want.size() / 2);
  EXPECT_EQ(a + b, want) << "first:\n" << a << "second:\n" << b;
  EXPECT_EQ(bridge.err(), "");
}

// A thousand frames at once, some 12,000 characters, three times what the
// line's reader holds: TERM comes right after the last frame, and every
// line reaches the recording, in order, before tlmkiss ends.
TEST_F(Live, BurstEndedByTermLosesNothing) {
  kisstest::Server server;
  kisstest::Bridge bridge(TLMKISS_BIN, {"--line", link_, server.address()}, dir_.path());
  ASSERT_TRUE(kisstest::appears(link_));
  const std::string record = dir_.path() + "/pass.tlm";
  e2e::Session s = monitor(record);
  ASSERT_TRUE(server.accept());
  std::string burst, want;
  const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < 1000; ++i) {
    const std::string call{digits[i / 1296], digits[i / 36 % 36], digits[i % 36]};
    burst += ui(call, "B", "");
    want += call + ">B <UI>:\n";
  }
  ASSERT_TRUE(server.send(burst));
  bridge.signal(SIGTERM);
  EXPECT_EQ(bridge.wait(120s), 0) << bridge.err();
  EXPECT_EQ(bridge.err(), "");
  // tlmmon has read everything; the last characters it read are still on
  // their way through its line at the line's pace.
  s.until([&] { return kisstest::without_time_lines(kisstest::slurp(record)).size() >= want.size(); }, 10s);
  s.key("x");
  EXPECT_EQ(s.wait(), 0);
  const std::string got = kisstest::without_time_lines(kisstest::slurp(record));
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "the recording differs from the frames sent";
}

}  // namespace
