// SPDX-License-Identifier: MIT
// Reading whole lines from a file, against a plain reading of the same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pc/host/textfile.h"

namespace {

// The lines of `data` as getline(s, n) must give them: the text up to each
// LF with the CR of a CR LF dropped, cut to n-1 characters (a cut line keeps
// no CR to drop), and a last line without an LF when it is not empty.
std::vector<std::string> lines_of(const std::string& data, std::size_t n) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t lf = data.find('\n', at);
    std::size_t end = lf == std::string::npos ? data.size() : lf;
    std::string line = data.substr(at, end - at);
    const bool any = lf != std::string::npos || !line.empty();
    if (line.size() > n - 1) line.resize(n - 1);
    else if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    if (any) out.push_back(line);
    at = lf == std::string::npos ? data.size() : lf + 1;
  }
  return out;
}

std::vector<std::string> read_lines(const std::string& data, int n) {
  char name[] = "/tmp/tlmtextXXXXXX";
  int fd = mkstemp(name);
  if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
  close(fd);
  pc::TextFile f;
  if (!f.open(name)) std::abort();
  unlink(name);
  std::vector<std::string> out;
  std::vector<char> buf(static_cast<std::size_t>(n));  // exactly the room: a write past it is a fault under ASan
  while (f.getline(buf.data(), n)) {
    std::string line(buf.data());
    out.push_back(line);
  }
  return out;
}

TEST(TextFile, LinesOfEveryLengthAndEnding) {
  // Lines around the sixteen-byte steps and the room for them, CR LF, CR
  // alone, several CRs, empty lines, a last line without an LF; with a
  // stream larger than the file's buffer, so that lines cross its refills.
  std::mt19937 rng(11);
  const char* ends[] = {"\n", "\r\n", "\r\r\n", "\n\n", "\r"};
  for (int n : {1, 2, 15, 16, 17, 33, 400}) {
    std::string data;
    while (data.size() < (n == 400 ? 700000u : 20000u)) {
      std::size_t len = rng() % 4 == 0 ? rng() % 600 : rng() % 40;
      for (std::size_t i = 0; i < len; ++i) data += static_cast<char>('!' + rng() % 90);
      data += ends[rng() % 5];
    }
    data += "last line, no end";
    ASSERT_EQ(read_lines(data, n), lines_of(data, static_cast<std::size_t>(n))) << "room for " << n;
  }
}

// Whether a whole line is there to be taken without waiting for input: a
// pipe fed a line and a half, then the rest, then closed.
TEST(TextFile, KnowsWhenALineIsThereWithoutWaiting) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "one\ntwo\nthr", 11), 11);
  pc::TextFile f;
  ASSERT_TRUE(f.open(("/proc/self/fd/" + std::to_string(p[0])).c_str()));
  char line[16];
  EXPECT_FALSE(f.has_line());  // nothing read yet
  ASSERT_TRUE(f.getline(line, sizeof line));
  EXPECT_STREQ(line, "one");
  EXPECT_TRUE(f.has_line());
  ASSERT_TRUE(f.getline(line, sizeof line));
  EXPECT_STREQ(line, "two");
  EXPECT_FALSE(f.has_line());  // "thr" waits for the rest of its line
  ASSERT_EQ(write(p[1], "ee\n", 3), 3);
  ASSERT_TRUE(f.getline(line, sizeof line));
  EXPECT_STREQ(line, "three");
  close(p[1]);
  EXPECT_FALSE(f.getline(line, sizeof line));
  EXPECT_TRUE(f.has_line());  // the end: reading waits no more
  close(p[0]);
}

}  // namespace
