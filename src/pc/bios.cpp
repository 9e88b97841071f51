// BIOS services, carried out by the console and the modelled hardware.
#include "bios.h"

#include "console.h"

namespace pc {
namespace {

void video(REGS& r) {
  switch (r.h.ah) {
    case 0x01:
      set_cursor_shape(r.h.ch, r.h.cl);
      break;
    case 0x02:
      set_cursor(r.h.dh, r.h.dl);
      break;
    case 0x03: {
      int row = 0, col = 0;
      get_cursor(row, col);
      r.h.dh = static_cast<std::uint8_t>(row);
      r.h.dl = static_cast<std::uint8_t>(col);
      get_cursor_shape(r.h.ch, r.h.cl);
      break;
    }
    default:
      break;
  }
}

}  // namespace

int int86(int intno, const REGS* in, REGS* out) {
  REGS r = *in;
  switch (intno) {
    case 0x10:
      video(r);
      break;
    default:
      break;
  }
  *out = r;
  return r.x.ax;
}

}  // namespace pc
