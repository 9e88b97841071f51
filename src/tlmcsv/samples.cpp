// SPDX-License-Identifier: MIT
#include "samples.h"

#include <cstring>

#include "rdat/rdat.h"
#include "stream/lines.h"

// The word after the first "uptime is " of a header, without a final ".";
// empty when there is none.
static std::string uptime_of(const char* header) {
  const char* p = std::strstr(header, "uptime is ");
  if (p == nullptr) return "";
  p += std::strlen("uptime is ");
  const char* e = p;
  while (*e != '\0' && *e != ' ') ++e;
  if (e > p && e[-1] == '.') --e;
  return std::string(p, e);
}

namespace {

struct taken {
  line_result r;
  shown_sample* out;
  int max;
};

void header(void* data, char*, char* rest) {
  taken& t = *static_cast<taken*>(data);
  t.r.header = true;
  t.r.uptime = uptime_of(rest);
}

// As the full screen takes them: each pair looked up in the current
// spacecraft's table, shown when it is there.
void samples(void* data, const Pair* pairs, int n) {
  taken& t = *static_cast<taken*>(data);
  for (int i = 0; i < n; ++i) {
    const int entry = find_chan(scnum, static_cast<std::int16_t>(pairs[i].chan));
    if (entry >= 0 && t.r.samples < t.max) t.out[t.r.samples++] = {entry, pairs[i].chan, pairs[i].val};
  }
}

}  // namespace

line_result take_line(char* line, bool cut, shown_sample* out, int max) {
  taken t{{}, out, max};
  walk_line(line, cut, LineUse{header, nullptr, samples, &t});
  return t.r;
}
