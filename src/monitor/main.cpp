// SPDX-License-Identifier: MIT
// tlmmon: shows the telemetry of four small spacecraft while it is received.
#include "monitor.h"
#include "pc/host/hostline.h"
#include "pc/host/keyboard.h"
#include "rdat/grid.h"
#include "rdat/rdat.h"
#include "serialip/serialip.h"

int main(int argc, char** argv) {
  rdat();
  read_args(argc, argv);
  if (doserial) {
    // The first port, 4800 bit/s, 8 data bits, no parity, 2 stop bits; any
    // key ends the program.
    pc::keyboard_open();
    pc::connect_com(0);
    serlinit(0);
    serlbaud(0, 6);
  }
  while (lgets(in_buf)) sort_line();
  show_screen();
  return 0;
}
