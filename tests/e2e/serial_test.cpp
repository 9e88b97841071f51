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

// One end of a pseudo-terminal pair playing the serial line.
struct Line {
  int master = -1;
  std::string slave;
  Line() {
    int s;
    char name[128];
    if (openpty(&master, &s, name, nullptr, nullptr) != 0) std::abort();
    slave = name;
    close(s);
  }
  ~Line() { close_master(); }
  void close_master() {
    if (master >= 0) close(master);
    master = -1;
  }
  // True once the program has opened the line and set it to 4800 bit/s raw.
  bool configured() const {
    struct termios t;
    return tcgetattr(master, &t) == 0 && (t.c_lflag & ICANON) == 0 && cfgetispeed(&t) == B4800;
  }
  void send(const std::string& bytes) const {
    if (write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  }
};

// tlmmon -s on a console of 80x25 that is its controlling terminal.
class Session {
 public:
  Session(const std::string& dir, const std::string& device) {
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int slave;
    if (openpty(&console_, &slave, nullptr, nullptr, &ws) != 0) std::abort();
    tcgetattr(console_, &before_);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      close(slave);
      close(console_);
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TLMMON_COM1", device.c_str(), 1);
      execl(TLMMON_BIN, "tlmmon", "-s", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(slave);
    fcntl(console_, F_SETFL, fcntl(console_, F_GETFL) | O_NONBLOCK);
  }
  ~Session() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(console_);
  }

  // Reads what the program wrote for a while.
  void pump(std::chrono::milliseconds d) {
    auto end = Clock::now() + d;
    do {
      char buf[4096];
      ssize_t n;
      while ((n = read(console_, buf, sizeof buf)) > 0) raw_.append(buf, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(10ms);
    } while (Clock::now() < end);
  }

  // Waits until `cond` holds, reading the console meanwhile.
  template <class F>
  bool until(F cond, std::chrono::milliseconds limit = 10s) {
    auto end = Clock::now() + limit;
    while (!cond()) {
      if (Clock::now() > end) return false;
      pump(20ms);
    }
    return true;
  }

  void key(char c) { (void)!write(console_, &c, 1); }
  void signal(int sig) { kill(pid_, sig); }

  // Waits for the program to end; its status, 128 + signal when a signal
  // ended it, -1 when it did not end in time.
  int wait(std::chrono::milliseconds limit = 10s) {
    auto end = Clock::now() + limit;
    int ws;
    while (waitpid(pid_, &ws, WNOHANG) == 0) {
      if (Clock::now() > end) return -1;
      pump(20ms);
    }
    pump(50ms);
    status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return status_;
  }

  e2e::Screen screen() {
    e2e::Screen sc;
    sc.raw = raw_;
    e2e::render(sc);
    return sc;
  }

  bool console_as_before() const {
    struct termios now;
    tcgetattr(console_, &now);
    return now.c_lflag == before_.c_lflag && now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
           std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
  }

  bool console_in_key_mode() const {
    struct termios now;
    tcgetattr(console_, &now);
    return (now.c_lflag & (ICANON | ECHO)) == 0;
  }

 private:
  int console_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string raw_;
  struct termios before_ {};
};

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
  Session s(dir_.path(), line.slave);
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

  s.key('q');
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
       "WEBER-11 uptime is 211/02:33:50.  Time is Sun Dec 20 01:02:03 2026\r\nPACSAT-11 uptime 1\r\nTLM: 00:c8\r\n", ""},
      {"seven bits a character: E3h is c", "PACSAT-11 uptime 1\r\nTLM: 00:\xe3\xb8\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Line line;
    Session s(dir_.path(), line.slave);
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
    s.key('q');
    EXPECT_EQ(s.wait(), 0);
  }
}

TEST_F(Serial, LongLineKeepsItsFirst399Characters) {
  Line line;
  Session s(dir_.path(), line.slave);
  ASSERT_TRUE(s.until([&] { return line.configured(); }));
  // 400 characters: the last pair loses its last digit and reads "00:c";
  // the line after it arrives whole.
  line.send("TLM:" + std::string(391, ' ') + "00:c8\r");
  line.send("TLM: 01:" + std::string(600, '0') + "52\r");
  line.send("TLM: 01:52\r");
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 2).find("  1.00 C") != std::string::npos; }))
      << e2e::visible(s.screen().raw);
  EXPECT_EQ(row(s.screen(), 2).substr(0, 25), "Battery" + std::string(12, ' ') + "0.24 V");
  s.key('q');
  EXPECT_EQ(s.wait(), 0);
}

TEST_F(Serial, SignalsTidyUpAsAKeyDoes) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    Line line;
    Session s(dir_.path(), line.slave);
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
  Session s(dir_.path(), line.slave);
  ASSERT_TRUE(s.until([&] { return line.configured(); }));
  s.pump(200ms);
  auto t0 = Clock::now();
  s.key(' ');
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
  point(first->slave);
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
  point(second.slave);
  ASSERT_TRUE(s.until([&] { return second.configured(); }, 15s));
  second.send("TLM: 00:c8\r");
  ASSERT_TRUE(s.until([&] { return row(s.screen(), 2).find("4.00 V") != std::string::npos; }))
      << e2e::visible(s.screen().raw);
  s.key('x');
  EXPECT_EQ(s.wait(), 0);
}

}  // namespace
