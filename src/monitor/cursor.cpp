// SPDX-License-Identifier: MIT
// Cursor routines over the video BIOS, display page 0.
#include "monitor.h"
#include "pc/console/console.h"
#include "pc/machine/bios.h"
#include "screen/grid.h"

// The register blocks of the video BIOS calls.
static pc::REGS inregs, outregs;

static void video(std::uint8_t function) {
  inregs.h.ah = function;
  inregs.h.bh = 0;
  pc::int86(0x10, &inregs, &outregs);
}

// What waits on the grid is made before the cursor moves for anything
// else.
void cur3(int l, int c) {
  show_held();
  inregs.h.dh = static_cast<std::uint8_t>(l);
  inregs.h.dl = static_cast<std::uint8_t>(c);
  video(0x02);
}

void schome() { cur3(0, 0); }

void schome3() { cur3(3, 0); }

void sccuoff() {
  video(0x03);
  inregs.h.ch = outregs.h.ch | 0x20;
  inregs.h.cl = outregs.h.cl;
  video(0x01);
}

void sccuon() {
  show_held();
  video(0x03);
  inregs.h.ch = outregs.h.ch & static_cast<std::uint8_t>(~0x20);
  inregs.h.cl = outregs.h.cl;
  video(0x01);
  cur3(23, 79);
  // The last column of row 23, then row 24 from its start; a log into a
  // file or a pipe gets nothing of it.
  if (pc::is_terminal()) pc::cprintf("                                                                         \r");
}
