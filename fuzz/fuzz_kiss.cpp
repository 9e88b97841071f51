// SPDX-License-Identifier: MIT
// The KISS bytes of a software TNC through tlmkiss's frame decoder, as the
// program runs it: out of the KISS framing, decoded as AX.25, into lines.
// The first byte picks the settings (terminal, --all, the line's CR ends,
// --port), the second how the bytes are cut into reads; the rest is what
// the TNC sent.
//
// Checked for every input: the lines do not depend on how the bytes were
// cut into reads; every line is ended by the one line end of the output and
// holds no other; on a terminal every byte is printable ASCII.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tlmkiss/bridge.h"
#include "tlmkiss/outqueue.h"

namespace {

std::string lines_of(const tlmkiss::Settings& s, const unsigned char* p, std::size_t n, std::size_t cut,
                     std::uint64_t* bad) {
  tlmkiss::Queue q;
  tlmkiss::Bridge b(s, q);
  for (std::size_t at = 0; at < n;) {
    const std::size_t k = cut == 0 ? n - at : std::min(cut, n - at);
    b.take(p + at, k);
    at += k;
  }
  *bad = b.bad();
  return q.text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  tlmkiss::Settings s;
  s.style.terminal = data[0] & 1;
  s.style.all = data[0] & 2;
  s.style.eol = (data[0] & 4) ? '\r' : '\n';
  s.port = (data[0] & 8) ? (data[0] >> 4) : -1;
  const std::size_t cut = data[1];
  const unsigned char* p = data + 2;
  const std::size_t n = size - 2;

  std::uint64_t bad_whole, bad_cut;
  const std::string whole = lines_of(s, p, n, 0, &bad_whole);
  const std::string pieces = lines_of(s, p, n, cut == 0 ? 1 : cut, &bad_cut);
  if (whole != pieces || bad_whole != bad_cut) std::abort();

  if (!whole.empty() && whole.back() != s.style.eol) std::abort();
  const char other = s.style.eol == '\n' ? '\r' : '\n';
  for (char c : whole) {
    if (c == other) std::abort();
    const auto u = static_cast<unsigned char>(c);
    if (s.style.terminal && c != s.style.eol && (u < 0x20 || u > 0x7e)) std::abort();
  }
  return 0;
}
