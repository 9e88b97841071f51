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

}  // namespace
