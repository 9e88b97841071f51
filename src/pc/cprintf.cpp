// Formatted output for the console, without the C library's stream locking
// and locale look-ups: the few conversions the program prints with, each
// giving exactly what printf gives.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "console.h"
#include "output.h"

namespace pc {
namespace {

constexpr char blanks[] = "                                                                ";
constexpr char zeros[] = "0000000000000000000000000000000000000000000000000000000000000000";

void pad(const char* fill, int n) {
  while (n > 0) {
    int k = n < 64 ? n : 64;
    put_cells(fill, static_cast<std::size_t>(k));
    n -= k;
  }
}

// Writes a converted field of `len` characters at `p` into `width`.
void field(const char* p, int len, int width, bool left, bool zero, bool safe) {
  int fill = width > len ? width - len : 0;
  if (!left && zero && fill > 0 && len > 0 && (p[0] == '-' || p[0] == '+')) {
    put_cells(p, 1);
    ++p;
    --len;
  }
  if (!left) pad(zero ? zeros : blanks, fill);
  if (safe)
    put_safe(p, static_cast<std::size_t>(len));
  else
    put_cells(p, static_cast<std::size_t>(len));
  if (left) pad(blanks, fill);
}

// The digits of `v` into `out`, at least `prec` of them (a precision of 0
// and a value of 0 give none, as in printf).  Gives the length.
int integer(char* out, unsigned v, int base, int prec) {
  if (prec == 0 && v == 0) return 0;
  char tmp[16];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v, base);
  int len = static_cast<int>(r.ptr - tmp);
  int lead = prec > len ? (prec < 300 ? prec : 300) - len : 0;
  std::memset(out, '0', static_cast<std::size_t>(lead));
  std::memcpy(out + lead, tmp, static_cast<std::size_t>(len));
  return lead + len;
}

__extension__ typedef unsigned __int128 u128;

constexpr std::uint64_t pow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// "%.<prec>f" of `v` into `out`, as printf gives it: the exact binary value
// rounded to `prec` decimals, a half to even, with the sign of a negative
// value (or of -0) kept even when it rounds to zero.  Gives the length, or
// 0 for what it leaves to the library: values not finite or from 1e12 up,
// precisions above 6.
int fixed(double v, int prec, char* out) {
  if (prec > 6) return 0;
  std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  bool neg = (bits >> 63) != 0;
  double a = neg ? -v : v;
  if (!(a < 1e12)) return 0;  // NaN too
  int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  // v * 10^prec = m * 10^prec * 2^e, and below 1e12 e is negative.
  u128 x = static_cast<u128>(m) * pow10[prec];
  int sh = -e;
  std::uint64_t q = 0;
  if (sh < 127) {  // otherwise x, below 2^83, is less than half a unit
    q = static_cast<std::uint64_t>(x >> sh);
    u128 rest = x & ((static_cast<u128>(1) << sh) - 1);
    u128 half = static_cast<u128>(1) << (sh - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }
  std::uint64_t ip, fp;
  if (prec == 2) {
    ip = q / 100;
    fp = q % 100;
  } else {
    ip = q / pow10[prec];
    fp = q % pow10[prec];
  }
  char tmp[32];
  int n = 0;
  for (int i = 0; i < prec; ++i) {
    tmp[n++] = static_cast<char>('0' + fp % 10);
    fp /= 10;
  }
  if (prec > 0) tmp[n++] = '.';
  do {
    tmp[n++] = static_cast<char>('0' + ip % 10);
    ip /= 10;
  } while (ip != 0);
  if (neg) tmp[n++] = '-';
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

}  // namespace

void cprintf(const char* f, ...) {
  std::va_list ap;
  va_start(ap, f);
  while (*f != '\0') {
    const char* lit = f;
    while (*f != '\0' && *f != '%') ++f;
    if (f != lit) put_text(lit, static_cast<std::size_t>(f - lit));
    if (*f == '\0') break;
    ++f;  // the '%'

    bool left = false, zero = false;
    for (;; ++f) {
      if (*f == '-') left = true;
      else if (*f == '0') zero = true;
      else break;
    }
    int width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    int prec = -1;
    if (*f == '.') {
      ++f;
      prec = 0;
      while (*f >= '0' && *f <= '9') prec = prec * 10 + (*f++ - '0');
    }
    while (*f == 'h' || *f == 'l') ++f;

    char num[400];
    switch (*f) {
      case 's': {
        const char* s = va_arg(ap, const char*);
        if (s == nullptr) s = "(null)";
        int len = static_cast<int>(prec >= 0 ? strnlen(s, static_cast<std::size_t>(prec)) : std::strlen(s));
        field(s, len, width, left, false, true);
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(ap, int));
        if (!left) pad(blanks, width - 1);
        if (c == '\0') put_char(c);
        else put_safe(&c, 1);
        if (left) pad(blanks, width - 1);
        break;
      }
      case 'd': {
        int v = va_arg(ap, int);
        unsigned mag = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
        num[0] = '-';
        int len = integer(num + (v < 0), mag, 10, prec) + (v < 0);
        field(num, len, width, left, zero && prec < 0, false);
        break;
      }
      case 'u':
      case 'x': {
        int len = integer(num, va_arg(ap, unsigned), *f == 'x' ? 16 : 10, prec);
        field(num, len, width, left, zero && prec < 0, false);
        break;
      }
      case 'f': {
        double v = va_arg(ap, double);
        int len = fixed(v, prec < 0 ? 6 : prec, num);
        if (len > 0) {
          field(num, len, width, left, zero, false);
          break;
        }
        auto r = std::to_chars(num, num + sizeof num, v, std::chars_format::fixed, prec < 0 ? 6 : prec);
        if (r.ec != std::errc{}) {  // too long for the field buffer: only a huge precision does that
          field("?", 1, width, left, false, false);
          break;
        }
        // printf pads inf and nan with blanks, never zeros.
        field(num, static_cast<int>(r.ptr - num), width, left, zero && std::isfinite(v), false);
        break;
      }
      case '%':
        put_text("%", 1);
        break;
      default:  // not a conversion this routine knows: written as it stands
        put_text(f - 1, *f != '\0' ? 2 : 1);
        break;
    }
    if (*f != '\0') ++f;
  }
  va_end(ap);
}

}  // namespace pc
