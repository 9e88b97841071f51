// SPDX-License-Identifier: MIT
// tlmdb follow: imports a recording while it is being written, a few times
// a second, until INT or TERM.  Each round is an import of its own, so a
// follow stopped or killed and started again goes on where it was, and
// what it read is in the archive within a second.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "common/stop_signal.h"
#include "import.h"
#include "jobs.h"
#include "pc/console/message.h"
#include "pc/host/fdio.h"
#include "tables.h"

namespace tlmdb {

namespace {

using common::stop;  // INT or TERM came

}  // namespace

int run_follow(const Options& o) {
  Tables tables{};
  const DefinitionFiles files = load_tables(o.defs, tables);
  Archive ar(o.db, true);
  ImportSettings how{};
  keep_tables(ar, files, tables, how.definitions);
  how.station = o.heard_by;
  how.from = o.from_calls;
  how.take_last = false;  // a line is taken once it has its end
  common::stop_on({SIGINT, SIGTERM});

  const std::string name = o.files[0];
  Checkpoint last;
  std::int64_t total = 0;
  ino_t inode = 0;
  off_t last_size = -1;
  bool said_missing = false;
  while (!stop) {
    const pc::Fd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
      if (errno != ENOENT) return failed(name, std::strerror(errno));
      if (!said_missing) pc::say("%s: not there yet, waiting for it", name.c_str());
      said_missing = true;
    } else {
      struct stat st;
      if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return failed(name, "not a file");
      // A file put in its place is another recording: known again by its
      // content.
      how.hint = st.st_ino == inode ? &last : nullptr;
      // Not grown since the last round: the frame being read has ended
      // (a frame's lines come together), and is kept.
      how.end_frame = how.hint != nullptr && st.st_size == last_size;
      last_size = st.st_size;
      inode = st.st_ino;
      const ImportResult r = import_recording(ar, tables, fd.get(), kept_name(name.c_str()), how);
      last = r.where;
      total += r.samples;
    }
    const timespec pause{0, 250 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  std::printf("%s: %lld samples\n", name.c_str(), static_cast<long long>(total));
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace tlmdb
