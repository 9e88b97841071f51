// SPDX-License-Identifier: MIT
// The pseudo-terminal line as a sink.
#include <poll.h>
#include <unistd.h>

#include "common/ptyline.h"
#include "pc/host/fdio.h"
#include "tlmkiss/sink.h"

namespace tlmkiss {

namespace {

// How often a line with a reader is looked at, for room and to see the
// reader go: at 4800 bit/s its reader takes some nine characters in that
// time.  A line that nobody has taken is looked at less often.
constexpr int kReaderLookMs = 20, kNobodyLookMs = 100;

class Line final : public Sink {
 public:
  bool make(const std::string& link, std::string* why) {
    if (!line_.open(link, why)) return false;
    line_.never_block();
    return true;
  }

  int fd() const override { return line_.fd(); }
  // What the far end sends (an echo, a program's own output) is read and
  // discarded.
  short events(bool) const override { return POLLIN; }
  int look_ms(bool waiting) const override {
    if (reader_) return kReaderLookMs;
    return waiting ? kNobodyLookMs : -1;
  }
  void step(short revents, Queue& q) override {
    if (revents & POLLIN) {
      char junk[512];
      while (pc::read_some(line_.fd(), junk, sizeof junk) > 0) {
      }
    }
    // A reader that lets the line go leaves what it has not read to the
    // next one, from the start of the line it was reading.
    const bool taken = line_.taken();
    if (reader_ && !taken && !q.put_back(line_.take_back(), eol())) ++cut_;
    reader_ = taken;
  }
  bool open() const override { return reader_; }
  std::size_t room() const override { return line_.room(); }
  int write(Queue& q) override {
    if (reader_) q.write_to(line_.fd(), line_.room());
    return -1;
  }
  std::size_t unread() const override { return line_.unread(); }
  bool wait_read(const volatile std::sig_atomic_t* stop, int idle_ms) const override {
    return line_.wait_read(stop, idle_ms);
  }
  std::uint64_t cut() const override { return cut_; }
  char eol() const override { return '\r'; }
  bool stays_up() const override { return true; }

 private:
  common::PtyLine line_;
  bool reader_ = false;  // a program has the line
  std::uint64_t cut_ = 0;
};

}  // namespace

std::unique_ptr<Sink> line_sink(const std::string& link, std::string* why) {
  auto l = std::make_unique<Line>();
  if (!l->make(link, why)) return nullptr;
  return l;
}

}  // namespace tlmkiss
