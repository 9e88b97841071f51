// SPDX-License-Identifier: MIT
// A pseudo-terminal that stands in for a serial line: a helper writes into
// one end, and a program that reads a serial port (tlmmon -s, given the
// link as its device) opens the far end through a symbolic link.
//
// The link is made only where nothing is, or over a link to a
// pseudo-terminal's far end that an earlier run left behind; any other
// file at that path is refused and left as it is.  At the end the link is
// removed only while it is still the one made.
#pragma once

#include <csignal>
#include <string>

namespace helper {

class pty_line {
 public:
  pty_line() = default;
  pty_line(const pty_line&) = delete;
  pty_line& operator=(const pty_line&) = delete;
  ~pty_line() { remove_link(); }

  // Makes the pseudo-terminal and the link to its far end.  False on
  // failure, with the reason in *why.
  bool open(const std::string& link, std::string* why);

  // Waits until a program has opened the far end and taken it out of line
  // mode, as a serial program does, or until *stop is set.
  void wait_taken(const volatile std::sig_atomic_t* stop) const;

  // The near end, to write the line's characters into.
  int fd() const { return master_; }

  // Removes the link if it is still the one made.  Safe to call twice.
  void remove_link();

 private:
  int master_ = -1;
  std::string link_;     // the link made, empty when there is none
  std::string far_end_;  // where it points
};

}  // namespace helper
