// SPDX-License-Identifier: MIT
#include "tlmkiss/text.h"

#include <cstring>

namespace tlmkiss {

namespace {

// A byte of the information field as a terminal may be shown it: text
// from the air never acts on the terminal, and a byte of 80h and up is no
// character of its own on any terminal this output is meant for.
inline char shown(unsigned char c) { return c >= 0x20 && c < 0x7f ? static_cast<char>(c) : ' '; }

void piece(const unsigned char* p, std::size_t n, const Style& s, std::string* out) {
  const std::size_t at = out->size();
  out->append(reinterpret_cast<const char*>(p), n);
  if (s.terminal)
    for (std::size_t i = at; i < at + n; ++i) (*out)[i] = shown(static_cast<unsigned char>((*out)[i]));
  out->push_back(s.eol);
}

}  // namespace

std::size_t frame_lines(const Decoded& d, const Style& s, std::string* out) {
  if (d.what == Kind::bad || (d.what == Kind::other && !s.all)) return 0;
  out->append(d.header, d.header_len);
  out->push_back(s.eol);
  std::size_t lines = 1;
  if (d.what != Kind::text) return lines;
  const unsigned char* p = d.info;
  const unsigned char* end = d.info + d.info_len;
  while (p < end) {
    const unsigned char* q = p;
    while (q < end && *q != '\r' && *q != '\n') ++q;
    piece(p, static_cast<std::size_t>(q - p), s, out);
    ++lines;
    if (q == end) break;
    // CR LF is one line end; CR and LF alone are one each.
    if (*q == '\r' && q + 1 < end && q[1] == '\n') ++q;
    p = q + 1;
  }
  return lines;
}

}  // namespace tlmkiss
