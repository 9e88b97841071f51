// SPDX-License-Identifier: MIT
// Importing a recording: what it holds that the archive does not have yet.
// A recording is known by its content: one whose first bytes are those of
// a recording imported before goes on from where that one stands (the same
// file again, or a copy, adds nothing; a file that has grown adds its new
// lines), whatever its name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive.h"
#include "common/source_calls.h"
#include "options.h"
#include "rdat/spacecraft.h"
#include "tables.h"

namespace tlmdb {

// A recording that could not be read: the message names it.
struct ReadError : ArchiveError {
  using ArchiveError::ArchiveError;
};

// Where a recording came from, as the archive keeps it: its absolute path,
// or "-" for standard input.
std::string kept_name(const char* name);

struct ImportResult {
  std::int64_t samples = 0;  // added that query shows (less those of a last line taken again)
  std::int64_t lines = 0;    // new lines taken
  bool known = false;        // it went on from a recording imported before
  std::string known_as;      // that recording's file
  Checkpoint where;          // where the recording stands now
};

struct ImportSettings {
  std::int64_t definitions[kSpacecraft];  // the tables' ids in the archive
  bool take_last = true;                  // take a last line without its end (follow waits for the end)
  bool end_frame = false;                 // the file is quiet: its last frame has ended (follow)
  bool progress = false;                  // a progress line on standard error
  const Checkpoint* hint = nullptr;       // where this file stood after the last import of it by this program
  common::StationId station;              // who heard a recording that does not say so itself
  std::vector<common::SourceCall> from;   // the sources kept; empty: every one
};

// Imports the new lines of the recording open at `fd` (read from its
// start; a regular file), in one transaction: all of it or, when it
// fails or is killed, nothing.  The recording is known, and its size
// taken, under the archive's write lock, so that whatever else imports it
// at once, it is stored once.  `tables` are those whose ids the settings
// give.  ArchiveError on a failure of the archive or of reading.
ImportResult import_recording(Archive& ar, const Tables& tables, int fd, const std::string& name,
                              const ImportSettings& how);

// Keeps the four tables loaded from those files in the archive.
void keep_tables(Archive& ar, const DefinitionFiles& files, const Tables& tables, std::int64_t (&ids)[kSpacecraft]);

}  // namespace tlmdb
