// SPDX-License-Identifier: MIT
// The 8259A model.
#include "pc/machine/pic8259.h"

namespace pc {

void Pic8259::reset() {
  irr_ = 0;
  isr_ = 0;
  imr_ = kBiosMask;
  read_isr_ = false;
  changed();
}

std::uint8_t Pic8259::read(unsigned offset) {
  if (offset == 1) return imr_;
  return read_isr_ ? isr_ : irr_;
}

void Pic8259::write(unsigned offset, std::uint8_t value) {
  if (offset == 1) {
    imr_ = value;
  } else if ((value & 0x18) == 0x08) {  // OCW3
    if ((value & 0x02) != 0) read_isr_ = (value & 0x01) != 0;
  } else if ((value & 0x18) == 0x00) {  // OCW2
    switch (value & 0xE0) {
      case 0x20:  // non-specific EOI: the highest level in service
        for (int n = 0; n < 8; ++n) {
          if ((isr_ & (1u << n)) != 0) {
            isr_ = static_cast<std::uint8_t>(isr_ & ~(1u << n));
            break;
          }
        }
        break;
      case 0x60:  // specific EOI
        isr_ = static_cast<std::uint8_t>(isr_ & ~(1u << (value & 0x07)));
        break;
      default:  // rotation commands: not modelled
        break;
    }
  }
  // ICW1 (bit 4 set) starts an initialisation sequence: not modelled.
  changed();
}

void Pic8259::set_line(int irq, bool level) {
  const auto bit = static_cast<std::uint8_t>(1u << (irq & 7));
  const bool was = (lines_ & bit) != 0;
  if (level == was) return;
  if (level) {
    lines_ |= bit;
    irr_ |= bit;
  } else {
    lines_ = static_cast<std::uint8_t>(lines_ & ~bit);
    irr_ = static_cast<std::uint8_t>(irr_ & ~bit);
  }
  changed();
}

int Pic8259::request() const {
  for (int n = 0; n < 8; ++n) {
    const unsigned bit = 1u << n;
    if ((isr_ & bit) != 0) return -1;  // this level or a higher one is in service
    if ((irr_ & bit) != 0 && (imr_ & bit) == 0) return n;
  }
  return -1;
}

int Pic8259::acknowledge() {
  const int n = request();
  if (n < 0) return -1;
  const auto bit = static_cast<std::uint8_t>(1u << n);
  irr_ = static_cast<std::uint8_t>(irr_ & ~bit);
  isr_ |= bit;
  changed();
  return kVectorBase + n;
}

}  // namespace pc
