// SPDX-License-Identifier: MIT
// tlmmon: shows the telemetry of four small spacecraft while it is received.
#include <cstdlib>

#include "monitor.h"
#include "pc/console/writer.h"
#include "pc/host/hostline.h"
#include "pc/host/keyboard.h"
#include "rdat/rdat.h"
#include "record.h"
#include "screen/grid.h"
#include "serialip/serialip.h"

// The last of the output and of the recording, on every way out: written
// if the output takes it within a second, else reported lost.
static void end_output() {
  show_screen();
  record_finish();
  pc::out_finish();
}

int main(int argc, char** argv) {
  pc::standard_descriptors();
  rdat();
  read_args(argc, argv);
  if (doserial) {
    // The first port, 4800 bit/s, 8 data bits, no parity, 2 stop bits; any
    // key ends the program.
    record_open();
    pc::out_never_wait();  // the line does not wait for the screen or the log
    // The keyboard first: at exit it comes last, after the line is put back,
    // and ends the program as a signal that asked for the end would have.
    pc::keyboard_open();
    pc::connect_com(0);
    serlinit(0);
    serlbaud(0, 6);
  } else {
    pc::repaint_on_continue();
  }
  // After the keyboard's and the line's, so that it comes first at exit.
  std::atexit(end_output);
  while (lgets(in_buf)) sort_line();
  return 0;
}
