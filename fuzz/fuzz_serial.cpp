// SPDX-License-Identifier: MIT
// The serial path under a fuzzer: received bytes with any line errors
// through the modelled 8250, its interrupt, the driver's ring and the serial
// half of lgets.
//
// Input: bytes received one after another.  FFh e b receives b with the
// line errors in e (02h overrun, 04h parity, 08h framing, 10h break); with
// e's bit 80h set, b comes before the driver has taken the one before,
// overrunning it.  Any other byte is received as it is, once the one before
// it has been taken.
//
// Whenever a line end is in the ring, lgets is given the line, and what it
// gives back is checked against what was received: the characters in
// order, seven bits each, without the line end (CR, LF, or the LF of a CR
// LF, which ends nothing of its own), the first 399 of a longer line, and a
// NUL after them.  A break (a NUL with a framing error) drops what came of
// the line before it and what comes after it up to the first line end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <fcntl.h>

#include "monitor/monitor.h"
#include "pc/console/console.h"
#include "pc/machine/dos.h"
#include "pc/machine/io.h"
#include "pc/machine/pic8259.h"
#include "pc/machine/uart8250.h"
#include "ptyscreen.h"
#include "serialip/serialip.h"

namespace {

// The words the ring must hold, while that is known: not after a character
// came too soon, nor once more came than the ring holds.
struct Expected {
  std::deque<rcv_word> words;
  bool known = true;
};

// Whether the last line lgets gave ended with a CR, so that an LF next is
// part of that end: lgets keeps this from line to line, and so from one
// input to the next.
bool after_cr = false;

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
      if (ring.size() != ex.words.size())
        fuzz::die("the ring holds %zu words, %zu were received", ring.size(), ex.words.size());
      for (std::size_t i = 0; i < ring.size(); ++i)
        if (ring[i] != ex.words[i]) fuzz::die("ring word %zu is %04Xh, %04Xh was received", i, ring[i], ex.words[i]);
    }
    // Where the line starts and ends in the ring, as lgets takes it: after
    // the line end that follows the last break, and after the LF of the CR
    // LF that ended the line before; at the first CR or LF after that.
    std::size_t start = 0, end = 0;
    bool cr = after_cr, cut = false;
    for (; end < ring.size(); ++end) {
      const rcv_word w = ring[end];
      const char c = static_cast<char>(w & 0x7f);
      if (w == RCV_BREAK) {
        start = end + 1;
        cr = false;
        cut = true;
      } else if (c == '\n' && cr) {
        start = end + 1;
        cr = false;
      } else if ((c == '\r' || c == '\n') && cut) {
        start = end + 1;
        cr = c == '\r';
        cut = false;
      } else if (c == '\r' || c == '\n') {
        break;
      } else {
        cr = false;
      }
    }
    if (end == ring.size()) return;   // no complete line
    const std::size_t len = end + 1;  // the words lgets takes, the end included

    rcv_word* out = RCVBUFFOUT.load(std::memory_order_acquire);
    std::memset(in_buf, 0xAA, sizeof in_buf);  // lgets stores seven-bit characters only
    if (lgets(in_buf) == 0) fuzz::die("serial lgets gave 0");
    for (std::size_t i = 0; i < len; ++i) out = next_slot(out);
    if (RCVBUFFOUT.load() != out) fuzz::die("lgets took other than the %zu words of the line", len);
    after_cr = (ring[end] & 0x7f) == 0x0d;

    const std::size_t received = end - start;
    const std::size_t kept = received < sizeof in_buf - 1 ? received : sizeof in_buf - 1;
    for (std::size_t i = 0; i < kept; ++i)
      if (in_buf[i] != static_cast<char>(ring[start + i] & 0x7f))
        fuzz::die("character %zu of a line of %zu is %02Xh, %02Xh was received", i, received,
                  static_cast<unsigned char>(in_buf[i]), ring[start + i]);
    if (in_buf[kept] != '\0')
      fuzz::die("a received line of %zu characters was not ended with a NUL after %zu", received, kept);
    if (in_cut != (received > kept))
      fuzz::die("a received line of %zu characters was said%s cut", received, in_cut ? "" : " not");
    if (ex.known) ex.words.erase(ex.words.begin(), ex.words.begin() + static_cast<std::ptrdiff_t>(len));
  }
}

// Takes every interrupt the controller has for the CPU, as the CPU thread
// would, but on this thread: the fuzzer holds interrupts off throughout, so
// the CPU thread never runs a handler, and what reaches the ring no longer
// depends on how two threads were scheduled.  (Handing each character to the
// CPU thread and back cost most of the time of an input; the threaded
// hand-over has tests of its own, under ThreadSanitizer too.)
void take_interrupts() {
  for (int taken = 0;; ++taken) {
    int vector;
    {
      std::lock_guard<std::mutex> lock(pc::bus_lock());
      vector = pc::bus_pic().acknowledge();
    }
    if (vector < 0) return;
    if (taken == 8) fuzz::die("the controller still has a request after 8 interrupts");
    const pc::interrupt_handler handler = pc::_dos_getvect(static_cast<unsigned>(vector));
    if (handler == nullptr) fuzz::die("no handler on vector %02Xh", vector);
    handler();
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
  pc::_disable();
  Expected ex;
  pc::Uart8250& uart = pc::serial_port(0);
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t b = data[i], e = 0;
    if (b == 0xFF && i + 2 < size) {
      e = data[i + 1];
      b = data[i + 2];
      i += 2;
    }
    const bool soon = (e & 0x80) != 0;
    const auto errors = static_cast<std::uint8_t>(e & pc::uart::LSR_ERRORS);
    if (!soon) take_interrupts();  // the driver takes the one before first
    const bool landed = uart.receive(b, errors);
    if (soon) {
      ex.known = false;  // what an overrun leaves is the chip's to tell
    } else {
      if (!landed) fuzz::die("a character overran the one before, which the driver had taken");
      if (ex.known) {
        ex.words.push_back(static_cast<rcv_word>((errors & 0x0E) << 8 | b));
        if (ex.words.size() >= RCV_SLOTS) ex.known = false;  // one more than the ring holds
      }
    }
    if ((b & 0x7f) == 0x0d || (b & 0x7f) == 0x0a) {
      take_interrupts();
      take_lines(ex);
    }
  }
  take_interrupts();
  take_lines(ex);
  return 0;
}
