// SPDX-License-Identifier: MIT
// serialip: the receive driver.
#include "serialip.h"

#include "pc/machine/bios.h"
#include "pc/machine/dos.h"
#include "pc/machine/io.h"

std::uint16_t COM_PORT = 0;
std::uint16_t PORT_BASE = 0x3F8;

rcv_word RCV_BUFF[RCV_SLOTS];
rcv_word* const RCV_BUFF_END = RCV_BUFF + RCV_SLOTS;
std::atomic<rcv_word*> RCVBUFFIN{RCV_BUFF};
std::atomic<rcv_word*> RCVBUFFOUT{RCV_BUFF};

std::uint8_t TRN_BUFF[TRN_SIZE];
std::uint8_t* const TRN_BUFF_END = TRN_BUFF + TRN_SIZE;
std::uint8_t* TRNBUFFIN = TRN_BUFF;
std::uint8_t* TRNBUFFOUT = TRN_BUFF;

namespace {

// UART registers, as offsets from PORT_BASE.
constexpr std::uint16_t RBR = 0, DLL = 0, IER = 1, DLM = 1, LCR = 3, MCR = 4, LSR = 5;

// The interrupt controller.
constexpr std::uint16_t PIC_CMD = 0x20, PIC_MASK = 0x21;

// What was on each vector (0 for 0Ch, 1 for 0Bh) before RCVINT went on it.
pc::interrupt_handler OLDVECT[2];
bool OLDVECT_SAVED[2];

std::uint16_t base_of(std::uint16_t port) { return port == 0 ? 0x3F8 : 0x2F8; }
unsigned vector_of(std::uint16_t port) { return port == 0 ? 0x0C : 0x0B; }
std::uint8_t mask_bit_of(std::uint16_t port) { return port == 0 ? 0x10 : 0x08; }

rcv_word* next_slot(rcv_word* p) { return p + 1 == RCV_BUFF_END ? RCV_BUFF : p + 1; }

// BIOS interrupt 1Ah function 00h: the tick count.
std::uint32_t ticks() {
  pc::REGS r{};
  r.h.ah = 0x00;
  pc::int86(0x1A, &r, &r);
  return (static_cast<std::uint32_t>(r.x.cx) << 16) | r.x.dx;
}

// DTR_ON and its kind: line control back to 8N2, then one modem control bit.
void modem_bit(std::uint8_t set, std::uint8_t clear) {
  port_out(LCR, 0x07);
  const int mcr = pc::inp(PORT_BASE + MCR);
  port_out(MCR, static_cast<std::uint8_t>((mcr | set) & ~clear));
}

}  // namespace

void port_out(std::uint16_t reg, std::uint8_t value) { pc::outp(PORT_BASE + reg, value); }

void serlinit(std::uint16_t port) {
  // The handler reaches the driver's data as globals: nothing to set up.
  COM_PORT = port;
  PORT_BASE = base_of(port);

  pc::_disable();
  const unsigned vector = vector_of(port);
  const int slot = port == 0 ? 0 : 1;
  const pc::interrupt_handler old = pc::_dos_getvect(vector);
  if (old != RCVINT) {
    OLDVECT[slot] = old;
    OLDVECT_SAVED[slot] = true;
  }
  pc::_dos_setvect(vector, RCVINT);

  TRNBUFFIN = TRNBUFFOUT = TRN_BUFF;
  RCVBUFFIN.store(RCV_BUFF, std::memory_order_release);
  RCVBUFFOUT.store(RCV_BUFF, std::memory_order_release);

  for (int i = 0; i < 3; ++i) pc::inp(PORT_BASE + RBR);

  port_out(LCR, 0x07);  // 8 data bits, 2 stop bits, no parity, DLAB off
  port_out(MCR, 0x0B);  // DTR, RTS, OUT2
  port_out(IER, 0x01);  // received data only

  const int mask = pc::inp(PIC_MASK);
  pc::outp(PIC_MASK, mask & ~mask_bit_of(port));

  DTR_ON();
  pc::_enable();
}

void serlbaud(std::uint16_t port, std::uint16_t code) {
  const auto c = static_cast<std::uint8_t>(code);
  if (c == 8) {
    const std::uint16_t base = base_of(port);
    const int lcr = pc::inp(base + LCR);
    pc::outp(base + LCR, 0x80);
    pc::outp(base + DLM, 0);
    pc::outp(base + DLL, 6);
    pc::outp(base + LCR, lcr);
    return;
  }
  pc::REGS r{};
  r.h.ah = 0x00;
  r.h.al = static_cast<std::uint8_t>((c * 32) | 0x07);
  r.x.dx = port;
  pc::int86(0x14, &r, &r);
  serlinit(port);
}

void serldone() {
  DTR_OFF();
  const int mask = pc::inp(PIC_MASK);
  pc::outp(PIC_MASK, mask | mask_bit_of(COM_PORT));

  const int slot = COM_PORT == 0 ? 0 : 1;
  if (OLDVECT_SAVED[slot]) {
    pc::_dos_setvect(vector_of(COM_PORT), OLDVECT[slot]);
    OLDVECT_SAVED[slot] = false;
  }
}

void RCVINT() {
  // Runs on the stack the interrupt was taken on.
  const int data = pc::inp(PORT_BASE + RBR);
  const int status = pc::inp(PORT_BASE + LSR);
  const auto word = static_cast<rcv_word>(((status & 0x0E) << 8) + data);

  rcv_word* in = RCVBUFFIN.load(std::memory_order_relaxed);
  rcv_word* next = next_slot(in);
  if (next != RCVBUFFOUT.load(std::memory_order_acquire)) {
    *in = word;
    RCVBUFFIN.store(next, std::memory_order_release);
  }

  pc::outp(PIC_CMD, COM_PORT == 0 ? 0x64 : 0x63);
}

rcv_word RCVBYTE() {
  rcv_word* out = RCVBUFFOUT.load(std::memory_order_relaxed);
  if (out == RCVBUFFIN.load(std::memory_order_acquire)) return RCV_NONE;
  const rcv_word word = *out;
  RCVBUFFOUT.store(next_slot(out), std::memory_order_release);
  return word;
}

rcv_word timercv(std::uint16_t secs) {
  const auto wait = static_cast<std::uint16_t>((static_cast<std::uint32_t>(secs) * 182) / 10);
  const std::uint32_t deadline = ticks() + wait;
  for (;;) {
    const rcv_word w = RCVBYTE();
    if (w != RCV_NONE) return w;
    if (static_cast<std::int32_t>(ticks() - deadline) >= 0) return RCV_NONE;
    pc::halt();  // until a character or the next tick
  }
}

void PURGERCV() {
  while (timercv(1) != RCV_NONE) {
  }
}

void TRNBYTE(std::uint8_t b) {
  while ((pc::inp(PORT_BASE + LSR) & 0x20) == 0) {
  }
  port_out(RBR, b);
}

void DTR_ON() { modem_bit(0x01, 0); }
void DTR_OFF() { modem_bit(0, 0x01); }
void RTS_ON() { modem_bit(0x02, 0); }
void RTS_OFF() { modem_bit(0, 0x02); }
