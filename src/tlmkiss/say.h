// SPDX-License-Identifier: MIT
// What tlmkiss tells its user, on standard error: a message of the
// program's, as every program here writes one (pc/console/message.h), a
// line that begins with the program's name, terminal-safe and bounded.  A
// message never holds up the reading of the KISS side for long: standard
// error may be a terminal that does not take output now, and then the
// message waits a moment and is then left to go out with the next one.
#pragma once

namespace tlmkiss {

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tlmkiss
