// SPDX-License-Identifier: MIT
#include "pc/host/line_copy.h"

#include <algorithm>
#include <cstring>

namespace pc {

std::size_t copy_to_line_end_portable(char* d, const char* s, std::size_t avail, std::size_t room) {
  std::size_t line = 0;
  while (line < avail && s[line] != '\r' && s[line] != '\n') ++line;
  const std::size_t n = std::min(line, room);
  std::memcpy(d, s, n);
  d[n] = '\0';
  return line;
}

std::size_t copy_to_line_end(char* d, const char* s, std::size_t avail, std::size_t room) {
#if defined(__SSE2__)
  return copy_to_line_end_sse2(d, s, avail, room);
#else
  return copy_to_line_end_portable(d, s, avail, room);
#endif
}

}  // namespace pc
