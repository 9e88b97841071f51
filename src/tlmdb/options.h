// SPDX-License-Identifier: MIT
// tlmdb's command line: the job, then its options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/source_calls.h"
#include "common/station.h"
#include "samples/channel_arg.h"
#include "samples/recording.h"

namespace tlmdb {

enum class Job { import, follow, query, passes, plot, prune, forward };

// Where forward sends frames when no --url is given: SatNOGS DB's intake.
constexpr char kDefaultIntake[] = "https://db.satnogs.org/api/telemetry/";

struct Options {
  Job what = Job::query;
  std::string db;                              // the archive
  const char* defs = nullptr;                  // the definition files' folder, or null
  std::int16_t spacecraft = -1;                // the one named; -1: all, or several named
  std::vector<std::int16_t> spacecraft_named;  // each named, in order
  std::vector<samples::ChannelArg> channels;
  std::string source;
  std::string station;                         // query, passes, plot: only what this station heard
  bool once = false;                           // query: a frame heard by several stations once
  common::StationId heard_by;                  // import, follow: the station of a recording that does not say
  std::vector<common::SourceCall> from_calls;  // import, follow: only frames from these
  std::int64_t from = samples::kNoTime, to = samples::kNoTime, before = samples::kNoTime;
  const char* png = nullptr;
  char separator = ',';  // query's, between the fields
  bool lf = false;       // query's rows ended by LF alone
  std::vector<const char*> files;
  std::string url = kDefaultIntake;  // forward's intake
  long timeout_ms = 30000;           // a post without its answer is given up
  long retry_ms = 1000;              // the first wait before a frame is tried again
};

// Reads the command line.  A bad job, option or value ends the program
// with a line naming it and why, status 2; --help and --version with 0.
Options read_options(int argc, char** argv);

// "--channel: WHY: VALUE" and status 2, for a value that only the archive
// shows to be bad.
[[noreturn]] void bad_channel(const std::string& value, const char* why);

// An ISO 8601 time in UTC as ms since 1970: 2026-12-20T01:00:00Z (seconds
// with up to three decimals), 2026-12-20T01:00Z or a day, 2026-12-20.
// False when it is none of them.
bool parse_time(const char* s, std::int64_t* ms);

}  // namespace tlmdb
