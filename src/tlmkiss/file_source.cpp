// SPDX-License-Identifier: MIT
// A file of KISS bytes, or standard input, read to its end.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "common/options.h"
#include "pc/host/fdio.h"
#include "tlmkiss/say.h"
#include "tlmkiss/source.h"

namespace tlmkiss {

namespace {

class File final : public Source {
 public:
  explicit File(std::string name) : name_(std::move(name)) {
    fd_ = common::open_input(name_.c_str());
    if (fd_ < 0) {
      say("%s: %s\n", name_.c_str(), std::strerror(errno));
      std::exit(1);
    }
    if (fd_ != STDIN_FILENO) file_.reset(fd_);
  }

  int fd() const override { return fd_; }
  short events() const override { return POLLIN; }
  int due_ms() const override { return -1; }
  bool live() const override { return false; }

  long step(short revents, unsigned char* buf, std::size_t size, bool*) override {
    if (fd_ < 0) return -1;
    if (!(revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return 0;
    const ssize_t n = pc::read_some(fd_, buf, size);
    if (n > 0) return n;
    if (n < 0 && errno == EAGAIN) return 0;
    if (n < 0) {
      say("%s: %s\n", name_.c_str(), std::strerror(errno));
      std::exit(1);
    }
    file_.reset();
    fd_ = -1;
    return -1;
  }

 private:
  const std::string name_;
  int fd_ = -1;
  pc::Fd file_;  // fd_ when it is a file of ours, not standard input
};

}  // namespace

std::unique_ptr<Source> file_source(const std::string& name) { return std::make_unique<File>(name); }

}  // namespace tlmkiss
