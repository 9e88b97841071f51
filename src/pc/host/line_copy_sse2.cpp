// SPDX-License-Identifier: MIT
// copy_to_line_end with SSE2: sixteen bytes at a time are looked at for a
// CR or an LF and stored whole; the sixteen that hold the end are stored
// with NULs from the end on, the line's NUL among them.  What is left when
// fewer than sixteen bytes or sixteen of room remain goes to the
// reference.
#include "pc/host/line_copy.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace pc {

std::size_t copy_to_line_end_sse2(char* d, const char* s, std::size_t avail, std::size_t room) {
  const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  std::size_t i = 0;
  for (; i + 16 <= avail && i + 16 <= room; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(b, _mm_set1_epi8('\n')));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(ends));
    if (m == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), b);
      continue;
    }
    const int at = __builtin_ctz(m);
    const __m128i before = _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(at)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_and_si128(b, before));
    return i + static_cast<std::size_t>(at);
  }
  return i + copy_to_line_end_portable(d + i, s + i, avail - i, room - i);
}

}  // namespace pc
#endif
