// SPDX-License-Identifier: MIT
// Numbers read from text the way the C library's scanning reads them, kept
// as the 16-bit quantities the program stores them in.  One pass each, no
// locale, no formatted-scanning overhead.
#pragma once

#include <cstdint>
#include <cstring>

// The value of each byte as a hexadecimal digit, 16 for the others: one
// look-up a character, and no branch on digit or letter.
struct HexDigits {
  unsigned char v[256];
  constexpr HexDigits() : v() {
    for (int c = 0; c < 256; ++c) {
      v[c] = 16;
      if (c >= '0' && c <= '9') v[c] = static_cast<unsigned char>(c - '0');
      if (c >= 'a' && c <= 'f') v[c] = static_cast<unsigned char>(c - 'a' + 10);
      if (c >= 'A' && c <= 'F') v[c] = static_cast<unsigned char>(c - 'A' + 10);
    }
  }
};
inline constexpr HexDigits scan_digits{};

// White space as the C library's scanning skips it.
inline bool scan_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// As "%x" on the text from p to end (end, like a NUL, stops the reading):
// leading white space, an optional sign, an optional 0x or 0X, then
// hexadecimal digits; the value kept is the low 16 bits of the number (a
// minus sign negates it).  On success `v` is set, `p` moves past what was
// read and the result is 1; when nothing converts the result is 0 and
// neither changes.  A "0x" with no digit after it reads as 0, the x taken.
int scan_hex(const char*& p, const char* end, std::uint16_t& v);

// The same on a NUL-terminated text.
inline int scan_hex(const char*& p, std::uint16_t& v) { return scan_hex(p, p + std::strlen(p), v); }

// Where the decimal number that starts right at p ends (an optional sign,
// digits with an optional point, an optional exponent); p itself when
// nothing converts there.
const char* decimal_end(const char* p);

// As atof: leading white space, an optional sign, decimal digits with an
// optional point and an optional exponent; 0 when nothing converts.
double scan_double(const char* p);

// As atoi, in 16 bits: leading white space, an optional sign, decimal
// digits; the number wraps as it does in a 16-bit int; 0 without digits.
std::int16_t scan_int(const char* p);
