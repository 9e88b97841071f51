// SPDX-License-Identifier: MIT
// Line input: standard input in text mode, or the first serial port.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "monitor.h"
#include "pc/console/console.h"
#include "pc/console/message.h"
#include "pc/host/keyboard.h"
#include "pc/host/textfile.h"
#include "record.h"
#include "screen/grid.h"
#include "serialip/serialip.h"

// The serial line being put together: its characters so far, whether it
// went on past the buffer, and whether the last line ended with a CR,
// whose LF may follow (after a pause too).  After a break the line comes
// back in the middle of a line, whose rest is passed over up to its end
// (cut_off).
static int line_length;
static bool line_cut;
static bool after_cr;
static bool cut_off;

// Takes one received character (seven bits) into the line in s; true when
// it ends the line, which then holds what came before it and a NUL.  CR,
// LF or CR LF ends a line and is not part of it; every other character is
// stored as it comes, control characters included.  A line longer than
// the buffer keeps its first characters, and in_cut says so.
static bool take_received(char* s, char c) {
  const bool end_of_cr_lf = after_cr && c == '\n';
  after_cr = c == '\r';
  if (end_of_cr_lf) return false;
  if (c == '\r' || c == '\n') {
    if (cut_off) {
      cut_off = false;
      return false;
    }
    s[line_length] = '\0';
    in_cut = line_cut;
    line_length = 0;
    line_cut = false;
    return true;
  }
  if (cut_off) return false;
  if (line_length == 0) record_line_begins();
  if (line_length < IN_BUF_SIZE - 1) s[line_length++] = c;
  else line_cut = true;
  return false;
}

// Forgets the piece of a line received so far, and the rest of it that
// may come.
static void drop_line() {
  line_length = 0;
  line_cut = false;
  after_cr = false;
  cut_off = true;
}

// A line from the serial port, recorded as it is taken when recording.  A
// key press ends the program here.
static int serial_lgets(char* s) {
  for (;;) {
    show_screen();  // what is printed shows while we wait
    const std::uint16_t val = timercv(1);
    if (val == RCV_BREAK) {
      drop_line();  // the line went away: nothing up to the next line end is a whole line
    } else if (val != RCV_NONE && take_received(s, static_cast<char>(val & 0x7f))) {
      record_line(s, static_cast<int>(std::strlen(s)));
      return 1;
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
  if (in.getline(s, IN_BUF_SIZE)) {
    in_cut = in.cut();
    return 1;
  }
  if (in.error() != 0) {
    show_screen();
    pc::say("error reading standard input: %s", std::strerror(in.error()));
    std::exit(1);
  }
  return 0;
}
