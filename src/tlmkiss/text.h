// SPDX-License-Identifier: MIT
// The text lines a decoded frame gives, as a TNC in monitor mode prints
// them: the header on a line of its own (the monitor passes it over: it
// holds ">"), then the information field split at CR, LF or CR LF, one
// line a piece, a missing final line end added.  The payload never goes
// on the header's line: a spacecraft's uptime header there would no longer
// be a header to the monitor.  An empty field gives no line.
#pragma once

#include <cstddef>
#include <string>

#include "tlmkiss/ax25.h"

namespace tlmkiss {

struct Style {
  char eol = '\n';        // LF for a pipe or file, CR for a serial line
  bool terminal = false;  // control bytes and bytes from 80h up as blanks
  bool all = false;       // the header of frames without text too
};

// Appends the lines of frame d to *out; gives how many.
std::size_t frame_lines(const Decoded& d, const Style& s, std::string* out);

}  // namespace tlmkiss
