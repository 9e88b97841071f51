// SPDX-License-Identifier: MIT
// The line routines that have a fast twin: the reference of each, which
// reads the line as the rules say, and the twin, which must give the same
// for every line.  lines.h gives the one that is used.
#pragma once

#include "lines.h"

// " uptim" at s, and tag (four characters) at s, compared a character at a
// time so that nothing past the end of the line is read.
inline bool is_uptime(const char* s) {
  return s[0] == ' ' && s[1] == 'u' && s[2] == 'p' && s[3] == 't' && s[4] == 'i' && s[5] == 'm';
}
inline bool is_tag(const char* s, const char* tag) {
  return s[0] == tag[0] && s[1] == tag[1] && s[2] == tag[2] && s[3] == tag[3];
}

int read_pairs_portable(const char* p, const char* end, Pair* out, int max, const char** next);
int read_pairs_fast(const char* p, const char* end, Pair* out, int max, const char** next);

SortedLine line_kind_portable(const char* s, const char* limit);
#if defined(__SSE2__)
SortedLine line_kind_sse2(const char* s, const char* limit);
#endif
