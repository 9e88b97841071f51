// SPDX-License-Identifier: MIT
#include "recording.h"

#include <cstring>

#include "common/timeline.h"
#include "stream/lines.h"

namespace samples {

std::string uptime_of(const char* header) {
  const char* p = std::strstr(header, "uptime is ");
  if (p == nullptr) return "";
  p += std::strlen("uptime is ");
  const char* e = p;
  while (*e != '\0' && *e != ' ') ++e;
  if (e > p && e[-1] == '.') --e;
  return std::string(p, e);
}

static bool call_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::string_view tnc_source(const char* line) {
  const char* p = line;
  while (p - line < 6 && call_char(*p)) ++p;
  if (p == line) return {};
  if (*p == '-') {
    const char* d = p + 1;
    int ssid = 0;
    while (d - p <= 2 && *d >= '0' && *d <= '9') ssid = ssid * 10 + (*d++ - '0');
    if (d == p + 1 || ssid > 15) return {};
    p = d;
  }
  // A digipeated mark after it is not part of the callsign; the
  // destination follows at once: "TIME> ..." is no header.
  const char* end = p;
  if (*p == '*') ++p;
  if (*p != '>' || !call_char(p[1])) return {};
  return {line, static_cast<std::size_t>(end - line)};
}

namespace {

struct Taken {
  RecordingState* st;
  const Tables* tables;
  LineTaken r;
  LineSample* out;
  int max;
};

void header(void* data, char*, char* rest) {
  Taken& t = *static_cast<Taken*>(data);
  t.r.header = true;
  if (has_table(t.st->walk.spacecraft)) t.st->uptime = uptime_of(rest);
}

// Every pair of a spacecraft with a table, with its entry as the full
// screen looks it up.
void take_samples(void* data, const Pair* pairs, int n) {
  Taken& t = *static_cast<Taken*>(data);
  const std::int16_t snum = t.st->walk.spacecraft;
  if (!has_table(snum)) return;
  for (int i = 0; i < n && t.r.samples < t.max; ++i)
    t.out[t.r.samples++] = {find_chan((*t.tables)[snum], static_cast<std::int16_t>(pairs[i].chan)), pairs[i].chan,
                            pairs[i].val};
}

}  // namespace

LineTaken take_recording_line(RecordingState& st, const Tables& tables, char* line, bool cut, LineSample* out,
                              int max) {
  std::int64_t ms;
  if (common::timeline::parse(line, &ms)) {
    st.received = ms;
    st.received_text = common::timeline::time_alone(ms);
    return {};
  }
  Taken t{&st, &tables, {}, out, max};
  const LineKind kind = walk_line(line, cut, LineUse{header, nullptr, take_samples, &t}, st.walk);
  if (kind == LineKind::passed_over) {
    const std::string_view call = tnc_source(line);
    if (!call.empty()) st.source = call;
  }
  return t.r;
}

}  // namespace samples
