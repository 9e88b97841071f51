// SPDX-License-Identifier: MIT
// The I/O bus and the devices of the machine.
#include "pc/machine/io.h"

#include "pc/machine/pic8259.h"
#include "pc/machine/uart8250.h"

namespace pc {
namespace {

struct Bus {
  std::mutex lock;
  Pic8259 pic;
  Uart8250 com1{lock, pic, 4};
  Uart8250 com2{lock, pic, 3};

  // The device and register behind a port, or nullptr.
  Uart8250* uart_at(std::uint16_t port, unsigned& offset) {
    offset = port & 7u;
    if ((port & ~7u) == 0x3F8) return &com1;
    if ((port & ~7u) == 0x2F8) return &com2;
    return nullptr;
  }
};

Bus& bus() {
  static Bus b;
  return b;
}

}  // namespace

int inp(std::uint16_t port) {
  Bus& b = bus();
  std::lock_guard<std::mutex> lock(b.lock);
  if (port == 0x20 || port == 0x21) return b.pic.read(port & 1u);
  unsigned offset = 0;
  if (Uart8250* u = b.uart_at(port, offset)) return u->read(offset);
  return 0xFF;
}

int outp(std::uint16_t port, int value) {
  Bus& b = bus();
  const auto byte = static_cast<std::uint8_t>(value);
  std::lock_guard<std::mutex> lock(b.lock);
  unsigned offset = 0;
  if (port == 0x20 || port == 0x21) b.pic.write(port & 1u, byte);
  else if (Uart8250* u = b.uart_at(port, offset)) u->write(offset, byte);
  return value;
}

Uart8250& serial_port(int index) { return index == 0 ? bus().com1 : bus().com2; }

void reset_devices() {
  Bus& b = bus();
  std::lock_guard<std::mutex> lock(b.lock);
  b.com1.reset();
  b.com2.reset();
  b.pic.reset();
}

std::mutex& bus_lock() { return bus().lock; }

Pic8259& bus_pic() { return bus().pic; }

}  // namespace pc
