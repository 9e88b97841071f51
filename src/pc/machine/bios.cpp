// SPDX-License-Identifier: MIT
// BIOS services, carried out by the console and the modelled hardware.
#include "pc/machine/bios.h"

#include "pc/console/console.h"
#include "pc/machine/dos.h"
#include "pc/machine/io.h"
#include "pc/machine/uart8250.h"

namespace pc {
namespace {

using std::chrono::nanoseconds;

void video(REGS& r) {
  switch (r.h.ah) {
    case 0x01: set_cursor_shape(r.h.ch, r.h.cl); break;
    case 0x02: set_cursor(r.h.dh, r.h.dl); break;
    case 0x03: {
      int row = 0, col = 0;
      get_cursor(row, col);
      r.h.dh = static_cast<std::uint8_t>(row);
      r.h.dl = static_cast<std::uint8_t>(col);
      get_cursor_shape(r.h.ch, r.h.cl);
      break;
    }
    default: break;
  }
}

// Port addresses as the BIOS data area lists them: a PC with two ports.
constexpr std::uint16_t kSerialBase[4] = {0x3F8, 0x2F8, 0, 0};

// Divisors for the eight rates, from the 1.8432 MHz crystal.
constexpr std::uint16_t SERIAL_DIVISOR[8] = {1047, 768, 384, 192, 96, 48, 24, 12};

void serial(REGS& r) {
  if (r.h.ah != 0x00) return;
  if (r.x.dx > 3 || kSerialBase[r.x.dx] == 0) return;  // no such port
  const std::uint16_t base = kSerialBase[r.x.dx];
  const std::uint16_t divisor = SERIAL_DIVISOR[r.h.al >> 5];
  outp(base + uart::LCR, uart::LCR_DLAB);
  outp(base + uart::DLM, divisor >> 8);
  outp(base + uart::DLL, divisor & 0xFF);
  outp(base + uart::LCR, r.h.al & 0x1F);
  outp(base + uart::IER, 0);
  r.h.ah = static_cast<std::uint8_t>(inp(base + uart::LSR));
  r.h.al = static_cast<std::uint8_t>(inp(base + uart::MSR));
}

void timer(REGS& r) {
  if (r.h.ah != 0x00) return;
  const std::uint32_t ticks = tick_count();
  r.x.cx = static_cast<std::uint16_t>(ticks >> 16);
  r.x.dx = static_cast<std::uint16_t>(ticks);
  r.h.al = 0;
}

// The monotonic clock.
class Monotonic : public TimeSource {
 public:
  nanoseconds now() override {
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    return t.count() < 0 ? nanoseconds::zero() : std::chrono::duration_cast<nanoseconds>(t);
  }
};

Monotonic monotonic;
std::atomic<TimeSource*> source{nullptr};

// 18.2 ticks a second: tick n begins at n x 10^10 / 182 ns.
constexpr std::uint64_t kNsPer182Ticks = 10'000'000'000;

}  // namespace

std::uint64_t tick_at(nanoseconds t) {
  const auto n = static_cast<std::uint64_t>(t.count() < 0 ? 0 : t.count());
  return n / kNsPer182Ticks * 182 + n % kNsPer182Ticks * 182 / kNsPer182Ticks;
}

nanoseconds tick_start(std::uint64_t n) {
  const std::uint64_t ns = n / 182 * kNsPer182Ticks + (n % 182 * kNsPer182Ticks + 181) / 182;
  return nanoseconds(static_cast<std::int64_t>(ns));
}

TimeSource& time_source() {
  TimeSource* s = source.load(std::memory_order_acquire);
  return s != nullptr ? *s : monotonic;
}

std::uint32_t tick_count() { return static_cast<std::uint32_t>(tick_at(time_source().now())); }

UseTimeSource::UseTimeSource(TimeSource& s) : previous_(source.exchange(&s)) { timer_moved(); }

UseTimeSource::~UseTimeSource() {
  source.store(previous_);
  timer_moved();
}

bool SimClock::idle_until(nanoseconds t) {
  std::int64_t was = t_.load();
  while (was < t.count() && !t_.compare_exchange_weak(was, t.count())) {
  }
  return true;
}

void SimClock::advance(nanoseconds d) {
  t_ += d.count();
  timer_moved();
}

int int86(int intno, const REGS* in, REGS* out) {
  REGS r = *in;
  switch (intno) {
    case 0x10: video(r); break;
    case 0x14: serial(r); break;
    case 0x1A: timer(r); break;
    default: break;
  }
  *out = r;
  return r.x.ax;
}

}  // namespace pc
