// SPDX-License-Identifier: MIT
// A recording read a line at a time as tlmmon reads it, with what goes
// with each sample: the time of the last time line, the uptime of the last
// recognised header and the source callsign of the last TNC header line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rdat/rdat.h"
#include "stream/lines.h"

namespace samples {

// One pair of a telemetry or continuation line, of the spacecraft in hand
// (RecordingState::walk): its entry in that spacecraft's table, or -1 when the table has
// none (the full screen shows only those with an entry).
struct LineSample {
  int entry;
  std::uint16_t chan;
  std::uint16_t raw;
};

// No time line yet.
constexpr std::int64_t kNoTime = INT64_MIN;

// What carries from line to line.  A recording starts as tlmmon does: no
// header yet, and the last table loaded the spacecraft in hand.
struct RecordingState {
  WalkState walk{kSpacecraft - 1};  // the spacecraft in hand and the value read last
  std::int64_t received = kNoTime;  // ms since 1970 UTC of the last time line
  std::string received_text;        // the same as tlmcsv writes it, empty for none
  std::string uptime;               // of the last recognised header
  std::string source;               // callsign of the last TNC header line
};

// What one line was.
struct LineTaken {
  bool header = false;  // a header line: walk.spacecraft is its spacecraft now
  int samples = 0;      // pairs put in `out`
};

// Takes one received line (NUL-ended, as TextFile::getline gave it; `cut`
// when it was longer).  A time line sets the time; any other line goes
// through walk_line: a header sets the spacecraft in hand (and the uptime
// when its spacecraft has a table), a passed-over line that begins with a
// callsign sets the source, and the pairs of a telemetry or continuation
// line of a spacecraft with a table go into `out`, at most `max`, in
// order, each with its entry in `tables`.  The line is changed.
LineTaken take_recording_line(RecordingState& st, const Tables& tables, char* line, bool cut, LineSample* out, int max);

// The source callsign of a TNC header line ("LUSAT-11>TLM <UI>:" gives
// "LUSAT-11"): one to six letters or digits, an optional SSID ("-0" to
// "-15"), a "*" when a digipeater's mark follows it (PECHO-11*>...), then
// ">" and the destination; empty for any other line.
std::string_view tnc_source(const char* line);

// The word after the first "uptime is " of a header, without a final ".";
// empty when there is none.
std::string uptime_of(const char* header);

}  // namespace samples
