// SPDX-License-Identifier: MIT
// The receive driver, register by register, through the modelled UARTs,
// interrupt controller and CPU.
#include "serialip/serialip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pc/machine/bios.h"
#include "pc/machine/dos.h"
#include "pc/machine/io.h"
#include "pc/machine/uart8250.h"

namespace {

using namespace std::chrono_literals;

void other_handler() {}

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::settle();
    pc::reset_devices();
    pc::_dos_setvect(0x0B, other_handler);
    pc::_dos_setvect(0x0C, other_handler);
  }
  void TearDown() override {
    serldone();
    pc::settle();
    pc::reset_devices();
    pc::_dos_setvect(0x0B, nullptr);
    pc::_dos_setvect(0x0C, nullptr);
  }

  // One character on the wire of port `index`, taken by the handler.
  static void feed(int index, std::uint8_t byte, std::uint8_t errors = 0) {
    ASSERT_TRUE(pc::serial_port(index).receive(byte, errors, 10s));
    pc::settle();
  }

  static int in_ring() {
    const long n = RCVBUFFIN.load() - RCVBUFFOUT.load();
    return static_cast<int>(n < 0 ? n + RCV_SLOTS : n);
  }
};

TEST_F(Driver, SerlbaudZeroSixOpensTheFirstPortAt4800) {
  pc::serial_port(0).receive('j');  // left over in the chip before the port is opened
  serlinit(0);
  pc::settle();
  EXPECT_EQ(in_ring(), 0) << "serlinit reads the leftover away";
  pc::serial_port(0).receive('k');
  pc::settle();
  ASSERT_EQ(in_ring(), 1);

  serlbaud(0, 6);
  const auto r = pc::serial_port(0).registers();
  EXPECT_EQ(r.divisor, 24);
  EXPECT_EQ(pc::bit_rate(r.divisor), 4800u);
  EXPECT_EQ(r.lcr, 0x07) << "8 data bits, 2 stop bits, no parity";
  EXPECT_EQ(r.ier, 0x01);
  EXPECT_EQ(r.mcr, 0x0B);
  EXPECT_EQ(r.lsr & pc::uart::LSR_DR, 0) << "the leftover character was read away";
  EXPECT_EQ(pc::inp(0x21), 0xB8 & ~0x10) << "only IRQ 4 unmasked";
  EXPECT_EQ(RCVBUFFIN.load(), RCV_BUFF);
  EXPECT_EQ(RCVBUFFOUT.load(), RCV_BUFF);
  EXPECT_EQ(pc::_dos_getvect(0x0C), RCVINT);
  EXPECT_EQ(pc::_dos_getvect(0x0B), other_handler);
  EXPECT_EQ(pc::serial_port(1).registers().mcr, 0x00) << "the second port is not touched";

  feed(0, 'A');
  EXPECT_EQ(RCVBYTE(), 'A');
  EXPECT_EQ(RCVBYTE(), RCV_NONE);
}

TEST_F(Driver, PortIndexSelectsThePortAndSerldoneClosesIt) {
  struct Case {
    std::uint16_t port;
    int index;
    std::uint16_t base;
    unsigned vector;
    int mask_bit;
  };
  const Case cases[] = {
      {0, 0, 0x3F8, 0x0C, 0x10},     {1, 1, 0x2F8, 0x0B, 0x08},      {2, 1, 0x2F8, 0x0B, 0x08},
      {0x100, 1, 0x2F8, 0x0B, 0x08}, {0xFFFF, 1, 0x2F8, 0x0B, 0x08},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("port " + std::to_string(k.port));
    pc::reset_devices();
    serlinit(k.port);
    serlinit(k.port);  // again: what was on the vector before is still known
    EXPECT_EQ(COM_PORT, k.port);
    EXPECT_EQ(PORT_BASE, k.base);
    EXPECT_EQ(pc::_dos_getvect(k.vector), RCVINT);
    EXPECT_EQ(pc::inp(0x21), 0xB8 & ~k.mask_bit);
    EXPECT_EQ(pc::serial_port(k.index).registers().mcr, 0x0B);
    EXPECT_EQ(pc::serial_port(1 - k.index).registers().mcr, 0x00);

    // The second character comes only if the first one's interrupt was ended.
    feed(k.index, 'p');
    feed(k.index, 'q', pc::uart::LSR_FE);
    EXPECT_EQ(RCVBYTE(), 'p');
    EXPECT_EQ(RCVBYTE(), 0x0800 | 'q');

    serldone();
    const auto r = pc::serial_port(k.index).registers();
    EXPECT_EQ(r.mcr, 0x0A) << "DTR off; RTS and OUT2 stay on";
    EXPECT_EQ(r.ier, 0x01);
    EXPECT_EQ(pc::inp(0x21), 0xB8);
    EXPECT_EQ(pc::_dos_getvect(k.vector), other_handler);
  }
}

TEST_F(Driver, SerlbaudEightSetsDivisorSixAndNothingElse) {
  struct Case {
    std::uint16_t open, port, code;
    int index;
  };
  const Case cases[] = {
      {1, 1, 8, 1}, {0, 0, 8, 0}, {1, 3, 8, 1}, {1, 1, 0x108, 1}, {0, 1, 8, 1},  // another port than the open one
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("port " + std::to_string(k.port) + " code " + std::to_string(k.code));
    pc::reset_devices();
    serlinit(k.open);
    const std::uint16_t base = k.index == 0 ? 0x3F8 : 0x2F8;
    pc::outp(base + 3, 0x80);  // 110 bit/s before
    pc::outp(base + 1, 0x04);
    pc::outp(base + 0, 0x17);
    pc::outp(base + 3, 0x1A);  // and a line format of its own
    pc::outp(base + 1, 0x01);
    pc::outp(base + 4, 0x0B);
    feed(k.open == 0 ? 0 : 1, 'r');
    const int mask = pc::inp(0x21);

    serlbaud(k.port, k.code);
    const auto r = pc::serial_port(k.index).registers();
    EXPECT_EQ(r.divisor, 6);
    EXPECT_EQ(pc::bit_rate(r.divisor), 19200u);
    EXPECT_EQ(r.lcr, 0x1A);
    EXPECT_EQ(r.ier, 0x01);
    EXPECT_EQ(r.mcr, 0x0B);
    EXPECT_EQ(pc::inp(0x21), mask);
    EXPECT_EQ(PORT_BASE, k.open == 0 ? 0x3F8 : 0x2F8);
    EXPECT_EQ(in_ring(), 1) << "serlinit was not called";
    EXPECT_EQ(pc::serial_port(1 - k.index).registers().divisor, 0);
    while (RCVBYTE() != RCV_NONE) {
    }
  }
}

// Writes down the line settings the first port's device is given.
struct Line : pc::HostDevice {
  std::vector<std::string> told;  // under the bus lock, read after detaching
  void line_settings(std::uint16_t divisor, std::uint8_t lcr) override {
    told.push_back(std::to_string(divisor) + " " + std::to_string(lcr));
  }
};

TEST_F(Driver, SerlbaudRateCodesGoThroughTheBios) {
  struct Case {
    std::uint16_t code;
    std::uint16_t divisor;
  };
  const Case cases[] = {
      {0, 1047},  {1, 768},    {2, 384}, {3, 192}, {4, 96},
      {5, 48},    {6, 24},     {7, 12},  {14, 24},  // only the low three bits of the code count
      {16, 1047}, {0x106, 24},                      // only the low byte
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("code " + std::to_string(k.code));
    pc::reset_devices();
    Line line;
    pc::serial_port(0).attach(&line);
    line.told.clear();
    serlbaud(0, k.code);
    pc::serial_port(0).attach(nullptr);
    const auto r = pc::serial_port(0).registers();
    EXPECT_EQ(r.divisor, k.divisor);
    EXPECT_EQ(r.lcr, 0x07);
    EXPECT_EQ(r.ier, 0x01) << "serlinit follows the BIOS, which turned it off";
    EXPECT_EQ(r.mcr, 0x0B);
    EXPECT_EQ(line.told, (std::vector<std::string>{std::to_string(k.divisor) + " 7"}))
        << "the BIOS already set 8 data bits, 2 stop bits, no parity";
  }
}

TEST_F(Driver, RingHolds2047WordsInOrderAcrossTheWrap) {
  serlinit(0);
  for (int i = 0; i < 1500; ++i) {  // start the ring part way round
    feed(0, 'w');
    ASSERT_EQ(RCVBYTE(), 'w');
  }
  ASSERT_EQ(RCVBUFFOUT.load(), RCV_BUFF + 1500);

  // 2048 distinct words: every data byte with every set of error bits.
  auto word = [](int i) { return static_cast<rcv_word>(((i >> 8) & 7) << 9 | (i & 0xFF)); };
  for (int i = 0; i < RCV_SLOTS - 1; ++i)
    feed(0, static_cast<std::uint8_t>(word(i)), static_cast<std::uint8_t>(word(i) >> 8));
  EXPECT_EQ(in_ring(), 2047);
  feed(0, 'X');  // the 2048th: the ring is full
  EXPECT_EQ(in_ring(), 2047);

  EXPECT_EQ(RCVBYTE(), word(0));
  feed(0, 'Y');  // room again
  for (int i = 1; i < RCV_SLOTS - 1; ++i) ASSERT_EQ(RCVBYTE(), word(i)) << i;
  EXPECT_EQ(RCVBYTE(), 'Y');
  EXPECT_EQ(RCVBYTE(), RCV_NONE);
  EXPECT_EQ(RCVBYTE(), RCV_NONE);
}

TEST_F(Driver, LineErrorsTravelInTheHighByte) {
  using namespace pc::uart;
  struct Case {
    std::uint8_t errors;
    rcv_word word;
  };
  const Case cases[] = {
      {0, 0x00E1},
      {LSR_FE, 0x08E1},
      {LSR_PE, 0x04E1},
      {LSR_PE | LSR_FE, 0x0CE1},
      {LSR_BI, 0x00E1},  // break is not one of the driver's bits
      {LSR_BI | LSR_FE, 0x08E1},
  };
  serlinit(0);
  for (const Case& k : cases) {
    feed(0, 0xE1, k.errors);
    EXPECT_EQ(RCVBYTE(), k.word) << "errors " << int(k.errors);
  }

  // Two characters while interrupts are off: the chip overruns the first.
  pc::_disable();
  pc::serial_port(0).receive('1');
  pc::serial_port(0).receive('2');
  pc::_enable();
  pc::settle();
  EXPECT_EQ(RCVBYTE(), 0x0200 | '2');
  EXPECT_EQ(RCVBYTE(), RCV_NONE);
}

TEST_F(Driver, TimercvWaitsTheTicksOfItsSeconds) {
  struct Case {
    std::uint64_t start;
    std::uint16_t secs;
    std::uint64_t ticks;  // waited before giving FFFFh
  };
  const Case cases[] = {
      {1000, 0, 0},        {1000, 1, 18},       {1000, 2, 36},
      {1000, 10, 182},     {1000, 3600, 65520},  // the product needs 32 bits
      {0xFFFFFFF8, 1, 18},                       // the deadline lies past the wrap of the count
      {0xFFFFFFF0, 0, 0},
  };
  serlinit(0);
  for (const Case& k : cases) {
    pc::SimClock clock(k.start);
    pc::UseTimeSource use(clock);
    EXPECT_EQ(timercv(k.secs), RCV_NONE);
    EXPECT_EQ(clock.ticks() - k.start, k.ticks) << "timercv(" << k.secs << ") from " << k.start;
  }
}

TEST_F(Driver, TimercvGivesAWaitingWordAtOnce) {
  pc::SimClock clock(500);
  pc::UseTimeSource use(clock);
  serlinit(0);
  feed(0, 'a');
  feed(0, 'b', pc::uart::LSR_PE);
  EXPECT_EQ(timercv(5), 'a');
  EXPECT_EQ(timercv(0), 0x0400 | 'b');
  EXPECT_EQ(clock.ticks(), 500u);
}

TEST_F(Driver, PurgercvEmptiesTheRingAndWaitsOutAQuietSecond) {
  pc::SimClock clock(0);
  pc::UseTimeSource use(clock);
  serlinit(0);
  for (char c : std::string("stale")) feed(0, static_cast<std::uint8_t>(c));
  PURGERCV();
  EXPECT_EQ(in_ring(), 0);
  EXPECT_EQ(clock.ticks(), 18u);
}

// Writes down what the first port sends and does with its modem lines.
struct Wire : pc::HostDevice {
  std::vector<std::string> log;  // under the bus lock, read after detaching
  void modem_lines(bool dtr, bool rts) override { log.push_back(std::string(dtr ? "DTR" : "-") + (rts ? "RTS" : "-")); }
  void transmit(std::uint8_t b) override { log.push_back(std::string(1, static_cast<char>(b))); }
};

TEST_F(Driver, TrnbyteAndTheModemLines) {
  struct Case {
    void (*op)();
    std::uint8_t mcr_before, mcr_after;
  };
  const Case cases[] = {
      {DTR_ON, 0x0A, 0x0B}, {DTR_ON, 0x0B, 0x0B},  {DTR_OFF, 0x0B, 0x0A},
      {RTS_ON, 0x09, 0x0B}, {RTS_OFF, 0x0B, 0x09}, {RTS_OFF, 0x00, 0x00},
  };
  serlinit(0);
  for (const Case& k : cases) {
    pc::outp(0x3FB, 0x1A);
    pc::outp(0x3FC, k.mcr_before);
    k.op();
    EXPECT_EQ(pc::inp(0x3FC), k.mcr_after);
    EXPECT_EQ(pc::inp(0x3FB), 0x07) << "line control is set to 07h first";
  }

  pc::outp(0x3FC, 0x0B);
  Wire wire;
  pc::serial_port(0).attach(&wire);
  TRNBYTE('h');
  TRNBYTE('i');
  DTR_OFF();
  pc::serial_port(0).attach(nullptr);
  EXPECT_EQ(wire.log, (std::vector<std::string>{"DTRRTS", "h", "i", "-RTS"}));
}

TEST_F(Driver, AMillionCharactersAgainstABusyReader) {
  constexpr int N = 1'000'000;
  constexpr int AHEAD = 1024;  // the wire stays this far ahead at most, so the ring never fills
  serlbaud(0, 6);

  auto word = [](int i) { return static_cast<rcv_word>(((i >> 8) & 7) << 9 | (i & 0xFF)); };
  std::atomic<int> got{0};
  std::atomic<int> overruns{0};
  std::atomic<bool> stop{false};
  std::thread line([&] {
    for (int i = 0; i < N && !stop; ++i) {
      while (i - got.load(std::memory_order_acquire) >= AHEAD && !stop) std::this_thread::yield();
      const rcv_word w = word(i);
      if (!pc::serial_port(0).receive(static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), 10s)) ++overruns;
    }
  });

  int wrong = 0, quiet = 0, n = 0;
  while (n < N && quiet < 30) {  // 30 quiet seconds in a row only if something hangs
    const rcv_word w = timercv(1);
    if (w == RCV_NONE) {
      ++quiet;
      continue;
    }
    quiet = 0;
    if (w != word(n)) ++wrong;
    got.store(++n, std::memory_order_release);
  }
  stop = true;
  line.join();

  EXPECT_EQ(n, N);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(overruns, 0);
  EXPECT_EQ(RCVBYTE(), RCV_NONE);
}

}  // namespace
