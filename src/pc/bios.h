// The PC BIOS software interrupts: register blocks and int86.
//
//   10h  video:  01h set cursor shape (CH start line, bit 20h hides; CL end
//                line), 02h set cursor position (DH row, DL column),
//                03h read cursor position and shape (DH, DL, CH, CL)
#pragma once

#include <cstdint>

namespace pc {

struct WORDREGS {
  std::uint16_t ax, bx, cx, dx, si, di, cflag;
};

struct BYTEREGS {
  std::uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};

union REGS {
  WORDREGS x;
  BYTEREGS h;
};

// Runs software interrupt `intno` with the registers in `in`; the registers
// as the service leaves them are stored in `out`.  Gives AX on return.
int int86(int intno, const REGS* in, REGS* out);

}  // namespace pc
