// SPDX-License-Identifier: MIT
#include "pc/console/safe_text.h"

#include <cstdio>
#include <cwchar>

#include "pc/console/utf8.h"

namespace pc {

int utf8_cell(const char* p, std::size_t n, char32_t& c) {
  const int len = utf8_decode(p, n, c);
  if (len == 0) {
    c = U' ';
    return 1;
  }
  // wcwidth is -1 for controls (C1 too) and what cannot be printed, 0 for
  // a character that takes no cell, 2 for a wide one.
  if (wcwidth(static_cast<wchar_t>(c)) != 1) c = U' ';
  return len;
}

bool append_shown(std::string& out, const char* p, std::size_t n, std::size_t most) {
  const bool utf8 = utf8_locale();
  for (std::size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(p[i]);
    char piece[8];
    std::size_t len = 1, taken = 1;  // bytes written, bytes of p
    if (b >= 0x20 && b < 0x7f) {
      piece[0] = static_cast<char>(b);
    } else if (b == '\n' || b == '\t') {
      piece[0] = '\\';
      piece[1] = b == '\n' ? 'n' : 't';
      len = 2;
    } else {
      char32_t c;
      const int k = b >= 0x80 && utf8 ? utf8_decode(p + i, n - i, c) : 0;
      // wcwidth is -1 for the C1 controls and what cannot be printed, 0 for
      // a character of no cell (one that joins the one before it).
      if (k > 1 && wcwidth(static_cast<wchar_t>(c)) > 0) {
        std::memcpy(piece, p + i, static_cast<std::size_t>(k));
        len = taken = static_cast<std::size_t>(k);
      } else {
        std::snprintf(piece, sizeof piece, "\\x%02x", b);
        len = 4;
      }
    }
    if (out.size() + len > most) return false;
    out.append(piece, len);
    i += taken;
  }
  return true;
}

}  // namespace pc
