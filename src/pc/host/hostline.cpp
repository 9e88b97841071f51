// SPDX-License-Identifier: MIT
#include "pc/host/hostline.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "pc/console/console.h"
#include "pc/console/message.h"
#include "pc/host/fdio.h"
#include "pc/host/serial_open.h"
#include "pc/host/uucplock.h"
#include "pc/machine/io.h"
#include "pc/machine/quiet_thread.h"
#include "pc/machine/uart8250.h"

namespace pc {
namespace {

class HostLine final : public HostDevice {
 public:
  HostLine(int index, std::string path) : index_(index), path_(std::move(path)) {}

  // Opens the device for the first time: 0, or the error with its text.
  int start(std::string& why) {
    if (!open_pipe(wake_r_, wake_w_, O_CLOEXEC | O_NONBLOCK)) {
      why = std::strerror(errno);
      return errno;
    }
    int err = open_device(why);
    if (err != 0) {
      wake_r_.reset();
      wake_w_.reset();
      return err;
    }
    serial_port(index_).attach(this);
    thread_ = quiet_thread([this] { run(); });
    return 0;
  }

  void stop() {
    serial_port(index_).attach(nullptr);
    {
      std::lock_guard<std::mutex> g(m_);
      stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    close_device();
    wake_r_.reset();
    wake_w_.reset();
  }

  // --- told by the UART, with the bus locked: record and hand on -----------

  void line_settings(std::uint16_t divisor, std::uint8_t lcr) override {
    {
      std::lock_guard<std::mutex> g(m_);
      divisor_ = divisor;
      lcr_ = lcr;
      dirty_ = true;
    }
    wake();
  }

  void modem_lines(bool dtr, bool rts) override {
    {
      std::lock_guard<std::mutex> g(m_);
      dtr_ = dtr;
      rts_ = rts;
      dirty_ = true;
    }
    wake();
  }

  void transmit(std::uint8_t byte) override {
    std::lock_guard<std::mutex> g(m_);
    if (fd_ >= 0) (void)!write_some(fd_, &byte, 1);
  }

 private:
  void wake() {
    char c = 1;
    (void)!write_some(wake_w_.get(), &c, 1);
  }

  // Opens, locks and sets up the device; 0, or the error with its text.
  int open_device(std::string& why) {
    struct termios tio;
    int fd = open_serial(path_.c_str(), &tio, &why);
    if (fd < 0) return errno;
    {
      std::lock_guard<std::mutex> g(m_);
      if (!saved_valid_) {
        saved_ = tio;
        saved_valid_ = true;
        modem_valid_ = ioctl(fd, TIOCMGET, &modem_) == 0;
      }
      fd_ = fd;
      dirty_ = true;
      icount_valid_ = ioctl(fd, TIOCGICOUNT, &icount_) == 0;
    }
    if (!apply()) {
      int e = errno;
      why = std::strerror(e);
      close_device();
      return e;
    }
    st_ok_ = fstat(fd, &st_) == 0;
    return 0;
  }

  // The device went away under us: what was on its way is cut off, as a
  // line that falls silent in the middle of a character is, with a break.
  void lost_device() {
    close_device();
    serial_port(index_).receive(0x00, uart::LSR_BI | uart::LSR_FE, take_wait_);
  }

  void close_device() {
    std::lock_guard<std::mutex> g(m_);
    if (fd_ < 0) return;
    if (saved_valid_) tcsetattr(fd_, TCSANOW, &saved_);
    if (modem_valid_) {
      int bits = TIOCM_DTR;
      ioctl(fd_, (modem_ & TIOCM_DTR) ? TIOCMBIS : TIOCMBIC, &bits);
      bits = TIOCM_RTS;
      ioctl(fd_, (modem_ & TIOCM_RTS) ? TIOCMBIS : TIOCMBIC, &bits);
    }
    close_serial(fd_);
    fd_ = -1;
    mark_ = 0;
  }

  // Applies the recorded settings to the device.
  bool apply() {
    std::lock_guard<std::mutex> g(m_);
    if (fd_ < 0 || !dirty_) return true;
    dirty_ = false;
    struct termios tio = saved_;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_iflag &= static_cast<tcflag_t>(~(IGNPAR | IGNBRK | BRKINT | ISTRIP | IXON | IXOFF | IXANY));
    tio.c_iflag |= INPCK | PARMRK;  // line errors arrive marked
    tio.c_cflag &= static_cast<tcflag_t>(~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS));
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= sizes[lcr_ & 0x03];
    if (lcr_ & 0x04) tio.c_cflag |= CSTOPB;
    if (lcr_ & 0x08) {
      tio.c_cflag |= PARENB;
      if (!(lcr_ & 0x10)) tio.c_cflag |= PARODD;
      if (lcr_ & 0x20) tio.c_cflag |= CMSPAR;
    }
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (divisor_ != 0) {
      speed_t sp = nearest_speed(bit_rate(divisor_));
      cfsetispeed(&tio, sp);
      cfsetospeed(&tio, sp);
    }
    parity_ = (lcr_ & 0x08) != 0;
    char_time_ = frame_time(divisor_, lcr_);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
    int bits = TIOCM_DTR;
    ioctl(fd_, dtr_ ? TIOCMBIS : TIOCMBIC, &bits);  // a pseudo-terminal has no modem lines
    bits = TIOCM_RTS;
    ioctl(fd_, rts_ ? TIOCMBIS : TIOCMBIC, &bits);
    return true;
  }

  // The errors of a character the device marked, from its error counters
  // where it keeps them.
  std::uint8_t marked_errors() {
    struct serial_icounter_struct now {};
    if (icount_valid_ && ioctl(fd_, TIOCGICOUNT, &now) == 0) {
      std::uint8_t e = 0;
      if (now.frame != icount_.frame) e |= uart::LSR_FE;
      if (now.parity != icount_.parity) e |= uart::LSR_PE;
      if (now.brk != icount_.brk) e |= uart::LSR_BI;
      if (now.overrun != icount_.overrun) e |= uart::LSR_OE;
      icount_ = now;
      if (e != 0) return e;
    }
    return parity_ ? uart::LSR_PE : uart::LSR_FE;
  }

  // How long one character takes on the line: start bit, data bits,
  // parity bit and stop bits at the rate of the divisor.
  static std::chrono::nanoseconds frame_time(std::uint16_t divisor, std::uint8_t lcr) {
    const std::uint32_t bps = bit_rate(divisor);
    if (bps == 0) return std::chrono::nanoseconds::zero();
    const int data = 5 + (lcr & 0x03);
    // Two stop bits are one and a half with five data bits: count halves.
    const int halves = 2 * (1 + data + ((lcr & 0x08) ? 1 : 0)) + ((lcr & 0x04) ? (data == 5 ? 3 : 4) : 2);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(halves) * 500'000'000 / bps);
  }

  // The wire: a character comes no sooner than a frame after the one
  // before, however fast the device hands them over.
  void pace() {
    if (char_time_ == std::chrono::nanoseconds::zero()) return;
    const auto now = std::chrono::steady_clock::now();
    if (due_ > now) {
      std::this_thread::sleep_until(due_);
      due_ += char_time_;
    } else {
      due_ = now + char_time_;
    }
  }

  // Bytes as the device gives them: FFh 00h c marks c as received with an
  // error, FFh FFh is the byte FFh.
  void feed(const unsigned char* p, ssize_t n) {
    Uart8250& u = serial_port(index_);
    for (ssize_t i = 0; i < n && !stopping_.load(std::memory_order_relaxed); ++i) {
      unsigned char c = p[i];
      if (mark_ == 0) pace();
      switch (mark_) {
        case 0:
          if (c == 0xff) mark_ = 1;
          else u.receive(c, 0, take_wait_);
          break;
        case 1:
          if (c == 0xff) {
            u.receive(0xff, 0, take_wait_);
            mark_ = 0;
          } else if (c == 0x00) {
            mark_ = 2;
          } else {
            u.receive(0xff, 0, take_wait_);
            u.receive(c, 0, take_wait_);
            mark_ = 0;
          }
          break;
        default:
          u.receive(c, marked_errors(), take_wait_);
          mark_ = 0;
          break;
      }
    }
  }

  // Still the device at our path?  A pulled adapter, or a path now naming
  // another device, counts as gone.
  bool still_there() {
    struct stat now;
    if (stat(path_.c_str(), &now) != 0) return false;
    return !st_ok_ || (now.st_rdev == st_.st_rdev && now.st_ino == st_.st_ino);
  }

  void run() {
    unsigned char buf[512];
    for (;;) {
      bool ready;  // the program has set the rate and holds DTR up: it takes what comes
      {
        std::lock_guard<std::mutex> g(m_);
        if (stopping_) return;
        ready = dtr_ && divisor_ != 0;
      }
      if (fd_ < 0) {
        // Gone: look for it again now and then, costing nothing meanwhile.
        std::string why;
        if (open_device(why) != 0) {
          pollfd w{wake_r_.get(), POLLIN, 0};
          poll(&w, 1, 500);
          empty_wake_pipe();
          continue;
        }
      }
      if (!apply()) {
        lost_device();
        continue;
      }
      // Read only while the program is ready for it: before, and after it
      // has let DTR go at its end, what comes stays with the device.
      struct pollfd p[2] = {{fd_, static_cast<short>(ready ? POLLIN : 0), 0}, {wake_r_.get(), POLLIN, 0}};
      int r = poll(p, 2, 1000);
      if (r < 0) continue;
      if (p[1].revents) empty_wake_pipe();
      if (r == 0) {
        if (!still_there()) lost_device();
        continue;
      }
      if (p[0].revents & POLLIN) {
        // On a paced line a character is taken off the device no sooner
        // than the wire brings it, one at a time: what the program has not
        // received stays with the device, where whoever writes the line
        // can count it (and hand it to the next reader when this one ends).
        const bool paced = char_time_ != std::chrono::nanoseconds::zero();
        if (paced && mark_ == 0) {
          const auto now = std::chrono::steady_clock::now();
          if (due_ > now) std::this_thread::sleep_until(due_);
        }
        ssize_t n = read_some(fd_, buf, paced ? 1 : sizeof buf);
        if (n > 0) {
          feed(buf, n);
          continue;
        }
        if (n < 0 && errno == EAGAIN) continue;
        lost_device();  // end of file or an error: the device went away
      } else if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        lost_device();
      }
    }
  }

  void empty_wake_pipe() {
    char tmp[64];
    while (read_some(wake_r_.get(), tmp, sizeof tmp) > 0) {
    }
  }

  const int index_;
  const std::string path_;
  std::thread thread_;
  Fd wake_r_, wake_w_;

  std::mutex m_;  // guards what the UART tells and the descriptor
  int fd_ = -1;
  std::atomic<bool> stopping_{false};
  bool dirty_ = false;
  std::uint16_t divisor_ = 0;
  std::uint8_t lcr_ = 0x03;
  bool dtr_ = false, rts_ = false;
  bool parity_ = false;
  struct termios saved_ {};
  bool saved_valid_ = false;
  int modem_ = 0;  // the modem lines as found
  bool modem_valid_ = false;
  struct serial_icounter_struct icount_ {};
  bool icount_valid_ = false;
  // How long a character that the device already holds may wait for the
  // program to take the one before it.  On the wire they come a character
  // time apart and the interrupt routine is always quicker than that; here
  // the device hands over a burst, and the interrupt thread may be late by
  // the host's scheduling, which must not cost characters.  Only a program
  // that holds interrupts off for longer loses one, to an overrun, as on
  // the real chip.
  static constexpr std::chrono::milliseconds take_wait_{250};

  // The receiver thread's own.
  int mark_ = 0;
  std::chrono::nanoseconds char_time_{0};
  std::chrono::steady_clock::time_point due_{};
  struct stat st_ {};
  bool st_ok_ = false;
};

HostLine* lines[2];

void disconnect_all() {
  for (HostLine*& l : lines) {
    if (l == nullptr) continue;
    l->stop();
    delete l;
    l = nullptr;
  }
  uucp_unlock();
}

}  // namespace

namespace {

// The device that names a port, when one is named.
const char* named_device(int index) {
  const char* env = std::getenv(index == 0 ? "TLMMON_COM1" : "TLMMON_COM2");
  return env != nullptr && *env != '\0' ? env : nullptr;
}

}  // namespace

const char* com_device(int index) {
  if (const char* named = named_device(index)) return named;
  return index == 0 ? "/dev/ttyS0" : "/dev/ttyS1";
}

void connect_com(int index) {
  index = index == 0 ? 0 : 1;
  if (lines[index] != nullptr) return;
  serial_port(index);  // the bus first, so that it outlives the line at exit
  const char* path = com_device(index);
  if (const char* why = not_a_line(path)) {
    flush();
    say("cannot use serial port %s: %s", path, why);
    std::exit(1);
  }
  std::string lock_file;
  if (pid_t holder = uucp_lock(path, lock_file); holder != 0) {
    flush();
    say("cannot use serial port %s: locked by process %d (%s)", path, static_cast<int>(holder), lock_file.c_str());
    std::exit(1);
  }
  HostLine* line = new HostLine(index, path);
  std::string why;
  int err = line->start(why);
  if (err != 0) {
    uucp_unlock();
    delete line;
    flush();
    const char* var = index == 0 ? "TLMMON_COM1" : "TLMMON_COM2";
    std::string hint;
    if (err == EACCES || err == EPERM)
      hint = " (serial ports belong to the dialout group: sudo usermod -aG dialout $USER, then log in again)";
    else if (err == ENOENT && named_device(index))
      hint = " (is the adapter plugged in? ls /dev/serial/by-id lists the ones that are)";
    else if (err == ENOENT) hint = std::string(" (name the device in ") + var + ", e.g. " + var + "=/dev/ttyUSB0)";
    say("cannot use serial port %s: %s%s", path, why.c_str(), hint.c_str());
    std::exit(1);
  }
  lines[index] = line;
  static bool registered = false;
  if (!registered) {
    std::atexit(disconnect_all);
    registered = true;
  }
}

}  // namespace pc
