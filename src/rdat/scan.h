// SPDX-License-Identifier: MIT
// Numbers read from text the way the C library's scanning reads them, kept
// as the 16-bit quantities the program stores them in.  One pass each, no
// locale, no formatted-scanning overhead.
#pragma once

#include <algorithm>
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
namespace scan_detail {

// Of the sixteen bytes, the hexadecimal digits (all bits of the byte set):
// digits and letters by signed compares, their ranges moved to the bottom.
inline __m128i hex_digits(__m128i b) {
  const __m128i l = _mm_or_si128(b, _mm_set1_epi8(0x20));  // 'A'-'F' as 'a'-'f'
  return _mm_or_si128(
      _mm_cmplt_epi8(_mm_add_epi8(b, _mm_set1_epi8(static_cast<char>(-128 - '0'))), _mm_set1_epi8(-128 + 10)),
      _mm_cmplt_epi8(_mm_add_epi8(l, _mm_set1_epi8(static_cast<char>(-128 - 'a'))), _mm_set1_epi8(-128 + 6)));
}

// One bit a byte of the sixteen: hexadecimal digits, and bytes equal to c.
inline unsigned hex_bits(__m128i b) { return static_cast<unsigned>(_mm_movemask_epi8(hex_digits(b))); }
inline unsigned byte_bits(__m128i b, char c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8(c))));
}
inline __m128i piece(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Bit i set for each i < n that is `at` more than a multiple of `every`.
constexpr std::uint64_t every_nth(int every, int at, int n) {
  std::uint64_t m = 0;
  for (int i = at; i < n; i += every) m |= std::uint64_t{1} << i;
  return m;
}

}  // namespace scan_detail

// The twenty status bytes as a TUS line usually carries them, each after a
// blank: " hh hh ... hh" (sixty characters), then a byte that is no digit.
// Sixty-four bytes must be there to read at p; what lies past the end of
// the text does not matter.  Sets each byte as quick_byte gives it at p,
// p + 3, ... p + 57 and gives true, or gives false for any other text,
// leaving `v` as it was.
inline bool quick_status(const char* p, std::uint16_t (&v)[20]) {
  using namespace scan_detail;
  std::uint64_t hex = 0, blank = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i b = piece(p + i);
    hex |= std::uint64_t{hex_bits(b)} << i;
    blank |= std::uint64_t{byte_bits(b, ' ')} << i;
  }
  constexpr std::uint64_t kBlanks = every_nth(3, 0, 60);
  constexpr std::uint64_t kDigits = kBlanks << 1 | kBlanks << 2, kAfter = std::uint64_t{1} << 60;
  if ((blank & kBlanks) != kBlanks || (hex & (kDigits | kAfter)) != kDigits) return false;
  const unsigned char* q = reinterpret_cast<const unsigned char*>(p);
  for (int j = 0; j < 20; ++j)
    v[j] = static_cast<std::uint16_t>(scan_digits.v[q[3 * j + 1]] << 4 | scan_digits.v[q[3 * j + 2]]);
  return true;
}

// The usual pairs of a telemetry line one after the other: " hh:hh", six
// characters a pair, the first with its blank or without it (at the start
// of a line), the last followed by a byte that is no digit.
inline constexpr int kQuickPairs = 13;

namespace scan_detail {

// What each byte of such pairs must be, from a first pair with its blank:
// the blank, the colon, or '0' where a digit goes (`sep`), and which bytes
// are digits; for a first pair without its blank, from byte 1 on.  Byte 78
// on is past the last pair that ends within eighty bytes.
struct PairLayout {
  unsigned char sep[96];
  unsigned char digit[96];
};
inline constexpr PairLayout kPairLayout = [] {
  PairLayout m{};
  for (int i = 0; i < 78; ++i) {
    const int k = i % 6;
    m.sep[i] = k == 0 ? ' ' : k == 3 ? ':' : '0';
    m.digit[i] = k == 0 || k == 3 ? 0 : 0xff;
  }
  return m;
}();

inline __m128i row(const unsigned char* a, int phase, int i) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + phase + 16 * i));
}

}  // namespace scan_detail

// The channel's two digits, lower case, where each pair has them (laid out
// as PairLayout is); nothing elsewhere, nothing at all for a channel that
// two digits cannot hold.
struct WantedChannel {
  unsigned char text[96];
};

inline WantedChannel wanted_channel(int chan) {
  WantedChannel w{};
  if (chan >= 0 && chan <= 0xff)
    for (int i = 0; i + 2 < 78; i += 6) {
      w.text[i + 1] = static_cast<unsigned char>("0123456789abcdef"[chan >> 4]);
      w.text[i + 2] = static_cast<unsigned char>("0123456789abcdef"[chan & 15]);
    }
  return w;
}

struct UsualPairs {
  int count;           // none to kQuickPairs
  std::uint32_t found;  // bit j: pair j is of the wanted channel
  const char* first;   // the first digit of the first pair; pair j's is 6j on
  const char* after;   // the byte after the last pair
};

// The pairs that quick_pair reads one after the other from p, stepping from
// each to the blank that follows it; usual_pair reads each.  Eighty bytes
// must be there to read at p; what lies past the end of the text does not
// matter.
inline UsualPairs quick_pairs(const char* p, const WantedChannel& wanted) {
  using namespace scan_detail;
  const int phase = *p == ' ' ? 0 : 1;  // where p is in its pair
  std::uint64_t match = 0, match_hi = 0;  // bytes 0-63 and 64-79 as wanted
  std::uint64_t bad = 0, bad_hi = 0;      // bytes that do not fit the pairs
  // All five pieces, whatever they hold: a line's pairs end at no fixed
  // piece, and a branch on where they end would mostly guess wrong.
  for (int i = 0; i < 5; ++i) {
    const __m128i b = piece(p + 16 * i);
    const __m128i l = _mm_or_si128(b, _mm_set1_epi8(0x20));  // the wanted digits are lower case
    const __m128i ok = _mm_or_si128(_mm_cmpeq_epi8(b, row(kPairLayout.sep, phase, i)),
                                    _mm_and_si128(hex_digits(b), row(kPairLayout.digit, phase, i)));
    const std::uint64_t m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(l, row(wanted.text, phase, i))));
    const std::uint64_t misfit = ~static_cast<unsigned>(_mm_movemask_epi8(ok)) & 0xffffu;
    if (i < 4) {
      match |= m << 16 * i;
      bad |= misfit << 16 * i;
    } else {
      match_hi = m;
      bad_hi = misfit;
    }
  }
  const int stop = 78 - phase;  // past the last pair that ends within the eighty
  const int first_bad = bad != 0 ? __builtin_ctzll(bad) : std::min(stop, 64 + __builtin_ctzll(bad_hi | 1u << 15));
  int n = (first_bad + phase) / 6;
  // The byte after the last pair must be no digit.
  if (n > 0 && scan_digits.v[static_cast<unsigned char>(p[6 * n - phase])] <= 15) --n;

  // Both digits of the channel; no pair has them either side of byte 64.
  std::uint32_t found = 0;
  for (std::uint64_t f = match & match >> 1; f != 0; f &= f - 1)
    found |= std::uint32_t{1} << (__builtin_ctzll(f) + phase) / 6;
  for (std::uint64_t f = match_hi & match_hi >> 1; f != 0; f &= f - 1)
    found |= std::uint32_t{1} << (64 + __builtin_ctzll(f) + phase) / 6;
  return {n, found & ((std::uint32_t{1} << n) - 1), p + 1 - phase, p + 6 * n - phase};
}
#endif

// The numbers of a usual pair whose first digit is at p, as quick_pair reads
// them.
inline void usual_pair(const char* p, std::uint16_t& chan, std::uint16_t& val) {
  const unsigned char* q = reinterpret_cast<const unsigned char*>(p);
  chan = static_cast<std::uint16_t>(scan_digits.v[q[0]] << 4 | scan_digits.v[q[1]]);
  val = static_cast<std::uint16_t>(scan_digits.v[q[3]] << 4 | scan_digits.v[q[4]]);
}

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
