// SPDX-License-Identifier: MIT
// Whether the user's terminal takes text as UTF-8, as the locale says.
#pragma once

#include <atomic>

namespace pc {

// 1 under a UTF-8 locale, 0 under any other, -1 until decided.
extern std::atomic<signed char> utf8_state;
bool decide_utf8_locale();

// True when the locale's character set is UTF-8: the first of LC_ALL,
// LC_CTYPE and LANG that is set names a UTF-8 locale this machine has.
// Decided at the first call.  Only the character type is taken from the
// environment (and only when it is UTF-8), so numbers are written and read
// as in the C locale whatever the locale.
inline bool utf8_locale() {
  const signed char s = utf8_state.load(std::memory_order_relaxed);
  return s >= 0 ? s != 0 : decide_utf8_locale();
}

// For tests: text as under a UTF-8 locale (the machine's own, or C.UTF-8)
// or as under the C locale.  False when no UTF-8 locale is to be had.
bool use_utf8_locale(bool on);

}  // namespace pc
