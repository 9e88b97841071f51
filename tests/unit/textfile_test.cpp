// SPDX-License-Identifier: MIT
// Reading whole lines from a file, against a plain reading of the same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pc/host/line_copy.h"
#include "pc/host/textfile.h"

namespace {

// The lines of `data` as getline(s, n) must give them: the text up to each
// CR, LF or CR LF, cut to n-1 characters, and a last line without an end
// when it is not empty; in `cut`, whether each was longer.
std::vector<std::string> lines_of(const std::string& data, std::size_t n, std::vector<bool>* cut = nullptr) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t e = data.find_first_of("\r\n", at);
    const std::size_t end = e == std::string::npos ? data.size() : e;
    std::string line = data.substr(at, end - at);
    if (e != std::string::npos || !line.empty()) {
      out.push_back(line.substr(0, n - 1));
      if (cut) cut->push_back(line.size() > n - 1);
    }
    at = e == std::string::npos ? data.size() : e + 1;
    if (e != std::string::npos && data[e] == '\r' && at < data.size() && data[at] == '\n') ++at;
  }
  return out;
}

std::vector<std::string> read_lines(const std::string& data, int n, std::vector<bool>* cut = nullptr) {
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
    if (cut) cut->push_back(f.cut());
  }
  return out;
}

TEST(TextFile, LinesOfEveryLengthAndEnding) {
  // Lines around the eight-byte steps and the room for them; LF, CR LF,
  // CR alone, LF CR, several CRs, empty lines, a last line without an end;
  // with a stream larger than the file's buffer, so that lines and their
  // CR LF cross its refills.  Each line says whether it was cut.
  std::mt19937 rng(11);
  const char* ends[] = {"\n", "\r\n", "\r\r\n", "\n\n", "\r", "\n\r"};
  for (int n : {1, 2, 15, 16, 17, 33, 400}) {
    std::string data;
    while (data.size() < (n == 400 ? 700000u : 20000u)) {
      std::size_t len = rng() % 4 == 0 ? rng() % 600 : rng() % 40;
      for (std::size_t i = 0; i < len; ++i) data += static_cast<char>('!' + rng() % 90);
      data += ends[rng() % 6];
    }
    data += "last line, no end";
    std::vector<bool> cut, want_cut;
    ASSERT_EQ(read_lines(data, n, &cut), lines_of(data, static_cast<std::size_t>(n), &want_cut)) << "room for " << n;
    ASSERT_EQ(cut, want_cut) << "room for " << n;
  }
}

#if defined(__SSE2__)
// The fast copy against the reference: the same count and the same line,
// with its NUL, for ends at every place around the sixteen-byte steps,
// NULs among the bytes, room short of the line, and the source's last
// byte the last of its buffer.
TEST(TextFile, FastCopyAsTheReference) {
  std::mt19937 rng(23);
  static const char kBytes[] = "ab \t\0\r\nTLM:";
  for (int i = 0; i < 100000; ++i) {
    const std::size_t avail = rng() % 80;
    const std::size_t room = rng() % 3 == 0 ? rng() % 80 : 399;
    std::unique_ptr<char[]> src(new char[avail + 1]);  // reads past avail are faults under ASan
    for (std::size_t k = 0; k < avail; ++k) src[k] = rng() % 8 == 0 ? kBytes[rng() % (sizeof kBytes - 1)] : 'x';
    std::unique_ptr<char[]> want(new char[room + 1]), got(new char[room + 1]);
    const std::size_t n = pc::copy_to_line_end_portable(want.get(), src.get(), avail, room);
    ASSERT_EQ(pc::copy_to_line_end_sse2(got.get(), src.get(), avail, room), n) << i;
    const std::size_t stored = std::min(n, room);
    ASSERT_EQ(std::string(got.get(), stored + 1), std::string(want.get(), stored + 1)) << i;
  }
}
#endif

TEST(TextFile, CrLfAcrossARefillIsOneEnd) {
  // The file is read in pieces of 256 KiB: a CR as the last byte of one
  // and its LF as the first of the next.
  for (std::size_t cr : {262142u, 262143u, 262144u}) {
    std::string data(cr, 'x');
    data[10] = '\n';
    data += "\r\nnext\r\n\r";
    const std::vector<std::string> want = {std::string(10, 'x'), std::string(399, 'x'), "next", ""};
    EXPECT_EQ(read_lines(data, 400), want) << cr;
  }
}

// Whether a whole line is there to be taken without waiting for input: a
// pipe fed a line and a half, then the rest, then closed.  Lines end at
// CR, LF or CR LF, and the LF of a CR LF is no line of its own.
TEST(TextFile, KnowsWhenALineIsThereWithoutWaiting) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "one\r\ntwo\rthr", 12), 12);
  pc::TextFile f(p[0]);
  char line[16];
  EXPECT_FALSE(f.has_line());  // nothing read yet
  ASSERT_TRUE(f.getline(line, sizeof line));
  EXPECT_STREQ(line, "one");
  EXPECT_TRUE(f.has_line());
  ASSERT_TRUE(f.getline(line, sizeof line));
  EXPECT_STREQ(line, "two");
  EXPECT_FALSE(f.has_line());  // "thr" waits for the rest of its line
  ASSERT_EQ(write(p[1], "ee\r\n", 4), 4);
  ASSERT_TRUE(f.getline(line, sizeof line));
  EXPECT_STREQ(line, "three");
  EXPECT_FALSE(f.has_line());  // only the LF of its CR LF is left
  close(p[1]);
  EXPECT_FALSE(f.getline(line, sizeof line));
  EXPECT_TRUE(f.has_line());  // the end: reading waits no more
  close(p[0]);
}

}  // namespace
