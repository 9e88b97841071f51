// SPDX-License-Identifier: MIT
// Sorting the received lines and taking the samples out of them.
#include "lines.h"

#include <algorithm>
#include <cstring>

#include "monitor.h"
#include "pc/console/console.h"
#include "rdat/grid.h"
#include "rdat/layout.h"
#include "rdat/rdat.h"
#include "rdat/scan.h"

char in_buf[IN_BUF_SIZE];
char* t;
char* t1;
std::int16_t scnum;
std::int16_t docount;
std::int16_t doserial;
std::int16_t dovolts;
std::int16_t only_chan = -1;

// The value of the pair handled last.  The TUS bytes are read into it as
// well, so a field that does not parse shows what was read last, by either
// kind of line.
static std::uint16_t val;

const char* find_space(const char* s) {
  while (*s != '\0' && *s != ' ') ++s;
  return s;
}

char* find_space(char* s) { return const_cast<char*>(find_space(static_cast<const char*>(s))); }

// " uptim" at s, compared a character at a time so that nothing past the
// end of the line is read.
static bool is_uptime(const char* s) {
  return s[0] == ' ' && s[1] == 'u' && s[2] == 'p' && s[3] == 't' && s[4] == 'i' && s[5] == 'm';
}

LineKind line_kind(const char* s, const char** content) {
  const char* blank = find_space(s);
  if (is_uptime(blank)) {
    *content = blank;
    return LineKind::header;
  }
  // The first "TUS:" wherever it stands, else the first "TLM:": one look at
  // each "T" of the line.
  const char* tlm = nullptr;
  for (const char* p = s; (p = std::strchr(p, 'T')) != nullptr; ++p) {
    if (p[1] == 'U' && p[2] == 'S' && p[3] == ':') {
      *content = p + 4;
      return LineKind::tus;
    }
    if (tlm == nullptr && p[1] == 'L' && p[2] == 'M' && p[3] == ':') tlm = p;
  }
  if (tlm != nullptr) {
    *content = tlm + 4;
    return LineKind::telemetry;
  }
  *content = s;
  return std::strchr(s, '>') != nullptr ? LineKind::passed_over : LineKind::continuation;
}

std::int16_t header_spacecraft(char* line, char** token) {
  char* p = line + std::strspn(line, "-");
  if (char* dash = std::strchr(p, '-')) *dash = '\0';
  *token = p;
  return spacecraft_of(p);
}

// The header: the spacecraft it names becomes the current one, and on the
// full screen its text goes on the top row, the token from its first
// capital letter, then two blanks and the rest of the line from its first
// blank.
static void do_header() {
  scnum = header_spacecraft(in_buf, &t1);
  if (only_chan != -1) return;
  while (*t1 != '\0' && !(*t1 >= 'A' && *t1 <= 'Z')) ++t1;
  show_header(t1, t);
}

// Twenty status bytes, each read as "%x" three characters after the one
// before, whatever was read, and shown in its place on the bottom row.
static void do_tus(const char* p) {
  const char* end = p + std::strlen(p);
  for (int j = 0; j < kStatusFields; ++j) {
    const char* q = p;
    scan_hex(q, end, val);
    show_status(j, val);
    p += std::min<std::ptrdiff_t>(3, end - p);
  }
}

// Every sample of the line, on the full screen or, of the one channel
// logged, as a line of the log.
static void do_pairs(const char* p) {
  const char* end = p + std::strlen(p);
  Pair pairs[16];
  while (p != end) {
    const int n = read_pairs(p, end, pairs, 16, &p);
    for (int i = 0; i < n; ++i) {
      const auto chan = static_cast<std::int16_t>(pairs[i].chan);
      const auto v = static_cast<std::int16_t>(pairs[i].val);
      if (only_chan == -1) print_tlm(scnum, chan, v);
      else if (chan == only_chan) print_only(scnum, chan, v);
    }
    if (n > 0) val = pairs[n - 1].val;
  }
}

void sort_line() {
  const char* content;
  const LineKind kind = line_kind(in_buf, &content);
  t = const_cast<char*>(content);
  switch (kind) {
    case LineKind::header: do_header(); break;
    case LineKind::tus:
      if (only_chan == -1) do_tus(content);
      break;
    case LineKind::telemetry:
    case LineKind::continuation: do_pairs(content); break;
    case LineKind::passed_over: break;
  }
}
