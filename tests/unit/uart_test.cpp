// SPDX-License-Identifier: MIT
// The 8250 model at register level, its host device hook, and the BIOS
// serial initialisation that programs it.
#include "pc/machine/uart8250.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "pc/machine/bios.h"
#include "pc/machine/io.h"
#include "pc/machine/pic8259.h"

namespace {

using namespace pc::uart;
using std::chrono::milliseconds;

// A UART on its own controller, programmed the way the bus does it.
struct Chip {
  std::mutex bus;
  pc::Pic8259 pic;
  pc::Uart8250 u{bus, pic, 4};

  std::uint8_t in(unsigned offset) {
    std::lock_guard<std::mutex> lock(bus);
    return u.read(offset);
  }
  void out(unsigned offset, std::uint8_t v) {
    std::lock_guard<std::mutex> lock(bus);
    u.write(offset, v);
  }
  bool line() {
    std::lock_guard<std::mutex> lock(bus);
    return (pic.irr() & 0x10) != 0;
  }
};

TEST(Uart8250, DivisorLatchSharesOffsetsZeroAndOne) {
  Chip c;
  c.out(LCR, 0x83);
  c.out(DLL, 0x17);
  c.out(DLM, 0x04);
  EXPECT_EQ(c.in(DLL), 0x17);
  EXPECT_EQ(c.in(DLM), 0x04);
  c.out(LCR, 0x03);
  c.out(IER, 0x01);
  EXPECT_EQ(c.u.registers().divisor, 0x0417);
  EXPECT_EQ(c.u.registers().ier, 0x01);
  EXPECT_EQ(c.in(IER), 0x01);
  c.u.receive('Z');
  EXPECT_EQ(c.in(RBR), 'Z');
  EXPECT_EQ(c.u.registers().divisor, 0x0417) << "with DLAB off offsets 0 and 1 leave the latch";
}

TEST(Uart8250, ACharacterSetsDataReadyAndItsErrorBits) {
  struct Case {
    std::uint8_t errors;
    std::uint8_t lsr;  // as read right after the character came
  };
  // clang-format off
  const Case cases[] = {
      {0x00, 0x61},
      {LSR_FE, 0x69},
      {LSR_PE, 0x65},
      {LSR_PE | LSR_FE | LSR_BI, 0x7D},
      {0x81, 0x61},  // not error bits
  };
  // clang-format on
  for (const Case& k : cases) {
    Chip c;
    EXPECT_TRUE(c.u.receive(0xC3, k.errors));
    EXPECT_EQ(c.in(RBR), 0xC3);
    EXPECT_EQ(c.in(LSR), k.lsr & ~LSR_DR) << "reading the buffer takes data ready only";
    EXPECT_EQ(c.in(LSR), 0x60) << "reading the status clears the error bits";
  }
}

TEST(Uart8250, ACharacterOverAnUnreadOneOverrunsIt) {
  Chip c;
  EXPECT_TRUE(c.u.receive('a'));
  EXPECT_FALSE(c.u.receive('b', 0, milliseconds(1))) << "nobody read 'a' within the wait";
  EXPECT_EQ(c.in(LSR), 0x63);
  EXPECT_EQ(c.in(RBR), 'b');
  EXPECT_EQ(c.in(LSR), 0x60);
  EXPECT_TRUE(c.u.receive('c'));
  EXPECT_EQ(c.in(LSR), 0x61);
}

TEST(Uart8250, InterruptLineNeedsACharacterTheEnableAndOut2) {
  struct Case {
    std::uint8_t ier, mcr;
    bool waiting, line;
  };
  const Case cases[] = {
      {0x01, 0x08, true, true},  {0x01, 0x0B, true, true},  {0x00, 0x0B, true, false},
      {0x01, 0x03, true, false}, {0x0E, 0x0B, true, false}, {0x01, 0x0B, false, false},
  };
  for (const Case& k : cases) {
    Chip c;
    c.out(IER, k.ier);
    c.out(MCR, k.mcr);
    if (k.waiting) c.u.receive('x');
    EXPECT_EQ(c.line(), k.line) << "IER " << int(k.ier) << " MCR " << int(k.mcr);
    EXPECT_EQ(c.in(IIR), k.waiting && (k.ier & 1) ? 0x04 : 0x01);
  }
  Chip c;
  c.out(IER, 0x01);
  c.out(MCR, 0x08);
  c.u.receive('x');
  c.in(RBR);
  EXPECT_FALSE(c.line()) << "taking the character drops the line";
}

// Writes down what the chip tells its host device.
struct Recorder : pc::HostDevice {
  std::vector<std::string> log;
  void line_settings(std::uint16_t divisor, std::uint8_t lcr) override {
    log.push_back("line " + std::to_string(divisor) + " " + std::to_string(lcr));
  }
  void modem_lines(bool dtr, bool rts) override {
    log.push_back(std::string("modem ") + (dtr ? "DTR" : "-") + (rts ? "RTS" : "-"));
  }
  void transmit(std::uint8_t b) override { log.push_back("tx " + std::to_string(b)); }
};

TEST(Uart8250, TellsTheHostDeviceWhatChanged) {
  Chip c;
  Recorder host;
  c.u.attach(&host);
  EXPECT_EQ(host.log, (std::vector<std::string>{"line 0 0", "modem --"}));
  host.log.clear();

  c.out(LCR, 0x80);
  c.out(DLM, 0x00);
  c.out(DLL, 0x18);
  c.out(LCR, 0x07);
  c.out(LCR, 0x07);  // no change
  c.out(MCR, 0x09);
  c.out(MCR, 0x0B);
  c.out(MCR, 0x0A);
  c.out(THR, 'Q');
  c.out(LCR, 0x47);  // break on
  EXPECT_EQ(host.log,
            (std::vector<std::string>{"line 24 7", "modem DTR-", "modem DTRRTS", "modem -RTS", "tx 81", "line 24 71"}));
  c.u.attach(nullptr);
  host.log.clear();
  c.out(MCR, 0x00);
  EXPECT_TRUE(host.log.empty());
}

TEST(BiosSerial, InitialisesThePortFromTheParameterByte) {
  struct Case {
    std::uint8_t al;
    std::uint32_t rate;
    std::uint16_t divisor;
    std::uint8_t lcr;
  };
  // clang-format off
  const Case cases[] = {
      {0x03, 110, 1047, 0x03},  // 8 bits, 1 stop, no parity
      {0x22, 150, 768, 0x02},   // 7 bits
      {0x5A, 300, 384, 0x1A},   // 7 bits, even parity
      {0x6F, 600, 192, 0x0F},   // 8 bits, 2 stop, odd parity
      {0x97, 1200, 96, 0x17},   // 8 bits, 2 stop, parity bits 10: none
      {0xA3, 2400, 48, 0x03},
      {0xC7, 4800, 24, 0x07},   // 8 bits, 2 stop: what the driver asks for
      {0xE0, 9600, 12, 0x00},   // 5 bits
  };
  // clang-format on
  for (const Case& k : cases) {
    pc::reset_devices();
    pc::outp(0x3F9, 0x0F);
    pc::REGS r{};
    r.h.ah = 0x00;
    r.h.al = k.al;
    r.x.dx = 0;
    pc::int86(0x14, &r, &r);
    const auto regs = pc::serial_port(0).registers();
    EXPECT_EQ(regs.divisor, k.divisor) << "AL " << std::hex << int(k.al);
    EXPECT_EQ(regs.lcr, k.lcr) << "AL " << std::hex << int(k.al);
    EXPECT_EQ(regs.ier, 0x00) << "the BIOS turns the port's interrupts off";
    EXPECT_EQ(r.h.ah, 0x60) << "line status: transmitter empty";
    EXPECT_EQ(pc::bit_rate(regs.divisor), k.rate);
  }
}

TEST(BiosSerial, PortNumberInDx) {
  pc::reset_devices();
  pc::REGS r{};
  r.h.al = 0xE3;
  r.x.dx = 1;
  pc::int86(0x14, &r, &r);
  EXPECT_EQ(pc::serial_port(1).registers().divisor, 12);
  EXPECT_EQ(pc::serial_port(1).registers().lcr, 0x03);
  EXPECT_EQ(pc::serial_port(0).registers().divisor, 0);

  pc::reset_devices();
  for (std::uint16_t dx : {2, 3, 4}) {
    r = pc::REGS{};
    r.h.al = 0xE3;
    r.x.dx = dx;
    pc::int86(0x14, &r, &r);
    EXPECT_EQ(r.h.al, 0xE3) << "no port " << dx << ": nothing done";
  }
  EXPECT_EQ(pc::serial_port(0).registers().lcr, 0x00);
  EXPECT_EQ(pc::serial_port(1).registers().lcr, 0x00);
}

}  // namespace
