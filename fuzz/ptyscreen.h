// SPDX-License-Identifier: MIT
// The console on a real pseudo-terminal, 25x80 or of the size an input
// asks for.  A thread reads the
// master side all the time, so the program never waits on a full terminal;
// at each sync the bytes that reached the terminal are checked byte by
// byte, played on a terminal of the same size and compared with the screen
// the console meant to show.  Any fault aborts, so that the fuzzer keeps
// the input.
//
// With FUZZ_SCREEN_EVERY=N in the environment only every Nth input is
// shown on the terminal and checked; the others go to a console that
// keeps its screen as on a terminal of the same size and writes to
// /dev/null, which spares the round trip through the terminal (most of an
// input's time) and keeps every check but the comparison of the screen.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "pc/host/locale.h"
#include "termcheck.h"

namespace fuzz {

constexpr int ROWS = 25, COLS = 80;

// A terminal's size as an input gives it in three bytes: rows from 1 to
// 100, columns from 1 to 1024 (the second byte low, the third's two low
// bits high).
struct Size {
  int rows = ROWS, cols = COLS;
};
Size size_from(const std::uint8_t* p);

// Writes the message to standard error and aborts.
[[noreturn]] void die(const char* format, ...) __attribute__((format(printf, 1, 2)));

class PtyScreen {
 public:
  PtyScreen();
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // Points the console at the terminal afresh, at this size, and clears
  // the screen, as the program does at start-up.
  void begin(Size size = Size{});

  // Makes what waits on the grid and sends everything printed so far, checks every byte the terminal got
  // since the last sync, and that the terminal shows what the console
  // meant: every cell, the cursor and whether it is shown.
  void sync();

 private:
  void read_master();
  std::string read_back();
  void compare() const;

  int master_ = -1, slave_ = -1;
  int null_ = -1;            // /dev/null, for the inputs not checked
  unsigned long every_ = 1;  // every how many inputs the screen is checked
  unsigned long inputs_ = 0;
  bool checked_ = true;  // this input's screen is checked
  Size pty_;             // the terminal's size now
  termcheck::Terminal term_{ROWS, COLS, true, pc::utf8_locale()};

  std::mutex lock_;
  std::condition_variable arrived_;
  std::string got_;  // read from the master side, not checked yet
};

// A file descriptor holding `data`, and a path that opens it from the
// start, for pc::TextFile.  The same descriptor is reused from call to call.
const char* memory_file(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
