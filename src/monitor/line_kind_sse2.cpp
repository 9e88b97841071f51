// SPDX-License-Identifier: MIT
// line_kind with SSE2: one pass over the line, sixteen bytes at a time,
// for its first blank, its "T"s, its ">" and its end, in place of a search
// for each.  The rules are then applied to what was found, in their order.
#include "twins.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace {

// The bytes of sixteen that are a blank, a "T", a ">", a NUL: one bit each.
struct Chunk {
  unsigned blank, tee, gt, nul;
};

unsigned bits(__m128i b) { return static_cast<unsigned>(_mm_movemask_epi8(b)); }

// The sixteen bytes at p; where fewer than sixteen are left before limit,
// those that are, and NULs after them.  Bits at and after the first NUL
// are cleared but for that NUL's own.
Chunk chunk(const char* p, const char* limit) {
  __m128i b;
  if (limit - p >= 16) {
    b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    alignas(16) char tail[16] = {};
    std::memcpy(tail, p, static_cast<std::size_t>(limit - p));
    b = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
  }
  Chunk c{bits(_mm_cmpeq_epi8(b, _mm_set1_epi8(' '))), bits(_mm_cmpeq_epi8(b, _mm_set1_epi8('T'))),
          bits(_mm_cmpeq_epi8(b, _mm_set1_epi8('>'))), bits(_mm_cmpeq_epi8(b, _mm_setzero_si128()))};
  if (c.nul != 0) {
    const unsigned before = (c.nul & (0u - c.nul)) - 1;  // the bytes before the first NUL
    c = {c.blank & before, c.tee & before, c.gt & before, c.nul & ~before};
  }
  return c;
}

}  // namespace

SortedLine line_kind_sse2(const char* s, const char* limit) {
  const char* blank = nullptr;  // the first blank, or the end
  const char* tus = nullptr;    // the first "TUS:"
  const char* tlm = nullptr;    // the first "TLM:"
  bool passed_over = false;     // a ">"
  const char* end = nullptr;    // the NUL
  for (const char* p = s; end == nullptr; p += 16) {
    const Chunk c = chunk(p, limit);
    if (blank == nullptr && (c.blank | c.nul) != 0) blank = p + __builtin_ctz(c.blank | c.nul);
    for (unsigned m = c.tee; m != 0 && tus == nullptr; m &= m - 1) {
      const char* t = p + __builtin_ctz(m);
      if (is_tag(t, "TUS:")) tus = t;
      else if (tlm == nullptr && is_tag(t, "TLM:")) tlm = t;
    }
    passed_over = passed_over || c.gt != 0;
    if (c.nul != 0) end = p + __builtin_ctz(c.nul);
  }
  if (is_uptime(blank)) return {LineKind::header, blank, end};
  if (tus != nullptr) return {LineKind::tus, tus + 4, end};
  if (tlm != nullptr) return {LineKind::telemetry, tlm + 4, end};
  return {passed_over ? LineKind::passed_over : LineKind::continuation, s, end};
}
#endif
