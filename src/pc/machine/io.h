// SPDX-License-Identifier: MIT
// The PC's I/O bus: byte-wide port input and output, and the devices on it.
//
//   20h-21h    8259A interrupt controller
//   2F8h-2FFh  8250 UART, second serial port, interrupt line IRQ 3
//   3F8h-3FFh  8250 UART, first serial port, interrupt line IRQ 4
//
// Other ports read FFh and ignore what is written.  Every register access,
// and every change a host device makes, happens under one lock, the bus
// lock, so each is atomic with respect to the others and to the interrupt
// machinery of dos.h.
#pragma once

#include <cstdint>
#include <mutex>

namespace pc {

class Pic8259;
class Uart8250;

// Reads the byte at I/O port `port`.
int inp(std::uint16_t port);

// Writes the low byte of `value` to I/O port `port`; gives `value`.
int outp(std::uint16_t port, int value);

// The serial ports: 0 at 3F8h on IRQ 4, 1 at 2F8h on IRQ 3.  For host
// devices and tests.
Uart8250& serial_port(int index);

// Puts the interrupt controller and both UARTs back in the state the BIOS
// leaves them in; for tests.  Attached host devices stay attached.
void reset_devices();

// --- for the interrupt machinery -----------------------------------------

// The bus lock.
std::mutex& bus_lock();

// The interrupt controller; use it with the bus lock held.
Pic8259& bus_pic();

}  // namespace pc
