// SPDX-License-Identifier: MIT
// The PC BIOS software interrupts: register blocks and int86.
//
//   10h  video:  01h set cursor shape (CH start line, bit 20h hides; CL end
//                line), 02h set cursor position (DH row, DL column),
//                03h read cursor position and shape (DH, DL, CH, CL)
//   14h  serial: 00h initialise port DX (0 = 3F8h, 1 = 2F8h; there is no
//                third or fourth port) from the parameter byte in AL:
//                bits 7-5 rate (110, 150, 300, 600, 1200, 2400, 4800,
//                9600 bit/s), bits 4-3 parity (x0 none, 01 odd, 11 even),
//                bit 2 two stop bits, bits 1-0 word length - 5.  Gives the
//                line status in AH and the modem status in AL.
//   1Ah  timer:  00h read the tick count, 18.2 a second, into CX:DX; AL
//                (passed midnight) is always 0, as the count runs on from
//                a monotonic clock and never restarts.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace pc {

struct WORDREGS {
  std::uint16_t ax, bx, cx, dx, si, di, cflag;
};

struct BYTEREGS {
  std::uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};

union REGS {
  WORDREGS x;
  BYTEREGS h;
};

// Runs software interrupt `intno` with the registers in `in`; the registers
// as the service leaves them are stored in `out`.  Gives AX on return.
int int86(int intno, const REGS* in, REGS* out);

// --- the timer --------------------------------------------------------------

// The time base of the tick count.  The monotonic clock unless a test puts
// another one in (UseTimeSource).
class TimeSource {
 public:
  virtual ~TimeSource() = default;

  // Time since a fixed start; never goes back.
  virtual std::chrono::nanoseconds now() = 0;

  // halt() has nothing to wait for before `t`, the start of the next tick.
  // A clock that keeps real time gives false and halt() sleeps until then;
  // a simulated one moves itself to `t` and gives true.
  virtual bool idle_until(std::chrono::nanoseconds t) {
    (void)t;
    return false;
  }
};

// The tick count, the low 32 bits of the ticks since the time source's start.
std::uint32_t tick_count();

// The full tick number at time `t`, and the moment tick `n` begins.
std::uint64_t tick_at(std::chrono::nanoseconds t);
std::chrono::nanoseconds tick_start(std::uint64_t n);

// The time source in use.
TimeSource& time_source();

// Puts `source` in as the time base for as long as this object lives.
class UseTimeSource {
 public:
  explicit UseTimeSource(TimeSource& source);
  ~UseTimeSource();
  UseTimeSource(const UseTimeSource&) = delete;
  UseTimeSource& operator=(const UseTimeSource&) = delete;

 private:
  TimeSource* previous_;
};

// A clock for tests that stands still until moved: by advance(), or by
// halt(), which takes it straight to the next tick, so a timed wait runs
// through its ticks at once.
class SimClock : public TimeSource {
 public:
  explicit SimClock(std::uint64_t start_tick = 0) : t_(tick_start(start_tick).count()) {}

  std::chrono::nanoseconds now() override { return std::chrono::nanoseconds(t_.load()); }
  bool idle_until(std::chrono::nanoseconds t) override;

  // Moves the clock on and wakes a waiting halt().
  void advance(std::chrono::nanoseconds d);

  // The full tick number now.
  std::uint64_t ticks() { return tick_at(now()); }

 private:
  std::atomic<std::int64_t> t_;
};

}  // namespace pc
