// SPDX-License-Identifier: MIT
// When each character of a recording leaves: at the line's pace, and after
// a time line no earlier than that time's offset from the first one, so the
// silences of a pass are played as they were received.  A silence longer
// than the longest one played is played as that long, and the times after
// it keep their offsets from it.
#pragma once

#include <cstdint>

#include "pace.h"

namespace tlmplay {

class PlaySchedule {
 public:
  // max_gap: the longest silence played, in seconds; 0 plays each whole.
  explicit PlaySchedule(LinePace pace, bool gaps = true, double max_gap = 0)
      : pace_(pace), gaps_(gaps), max_gap_(max_gap) {}

  // Characters due `seconds` after the start.
  std::uint64_t due(double seconds) const {
    const std::uint64_t n = pace_.due(seconds - base_t_);
    return n > UINT64_MAX - base_n_ ? UINT64_MAX : base_n_ + n;
  }

  // When the last bit of character n (counted from 1, n > base) arrives.
  double at(std::uint64_t n) const { return base_t_ + pace_.at(n - base_n_); }

  // A time line of `unix_ms`, `length` characters with its line end, is the
  // next to go out, `sent` characters having gone.  The line after it must
  // not start before its offset from the first time line: when the pace
  // would bring it sooner, the time line waits, so that it goes out just
  // before its line.  A time that goes back (a recording appended to one
  // of later times) is a new first time line.  Gives the silence, in
  // seconds, when it was longer than the longest played and was shortened
  // to that; else 0.
  double time_line(std::int64_t unix_ms, std::uint64_t length, std::uint64_t sent) {
    if (!gaps_) return 0;
    double cut = 0;
    const double next = base_t_ + pace_.at(sent - base_n_);  // the time line's first character starts
    const double line_starts = next + pace_.at(length);
    if (!anchored_ || unix_ms < last_ms_) {
      anchored_ = true;
      first_ms_ = unix_ms;
      anchor_ = line_starts;
    } else {
      double target = anchor_ + static_cast<double>(unix_ms - first_ms_) / 1000.0;
      if (max_gap_ > 0 && target - line_starts > max_gap_) {
        // The times after it count from it: they come as much sooner.
        cut = target - line_starts;
        target = anchor_ = line_starts + max_gap_;
        first_ms_ = unix_ms;
      }
      if (target > line_starts) {
        base_t_ = target - pace_.at(length);
        base_n_ = sent;
      }
    }
    last_ms_ = unix_ms;
    return cut;
  }

 private:
  LinePace pace_;
  bool gaps_;
  double max_gap_;
  double base_t_ = 0;         // the pace counts from this time...
  std::uint64_t base_n_ = 0;  // ...after this many characters
  bool anchored_ = false;     // a first time line has been seen
  std::int64_t first_ms_ = 0, last_ms_ = 0;
  double anchor_ = 0;  // when the line after the first time line started
};

}  // namespace tlmplay
