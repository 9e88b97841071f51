// SPDX-License-Identifier: MIT
// The two versions of read_pairs (lines.h): the reference, which reads as
// the rules say, and the fast one, which must give the same.
#pragma once

#include "lines.h"

int read_pairs_portable(const char* p, const char* end, Pair* out, int max, const char** next);
#if defined(__SSE2__)
int read_pairs_sse2(const char* p, const char* end, Pair* out, int max, const char** next);
#endif
