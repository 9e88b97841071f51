// SPDX-License-Identifier: MIT
// What tlmmon does when its output or input fails under it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "pty_run.h"

namespace {

// Runs tlmmon in `dir` with standard input and output on the given paths;
// gives its status (128 + signal when one ended it) and standard error.
std::pair<int, std::string> run(const std::string& dir, const std::vector<std::string>& args, const char* in,
                                const char* out) {
  int err[2];
  if (pipe(err) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int i = open(in, O_RDONLY), o = open(out, O_WRONLY);
    dup2(i, 0);
    dup2(o, 1);
    dup2(err[1], 2);
    std::vector<char*> argv{const_cast<char*>("tlmmon")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TLMMON_BIN, argv.data());
    _exit(127);
  }
  close(err[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(err[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(err[0]);
  int ws;
  waitpid(pid, &ws, 0);
  return {WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws), text};
}

class Failures : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string def = "00    Battery        0.0          0.02         0.0         V\n";
    for (const char* f : {"tlmpac", "tlmlus", "tlmweb", "tlmdov"}) dir_.write(f, def);
    std::string stream;
    for (int i = 0; i < 20000; ++i) stream += "TLM: 00:c8 00:64\n";
    dir_.write("pass.tlm", stream);
  }
  e2e::TempDir dir_;
};

TEST_F(Failures, FullDiskIsReportedNotLost) {
  auto [status, err] = run(dir_.path(), {"-n0"}, (dir_.path() + "/pass.tlm").c_str(), "/dev/full");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "tlmmon: write error on standard output: No space left on device\n");
}

TEST_F(Failures, UnreadableInputIsReportedNotTakenAsItsEnd) {
  auto [status, err] = run(dir_.path(), {"-n0"}, dir_.path().c_str(), "/dev/null");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "tlmmon: error reading standard input: Is a directory\n");
}

TEST_F(Failures, ClosedPipeEndsQuietly) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string out = "/dev/fd/" + std::to_string(p[1]);
  close(p[0]);  // nobody reads
  auto [status, err] = run(dir_.path(), {"-n0"}, (dir_.path() + "/pass.tlm").c_str(), out.c_str());
  close(p[1]);
  EXPECT_EQ(status, 128 + SIGPIPE);
  EXPECT_EQ(err, "");
}

}  // namespace
