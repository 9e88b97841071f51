// SPDX-License-Identifier: MIT
// An 8250-family UART (the 8250/16450 register set, no FIFO) with its
// interrupt output wired to one line of the interrupt controller.
//
//   offset  read                          write
//   0       receiver buffer               transmitter holding     (DLAB 0)
//           divisor latch, low byte       divisor latch, low byte (DLAB 1)
//   1       interrupt enable              interrupt enable        (DLAB 0)
//           divisor latch, high byte      divisor latch, high byte(DLAB 1)
//   2       interrupt identification      (ignored: no FIFO)
//   3       line control                  line control (bit 80h: DLAB)
//   4       modem control                 modem control
//   5       line status                   (ignored)
//   6       modem status (always 0)       (ignored)
//   7       scratch                       scratch
//
// Receiving: a character lands in the receiver buffer and sets data ready
// (01h) with its error bits (parity 04h, framing 08h, break 10h).  One that
// lands while the previous one is still unread replaces it and sets overrun
// (02h), as the chip does.  Reading the receiver buffer takes the character
// and clears data ready; reading the line status clears the error bits.
// Sending is instant: the transmitter holding register is always empty
// (20h, 40h), and each byte written goes to the host device.
//
// The interrupt line is high while a character is waiting, the received-data
// interrupt is enabled (interrupt enable bit 01h) and OUT2 (modem control
// bit 08h) is on.  The other interrupt sources and loopback are not
// modelled.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pc {

class Pic8259;

// Register offsets and bits.
namespace uart {
constexpr unsigned RBR = 0, THR = 0, DLL = 0, IER = 1, DLM = 1, IIR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6, SCR = 7;
constexpr std::uint8_t IER_RDA = 0x01;
constexpr std::uint8_t LCR_DLAB = 0x80;
constexpr std::uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT2 = 0x08;
constexpr std::uint8_t LSR_DR = 0x01, LSR_OE = 0x02, LSR_PE = 0x04, LSR_FE = 0x08, LSR_BI = 0x10, LSR_THRE = 0x20,
                       LSR_TEMT = 0x40;
constexpr std::uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;
// The crystal of a PC serial card; the bit rate is kClockHz / (16 x divisor).
constexpr std::uint32_t kClockHz = 1843200;
}  // namespace uart

// Bit rate of a divisor latch value (0 for a latch of 0).
constexpr std::uint32_t bit_rate(std::uint16_t divisor) { return divisor == 0 ? 0 : uart::kClockHz / (16u * divisor); }

// The far end of the chip: what a real serial device needs to know of the
// modelled one.  Attach one with Uart8250::attach (the chips are
// pc::serial_port(0) and (1), io.h); bytes from the device go in with
// Uart8250::receive.
//
// The calls come on whichever thread wrote the register, with the bus
// locked, so they must be quick and must not use the bus or this UART
// (record the change and let the device's own thread act on it).
class HostDevice {
 public:
  virtual ~HostDevice() = default;

  // The line settings changed: the divisor latch and the line control
  // register (bits 1-0 word length - 5, bit 2 two stop bits, bits 5-3
  // parity, bit 6 break; the DLAB bit is never set here).  Told when line
  // control is written with DLAB off and either differs from what was told
  // last, so a divisor is never seen half written.
  virtual void line_settings(std::uint16_t divisor, std::uint8_t line_control) {
    (void)divisor;
    (void)line_control;
  }

  // DTR or RTS changed.
  virtual void modem_lines(bool dtr, bool rts) {
    (void)dtr;
    (void)rts;
  }

  // A byte was written to the transmitter holding register.
  virtual void transmit(std::uint8_t byte) { (void)byte; }
};

class Uart8250 {
 public:
  // `bus` is the bus lock (io.h); `irq` the controller line it drives.
  Uart8250(std::mutex& bus, Pic8259& pic, int irq) : bus_(bus), pic_(pic), irq_(irq) {}
  Uart8250(const Uart8250&) = delete;
  Uart8250& operator=(const Uart8250&) = delete;

  int irq() const { return irq_; }

  // --- the host side: any thread, without the bus lock ---------------------

  // Wires a host device to the chip (nullptr unwires it).  The device is
  // told the current line settings and modem lines at once.  After the
  // call returns the previous device is not called again.
  void attach(HostDevice* host);

  // A character arrives on the wire with `errors` (LSR_PE, LSR_FE, LSR_BI;
  // LSR_OE for an overrun the device saw itself).  With a zero wait this is
  // the bare wire: a character still unread is overrun.  Otherwise it waits
  // up to `wait` for the program to take the previous character and to read
  // the line status after it came (on a real line the next character needs
  // a whole frame to shift in, so its error bits never reach the last one's
  // status); then it lands, overrunning the previous one if that is still
  // unread.  A device that may deliver faster than the line passes about
  // one character time.  False when the character overran an unread one.
  bool receive(std::uint8_t byte, std::uint8_t errors = 0,
               std::chrono::nanoseconds wait = std::chrono::nanoseconds::zero());

  // A snapshot of the registers, for the host device and for tests.
  struct Registers {
    std::uint16_t divisor;
    std::uint8_t rbr, ier, lcr, mcr, lsr;
  };
  Registers registers() const;

  // --- the bus side: with the bus lock held ----------------------------------

  std::uint8_t read(unsigned offset);
  void write(unsigned offset, std::uint8_t value);

  // Power-on state: every register cleared, transmitter empty.
  void reset();

 private:
  void update_line();
  void tell_line_settings(bool always);

  std::mutex& bus_;
  Pic8259& pic_;
  const int irq_;
  HostDevice* host_ = nullptr;
  std::condition_variable taken_;   // the receiver buffer or the line status was read
  bool status_read_ = true;         // the line status was read since the last character came
  std::atomic<unsigned> reads_{0};  // counts reads of the receiver buffer and line status

  std::uint16_t divisor_ = 0;
  std::uint8_t rbr_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0;
  std::uint8_t lsr_ = uart::LSR_THRE | uart::LSR_TEMT;

  bool told_ = false;
  std::uint16_t told_divisor_ = 0;
  std::uint8_t told_lcr_ = 0;
};

}  // namespace pc
