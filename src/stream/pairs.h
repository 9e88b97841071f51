// SPDX-License-Identifier: MIT
// The two versions of read_pairs (lines.h): the reference, which reads as
// the rules say, and the fast twin, which must give the same for every
// line and is the one used.
#pragma once

#include "lines.h"

int read_pairs_reference(const char* p, const char* end, Pair* out, int max, const char** next);
int read_pairs_fast(const char* p, const char* end, Pair* out, int max, const char** next);
