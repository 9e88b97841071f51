// SPDX-License-Identifier: MIT
#include "pc/console/safe_text.h"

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

}  // namespace pc
