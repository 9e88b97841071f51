// SPDX-License-Identifier: MIT
// The 8259A programmable interrupt controller, as the BIOS leaves it in a
// PC: eight levels, IRQ n on vector 08h + n, fixed priority with IRQ 0
// highest, edge triggered.
//
//   port 20h  write  20h    non-specific end of interrupt (highest level in service)
//                    60h+n  specific end of interrupt for level n
//                    0Ah    following reads of 20h give the request register
//                    0Bh    following reads of 20h give the in-service register
//             read   the request register, or the in-service register after 0Bh
//   port 21h  read/write the interrupt mask (a set bit holds its level back)
//
// A rising edge on a level's line sets its request bit; the line falling
// before the CPU takes the request withdraws it.  A request is given to the
// CPU when it is not masked and no level of the same or higher priority is
// in service; taking it moves it from the request to the in-service
// register, where it stays until an end-of-interrupt command.  The
// initialisation words (ICW1-ICW4), rotation and special mask mode are not
// modelled.
//
// The model does no locking of its own: the bus holds its lock around every
// call (see io.h).
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

class Pic8259 {
 public:
  static constexpr std::uint8_t kVectorBase = 0x08;
  // The mask the BIOS leaves: timer, keyboard, cascade and diskette open.
  static constexpr std::uint8_t kBiosMask = 0xB8;

  Pic8259() { reset(); }

  // Back to the state the BIOS leaves; the lines keep their levels.
  void reset();

  // Port access; `offset` is 0 for port 20h, 1 for port 21h.
  std::uint8_t read(unsigned offset);
  void write(unsigned offset, std::uint8_t value);

  // A device drives interrupt line `irq` (0-7) to `level`.
  void set_line(int irq, bool level);

  // The level the CPU would be interrupted for now, or -1.
  int request() const;

  // The CPU takes the request: gives its vector, or -1 when there is none.
  int acknowledge();

  std::uint8_t irr() const { return irr_; }
  std::uint8_t isr() const { return isr_; }
  std::uint8_t imr() const { return imr_; }

  // Called after every change that can alter request(): how the CPU learns
  // of an interrupt.  Runs with the bus locked.
  void on_change(std::function<void()> notify) { notify_ = std::move(notify); }

 private:
  void changed() const {
    if (notify_) notify_();
  }

  std::uint8_t irr_ = 0, isr_ = 0, imr_ = kBiosMask;
  std::uint8_t lines_ = 0;
  bool read_isr_ = false;
  std::function<void()> notify_;
};

}  // namespace pc
