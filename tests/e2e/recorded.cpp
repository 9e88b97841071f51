// SPDX-License-Identifier: MIT
#include "recorded.h"

#include "common/timeline.h"

namespace e2e {

Recorded read_recording(const std::string& text) {
  Recorded r;
  std::size_t at = 0;
  for (std::size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1) {
    const std::string line = text.substr(at, lf - at);
    std::int64_t ms;
    if (common::timeline::parse(line.c_str(), &ms)) {
      r.times.push_back(ms);
      r.before.push_back(r.lines.size());
    } else {
      r.lines.push_back(line);
    }
  }
  r.cut = text.substr(at);
  return r;
}

std::string without_time_lines(const std::string& text) {
  const Recorded r = read_recording(text);
  std::string out;
  for (const std::string& l : r.lines) out += l + "\n";
  return out + r.cut;
}

}  // namespace e2e
