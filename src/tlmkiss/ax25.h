// SPDX-License-Identifier: MIT
// AX.25 frames, read as a TNC in monitor mode reads them.
//
// A frame is its address field (destination, source, then up to eight
// digipeaters, seven bytes each: six characters shifted left one bit and
// padded with blanks, then the SSID byte, whose bit 7 is the digipeater's
// H bit, "has been repeated", and whose bit 0 ends the address field), the
// control byte, for I and UI frames the PID, then the information field.
//
// The header is the TNC-2 form of its addresses and kind:
//
//   SRC>DST,DIGI1,DIGI2* <UI>:
//
// callsigns without their padding, "-SSID" only when the SSID is not 0,
// and a "*" after the last digipeater whose H bit is set.
#pragma once

#include <cstddef>

namespace tlmkiss {

// The most addresses a frame holds: destination, source, eight digipeaters.
constexpr int kMaxAddresses = 10;

// Room for the longest header: ten callsigns of nine characters ("CALLSG-15"),
// the ">", the commas, the "*" and the longest kind, " <SABME>:".
constexpr std::size_t kMaxHeader = 128;

enum class Kind {
  text,   // a UI frame with PID F0h: the header and the information field as text
  other,  // any other well-formed frame: the header alone
  bad,    // not a frame: too short, a bad address field, no control or PID byte
};

struct Decoded {
  Kind what = Kind::bad;
  char header[kMaxHeader];  // the header, not NUL-ended
  std::size_t header_len = 0;
  const unsigned char* info = nullptr;  // for Kind::text: the information field, inside the frame
  std::size_t info_len = 0;
};

// Reads the n bytes of an AX.25 frame (without the KISS type byte).
void decode(const unsigned char* p, std::size_t n, Decoded* out);

}  // namespace tlmkiss
