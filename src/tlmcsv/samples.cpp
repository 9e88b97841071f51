// SPDX-License-Identifier: MIT
#include "samples.h"

#include <cstring>

#include "monitor/lines.h"
#include "monitor/monitor.h"
#include "rdat/rdat.h"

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

line_result take_line(char* line, shown_sample* out, int max) {
  line_result r;
  const char* p;
  switch (line_kind(line, &p)) {
    case LineKind::header: {
      r.header = true;
      r.uptime = uptime_of(p);  // before the spacecraft's token is cut out of the line
      char* token;
      scnum = header_spacecraft(line, &token);
      break;
    }
    case LineKind::telemetry:
    case LineKind::continuation: {
      // As the full screen takes them: each pair looked up in the current
      // spacecraft's table, shown when it is there.
      const char* end = p + std::strlen(p);
      Pair pairs[16];
      while (p != end) {
        const int n = read_pairs(p, end, pairs, 16, &p);
        for (int i = 0; i < n; ++i) {
          const int entry = find_chan(scnum, static_cast<std::int16_t>(pairs[i].chan));
          if (entry >= 0 && r.samples < max) out[r.samples++] = {entry, pairs[i].chan, pairs[i].val};
        }
      }
      break;
    }
    case LineKind::tus:
    case LineKind::passed_over: break;
  }
  return r;
}
