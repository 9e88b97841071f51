// SPDX-License-Identifier: MIT
// A KISS TNC on a serial line: opened, locked and refused as the monitor's
// own serial line is (one module for both), raw, 8 data bits, no parity,
// one stop bit.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "pc/host/fdio.h"
#include "pc/host/serial_open.h"
#include "pc/host/uucplock.h"
#include "tlmkiss/say.h"
#include "tlmkiss/source.h"

namespace tlmkiss {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kLookAgain{500};

class Serial final : public Source {
 public:
  Serial(std::string path, unsigned speed) : path_(std::move(path)), speed_(static_cast<speed_t>(speed)) {
    if (const char* why = pc::not_a_line(path_.c_str())) {
      say("cannot use %s: %s\n", path_.c_str(), why);
      std::exit(1);
    }
    std::string held_by;
    if (pid_t holder = pc::uucp_lock(path_, held_by); holder != 0) {
      say("cannot use %s: locked by process %d (%s)\n", path_.c_str(), static_cast<int>(holder), held_by.c_str());
      std::exit(1);
    }
    std::string why;
    if (!open_device(&why)) {
      pc::uucp_unlock();
      say("cannot use %s: %s\n", path_.c_str(), why.c_str());
      std::exit(1);
    }
  }
  ~Serial() override {
    close_device();
    pc::uucp_unlock();
  }

  int fd() const override { return fd_; }
  short events() const override { return POLLIN; }
  int due_ms() const override {
    if (fd_ >= 0) return -1;
    const auto left = std::chrono::duration_cast<milliseconds>(retry_at_ - Clock::now()).count();
    return static_cast<int>(std::max<milliseconds::rep>(left, 0));
  }

  long step(short revents, unsigned char* buf, std::size_t size, bool* lost) override {
    if (fd_ < 0) {
      std::string why;
      if (Clock::now() >= retry_at_) {
        if (open_device(&why)) say("%s is back\n", path_.c_str());
        else retry_at_ = Clock::now() + kLookAgain;
      }
      return 0;
    }
    if (!(revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return 0;
    const ssize_t n = pc::read_some(fd_, buf, size);
    if (n > 0) return n;
    if (n < 0 && errno == EAGAIN) return 0;
    // End of file or an error: the device went away.
    *lost = true;
    close_device();
    say("waiting for %s\n", path_.c_str());
    retry_at_ = Clock::now() + kLookAgain;
    return 0;
  }

 private:
  bool open_device(std::string* why) {
    struct termios found;
    const int fd = pc::open_serial(path_.c_str(), &found, why);
    if (fd < 0) return false;
    struct termios raw = found;
    cfmakeraw(&raw);
    raw.c_cflag &= static_cast<tcflag_t>(~(CSTOPB | PARENB | CRTSCTS));
    raw.c_cflag |= CS8 | CLOCAL | CREAD;
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    cfsetispeed(&raw, speed_);
    cfsetospeed(&raw, speed_);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
      *why = std::strerror(errno);
      pc::close_serial(fd);
      return false;
    }
    fd_ = fd;
    found_ = found;
    return true;
  }

  void close_device() {
    if (fd_ < 0) return;
    tcsetattr(fd_, TCSANOW, &found_);
    pc::close_serial(fd_);
    fd_ = -1;
  }

  const std::string path_;
  const speed_t speed_;
  int fd_ = -1;
  struct termios found_ {};
  Clock::time_point retry_at_{};
};

}  // namespace

std::unique_ptr<Source> serial_source(const std::string& path, unsigned speed_code) {
  return std::make_unique<Serial>(path, speed_code);
}

}  // namespace tlmkiss
