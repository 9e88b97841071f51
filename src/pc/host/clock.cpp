// SPDX-License-Identifier: MIT
#include "pc/host/clock.h"

#include <chrono>

namespace pc {

// The steady clock never runs backwards, so a later reading is never smaller.
std::int64_t monotonic_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace pc
