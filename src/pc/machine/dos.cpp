// SPDX-License-Identifier: MIT
// The vector table and the CPU thread that takes hardware interrupts.
#include "pc/machine/dos.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pc/machine/bios.h"
#include "pc/machine/io.h"
#include "pc/machine/pic8259.h"
#include "pc/machine/quiet_thread.h"

namespace pc {
namespace {

std::atomic<interrupt_handler> vectors[256];

// How long the CPU thread looks for another request before it sleeps: a
// few microseconds.
constexpr int kSpin = 250;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// What the BIOS does for a hardware interrupt nobody has claimed.
void unclaimed(int irq) {
  outp(0x21, inp(0x21) | (1 << irq));
  outp(0x20, 0x60 | irq);
}

class Cpu {
 public:
  Cpu() : bus_(bus_lock()), pic_(bus_pic()) {
    {
      std::lock_guard<std::mutex> lock(bus_);
      pic_.on_change([this] {
        changes_.fetch_add(1, std::memory_order_release);
        request_.notify_one();
        if (settlers_ != 0) idle_.notify_all();
      });
    }
    thread_ = quiet_thread([this] { run(); });
    id_ = thread_.get_id();
  }

  ~Cpu() {
    {
      std::lock_guard<std::mutex> lock(bus_);
      stop_ = true;
      pic_.on_change(nullptr);
    }
    request_.notify_all();
    event_.notify_all();
    idle_.notify_all();
    if (std::this_thread::get_id() == id_) thread_.detach();  // exit() called from inside a handler
    else thread_.join();
  }

  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  void disable() {
    const auto me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(bus_);
    if (if_owner_ == me) return;
    event_.wait(lock, [this] { return if_owner_ == std::thread::id(); });
    if_owner_ = me;
  }

  void enable() {
    const auto me = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(bus_);
    if (if_owner_ != me || me == id_) return;
    if_owner_ = std::thread::id();
    request_.notify_one();
    event_.notify_all();
    if (settlers_ != 0) idle_.notify_all();
  }

  void halt() {
    std::unique_lock<std::mutex> lock(bus_);
    if (serviced_) {
      serviced_ = false;
      return;
    }
    TimeSource& clock = time_source();
    const auto now = clock.now();
    const auto next = tick_start(tick_at(now) + 1);
    const unsigned moved = moved_;
    lock.unlock();
    const bool jumped = clock.idle_until(next);
    lock.lock();
    if (!jumped) event_.wait_for(lock, next - now, [&] { return serviced_ || moved_ != moved || stop_; });
    serviced_ = false;
  }

  void settle() {
    const auto me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(bus_);
    ++settlers_;
    idle_.wait(lock, [&] { return stop_ || (!running_ && (if_owner_ == me || pic_.request() < 0)); });
    --settlers_;
  }

  void timer_moved() {
    {
      std::lock_guard<std::mutex> lock(bus_);
      ++moved_;
    }
    event_.notify_all();
  }

 private:
  void run() {
    const auto me = std::this_thread::get_id();
    const auto ready = [this] { return stop_ || (if_owner_ == std::thread::id() && pic_.request() >= 0); };
    std::unique_lock<std::mutex> lock(bus_);
    for (;;) {
      if (!ready()) {
        // A burst of characters comes one right after another: watch for the
        // next request a moment before going to sleep.
        const unsigned seen = changes_.load(std::memory_order_acquire);
        lock.unlock();
        for (int i = 0; i < kSpin && changes_.load(std::memory_order_acquire) == seen; ++i) relax();
        lock.lock();
        request_.wait(lock, ready);
      }
      if (stop_) return;
      const int vector = pic_.acknowledge();
      if_owner_ = me;
      running_ = true;
      const interrupt_handler handler = vectors[vector].load(std::memory_order_acquire);
      lock.unlock();
      if (handler != nullptr) handler();
      else unclaimed(vector - Pic8259::kVectorBase);
      lock.lock();
      running_ = false;
      if_owner_ = std::thread::id();
      serviced_ = true;
      event_.notify_all();
      if (settlers_ != 0) idle_.notify_all();
    }
  }

  std::mutex& bus_;
  Pic8259& pic_;
  std::condition_variable request_;  // for the CPU thread: a request, the flag set, or stop
  std::condition_variable event_;    // for halt and _disable: serviced, flag set, clock moved
  std::condition_variable idle_;     // for settle: any change of the requests or the flag
  std::thread thread_;
  std::thread::id id_;  // thread_'s, for the calls that come from inside a handler

  // Under the bus lock:
  std::thread::id if_owner_;          // the thread that holds interrupts off; none = flag set
  bool running_ = false;              // a handler is running
  bool serviced_ = false;             // an interrupt was serviced since the last halt()
  unsigned moved_ = 0;                // counts timer_moved()
  int settlers_ = 0;                  // threads waiting in settle()
  std::atomic<unsigned> changes_{0};  // counts changes at the controller
  bool stop_ = false;
};

Cpu& cpu() {
  static Cpu c;
  return c;
}

}  // namespace

void _dos_setvect(unsigned intno, interrupt_handler handler) {
  cpu();
  vectors[intno & 0xFF].store(handler, std::memory_order_release);
}

interrupt_handler _dos_getvect(unsigned intno) {
  cpu();
  return vectors[intno & 0xFF].load(std::memory_order_acquire);
}

void _disable() { cpu().disable(); }

void _enable() { cpu().enable(); }

void halt() { cpu().halt(); }

void settle() { cpu().settle(); }

void timer_moved() { cpu().timer_moved(); }

}  // namespace pc
