// SPDX-License-Identifier: MIT
// The command line: each argument "-" or "/" and an option letter, any case.
//   C        raw counts instead of converted values
//   N<num>   log one channel (decimal); -1 for the full screen again
//   S        read from the first serial port
//   V        print as volts (accepted, changes nothing)
#include <cstdlib>

#include "monitor.h"
#include "pc/console/console.h"
#include "rdat/scan.h"

void invalid_args() {
  pc::cprintf("v - print as volts\n");
  pc::cprintf("s - read from com1 \n");
  std::exit(2);
}

void read_args(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '-' && a[0] != '/') invalid_args();
    char opt = a[1];
    if (opt >= 'a' && opt <= 'z') opt = static_cast<char>(opt - 'a' + 'A');
    switch (opt) {
      case 'C': docount = 1; break;
      case 'N': only_chan = scan_int(a + 2); break;
      case 'S': doserial = 1; break;
      case 'V': dovolts = 1; break;
      default: invalid_args();
    }
  }
}
