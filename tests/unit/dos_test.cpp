// SPDX-License-Identifier: MIT
// The interrupt machinery: vectors, the interrupt flag, halt, and the BIOS
// tick count it shares its clock with.
#include "pc/machine/dos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "pc/machine/bios.h"
#include "pc/machine/io.h"
#include "pc/machine/pic8259.h"
#include "pc/machine/uart8250.h"

namespace {

using namespace std::chrono_literals;

// The first port ready to interrupt on IRQ 4, with `handler` on vector 0Ch;
// the vector and the devices are put back afterwards.
class FirstPort : public ::testing::Test {
 protected:
  void install(pc::interrupt_handler handler) {
    pc::_dos_setvect(0x0C, handler);
    pc::outp(0x3F9, 0x01);
    pc::outp(0x3FC, 0x08);
    pc::outp(0x21, pc::inp(0x21) & ~0x10);
  }
  void SetUp() override {
    pc::settle();
    pc::reset_devices();
    saved_ = pc::_dos_getvect(0x0C);
  }
  void TearDown() override {
    pc::outp(0x21, pc::inp(0x21) | 0x10);
    pc::settle();
    pc::_dos_setvect(0x0C, saved_);
    pc::reset_devices();
  }
  pc::interrupt_handler saved_ = nullptr;
};

// A handler that takes the character and checks that nothing else runs
// with it.
std::atomic<bool> critical{false};  // the program holds interrupts off
std::atomic<int> inside{0};
std::atomic<int> violations{0};
std::atomic<int> taken{0};
// Changed by the handler and by the program with interrupts off; 64 bits, as
// a fast loop can run past two million sections while the wire delivers.
std::int64_t guarded = 0;

void checking_handler() {
  if (inside.fetch_add(1) != 0) ++violations;
  if (critical.load()) ++violations;
  pc::inp(0x3F8);
  ++guarded;
  ++taken;
  std::this_thread::yield();
  inside.fetch_sub(1);
  pc::outp(0x20, 0x64);
}

TEST_F(FirstPort, VectorsRoundTrip) {
  pc::_dos_setvect(0x0C, checking_handler);
  EXPECT_EQ(pc::_dos_getvect(0x0C), checking_handler);
  EXPECT_EQ(pc::_dos_getvect(0x10C), checking_handler) << "the vector number is a byte";
  pc::_dos_setvect(0x0C, nullptr);
  EXPECT_EQ(pc::_dos_getvect(0x0C), nullptr);
}

TEST_F(FirstPort, AnUnclaimedInterruptIsMaskedAndEnded) {
  install(nullptr);
  pc::serial_port(0).receive('x');
  pc::settle();
  EXPECT_EQ(pc::inp(0x21) & 0x10, 0x10);
  pc::outp(0x20, 0x0B);
  EXPECT_EQ(pc::inp(0x20), 0x00) << "nothing left in service";
  pc::outp(0x20, 0x0A);
}

TEST_F(FirstPort, HandlerNeverRunsWhileDisabledNorTwiceAtOnce) {
  constexpr int N = 20000;
  violations = 0;
  taken = 0;
  guarded = 0;
  install(checking_handler);

  std::atomic<bool> done{false};
  std::thread wire([&] {
    for (int i = 0; i < N; ++i) pc::serial_port(0).receive(static_cast<std::uint8_t>(i), 0, 10s);
    done = true;
  });
  std::int64_t sections = 0;
  while (!done) {
    pc::_disable();
    pc::_disable();  // a second clear changes nothing
    critical = true;
    guarded += 1000;
    for (int i = 0; i < 10; ++i) pc::inp(0x3FD);
    critical = false;
    pc::_enable();  // one set undoes both
    ++sections;
    std::this_thread::yield();
  }
  wire.join();
  pc::settle();

  EXPECT_EQ(violations, 0);
  EXPECT_EQ(taken, N) << "the wire waited for each character to be taken";
  pc::_disable();
  EXPECT_EQ(guarded, taken + 1000 * sections);
  pc::_enable();
}

TEST_F(FirstPort, HaltReturnsAtOnceAfterAnInterrupt) {
  pc::SimClock clock(100);
  pc::UseTimeSource use(clock);
  taken = 0;
  install(checking_handler);
  pc::halt();  // forget what came before
  const auto t0 = clock.ticks();
  pc::halt();
  EXPECT_EQ(clock.ticks(), t0 + 1) << "nothing serviced: halt waits for the next tick";

  pc::serial_port(0).receive('x');
  pc::settle();
  ASSERT_EQ(taken, 1);
  pc::halt();
  EXPECT_EQ(clock.ticks(), t0 + 1) << "an interrupt was serviced since the last halt";
  pc::halt();
  EXPECT_EQ(clock.ticks(), t0 + 2);
}

TEST(Halt, OnTheMonotonicClockWaitsForTheNextTick) {
  pc::halt();
  const std::uint32_t t0 = pc::tick_count();
  pc::halt();
  EXPECT_NE(pc::tick_count(), t0);
}

TEST(BiosTimer, TickCountInCxDxNeverRestarts) {
  struct Case {
    std::uint64_t start;
    std::chrono::nanoseconds later;
    std::uint32_t ticks_later;
  };
  const Case cases[] = {
      {0, 1s, 18},  // 18.2 a second
      {0, 10s, 182},
      {0x1800AF, 25h, 0x1800AF + 1638000},  // one before midnight's 1800B0h, then a day and an hour
      {0xFFFFFFFF, pc::tick_start(2), 1},   // the 32-bit count wraps
  };
  for (const Case& k : cases) {
    pc::SimClock clock(k.start);
    pc::UseTimeSource use(clock);
    pc::REGS r{};
    pc::int86(0x1A, &r, &r);
    EXPECT_EQ((std::uint32_t{r.x.cx} << 16) | r.x.dx, static_cast<std::uint32_t>(k.start));
    clock.advance(k.later);
    r = pc::REGS{};
    pc::int86(0x1A, &r, &r);
    EXPECT_EQ((std::uint32_t{r.x.cx} << 16) | r.x.dx, k.ticks_later) << "from " << k.start;
    EXPECT_EQ(r.h.al, 0) << "no midnight";
  }
}

}  // namespace
