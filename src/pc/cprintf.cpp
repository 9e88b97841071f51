// Formatted output for the console, without the C library's stream locking
// and locale look-ups: the few conversions the program prints with, each
// giving exactly what printf gives.
#include <charconv>
#include <cstdarg>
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
    put_text(fill, static_cast<std::size_t>(k));
    n -= k;
  }
}

// Writes a converted field of `len` characters at `p` into `width`.
void field(const char* p, int len, int width, bool left, bool zero, bool safe) {
  int fill = width > len ? width - len : 0;
  if (!left && zero && fill > 0 && len > 0 && (p[0] == '-' || p[0] == '+')) {
    put_text(p, 1);
    ++p;
    --len;
  }
  if (!left) pad(zero ? zeros : blanks, fill);
  if (safe)
    put_safe(p, static_cast<std::size_t>(len));
  else
    put_text(p, static_cast<std::size_t>(len));
  if (left) pad(blanks, fill);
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
        auto r = std::to_chars(num, num + sizeof num, va_arg(ap, int));
        field(num, static_cast<int>(r.ptr - num), width, left, zero, false);
        break;
      }
      case 'u':
      case 'x': {
        auto r = std::to_chars(num, num + sizeof num, va_arg(ap, unsigned), *f == 'x' ? 16 : 10);
        field(num, static_cast<int>(r.ptr - num), width, left, zero, false);
        break;
      }
      case 'f': {
        double v = va_arg(ap, double);
        auto r = std::to_chars(num, num + sizeof num, v, std::chars_format::fixed, prec < 0 ? 6 : prec);
        if (r.ec != std::errc{}) {  // too long for the field buffer: only a huge precision does that
          field("?", 1, width, left, false, false);
          break;
        }
        field(num, static_cast<int>(r.ptr - num), width, left, zero, false);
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
