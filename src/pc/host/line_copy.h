// SPDX-License-Identifier: MIT
// A received line copied out of the read buffer, its end (a CR or an LF)
// found while it is copied: the reference, a byte at a time, and its fast
// twin, which must give the same.
#pragma once

#include <cstddef>

namespace pc {

// Copies the bytes of s that come before its first CR or LF, of the
// `avail` there are, to d: at most `room` of them, then a NUL.  Bytes of d
// after the NUL, up to d[room], may be set to NUL as well.  Gives how many
// bytes come before the CR or LF, `avail` when there is neither.
std::size_t copy_to_line_end(char* d, const char* s, std::size_t avail, std::size_t room);

std::size_t copy_to_line_end_portable(char* d, const char* s, std::size_t avail, std::size_t room);
#if defined(__SSE2__)
std::size_t copy_to_line_end_sse2(char* d, const char* s, std::size_t avail, std::size_t room);
#endif

}  // namespace pc
