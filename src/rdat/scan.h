// Numbers read from text the way the C library's scanning reads them, kept
// as the 16-bit quantities the program stores them in.  One pass each, no
// locale, no formatted-scanning overhead.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// As "%x": leading white space, an optional sign, an optional 0x or 0X, then
// hexadecimal digits; the value kept is the low 16 bits of the number (a
// minus sign negates it).  On success `v` is set, `p` moves past what was
// read and the result is 1; when nothing converts the result is 0 and
// neither changes.  A "0x" with no digit after it reads as 0, the x taken.
int scan_hex(const char*& p, std::uint16_t& v);

// As "%x:%x": two numbers with a colon straight after the first.  Gives how
// many numbers converted (0, 1 or 2); `chan` and `val` are set as each one
// converts.
int scan_pair(const char* p, std::uint16_t& chan, std::uint16_t& val);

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

// The pair as the stream usually carries it, after one blank or none: two
// hexadecimal digits, a colon, two digits, then a byte that is no digit.
// Sets both numbers (as scan_pair would) and gives where that byte is, or
// gives nullptr for any other text, leaving them as they were.  Each byte
// is read only when the one before it was not the end of the text.
inline const char* quick_pair(const char* p, std::uint16_t& chan, std::uint16_t& val) {
  const unsigned char* q = reinterpret_cast<const unsigned char*>(p);
  if (*q == ' ') ++q;
  const unsigned c0 = scan_digits.v[q[0]];
  if (c0 > 15) return nullptr;
  const unsigned c1 = scan_digits.v[q[1]];
  if (c1 > 15 || q[2] != ':') return nullptr;
  const unsigned v0 = scan_digits.v[q[3]];
  if (v0 > 15) return nullptr;
  const unsigned v1 = scan_digits.v[q[4]];
  if (v1 > 15 || scan_digits.v[q[5]] <= 15) return nullptr;
  chan = static_cast<std::uint16_t>(c0 << 4 | c1);
  val = static_cast<std::uint16_t>(v0 << 4 | v1);
  return reinterpret_cast<const char*>(q + 5);
}

// The byte as a TUS line usually carries it: after one blank or none, two
// hexadecimal digits, then a byte that is no digit.  Sets `v` as scan_hex
// would and gives true, or gives false for any other text, leaving `v` as
// it was.
inline bool quick_byte(const char* p, std::uint16_t& v) {
  const unsigned char* q = reinterpret_cast<const unsigned char*>(p);
  if (*q == ' ') ++q;
  const unsigned hi = scan_digits.v[q[0]];
  if (hi > 15) return false;
  const unsigned lo = scan_digits.v[q[1]];
  if (lo > 15 || scan_digits.v[q[2]] <= 15) return false;
  v = static_cast<std::uint16_t>(hi << 4 | lo);
  return true;
}

#if defined(__SSE2__)
// The twenty status bytes as a TUS line usually carries them, each after a
// blank: " hh hh ... hh" (sixty characters), then a byte that is no digit.
// Sixty-four bytes must be there to read at p; what lies past the end of
// the text does not matter.  Sets each byte as quick_byte gives it at p,
// p + 3, ... p + 57 and gives true, or gives false for any other text,
// leaving `v` as it was.
inline bool quick_status(const char* p, std::uint16_t (&v)[20]) {
  std::uint64_t hex = 0, blank = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i d = _mm_sub_epi8(b, _mm_set1_epi8('0'));
    const __m128i l = _mm_sub_epi8(_mm_or_si128(b, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i digit = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d),
                                       _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l));
    hex |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(digit))) << i;
    blank |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8(' '))))) << i;
  }
  constexpr std::uint64_t kBlanks = [] {
    std::uint64_t m = 0;
    for (int j = 0; j < 20; ++j) m |= std::uint64_t{1} << (3 * j);
    return m;
  }();
  constexpr std::uint64_t kDigits = kBlanks << 1 | kBlanks << 2, kAfter = std::uint64_t{1} << 60;
  if ((blank & kBlanks) != kBlanks || (hex & (kDigits | kAfter)) != kDigits) return false;
  const unsigned char* q = reinterpret_cast<const unsigned char*>(p);
  for (int j = 0; j < 20; ++j)
    v[j] = static_cast<std::uint16_t>(scan_digits.v[q[3 * j + 1]] << 4 | scan_digits.v[q[3 * j + 2]]);
  return true;
}
#endif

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
