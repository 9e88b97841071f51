// The console on a real pseudo-terminal of 25x80: after every sync the bytes
// that reached the terminal are read back from its master side, checked
// byte by byte, played on a terminal of the same size and compared with the
// screen the console meant to show.  Any fault aborts, so that the fuzzer
// keeps the input.
#pragma once

#include <cstdint>
#include <string>

#include "termcheck.h"

namespace fuzz {

constexpr int ROWS = 25, COLS = 80;

// Writes the message to standard error and aborts.
[[noreturn]] void die(const char* format, ...) __attribute__((format(printf, 1, 2)));

class PtyScreen {
 public:
  PtyScreen();
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // Points the console at the terminal afresh and clears the screen, as
  // the program does at start-up; the terminal is read back to a blank
  // screen.
  void begin();

  // Sends everything printed so far and checks what the terminal got, and
  // that its cursor is where the console has it.  With `whole_screen`
  // also that every cell shows what the console meant.
  void sync(bool whole_screen = true);

  const termcheck::Terminal& terminal() const { return term_; }

 private:
  std::string read_back();
  void compare(bool whole_screen) const;

  int master_ = -1, slave_ = -1;
  bool started_ = false;
  termcheck::Terminal term_{ROWS, COLS};
};

// A file descriptor holding `data`, and a path that opens it from the
// start, for pc::TextFile.  The same descriptor is reused from call to call.
const char* memory_file(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
