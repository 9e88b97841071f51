// SPDX-License-Identifier: MIT
#include "samples.h"

#include <cstring>

#include "monitor/monitor.h"
#include "rdat/rdat.h"
#include "rdat/scan.h"

std::string uptime_of(const char* header) {
  const char* p = std::strstr(header, "uptime is ");
  if (p == nullptr) return "";
  p += 10;
  const char* e = p;
  while (*e != '\0' && *e != ' ') ++e;
  if (e > p && e[-1] == '.') --e;
  return std::string(p, e);
}

// Interim: the rules as lines.cpp has them, until it gives them out.
line_result take_line(char* line, shown_sample* out, int max) {
  line_result r;
  char* w = find_space(line);
  if (std::strncmp(w, " uptime", 6) == 0) {
    r.header = true;
    r.uptime = uptime_of(w);
    char* tok = std::strtok(line, "-");
    scnum = spacecraft_of(tok != nullptr ? tok : "");
    return r;
  }
  char* p;
  if (std::strstr(line, "TUS:") != nullptr) return r;
  if ((p = std::strstr(line, "TLM:")) != nullptr) p += 4;
  else if (std::strchr(line, '>') != nullptr) return r;
  else p = line;
  const char* end = line + std::strlen(line);
  for (;;) {
    std::uint16_t chan, val;
    if (scan_pair(p, chan, val) < 2) break;
    int i = find_chan(scnum, static_cast<std::int16_t>(chan));
    if (i >= 0 && r.samples < max) out[r.samples++] = {i, chan, val};
    p = find_space(end - p > 5 ? p + 5 : const_cast<char*>(end));
  }
  return r;
}
