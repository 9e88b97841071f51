// SPDX-License-Identifier: MIT
// Reading UTF-8 a character at a time.
#pragma once

#include <cstddef>

namespace pc {

// The UTF-8 sequence at the start of p[0..n): gives its length (1 to 4)
// and puts its character in `c`; gives 0 when the bytes there are no valid
// sequence: a continuation byte alone, a lead byte without all its
// continuation bytes (cut by the end, or followed by another kind of byte),
// a sequence longer than its character needs, a surrogate, or a character
// past U+10FFFF.  An ASCII byte is a sequence of one.
constexpr int utf8_decode(const char* p, std::size_t n, char32_t& c) {
  if (n == 0) return 0;
  const auto b0 = static_cast<unsigned char>(p[0]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  int len = 0;
  char32_t v = 0, least = 0;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    len = 2;
    v = b0 & 0x1fu;
    least = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    len = 3;
    v = b0 & 0x0fu;
    least = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    len = 4;
    v = b0 & 0x07u;
    least = 0x10000;
  } else {
    return 0;  // a continuation byte, C0h, C1h, F5h and up
  }
  if (n < static_cast<std::size_t>(len)) return 0;
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if ((b & 0xc0u) != 0x80u) return 0;
    v = (v << 6) | (b & 0x3fu);
  }
  if (v < least || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;
  c = v;
  return len;
}

// Writes the UTF-8 sequence of `c` (at most U+10FFFF, no surrogate) at
// out; gives its length.
constexpr int utf8_encode(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xc0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3f));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xe0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out[2] = static_cast<char>(0x80 | (c & 0x3f));
    return 3;
  }
  out[0] = static_cast<char>(0xf0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
  out[3] = static_cast<char>(0x80 | (c & 0x3f));
  return 4;
}

}  // namespace pc
