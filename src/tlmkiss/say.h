// SPDX-License-Identifier: MIT
// What tlmkiss tells its user, on standard error, each message a line
// that begins with the program's name.  A message never holds up the
// reading of the KISS side for long: standard error may be a terminal that
// does not take output now, and then the message is dropped after a
// moment.
#pragma once

namespace kisssay {

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kisssay
