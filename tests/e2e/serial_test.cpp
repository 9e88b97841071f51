// SPDX-License-Identifier: MIT
// Live serial input end to end: a pseudo-terminal pair stands in for the
// serial line, another one is the console, and the screen is read back
// through the terminal emulator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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
#include "recorded.h"
#include "two_channels.h"

namespace {

using e2e::slurp;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using e2e::Line;
using e2e::Session;

class Serial : public e2e::TwoChannels {};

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

TEST_F(Serial, CrLfOrCrLfEndsALine) {
  struct Case {
    const char* what;
    std::string before, after;  // sent with a pause longer than the one-second wait between
  } cases[] = {
      {"CR LF", "PACSAT-11 uptime 1\r\nTLM: 00:c8\r\n", ""},
      {"LF", "PACSAT-11 uptime 1\nTLM: 00:c8\n", ""},
      {"CR", "PACSAT-11 uptime 1\rTLM: 00:c8\r", ""},
      {"LF CR: two ends", "PACSAT-11 uptime 1\n\rTLM: 00:c8\n\r", ""},
      // Were the LF the start of the next line, its header would name no
      // spacecraft and the sample after it would not show.
      {"the LF of a CR LF after a pause", "TLM: 00:0a\r", "\nPACSAT-11 uptime 1\rTLM: 00:c8\r"},
      {"a shorter header blanks the rest of the row",
       "WEBER-11 uptime is 211/02:33:50.  Time is Sun Dec 20 01:02:03 2026\r\nPACSAT-11 uptime 1\r\nTLM: 00:c8\r\n",
       ""},
      {"seven bits a character: E3h is c", "PACSAT-11 uptime 1\r\nTLM: 00:\xe3\xb8\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Line line;
    Session s(dir_.path(), line.device());
    ASSERT_TRUE(s.until([&] { return line.configured(); }));
    line.send(c.before);
    if (!c.after.empty()) {
      s.pump(1500ms);
      line.send(c.after);
    }
    ASSERT_TRUE(s.until([&] { return row(s.screen(), 2).find("4.00 V") != std::string::npos; }))
        << e2e::visible(s.screen().raw);
    e2e::Screen sc = s.screen();
    EXPECT_EQ(row(sc, 0), "PACSAT   uptime 1" + std::string(63, ' '));
    EXPECT_EQ(row(sc, 2).substr(0, 25), "Battery            4.00 V");
    s.key("q");
    EXPECT_EQ(s.wait(), 0);
  }
}

TEST_F(Serial, PairCutByTheLineBufferIsNotTaken) {
  Line line;
  Session s(dir_.path(), line.device());
  ASSERT_TRUE(s.until([&] { return line.configured(); }));
  // 450 characters, of which the first 399 are kept: pairs of channel 7f
  // (in no table), 01:34 whole before the cut, 00:10 cut to 00:1 and not
  // taken, and pairs of channel 00 past the cut.  The TUS line after it
  // tells that the line was taken.
  std::string long_line = "TLM: 00:c8";
  while (long_line.size() + 6 < 389) long_line += " 7f:00";
  long_line.resize(389, ' ');
  long_line += "01:34 00:10";
  while (long_line.size() < 450) long_line += " 00:ff";
  long_line.resize(450);
  line.send(long_line + "\r");
  line.send("TUS: 11\r");
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 24).rfind("11", 0) == 0; })) << e2e::visible(s.screen().raw);
  EXPECT_EQ(row(s.screen(), 2).substr(0, 52),
            "Battery" + std::string(12, ' ') + "4.00 V  " + "Temp" + std::string(13, ' ') + "-14.00 C");
  // A line far longer than the buffer, then one that arrives whole.
  line.send("TLM: 01:" + std::string(600, '0') + "52\r");
  line.send("TLM: 01:52\r");
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 2).find("  1.00 C") != std::string::npos; }))
      << e2e::visible(s.screen().raw);
  EXPECT_EQ(row(s.screen(), 2).substr(0, 25), "Battery" + std::string(12, ' ') + "4.00 V");
  s.key("q");
  EXPECT_EQ(s.wait(), 0);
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

// Points the link at a device in one step, as udev moves a by-id name.
bool repoint(const std::string& link, const std::string& target) {
  const std::string tmp = link + ".new";
  unlink(tmp.c_str());
  return symlink(target.c_str(), tmp.c_str()) == 0 && rename(tmp.c_str(), link.c_str()) == 0;
}

TEST_F(Serial, DeviceThatGoesAwayAndComesBack) {
  std::string link = dir_.path() + "/com1";
  auto point = [&](const std::string& target) { ASSERT_TRUE(repoint(link, target)); };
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

  // Back under the same name: opened and set up again, and read from the
  // first line end on (what comes before it is the rest of a line).
  Line second;
  point(second.device());
  ASSERT_TRUE(s.until([&] { return second.configured(); }, 15s));
  second.send("00:10\rTLM: 00:c8\r");
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 2).find("4.00 V") != std::string::npos; }))
      << e2e::visible(s.screen().raw);
  s.key("x");
  EXPECT_EQ(s.wait(), 0);
}

}  // namespace

namespace {

std::size_t lines_in(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST_F(Serial, OwnTerminalIsRefusedAsTheLine) {
  Line other;  // standing in for the console by its own name, as standard input
  struct Case {
    const char* name;
    std::string device;
    bool as_input;
    std::string why = "it is this program's own terminal";
  };
  for (const Case& c : {Case{"/dev/tty", "/dev/tty", false}, Case{"standard input's device", other.device(), true},
                        Case{"the master clone", "/dev/ptmx", false, "it is the pseudo-terminal master clone"}}) {
    SCOPED_TRACE(c.name);
    e2e::Live l;
    l.env = {{"TLMMON_COM1", c.device}, {"TLMMON_LOCK_DIR", dir_.path()}};
    if (c.as_input) l.in_fd = open(c.device.c_str(), O_RDWR | O_NOCTTY);
    Session s(dir_.path(), l);
    if (c.as_input) close(l.in_fd);
    EXPECT_EQ(s.wait(), 1);
    EXPECT_TRUE(s.console_as_before());
    std::string text;
    for (const std::string& r : s.screen().rows) text += r;
    EXPECT_NE(text.find("tlmmon: cannot use serial port " + c.device + ": " + c.why), std::string::npos) << text;
  }
}

// Bursts far longer than the receive ring, written into the line as fast as
// it takes them: every line arrives, and no sooner than the line's own
// rate, 4800 bit/s with 11-bit frames, could have brought it.
TEST_F(Serial, BurstsAtFullSpeedLoseNothing) {
  Line line;
  e2e::Live l;
  const std::string record = dir_.path() + "/pass.tlm";
  l.env = {{"TLMMON_COM1", line.device()}, {"TLMMON_LOCK_DIR", dir_.path()}, {"TLMMON_RECORD", record}};
  Session s(dir_.path(), l);
  ASSERT_TRUE(s.until([&] { return line.configured(); }));
  std::string want;
  for (int burst = 0; burst < 2; ++burst) {
    std::string bytes;
    for (int i = 0; bytes.size() < 8000; ++i) {
      char b[40];
      std::snprintf(b, sizeof b, "TLM: 00:%02x 01:%02x burst %d line %d", i % 256, (i * 7) % 256, burst, i);
      bytes += std::string(b) + "\r";
      want += std::string(b) + "\n";
    }
    const auto t0 = Clock::now();
    line.send(bytes);
    ASSERT_TRUE(s.until([&] { return e2e::without_time_lines(slurp(record)).size() == want.size(); }, 120s))
        << slurp(record).size();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_GE(seconds, static_cast<double>(bytes.size()) / 436.4 * 0.95) << "faster than the line";
  }
  EXPECT_EQ(e2e::without_time_lines(slurp(record)), want);
  s.key("q");
  EXPECT_EQ(s.wait(), 0);
}

// Pulled out in the middle of the pair 00:32: the piece before is dropped,
// and after the replug everything up to the first line end, the rest of
// the cut line ("0:32 01:ff" would show channel 00 as 1.00 V and 01 as
// 87.50 C, values never sent).  Reception goes on with the next line.
TEST_F(Serial, ReplugInTheMiddleOfAPairDropsTheCutLine) {
  std::string link = dir_.path() + "/com1";
  auto point = [&](const std::string& target) { ASSERT_TRUE(repoint(link, target)); };
  auto first = std::make_unique<Line>();
  point(first->device());
  Session s(dir_.path(), link);
  ASSERT_TRUE(s.until([&] { return first->configured(); }));
  first->send("PACSAT-11 uptime is 1/2\rTLM: 00:64\rTLM: 01:52 0");
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 2).find("2.00 V") != std::string::npos; }));
  s.pump(500ms);
  first.reset();
  unlink(link.c_str());
  s.pump(1500ms);
  Line second;
  point(second.device());
  ASSERT_TRUE(s.until([&] { return second.configured(); }, 15s));
  second.send("0:32 01:ff\r\nLUSAT-2 uptime is 3/4\rTLM: 01:64\r");
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 2).find("10.00 C") != std::string::npos; }))
      << e2e::visible(s.screen().raw);
  const e2e::Screen sc = s.screen();
  EXPECT_EQ(row(sc, 0).substr(0, 21), "LUSAT   uptime is 3/4");
  EXPECT_EQ(row(sc, 2).substr(0, 25), "Battery            2.00 V");
  EXPECT_EQ(row(sc, 2).substr(27, 25), "Temp" + std::string(13, ' ') + " 10.00 C");
  s.key("q");
  EXPECT_EQ(s.wait(), 0);
}

// A console of any width: the header's row blank after it and the grid in
// its place, and the program ends as on 80 columns.
TEST_F(Serial, WideConsolesShowTheHeader) {
  for (int cols : {579, 600, 1000}) {
    SCOPED_TRACE(cols);
    Line line;
    e2e::Live l;
    l.env = {{"TLMMON_COM1", line.device()}, {"TLMMON_LOCK_DIR", dir_.path()}};
    l.cols = cols;
    Session s(dir_.path(), l);
    ASSERT_TRUE(s.until([&] { return line.configured(); }));
    line.send("PACSAT-11 uptime is 1/2\rTLM: 00:c8\r");
    ASSERT_TRUE(s.until([&] { return row(s.screen(), 2).find("4.00 V") != std::string::npos; }))
        << e2e::visible(s.screen().raw.substr(0, 300));
    std::string top = row(s.screen(), 0);
    EXPECT_EQ(top.size(), static_cast<std::size_t>(cols));
    top.erase(top.find_last_not_of(' ') + 1);
    EXPECT_EQ(top, "PACSAT   uptime is 1/2");
    s.key("q");
    EXPECT_EQ(s.wait(), 0);
    EXPECT_TRUE(s.console_as_before());
  }
}

// A pass recorded while it is watched replays from standard input to the
// same screen, with its time lines or without them.
TEST_F(Serial, RecordedPassReplaysToTheSameScreen) {
  Line line;
  const std::string record = dir_.path() + "/recorded.tlm";
  e2e::Live l;
  l.env = {{"TLMMON_COM1", line.device()}, {"TLMMON_LOCK_DIR", dir_.path()}, {"TLMMON_RECORD", record}};
  Session s(dir_.path(), l);
  ASSERT_TRUE(s.until([&] { return line.configured(); }));
  line.send(
      "PACSAT-11 uptime is 123/04:05:06.\rTLM: 00:c8 01:52\rTUS: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14\r");
  line.send("fm PACSAT to QST <UI>:\rDOVE-1 uptime is 9/00:00:01.\rTLM: 00:10\r 01:ff\rDOVE-1 uptime is 9/00:00:02.\r");
  ASSERT_TRUE(s.until([&] { return lines_in(e2e::without_time_lines(slurp(record))) == 8; })) << slurp(record);
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 0).find("9/00:00:02.") != std::string::npos; }));
  const e2e::Screen live = s.screen();
  s.key("q");
  EXPECT_EQ(s.wait(), 0);

  // With its time lines and without them.
  const std::string recorded = slurp(record);
  ASSERT_FALSE(e2e::read_recording(recorded).times.empty()) << recorded;
  for (const std::string& input : {recorded, e2e::without_time_lines(recorded)}) {
    e2e::Run run;
    run.dir = dir_.path();
    run.input = input;
    e2e::Screen replay = e2e::on_terminal(TLMMON_BIN, run);
    EXPECT_EQ(replay.status, 0);
    ASSERT_EQ(replay.rows.size(), live.rows.size());
    for (std::size_t r = 0; r < live.rows.size(); ++r) EXPECT_EQ(replay.rows[r], live.rows[r]) << r;
  }
}

// A recording that cannot be opened, a FIFO that nothing reads among them,
// is refused at once, before the port is opened.
TEST_F(Serial, RecordingThatCannotBeOpenedStopsBeforeThePort) {
  const std::string fifo = dir_.path() + "/pass.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    std::string record, why;
  };
  const Case cases[] = {
      {dir_.path() + "/no/such/folder/pass.tlm", "No such file or directory"},
      {fifo, "it is a FIFO that nothing reads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    Line line;
    const std::string before = line.settings();
    e2e::Live l;
    l.env = {{"TLMMON_COM1", line.device()}, {"TLMMON_LOCK_DIR", dir_.path()}, {"TLMMON_RECORD", c.record}};
    Session s(dir_.path(), l);
    EXPECT_EQ(s.wait(), 1);
    EXPECT_EQ(line.settings(), before);  // never opened
    std::string text;
    for (const std::string& r : s.screen().rows) text += r;
    EXPECT_NE(text.find("tlmmon: cannot open recording " + c.record + ": " + c.why), std::string::npos) << text;
    EXPECT_TRUE(s.console_as_before());
  }
}

// A log of one channel ended by a key or a signal holds the values and
// nothing else.
TEST_F(Serial, LogEndedByAKeyOrASignalHoldsOnlyValues) {
  for (int sig : {0, SIGTERM}) {
    SCOPED_TRACE(sig);
    Line line;
    e2e::Live l;
    l.env = {{"TLMMON_COM1", line.device()}, {"TLMMON_LOCK_DIR", dir_.path()}};
    l.args = {"-s", "-n0"};
    const std::string log = dir_.path() + "/battery.log";
    l.out_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Session s(dir_.path(), l);
    close(l.out_fd);
    ASSERT_TRUE(s.until([&] { return line.configured(); }));
    line.send("TLM: 00:c8\rTLM: 00:64\r");
    ASSERT_TRUE(s.until([&] { return slurp(log).size() == 14; }));
    if (sig == 0) s.key("q");
    else s.signal(sig);
    EXPECT_EQ(s.wait(), sig == 0 ? 0 : 128 + sig);
    EXPECT_EQ(slurp(log), "  4.00\n  2.00\n");
  }
}

// UUCP lock files in the lock folder, named after the device the port
// leads to as lockdev names it (/dev/pts/8 is LCK..pts_8): one held by a
// live process refuses the port, whether it is given by the device or a
// link to it; a lock on a link's own name is another device's (two links
// named com1 in two folders) and refuses nothing; one whose process is gone
// is taken over; ours is there while the port is open and gone after.
TEST_F(Serial, UucpLocks) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  struct Case {
    const char* name;
    bool by_link;       // the port named by a link to the device
    bool on_link_name;  // the lock file bears the link's name, not the device's
    pid_t holder;       // 0: no lock
    bool binary;        // the id written as a binary int
  };
  const Case cases[] = {
      {"none", false, false, 0, false},
      {"live, same name", false, false, getpid(), false},
      {"live, binary", false, false, getpid(), true},
      {"live, on the device a link names", true, false, getpid(), false},
      {"live, on the link's own name", true, true, getpid(), false},
      {"stale", false, false, dead, false},
      {"stale, on the device a link names", true, false, dead, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line line;
    ASSERT_EQ(line.device().rfind("/dev/pts/", 0), 0u) << line.device();
    const std::string ours = dir_.path() + "/LCK..pts_" + line.device().substr(9);
    std::string port = line.device();
    if (c.by_link) {
      port = dir_.path() + "/com1";
      unlink(port.c_str());
      ASSERT_EQ(symlink(line.device().c_str(), port.c_str()), 0);
    }
    const std::string lock = c.on_link_name ? dir_.path() + "/LCK..com1" : ours;
    if (c.holder != 0) {
      char text[16];
      int len = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(c.holder));
      std::string content = c.binary ? std::string(reinterpret_cast<const char*>(&c.holder), sizeof(int))
                                     : std::string(text, static_cast<std::size_t>(len));
      std::ofstream(lock, std::ios::binary) << content;
    }
    Session s(dir_.path(), port);
    if (c.holder == getpid() && !c.on_link_name) {
      EXPECT_EQ(s.wait(), 1);
      std::string text;
      for (const std::string& r : s.screen().rows) text += r;
      EXPECT_NE(text.find("locked by process " + std::to_string(getpid())), std::string::npos) << text;
      EXPECT_FALSE(line.configured());
      unlink(lock.c_str());
      continue;
    }
    ASSERT_TRUE(s.until([&] { return line.configured(); }));
    char want[16];
    std::snprintf(want, sizeof want, "%10d\n", static_cast<int>(s.pid()));
    EXPECT_EQ(slurp(ours), want);
    s.key("q");
    EXPECT_EQ(s.wait(), 0);
    EXPECT_NE(access(ours.c_str(), F_OK), 0) << "left behind";
    if (c.on_link_name) {
      EXPECT_EQ(access(lock.c_str(), F_OK), 0) << "another device's lock removed";
      unlink(lock.c_str());
    } else {
      EXPECT_NE(access(lock.c_str(), F_OK), 0) << "stale lock left";
    }
  }
}

}  // namespace
