// SPDX-License-Identifier: MIT
// Formatted output for the few prints where speed does not matter (the
// usage text, a header line too long to wait, the tidying at exit): the
// format's own text as it stands, each conversion as printf writes it, and
// text from outside (%s, %c) made terminal-safe.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "pc/console/console.h"
#include "pc/console/safe_text.h"

namespace pc {
namespace {

// One conversion `piece` (from "%" to its letter) of `arg`, as printf writes
// it; text from outside made terminal-safe, but a NUL of %c as it is.
template <class T>
void convert(const char* piece, T arg, bool outside) {
  char small[256];
  const int len = std::snprintf(small, sizeof small, piece, arg);
  if (len <= 0) return;
  std::unique_ptr<char[]> big;
  char* text = small;
  if (len >= static_cast<int>(sizeof small)) {
    big.reset(new char[static_cast<std::size_t>(len) + 1]);
    text = big.get();
    std::snprintf(text, static_cast<std::size_t>(len) + 1, piece, arg);
  }
  std::size_t n = static_cast<std::size_t>(len);
  if (outside) {
    // Made safe where it stands: no character is written longer than it was.
    std::size_t i = 0, o = 0;
    while (i < n) {
      if (text[i] == '\0') {
        text[o++] = text[i++];
        continue;
      }
      int wrote;
      i += static_cast<std::size_t>(safe_char(text + i, n - i, text + o, wrote));
      o += static_cast<std::size_t>(wrote);
    }
    n = o;
  }
  put_text(text, n);
}

}  // namespace

void cprintf(const char* f, ...) {
  std::va_list ap;
  va_start(ap, f);
  while (*f != '\0') {
    if (*f != '%') {
      const char* lit = f;
      while (*f != '\0' && *f != '%') ++f;
      put_text(lit, static_cast<std::size_t>(f - lit));
      continue;
    }
    // "%", flags, width and precision, then the conversion's letter.
    char piece[32];
    std::size_t n = 0;
    piece[n++] = *f++;
    while (*f != '\0' && std::strchr("-+ #0123456789.", *f) != nullptr && n < sizeof piece - 2) piece[n++] = *f++;
    const char conv = *f;
    if (conv != '\0') piece[n++] = *f++;
    piece[n] = '\0';
    // clang-format off
    switch (conv) {
      case 's': convert(piece, va_arg(ap, const char*), true); break;
      case 'c': convert(piece, va_arg(ap, int), true); break;
      case 'd': case 'i': convert(piece, va_arg(ap, int), false); break;
      case 'u': case 'x': case 'X': convert(piece, va_arg(ap, unsigned), false); break;
      case 'f': case 'e': case 'g': convert(piece, va_arg(ap, double), false); break;
      case '%': put_text("%", 1); break;
      default: put_text(piece, n); break;  // not a conversion the program uses: as it stands
    }
    // clang-format on
  }
  va_end(ap);
}

}  // namespace pc
