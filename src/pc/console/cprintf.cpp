// SPDX-License-Identifier: MIT
// Formatted output for the few prints where speed does not matter (the
// usage text, the header line, the tidying at exit): the format's own text
// as it stands, each conversion as printf writes it, and text from outside
// (%s, %c) made terminal-safe.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pc/console/console.h"
#include "pc/console/safe_text.h"

namespace pc {
namespace {

// A conversion's text: printf's, written where it may hold text from
// outside (a string, a character) terminal-safe.  A NUL of %c goes out as
// it is.
void put_converted(char* text, int len, bool outside) {
  if (len <= 0) return;
  if (outside)
    for (int i = 0; i < len; ++i)
      if (text[i] != '\0') text[i] = terminal_safe(text[i]);
  put_text(text, static_cast<std::size_t>(len));
}

// One conversion `spec` (from "%" to its letter) of the next argument.
void convert(const char* spec, std::va_list& ap) {
  char text[512];
  const char conv = spec[std::strlen(spec) - 1];
  int len = 0;
  switch (conv) {
    case 's': {
      const char* s = va_arg(ap, const char*);
      // As long as it is: its length first, then the text.
      len = std::snprintf(nullptr, 0, spec, s);
      if (len >= static_cast<int>(sizeof text)) {
        char* big = new char[static_cast<std::size_t>(len) + 1];
        std::snprintf(big, static_cast<std::size_t>(len) + 1, spec, s);
        put_converted(big, len, true);
        delete[] big;
        return;
      }
      len = std::snprintf(text, sizeof text, spec, s);
      put_converted(text, len, true);
      return;
    }
    case 'c': {
      const int c = va_arg(ap, int);
      len = std::snprintf(text, sizeof text, spec, c);
      // snprintf stops counting nothing at a NUL: the length is the field's.
      put_converted(text, len < static_cast<int>(sizeof text) ? len : static_cast<int>(sizeof text) - 1, true);
      return;
    }
    case 'd': case 'i': case 'u': case 'x': case 'X':
      len = std::snprintf(text, sizeof text, spec, va_arg(ap, int));
      break;
    case 'f': case 'e': case 'g':
      len = std::snprintf(text, sizeof text, spec, va_arg(ap, double));
      break;
    case '%':
      put_text("%", 1);
      return;
    default:  // not a conversion the program uses: written as it stands
      put_text(spec, std::strlen(spec));
      return;
  }
  put_converted(text, len < static_cast<int>(sizeof text) ? len : static_cast<int>(sizeof text) - 1, false);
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
    // "%", flags, width, precision, then the conversion's letter.
    char spec[32];
    std::size_t n = 0;
    spec[n++] = *f++;
    while (*f != '\0' && std::strchr("-+ #0123456789.", *f) != nullptr && n < sizeof spec - 2) spec[n++] = *f++;
    if (*f != '\0') spec[n++] = *f++;
    spec[n] = '\0';
    convert(spec, ap);
  }
  va_end(ap);
}

}  // namespace pc
