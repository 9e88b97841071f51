// SPDX-License-Identifier: MIT
#include "tlmkiss/ax25.h"

#include <cstring>

namespace tlmkiss {

namespace {

constexpr std::size_t kAddress = 7;

// Appends the callsign of the address at a (six shifted characters and the
// SSID byte) to *h in the TNC-2 form; false when it is not a callsign: a
// byte with its low bit set, a character outside A-Z and 0-9, a blank
// inside the callsign or before it.
bool callsign(const unsigned char* a, char** h) {
  char* o = *h;
  int len = 0;
  for (int i = 0; i < 6; ++i) {
    if (a[i] & 1) return false;
    const char c = static_cast<char>(a[i] >> 1);
    if (c == ' ') continue;
    if (len != i || !((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    o[len++] = c;
  }
  if (len == 0) return false;
  o += len;
  const int ssid = (a[6] >> 1) & 0x0f;
  if (ssid != 0) {
    *o++ = '-';
    if (ssid >= 10) *o++ = '1';
    *o++ = static_cast<char>('0' + ssid % 10);
  }
  *h = o;
  return true;
}

// The kind of frame the control byte c makes, as a TNC-2 writes it.
const char* kind_name(unsigned char c) {
  if ((c & 0x01) == 0) return "I";
  if ((c & 0x03) == 0x01) {
    static const char* const s[] = {"RR", "RNR", "REJ", "SREJ"};
    return s[(c >> 2) & 0x03];
  }
  switch (c & ~0x10) {  // the P/F bit aside
    case 0x03: return "UI";
    case 0x0f: return "DM";
    case 0x2f: return "SABM";
    case 0x43: return "DISC";
    case 0x63: return "UA";
    case 0x6f: return "SABME";
    case 0x87: return "FRMR";
    case 0xaf: return "XID";
    case 0xe3: return "TEST";
    default: return "U";
  }
}

}  // namespace

void decode(const unsigned char* p, std::size_t n, Decoded* out) {
  out->what = Kind::bad;
  out->header_len = 0;
  out->info = nullptr;
  out->info_len = 0;
  if (n < 2 * kAddress + 1) return;

  // The address field: seven bytes an address, up to the one whose last
  // byte has bit 0 set.
  int count = 0;
  for (;;) {
    if (count == kMaxAddresses || static_cast<std::size_t>(count + 1) * kAddress > n) return;
    const bool last = p[static_cast<std::size_t>(count + 1) * kAddress - 1] & 1;
    ++count;
    if (last) break;
  }
  if (count < 2) return;
  const std::size_t control_at = static_cast<std::size_t>(count) * kAddress;
  if (control_at >= n) return;
  const unsigned char control = p[control_at];
  const bool ui = (control & ~0x10) == 0x03;
  const bool with_pid = ui || (control & 0x01) == 0;  // UI and I frames carry a PID
  if (with_pid && control_at + 1 >= n) return;

  char* h = out->header;
  if (!callsign(p + kAddress, &h)) return;  // the source first
  *h++ = '>';
  if (!callsign(p, &h)) return;
  int repeated = 0;  // the digipeaters up to the last with its H bit set
  for (int i = 2; i < count; ++i)
    if (p[static_cast<std::size_t>(i + 1) * kAddress - 1] & 0x80) repeated = i - 1;
  for (int i = 2; i < count; ++i) {
    *h++ = ',';
    if (!callsign(p + static_cast<std::size_t>(i) * kAddress, &h)) return;
    if (i - 1 == repeated) *h++ = '*';
  }
  const char* name = kind_name(control);
  *h++ = ' ';
  *h++ = '<';
  const std::size_t k = std::strlen(name);
  std::memcpy(h, name, k);
  h += k;
  *h++ = '>';
  *h++ = ':';
  out->header_len = static_cast<std::size_t>(h - out->header);

  if (ui && p[control_at + 1] == 0xf0) {
    out->what = Kind::text;
    out->info = p + control_at + 2;
    out->info_len = n - control_at - 2;
  } else {
    out->what = Kind::other;
  }
}

}  // namespace tlmkiss
