// The serial path under a fuzzer: received bytes with any line errors
// through the modelled 8250, its interrupt, the driver's ring and the serial
// half of lgets.
//
// Input: bytes received one after another.  FFh e b receives b with the
// line errors in e (02h overrun, 04h parity, 08h framing, 10h break); with
// e's bit 80h set, b comes straight after the one before, overrunning it
// when the driver has not taken it yet.  Any other byte is received as it
// is, once the one before it has been taken.
//
// Whenever a carriage return is in the ring, lgets is given the line, and
// what it gives back is checked against what was received: the characters
// in order, seven bits each, ending with the carriage return and a NUL,
// within the 400-character buffer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <sched.h>

#include "monitor/monitor.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/io.h"
#include "pc/uart8250.h"
#include "ptyscreen.h"
#include "serialip/serialip.h"

namespace {

using namespace std::chrono_literals;

// The words the ring must hold, while that is known: not after a character
// came too soon, nor once more came than the ring holds.
struct Expected {
  std::deque<rcv_word> words;
  bool known = true;
};

rcv_word* next_slot(rcv_word* p) { return p + 1 == RCV_BUFF_END ? RCV_BUFF : p + 1; }

std::vector<rcv_word> ring_words() {
  std::vector<rcv_word> v;
  rcv_word* in = RCVBUFFIN.load(std::memory_order_acquire);
  for (rcv_word* p = RCVBUFFOUT.load(std::memory_order_acquire); p != in; p = next_slot(p)) v.push_back(*p);
  return v;
}

// Hands lgets every complete line in the ring.
void take_lines(Expected& ex) {
  pc::settle();
  for (;;) {
    std::vector<rcv_word> ring = ring_words();
    for (rcv_word w : ring)
      if ((w >> 8 & ~0x0E) != 0) fuzz::die("ring word %04Xh: error bits other than 02h, 04h, 08h", w);
    if (ex.known) {
      if (ring.size() != ex.words.size()) fuzz::die("the ring holds %zu words, %zu were received", ring.size(), ex.words.size());
      for (std::size_t i = 0; i < ring.size(); ++i)
        if (ring[i] != ex.words[i]) fuzz::die("ring word %zu is %04Xh, %04Xh was received", i, ring[i], ex.words[i]);
    }
    std::size_t len = 0;
    while (len < ring.size() && (ring[len] & 0x7f) != 0x0d) ++len;
    if (len == ring.size()) return;  // no complete line
    ++len;                           // with its CR

    rcv_word* out = RCVBUFFOUT.load(std::memory_order_acquire);
    std::memset(in_buf, 0xAA, sizeof in_buf);  // lgets stores seven-bit characters only
    if (lgets(in_buf) == 0) fuzz::die("serial lgets gave 0");
    for (std::size_t i = 0; i < len; ++i) out = next_slot(out);
    if (RCVBUFFOUT.load() != out) fuzz::die("lgets took other than the %zu words of the line", len);

    std::size_t n = 0;  // bytes written, the NUL included
    while (n < sizeof in_buf && static_cast<unsigned char>(in_buf[n]) != 0xAA) ++n;
    if (n < 2 || in_buf[n - 1] != '\0') fuzz::die("the line of %zu characters was not ended with a NUL in the buffer", len);
    std::size_t got = n - 1;
    if (in_buf[got - 1] != '\r')
      fuzz::die("a received line of %zu characters came back as %zu without its carriage return", len, got);
    if (len <= sizeof in_buf - 1 && got != len) fuzz::die("a line of %zu characters came back as %zu", len, got);
    for (std::size_t i = 0; i + 1 < got; ++i)
      if (in_buf[i] != static_cast<char>(ring[i] & 0x7f))
        fuzz::die("character %zu is %02Xh, %02Xh was received", i, static_cast<unsigned char>(in_buf[i]), ring[i]);
    if (ex.known) ex.words.erase(ex.words.begin(), ex.words.begin() + static_cast<std::ptrdiff_t>(len));
  }
}

// Receives one character and waits until the driver has it.  Watching the
// ring (no sleep, no system call) keeps pace with the interrupt far better
// than a wait on the chip; that is only needed when the ring is full or the
// character before came too soon and may not be taken yet.
void receive_taken(pc::Uart8250& uart, std::uint8_t b, std::uint8_t errors, bool after_soon) {
  rcv_word* in = RCVBUFFIN.load(std::memory_order_acquire);
  if (after_soon || next_slot(in) == RCVBUFFOUT.load(std::memory_order_acquire)) {
    if (!uart.receive(b, errors, 5s)) fuzz::die("the driver did not take a character within 5 s");
    pc::settle();
    return;
  }
  if (!uart.receive(b, errors)) fuzz::die("a character overran the one before, which the driver had taken");
  auto start = std::chrono::steady_clock::now();
  for (unsigned spins = 0; RCVBUFFIN.load(std::memory_order_acquire) == in; ++spins) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    // On a busy machine the interrupt thread may be waiting for this CPU.
    if (spins % 256 == 255) sched_yield();
    if (spins % 65536 == 65535 && std::chrono::steady_clock::now() - start > 5s)
      fuzz::die("the driver did not take a character within 5 s");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Nothing is printed on this path but the flushes of lgets; no keyboard
  // is opened, so no key can end the program.
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pc::attach(null);
  doserial = 1;
  serlinit(0);
  serlbaud(0, 6);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  serlinit(0);  // an empty ring, the chip's receiver read empty
  Expected ex;
  pc::Uart8250& uart = pc::serial_port(0);
  bool soon_before = false;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t b = data[i], e = 0;
    if (b == 0xFF && i + 2 < size) {
      e = data[i + 1];
      b = data[i + 2];
      i += 2;
    }
    const bool soon = (e & 0x80) != 0;
    const auto errors = static_cast<std::uint8_t>(e & pc::uart::LSR_ERRORS);
    if (soon) {
      ex.known = false;
      uart.receive(b, errors);
    } else {
      receive_taken(uart, b, errors, soon_before);
      if (ex.known) {
        ex.words.push_back(static_cast<rcv_word>((errors & 0x0E) << 8 | b));
        if (ex.words.size() >= RCV_SLOTS) ex.known = false;  // one more than the ring holds
      }
    }
    soon_before = soon;
    if ((b & 0x7f) == 0x0d) take_lines(ex);
  }
  take_lines(ex);
  return 0;
}
