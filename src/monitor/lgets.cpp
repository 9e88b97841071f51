// SPDX-License-Identifier: MIT
// Line input: standard input in text mode, or the first serial port.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "monitor.h"
#include "pc/console/console.h"
#include "pc/host/keyboard.h"
#include "pc/host/textfile.h"
#include "rdat/grid.h"
#include "serialip/serialip.h"

// A line from the serial port, ended by the carriage return that closed it,
// which stays in the line.  Everything else is stored as it comes, control
// characters included, seven bits each.  A line longer than the buffer
// keeps its first characters and its carriage return; the rest of it is
// dropped.  A key press ends the program here.
static int serial_lgets(char* s) {
  int n = 0;
  for (;;) {
    show_screen();  // what is printed shows while we wait
    std::uint16_t val = timercv(1);
    if (val != RCV_NONE) {
      val &= 0x7f;
      if (val == 0x0d) {
        s[n++] = '\r';
        s[n] = '\0';
        return 1;
      }
      if (n < IN_BUF_SIZE - 2) s[n++] = static_cast<char>(val);  // room kept for the CR
    }
    if (pc::kbhit()) {
      pc::getch();
      serldone();
      sccuon();
      std::exit(0);
    }
  }
}

int lgets(char* s) {
  if (doserial) return serial_lgets(s);
  pc::TextFile& in = pc::TextFile::standard_input();
  if (!in.has_line()) show_screen();  // what is printed shows while we may wait
  if (in.getline(s, IN_BUF_SIZE)) return 1;
  if (in.error() != 0) {
    show_screen();
    std::fprintf(stderr, "tlmmon: error reading standard input: %s\n", std::strerror(in.error()));
    std::exit(1);
  }
  return 0;
}
