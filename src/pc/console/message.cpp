// SPDX-License-Identifier: MIT
#include "pc/console/message.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/console/safe_text.h"
#include "pc/console/writer.h"

namespace pc {

namespace {

const char* name = "tlmmon";

}  // namespace

void set_program_name(const char* n) { name = n; }

const char* program_name() { return name; }

std::string message_line(const char* text) {
  // A line end before the message starts its line (after what was on the
  // screen); it is the program's, not text from outside.
  std::string line;
  if (*text == '\n') line += *text++;
  std::size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == '\n') --n;
  const std::size_t start = line.size();
  constexpr std::size_t kMost = kMessageMost - 1;  // and the line end
  constexpr char kCut[] = "...";
  if (!append_shown(line, text, n, kMost)) {
    // Cut again with room for the mark: whole characters only.
    line.resize(start);
    append_shown(line, text, n, kMost - (sizeof kCut - 1));
    line += kCut;
  }
  line += '\n';
  return line;
}

std::string vmessage(const char* fmt, std::va_list ap) {
  std::string text = std::string(name) + ": ";
  std::va_list again;
  va_copy(again, ap);
  const int k = std::vsnprintf(nullptr, 0, fmt, again);
  va_end(again);
  if (k > 0) {
    const std::size_t at = text.size();
    text.resize(at + static_cast<std::size_t>(k) + 1);
    std::vsnprintf(text.data() + at, static_cast<std::size_t>(k) + 1, fmt, ap);
    text.resize(at + static_cast<std::size_t>(k));
  }
  return message_line(text.c_str());
}

std::string message(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::string m = vmessage(fmt, ap);
  va_end(ap);
  return m;
}

void vsay(const char* fmt, std::va_list ap) {
  static const bool at_end = [] { return std::atexit([] { messages_finish(1000); }) == 0; }();
  (void)at_end;
  tell(vmessage(fmt, ap).c_str());
}

void say(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  vsay(fmt, ap);
  va_end(ap);
}

}  // namespace pc
