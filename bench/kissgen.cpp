// SPDX-License-Identifier: MIT
// A file of KISS frames for the tlmkiss benchmark, as a software TNC sends
// them: the recorded pass on standard input cut into frames (each header
// line gives the addresses of the lines after it, each line one UI frame
// with its LF), repeated until there are N frames.
//
//   kissgen N < pass.tlm > pass.kiss
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kiss_frames.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kissgen N < pass.tlm > pass.kiss\n", stderr);
    return 2;
  }
  const long n = std::atol(argv[1]);
  static const std::regex header(R"(^([A-Z0-9-]+)>([A-Z0-9,*-]+)( <UI>)?:$)");
  std::vector<std::string> frames;
  std::string line;
  kissgen::Frame f;
  bool in_frame = false;
  while (std::getline(std::cin, line)) {
    std::smatch m;
    if (std::regex_match(line, m, header)) {
      std::istringstream path(m[2]);
      std::string part;
      std::getline(path, part, ',');
      f = kissgen::Frame{kissgen::address(m[1]), kissgen::address(part), {}, 0x03, 0xf0, ""};
      while (std::getline(path, part, ',')) f.digis.push_back(kissgen::address(part));
      in_frame = true;
      continue;
    }
    if (!in_frame) continue;
    f.info = line + "\n";
    frames.push_back(kissgen::kiss(f));
  }
  if (frames.empty()) return 1;
  std::string out;
  for (long i = 0; i < n; ++i) {
    out += frames[static_cast<std::size_t>(i) % frames.size()];
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
