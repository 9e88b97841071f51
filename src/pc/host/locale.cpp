// SPDX-License-Identifier: MIT
#include "pc/host/locale.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace pc {

std::atomic<signed char> utf8_state{-1};

namespace {

bool codeset_is_utf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

}  // namespace

bool decide_utf8_locale() {
  bool utf8 = std::setlocale(LC_CTYPE, "") != nullptr && codeset_is_utf8();
  // Any other character set keeps the C locale's rules.
  if (!utf8) std::setlocale(LC_CTYPE, "C");
  utf8_state.store(utf8 ? 1 : 0, std::memory_order_relaxed);
  return utf8;
}

bool use_utf8_locale(bool on) {
  if (!on) {
    std::setlocale(LC_CTYPE, "C");
    utf8_state.store(0, std::memory_order_relaxed);
    return true;
  }
  bool utf8 =
      (std::setlocale(LC_CTYPE, "") != nullptr && codeset_is_utf8()) || std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  if (!utf8) std::setlocale(LC_CTYPE, "C");
  utf8_state.store(utf8 ? 1 : 0, std::memory_order_relaxed);
  return utf8;
}

}  // namespace pc
