// SPDX-License-Identifier: MIT
// Sorting the received lines and taking the samples out of them.
#include "lines.h"
#include "twins.h"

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

SortedLine line_kind_portable(const char* s, const char*) {
  const char* end = s + std::strlen(s);
  const char* blank = find_space(s);
  if (is_uptime(blank)) return {LineKind::header, blank, end};
  // The first "TUS:" wherever it stands, else the first "TLM:": one look at
  // each "T" of the line.
  const char* tlm = nullptr;
  for (const char* p = s; (p = std::strchr(p, 'T')) != nullptr; ++p) {
    if (is_tag(p, "TUS:")) return {LineKind::tus, p + 4, end};
    if (tlm == nullptr && is_tag(p, "TLM:")) tlm = p;
  }
  if (tlm != nullptr) return {LineKind::telemetry, tlm + 4, end};
  return {std::memchr(s, '>', static_cast<std::size_t>(end - s)) != nullptr ? LineKind::passed_over
                                                                            : LineKind::continuation,
          s, end};
}

SortedLine line_kind(const char* s, const char* limit) {
#if defined(__SSE2__)
  return line_kind_sse2(s, limit);
#else
  return line_kind_portable(s, limit);
#endif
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
static void do_tus(const char* p, const char* end) {
  for (int j = 0; j < kStatusFields; ++j) {
    const char* q = p;
    scan_hex(q, end, val);
    show_status(j, val);
    p += std::min<std::ptrdiff_t>(3, end - p);
  }
}

// Every sample of the line, on the full screen or, of the one channel
// logged, as a line of the log.
static void do_pairs(const char* p, const char* end) {
  const std::int16_t only = only_chan;
  Pair pairs[16];
  while (p != end) {
    const int n = read_pairs(p, end, pairs, 16, &p);
    for (int i = 0; i < n; ++i) {
      const auto chan = static_cast<std::int16_t>(pairs[i].chan);
      const auto v = static_cast<std::int16_t>(pairs[i].val);
      if (only == -1) print_tlm(scnum, chan, v);
      else if (chan == only) print_only(scnum, chan, v);
    }
    if (n > 0) val = pairs[n - 1].val;
  }
}

void sort_line() {
  const SortedLine line = line_kind(in_buf, in_buf + IN_BUF_SIZE);
  t = const_cast<char*>(line.content);
  switch (line.kind) {
    case LineKind::header: do_header(); break;
    case LineKind::tus:
      if (only_chan == -1) do_tus(line.content, line.end);
      break;
    case LineKind::telemetry:
    case LineKind::continuation: do_pairs(line.content, line.end); break;
    case LineKind::passed_over: break;
  }
}
