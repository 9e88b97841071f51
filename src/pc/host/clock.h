// SPDX-License-Identifier: MIT
// The monotonic clock in milliseconds, for waits and for how often
// something is done.  (The time of day a recording's time lines hold is
// common::timeline::now_ms.)
#pragma once

#include <cstdint>

namespace pc {

// Milliseconds on the monotonic clock, from a start of its own.
std::int64_t monotonic_ms();

}  // namespace pc
