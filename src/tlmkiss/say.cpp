// SPDX-License-Identifier: MIT
#include "tlmkiss/say.h"

#include <cstdarg>

#include "pc/console/message.h"
#include "pc/console/writer.h"

namespace tlmkiss {

namespace {

// How long a message may wait for standard error to take it.
constexpr int kWaitMs = 200;

}  // namespace

void say(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  pc::vsay(fmt, ap);
  va_end(ap);
  pc::messages_finish(kWaitMs);
}

}  // namespace tlmkiss
