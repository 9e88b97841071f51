// SPDX-License-Identifier: MIT
// Standard output as a sink.
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "pc/host/fdio.h"
#include "tlmkiss/say.h"
#include "tlmkiss/sink.h"

namespace tlmkiss {

namespace {

// Standard output as a descriptor of our own that never blocks, where it
// is a terminal or a pipe (the shell's is left as it is); a file is
// written as it is.
int output_descriptor() {
  const int fd = pc::own_descriptor(STDOUT_FILENO);
  return fd >= 0 ? fd : STDOUT_FILENO;
}

class StandardOutput final : public Sink {
 public:
  StandardOutput() : fd_(output_descriptor()) {}

  int fd() const override { return fd_; }
  short events(bool waiting) const override { return waiting ? POLLOUT : 0; }
  int look_ms(bool waiting) const override { return waiting ? 100 : -1; }
  void step(short, Queue&) override {}
  bool open() const override { return true; }
  std::size_t room() const override { return SIZE_MAX; }
  int write(Queue& q) override {
    if (q.write_to(fd_)) return -1;
    if (errno == EPIPE) return 0;  // the reader went away: the end, not an error
    say("write error on standard output: %s\n", std::strerror(errno));
    return 1;
  }
  std::size_t unread() const override { return 0; }
  bool wait_read(const volatile std::sig_atomic_t*, int) const override { return true; }
  char eol() const override { return '\n'; }
  bool stays_up() const override { return false; }

 private:
  const int fd_;
};

}  // namespace

std::unique_ptr<Sink> stdout_sink(bool* terminal) {
  *terminal = isatty(STDOUT_FILENO) == 1;
  return std::make_unique<StandardOutput>();
}

}  // namespace tlmkiss
