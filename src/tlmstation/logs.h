// SPDX-License-Identifier: MIT
// The files of a pass: the folder they go in, the recording and the logs
// named after the time the pass began, and the last lines of a log as a
// message shows them.
#pragma once

#include <cstddef>
#include <string>

#include <sys/types.h>
#include <vector>

#include "pc/host/fdio.h"

namespace tlmstation {

// --record DIR, else ~/passes.
std::string record_folder(const char* given);

// Makes `dir` and the folders above it that are missing.  False with the
// reason in *why.
bool make_folder(const std::string& dir, std::string* why);

// The UTC time now as a recording's name takes it: 2026-12-21T051209Z.
std::string utc_stamp();

// A private folder for the station's line: under XDG_RUNTIME_DIR, else
// TMPDIR, else /tmp, readable by us alone.  Empty on failure, with *why.
std::string private_folder(std::string* why);

// A part's log kept to at most `limit` bytes, whatever the part writes: a
// process of its own (the keeper) reads a pipe and appends to the file at
// `path`; when the file grows past the limit, its start is dropped, whole
// lines, and a line at the new start says how much was dropped, so that
// the end (what the part said last) is always there.  The keeper ends once
// everybody who holds the pipe has closed it.  Gives the pipe's writing
// end (close-on-exec) and the keeper's id in *keeper, or none with the
// reason in *why.
constexpr std::size_t kLogLimit = std::size_t{4} << 20;
pc::Fd keep_log(const std::string& path, std::size_t limit, pid_t* keeper, std::string* why);

// The last `n` lines of the file at `path`, each as a message quotes text
// from outside (pc::shown_text).  None when it cannot be read or is empty.
std::vector<std::string> last_lines(const std::string& path, int n);

}  // namespace tlmstation
