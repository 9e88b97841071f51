// SPDX-License-Identifier: MIT
// tlmplay: the pace of the line, the bytes it plays, the line it stands up.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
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
#include "tlmplay/schedule.h"

namespace {

using tlmplay::LinePace;
using tlmplay::PlaySchedule;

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
      {4800, 11, 1.0, 436},  // 8N2: 436 and a bit a second
      {4800, 11, 11.0, 4800},
      {4800, 11, 11.0 / 4800 * 0.999, 0},  // the first one's last bit not yet in
      {4800, 10, 1.0, 480},                // 8N1
      {9600, 11, 0.5, 436},
      {300, 10, 60.0, 1800},
      {4800, 11, 0.0, 0},
      {4800, 11, -1.0, 0},
      {1e300, 1e-300, 1.0, UINT64_MAX},  // every character at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " bit/s, " << c.bits << " bits, " << c.seconds << " s");
    EXPECT_EQ((LinePace{c.rate, c.bits}.due(c.seconds)), c.due);
  }
}

TEST(Pace, EachCharacterIsDueAtItsOwnTimeAndNotBefore) {
  for (LinePace p : {LinePace{}, LinePace{9600, 10}, LinePace{1200, 11}, LinePace{115200, 10}}) {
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

TEST(Schedule, TheLineAfterATimeLineStartsAtItsOffsetAndNeverFasterThanThePace) {
  // Each step: `sent` characters have gone, then a time line of 31
  // characters (with its line end) of `ms`; `starts` is when the line after
  // it starts, in seconds from the start of the play.  A silence counts
  // from where the pace alone would start the line.
  const LinePace pace{4800, 11};
  const double c = pace.at(1);  // one character's time
  struct Step {
    std::uint64_t sent;
    std::int64_t ms;
    double starts;
    double cut = 0;  // the silence shortened, as it would have been
  };
  struct Case {
    const char* what;
    bool gaps;
    std::vector<Step> steps;
    double max_gap = 0;
  } cases[] = {
      {"the first time line only marks the start", true, {{0, 5000, 31 * c}, {100, 5000, 131 * c}}},
      {"a silence of 3 s", true, {{0, 5000, 31 * c}, {100, 8000, 31 * c + 3}, {200, 8000, 31 * c + 3 + 100 * c}}},
      {"an offset the pace has passed", true, {{0, 0, 31 * c}, {1000, 10, 1031 * c}}},
      {"after a first line of its own", true, {{50, 1000, 81 * c}, {60, 4000, 81 * c + 3}}},
      {"a time that goes back starts again", true, {{0, 9000, 31 * c}, {100, 1000, 131 * c}, {200, 2000, 131 * c + 1}}},
      {"without the gaps", false, {{0, 5000, 31 * c}, {100, 8000, 131 * c}}},
      // A silence longer than the longest played is played as that long,
      // and the times after it keep their offsets from it.
      {"a silence of ten years played as 2 s",
       true,
       {{0, 0, 31 * c}, {100, 315360000000, 131 * c + 2, 315360000 - 100 * c}, {200, 315360001000, 131 * c + 3}},
       2},
      {"a silence of 2 s is kept whole", true, {{0, 0, 31 * c}, {100, 2000, 31 * c + 2}}, 2},
      {"0 keeps every silence whole", true, {{0, 0, 31 * c}, {100, 3600000, 31 * c + 3600}}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PlaySchedule s(pace, k.gaps, k.max_gap);
    for (const Step& step : k.steps) {
      EXPECT_NEAR(s.time_line(step.ms, 31, step.sent), step.cut, 1e-6) << "after " << step.sent;
      const std::uint64_t first = step.sent + 32;  // the line's first character
      EXPECT_NEAR(s.at(first) - c, step.starts, 1e-9) << "after " << step.sent;
      // The time line goes out just before it, at the line's pace, and
      // nothing is due before its time.
      EXPECT_NEAR(s.at(step.sent + 1), step.starts - 30 * c, 1e-9);
      EXPECT_LE(s.due(step.starts - 31 * c - c / 10), step.sent);
    }
  }
}

TEST(Tlmplay, PlaysTheRecordedSilencesAndTheTimeLines) {
  // Two bursts 3 s apart; at 100000 bit/s the characters take no time worth
  // counting, so the play takes the silence longer than with --no-gaps.
  e2e::TempDir dir;
  const std::string pass =
      "TIME> 2026-12-21T05:12:09.250Z\n"
      "PACSAT-11 uptime is 1/00:00:01.\n"
      "TLM: 00:a5 01:a6\n"
      "TIME> 2026-12-21T05:12:09.750Z\n"
      "TLM: 02:a7\n"
      "TIME> 2026-12-21T05:12:12.750Z\r\n"
      "TLM: 03:a8\n";
  dir.write("pass.tlm", pass);
  double took[2];
  for (int gaps = 0; gaps < 2; ++gaps) {
    std::vector<std::string> args = {"--rate", "100000", "pass.tlm"};
    if (gaps == 0) args.push_back("--no-gaps");
    const auto t0 = Clock::now();
    e2e::Output o = tlmplay(args, dir.path());
    took[gaps] = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, pass);  // the time lines go out too, in their places
  }
  EXPECT_GE(took[1] - took[0], 2.8 + 0.5) << took[0] << " s without the gaps, " << took[1] << " s with them";
  EXPECT_LT(took[1], 20.0);
}

TEST(Tlmplay, ASilenceLongerThanTheLongestIsShortenedAndSaidOnce) {
  // Ten years between two lines of a recording: played as a second, and
  // said; the offsets after it are kept (the last line half a second
  // later).
  e2e::TempDir dir;
  const std::string pass =
      "TIME> 2026-12-21T05:12:09.250Z\n"
      "TLM: 00:a5\n"
      "TIME> 2036-12-21T05:12:09.250Z\n"
      "TLM: 01:a6\n"
      "TIME> 2036-12-21T05:12:09.750Z\n"
      "TLM: 02:a7\n";
  dir.write("pass.tlm", pass);
  const auto t0 = Clock::now();
  e2e::Output o = tlmplay({"--rate", "100000", "--max-gap", "1", "pass.tlm"}, dir.path());
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, pass);
  EXPECT_EQ(o.err, "tlmplay: a silence of 3653 d played as 1 s\n");
  EXPECT_GE(took, 1.5);
}

TEST(Tlmplay, LeavesWhatIsAtTheLinesPathAsItWas) {
  e2e::TempDir dir;
  dir.write("pass.tlm", "TLM: 00:a5\n");
  dir.write("notes", "my notes\n");
  ASSERT_EQ(mkdir((dir.path() + "/folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink("notes", (dir.path() + "/link").c_str()), 0);
  for (const char* name : {"notes", "folder", "link"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.path() + "/" + name;
    e2e::Output o = tlmplay({"--line", path, "pass.tlm"}, dir.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "tlmplay: " + path + ": is there already and is not a line this program made; not replaced\n");
    EXPECT_EQ(o.out, "");
  }
  std::ifstream f(dir.path() + "/notes");
  std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "my notes\n");
  char target[64] = {};
  EXPECT_EQ(readlink((dir.path() + "/link").c_str(), target, sizeof target - 1), 5);
  EXPECT_STREQ(target, "notes");
  struct stat st;
  EXPECT_TRUE(stat((dir.path() + "/folder").c_str(), &st) == 0 && S_ISDIR(st.st_mode));

  e2e::Output o = tlmplay({"--line", dir.path() + "/no/such/folder/com1"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err.rfind("tlmplay: " + dir.path() + "/no/such/folder/com1: ", 0), 0u) << o.err;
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
