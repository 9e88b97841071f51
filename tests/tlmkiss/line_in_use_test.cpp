// SPDX-License-Identifier: MIT
// The line that tlmplay and tlmkiss stand up is theirs while they run: a
// second helper on the same link, of either kind, is refused and the link
// left as it was; a link that no running program holds any more is
// replaced.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kiss_run.h"
#include "pty_run.h"

namespace {

using namespace std::chrono_literals;

std::string target(const std::string& link) {
  char buf[256];
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

struct Helper {
  const char* name;
  const char* program;
  const char* file;  // what it plays, from the test's folder
};

const Helper helpers[] = {
    {"tlmplay", TLMPLAY_BIN, "pass.tlm"},
    {"tlmkiss", TLMKISS_BIN, "--file=pass.kiss"},
};

// The helper's command line on a line at `link`, in the link's folder.
std::vector<std::string> with_line(const Helper& h, const std::string& link) {
  const std::string folder = link.substr(0, link.rfind('/') + 1);
  std::vector<std::string> args;
  if (h.file[0] == '-') args.push_back(std::string(h.file).replace(7, 0, folder));
  else args.push_back(folder + h.file);
  args.push_back("--line");
  args.push_back(link);
  return args;
}

TEST(LineInUse, ASecondHelperNeverTakesOverALiveLine) {
  e2e::TempDir dir;
  dir.write("pass.tlm", "TLM: 00:a5\n");
  dir.write("pass.kiss", "");
  const std::string link = dir.path() + "/com1";
  for (const Helper& first : helpers) {
    for (const Helper& second : helpers) {
      SCOPED_TRACE(std::string(first.name) + " then " + second.name);
      kisstest::Bridge up(first.program, with_line(first, link), dir.path());
      ASSERT_TRUE(kisstest::appears(link));
      const std::string was = target(link);
      e2e::Run run;
      run.args = with_line(second, link);
      run.dir = dir.path();
      run.timeout_ms = 10000;
      const e2e::Output o = e2e::on_pipes(second.program, run);
      EXPECT_EQ(o.status, 1);
      EXPECT_TRUE(std::regex_match(
          o.err, std::regex(std::string(second.name) + ": " + link + ": in use by process [0-9]+; not replaced\n")))
          << o.err;
      EXPECT_EQ(target(link), was);
      // The first still has its line, and takes it away at its end.
      EXPECT_EQ(up.wait(0ms), -1);
      up.signal(SIGTERM);
      EXPECT_EQ(up.wait(), 0);
      struct stat st;
      EXPECT_NE(lstat(link.c_str(), &st), 0);
    }
  }
}

// Whether the number of a pseudo-terminal that is gone has gone to another
// program's line since: it is there now, or the helper, ended here, found
// it held by a process that lives (and so not by a stale record).
bool number_taken_again(const char* name, kisstest::Bridge& up) {
  up.signal(SIGTERM);
  up.wait();
  struct stat pts;
  if (stat(name, &pts) == 0) return up.err().find(": in use") != std::string::npos;
  std::smatch m;
  const std::string err = up.err();
  if (!std::regex_search(err, m, std::regex("in use by process ([0-9]+)"))) return false;
  const auto holder = static_cast<pid_t>(std::stol(m[1]));
  return kill(holder, 0) == 0 || errno == EPERM;
}

TEST(LineInUse, ALinkNobodyHoldsIsReplacedAndOneStillOpenIsNot) {
  e2e::TempDir dir;
  dir.write("pass.tlm", "TLM: 00:a5\n");
  dir.write("pass.kiss", "");
  const std::string link = dir.path() + "/com1";
  for (const Helper& h : helpers) {
    SCOPED_TRACE(h.name);
    // A pseudo-terminal that is open, its link made after it: held by
    // whoever made it, though no helper did.
    int master, slave;
    char name[64];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ASSERT_EQ(symlink(name, link.c_str()), 0);
    e2e::Run run;
    run.args = with_line(h, link);
    run.dir = dir.path();
    run.timeout_ms = 10000;
    const e2e::Output o = e2e::on_pipes(h.program, run);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, std::string(h.name) + ": " + link + ": in use: its pseudo-terminal is still open; not replaced\n");
    EXPECT_EQ(target(link), name);

    // The same number since given to a newer pseudo-terminal than the link
    // (here: the link made to look older), and one that is gone: replaced.
    for (const char* what : {"a newer one", "gone"}) {
      SCOPED_TRACE(what);
      const timespec hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, link.c_str(), hour_ago, AT_SYMLINK_NOFOLLOW), 0);
      // The helper's own link is a new one, though it may point to the
      // same number.
      struct stat ours;
      ASSERT_EQ(lstat(link.c_str(), &ours), 0);
      const auto replaced = [&] {
        struct stat now;
        return lstat(link.c_str(), &now) == 0 && now.st_ino != ours.st_ino;
      };
      kisstest::Bridge up(h.program, with_line(h, link), dir.path());
      for (int i = 0; i < 1000 && !replaced(); ++i) usleep(10000);
      if (!replaced() && master < 0) {
        // Refused only where the number of the one that is gone went
        // meanwhile to another program's line (tests run side by side).
        ASSERT_TRUE(number_taken_again(name, up)) << up.err();
        ASSERT_EQ(unlink(link.c_str()), 0);
        ASSERT_EQ(symlink(name, link.c_str()), 0);
        continue;
      }
      EXPECT_TRUE(replaced());
      up.signal(SIGTERM);
      EXPECT_EQ(up.wait(), 0);
      EXPECT_EQ(up.err(), "");
      if (master >= 0) {
        close(master);
        close(slave);
        master = -1;
      }
      ASSERT_EQ(symlink(name, link.c_str()), 0);
    }
    ASSERT_EQ(unlink(link.c_str()), 0);
  }
}

}  // namespace
