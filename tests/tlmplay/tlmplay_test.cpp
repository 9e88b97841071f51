// SPDX-License-Identifier: MIT
// tlmplay: the pace of the line, the bytes it plays, the line it stands up.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "pty_run.h"
#include "tlmplay/pace.h"
#include "version.h"

namespace {

using Clock = std::chrono::steady_clock;

e2e::Output tlmplay(std::vector<std::string> args, const std::string& dir, const std::string& input = "") {
  e2e::Run run;
  run.args = std::move(args);
  run.dir = dir;
  run.input = input;
  return e2e::on_pipes(TLMPLAY_BIN, run);
}

TEST(Pace, CharactersDueAtEachTime) {
  struct Case {
    double rate, bits, seconds;
    std::uint64_t due;
  } cases[] = {
      {4800, 11, 1.0, 436},      // 8N2: 436 and a bit a second
      {4800, 11, 11.0, 4800},
      {4800, 11, 11.0 / 4800 * 0.999, 0},  // the first one's last bit not yet in
      {4800, 10, 1.0, 480},      // 8N1
      {9600, 11, 0.5, 436},
      {300, 10, 60.0, 1800},
      {4800, 11, 0.0, 0},
      {4800, 11, -1.0, 0},
      {1e300, 1e-300, 1.0, UINT64_MAX},  // every character at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " bit/s, " << c.bits << " bits, " << c.seconds << " s");
    EXPECT_EQ((line_pace{c.rate, c.bits}.due(c.seconds)), c.due);
  }
}

TEST(Pace, EachCharacterIsDueAtItsOwnTimeAndNotBefore) {
  for (line_pace p : {line_pace{}, line_pace{9600, 10}, line_pace{1200, 11}, line_pace{115200, 10}}) {
    for (std::uint64_t n : {1ull, 2ull, 3ull, 437ull, 4800ull, 1000003ull}) {
      SCOPED_TRACE(testing::Message() << p.rate << " bit/s, character " << n);
      EXPECT_EQ(p.due(p.at(n)), n);
      EXPECT_EQ(p.due(p.at(n) - p.at(1) / 100), n - 1);
    }
  }
}

TEST(Tlmplay, PlaysEveryByteOfEveryFileInOrder) {
  e2e::TempDir dir;
  dir.write("a", "PACSAT-11 uptime is 1/00:00:01.\r\nTLM: 00:a5\n");
  dir.write("b", std::string("\x00\xff no line end", 13));
  e2e::Output o = tlmplay({"--rate", "1000000", "a", "-", "b"}, dir.path(), "from standard input\n");
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "PACSAT-11 uptime is 1/00:00:01.\r\nTLM: 00:a5\nfrom standard input\n" +
                       std::string("\x00\xff no line end", 13));
}

TEST(Tlmplay, TakesAtLeastTheTimeTheLineWould) {
  // 120 characters at 1200 bit/s, 10 bits each: the last leaves after a
  // second.  A busy machine can only make it later.
  e2e::TempDir dir;
  const std::string text(119, 'x');
  dir.write("f", text + "\n");
  auto t0 = Clock::now();
  e2e::Output o = tlmplay({"--rate", "1200", "--bits", "10", "f"}, dir.path());
  double took = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, text + "\n");
  EXPECT_GE(took, 0.99);
}

TEST(Tlmplay, RefusesWhatItCannotDo) {
  e2e::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of standard error
  } cases[] = {
      {{"--rate", "0"}, 2, "usage: tlmplay"},
      {{"--rate", "fast"}, 2, "usage: tlmplay"},
      {{"--bits", "-1"}, 2, "usage: tlmplay"},
      {{"--rate", "inf"}, 2, "usage: tlmplay"},
      {{"--rate"}, 2, "usage: tlmplay"},
      {{"-x"}, 2, "usage: tlmplay"},
      {{"missing.tlm"}, 1, "tlmplay: missing.tlm: No such file or directory\n"},
      {{"--line", dir.path() + "/no/such/folder/com1"}, 1, "tlmplay: " + dir.path() + "/no/such/folder/com1: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    e2e::Output o = tlmplay(c.args, dir.path());
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(o.out, "");
  }
  e2e::Output v = tlmplay({"--version"}, dir.path());
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("tlmplay (tlmmon) ") + tlmmon_version + "\n");
}

// Reads from fd until `n` bytes came or the deadline passed.
std::string read_some(int fd, std::size_t n, Clock::time_point deadline) {
  std::string got;
  char buf[256];
  while (got.size() < n && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t k = read(fd, buf, sizeof buf);
    if (k <= 0) break;
    got.append(buf, static_cast<std::size_t>(k));
  }
  return got;
}

TEST(Tlmplay, StandsInForASerialLineUntilTold) {
  e2e::TempDir dir;
  const std::string link = dir.path() + "/com1";
  dir.write("pass.tlm", "PACSAT-11 uptime is 1/00:00:01.\nTLM: 00:a5\r\n");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(TLMPLAY_BIN, "tlmplay", "--rate", "100000", "--line", link.c_str(), (dir.path() + "/pass.tlm").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  struct stat st;
  while (lstat(link.c_str(), &st) != 0 && Clock::now() < deadline) usleep(10000);
  int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0) << "no line at " << link;
  EXPECT_TRUE(isatty(fd));
  // Nothing is played while the line is still in line mode; then, set up
  // as tlmmon sets it, every line ends with the TNC's carriage return.
  EXPECT_EQ(read_some(fd, 1, Clock::now() + std::chrono::milliseconds(300)), "");
  termios tio;
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  cfmakeraw(&tio);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
  const std::string want = "PACSAT-11 uptime is 1/00:00:01.\rTLM: 00:a5\r";
  EXPECT_EQ(read_some(fd, want.size(), deadline), want);
  // It stays up, quiet, until it is told to stop; then the link goes.
  EXPECT_EQ(read_some(fd, 1, Clock::now() + std::chrono::milliseconds(200)), "");
  int ws = 0;
  EXPECT_EQ(waitpid(pid, &ws, WNOHANG), 0);
  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &ws, 0), pid);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << ws;
  EXPECT_NE(lstat(link.c_str(), &st), 0);
  close(fd);
}

}  // namespace
