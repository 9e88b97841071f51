// SPDX-License-Identifier: MIT
// The 8250 model.
#include "pc/machine/uart8250.h"

#include "pc/machine/pic8259.h"

namespace pc {

using namespace uart;

namespace {

// How long a paced character watches for the program before it sleeps: a
// few microseconds.
constexpr int kSpin = 250;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

void Uart8250::attach(HostDevice* host) {
  std::lock_guard<std::mutex> lock(bus_);
  host_ = host;
  if (host_ == nullptr) return;
  tell_line_settings(true);
  host_->modem_lines((mcr_ & MCR_DTR) != 0, (mcr_ & MCR_RTS) != 0);
}

bool Uart8250::receive(std::uint8_t byte, std::uint8_t errors, std::chrono::nanoseconds wait) {
  std::unique_lock<std::mutex> lock(bus_);
  if (wait > std::chrono::nanoseconds::zero()) {
    const auto taken = [this] { return (lsr_ & LSR_DR) == 0 && status_read_; };
    if (!taken()) {
      // The handler is usually at it already: watch a moment before sleeping.
      const unsigned seen = reads_.load(std::memory_order_acquire);
      lock.unlock();
      for (int i = 0; i < kSpin && reads_.load(std::memory_order_acquire) == seen; ++i) relax();
      lock.lock();
      taken_.wait_for(lock, wait, taken);
    }
  }
  const bool overrun = (lsr_ & LSR_DR) != 0;
  rbr_ = byte;
  status_read_ = false;
  lsr_ |= LSR_DR | (errors & LSR_ERRORS) | (overrun ? LSR_OE : 0);
  update_line();
  return !overrun;
}

Uart8250::Registers Uart8250::registers() const {
  std::lock_guard<std::mutex> lock(bus_);
  return Registers{divisor_, rbr_, ier_, lcr_, mcr_, lsr_};
}

std::uint8_t Uart8250::read(unsigned offset) {
  const bool dlab = (lcr_ & LCR_DLAB) != 0;
  switch (offset & 7) {
    case 0:
      if (dlab) return static_cast<std::uint8_t>(divisor_ & 0xFF);
      lsr_ &= static_cast<std::uint8_t>(~LSR_DR);
      update_line();
      reads_.fetch_add(1, std::memory_order_release);
      if (status_read_) taken_.notify_all();
      return rbr_;
    case 1: return dlab ? static_cast<std::uint8_t>(divisor_ >> 8) : ier_;
    case 2: return ((ier_ & IER_RDA) != 0 && (lsr_ & LSR_DR) != 0) ? 0x04 : 0x01;
    case 3: return lcr_;
    case 4: return mcr_;
    case 5: {
      const std::uint8_t v = lsr_;
      lsr_ &= static_cast<std::uint8_t>(~LSR_ERRORS);
      status_read_ = true;
      reads_.fetch_add(1, std::memory_order_release);
      if ((lsr_ & LSR_DR) == 0) taken_.notify_all();
      return v;
    }
    case 6: return 0;
    default: return scr_;
  }
}

void Uart8250::write(unsigned offset, std::uint8_t value) {
  const bool dlab = (lcr_ & LCR_DLAB) != 0;
  switch (offset & 7) {
    case 0:
      if (dlab) divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
      else if (host_ != nullptr) host_->transmit(value);
      break;
    case 1:
      if (dlab) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
      } else {
        ier_ = value & 0x0F;
        update_line();
      }
      break;
    case 3:
      lcr_ = value;
      if ((lcr_ & LCR_DLAB) == 0) tell_line_settings(false);
      break;
    case 4: {
      const std::uint8_t was = mcr_;
      mcr_ = value & 0x1F;
      if (host_ != nullptr && ((was ^ mcr_) & (MCR_DTR | MCR_RTS)) != 0)
        host_->modem_lines((mcr_ & MCR_DTR) != 0, (mcr_ & MCR_RTS) != 0);
      update_line();
      break;
    }
    case 7: scr_ = value; break;
    default:  // FIFO control, line status, modem status: nothing to write
      break;
  }
}

void Uart8250::reset() {
  divisor_ = 0;
  rbr_ = ier_ = lcr_ = mcr_ = scr_ = 0;
  lsr_ = LSR_THRE | LSR_TEMT;
  status_read_ = true;
  told_ = false;
  update_line();
  taken_.notify_all();
}

void Uart8250::update_line() {
  pic_.set_line(irq_, (ier_ & IER_RDA) != 0 && (lsr_ & LSR_DR) != 0 && (mcr_ & MCR_OUT2) != 0);
}

void Uart8250::tell_line_settings(bool always) {
  if (host_ == nullptr) return;
  const auto lcr = static_cast<std::uint8_t>(lcr_ & ~LCR_DLAB);
  if (!always && told_ && told_divisor_ == divisor_ && told_lcr_ == lcr) return;
  told_ = true;
  told_divisor_ = divisor_;
  told_lcr_ = lcr;
  host_->line_settings(divisor_, lcr);
}

}  // namespace pc
