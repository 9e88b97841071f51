// SPDX-License-Identifier: MIT
// read_pairs with SSE2: the characters of up to 64 bytes of the line are
// sorted at once into digits, blanks, colons and the like, one bit each,
// and the pairs of the usual forms are taken from those bits, one a colon.
// A usual pair is blanks, hexadecimal digits, a colon, hexadecimal digits
// and a blank or the end, where the scan's step lands; any other text at
// the scan position goes to the reference, which reads it as the rules say.
#include "pairs.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "rdat/scan.h"

namespace {

// What the bytes from a line position are, bit i for the byte i on.  The
// window holds up to 64 bytes of the text; what lies past the text's end
// reads as NULs, as the end stops reading as a NUL does.
struct Window {
  std::uint64_t hex = 0, blank = 0, colon = 0;
  std::uint64_t stop = 0;  // a blank or a NUL: where the step to the next blank stops
  bool whole = false;      // the text ends within it
};

std::uint64_t bits(__m128i b) { return static_cast<std::uint32_t>(_mm_movemask_epi8(b)); }

// The hexadecimal digits of the sixteen bytes: digits and letters by
// signed compares, their ranges moved to the bottom.
__m128i hex_digits(__m128i b) {
  const __m128i l = _mm_or_si128(b, _mm_set1_epi8(0x20));  // 'A'-'F' as 'a'-'f'
  return _mm_or_si128(
      _mm_cmplt_epi8(_mm_add_epi8(b, _mm_set1_epi8(static_cast<char>(-128 - '0'))), _mm_set1_epi8(-128 + 10)),
      _mm_cmplt_epi8(_mm_add_epi8(l, _mm_set1_epi8(static_cast<char>(-128 - 'a'))), _mm_set1_epi8(-128 + 6)));
}

// The kinds of byte of sixteen, one bit each.
struct Kinds {
  std::uint64_t hex, blank, colon, stop;
};

Kinds kinds(__m128i b) {
  const __m128i blank = _mm_cmpeq_epi8(b, _mm_set1_epi8(' '));
  return {bits(hex_digits(b)), bits(blank), bits(_mm_cmpeq_epi8(b, _mm_set1_epi8(':'))),
          bits(_mm_or_si128(blank, _mm_cmpeq_epi8(b, _mm_setzero_si128())))};
}

// Reads only bytes of the text: where fewer than sixteen are left, the last
// sixteen of the text are read and their bits moved down, and the bytes
// past the end are NULs.
Window classify(const char* p, const char* end) {
  Window w;
  const std::ptrdiff_t left = end - p;
  w.whole = left <= 64;
  for (int i = 0; i < 64; i += 16) {
    Kinds k;
    if (left - i >= 16) {
      k = kinds(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    } else if (left > i && left >= 16) {
      k = kinds(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)));
      const int down = 16 - static_cast<int>(left - i);
      const std::uint64_t past = 0xffffu & (0xffffu << (16 - down));  // past the end: NULs
      k = {k.hex >> down, k.blank >> down, k.colon >> down, k.stop >> down | past};
    } else if (left > i) {
      alignas(16) char tail[16] = {};
      std::memcpy(tail, p + i, static_cast<std::size_t>(left - i));
      k = kinds(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
    } else {
      k = {0, 0, 0, 0xffff};
    }
    w.hex |= k.hex << i;
    w.blank |= k.blank << i;
    w.colon |= k.colon << i;
    w.stop |= k.stop << i;
  }
  return w;
}

// The first set bit of m at or after `from`, or 64 when there is none.
int first_at(std::uint64_t m, int from) {
  if (from >= 64) return 64;
  m &= ~std::uint64_t{0} << from;
  return m != 0 ? __builtin_ctzll(m) : 64;
}

bool has(std::uint64_t m, int i) { return (m >> i & 1) != 0; }

// The low 16 bits of the hexadecimal digits d[0] to d[len - 1].
std::uint16_t value(const char* d, int len) {
  if (len == 2) return static_cast<std::uint16_t>(scan_digits.v[static_cast<unsigned char>(d[0])] << 4 |
                                                  scan_digits.v[static_cast<unsigned char>(d[1])]);
  unsigned v = 0;
  for (int k = std::max(len - 4, 0); k < len; ++k) v = v << 4 | scan_digits.v[static_cast<unsigned char>(d[k])];
  return static_cast<std::uint16_t>(v);
}

// Whether the pair whose colon is at c, read from the scan position s, is
// of a usual form, all in the window: blanks from s to c0, digits from c0
// to the colon, digits from it to v1, and there a blank or the end.  Then
// the scan's step, five on and on to the next blank, lands on v1.
bool usual(const Window& w, int s, int c0, int c, int v1) {
  const std::uint64_t channel = (std::uint64_t{1} << c) - (std::uint64_t{1} << std::min(c0, c));
  return c0 < c && (~w.hex & channel) == 0 && c + 1 < v1 && v1 < 64 && has(w.stop, v1) && c0 - s <= 5 &&
         v1 - s >= 5;
}

}  // namespace

int read_pairs_sse2(const char* p, const char* end, Pair* out, int max, const char** next) {
  int n = 0;
  while (n < max && p != end) {
    const Window w = classify(p, end);
    // The usual pairs of the window, one a colon.
    int s = 0;  // the scan position, in the window
    for (std::uint64_t colons = w.colon; n < max && colons != 0; colons &= colons - 1) {
      const int c = __builtin_ctzll(colons);
      const int c0 = first_at(~w.blank, s);
      const int v1 = first_at(~w.hex, c + 1);
      if (!usual(w, s, c0, c, v1)) break;
      out[n++] = {value(p + c0, c - c0), value(p + c + 1, v1 - c - 1)};
      s = v1;
    }
    p += s;
    if (n == max || p == end) break;
    if (s > 0 && !w.whole) continue;  // the next pair may go on past the window: a window from it
    // Another form: the reference reads it.
    if (read_pairs_portable(p, end, out + n, 1, &p) == 0) break;
    ++n;
  }
  *next = n < max ? end : p;
  return n;
}
#endif
