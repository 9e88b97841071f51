// SPDX-License-Identifier: MIT
// tlmdb import: each recording named, or standard input, into the archive;
// a line for each says what it added.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "import.h"
#include "jobs.h"
#include "pc/console/message.h"
#include "pc/host/fdio.h"
#include "tables.h"

namespace tlmdb {

namespace {

// A copy of what standard input (or a FIFO) gives, in a file of its own
// that goes away when it is closed: a recording is read twice, once to
// know it and once to take it.
pc::Fd spooled(int from, const std::string& name) {
  FILE* tmp = std::tmpfile();
  if (tmp == nullptr) throw ArchiveError(std::string("a temporary file: ") + std::strerror(errno));
  pc::Fd fd(dup(fileno(tmp)));  // closed when this throws
  std::fclose(tmp);
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = pc::read_some(from, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) throw ReadError(name + ": " + std::strerror(errno));
    if (!pc::write_all(fd.get(), buf, static_cast<std::size_t>(n)))
      throw ArchiveError(std::string("a temporary file: ") + std::strerror(errno));
  }
  return fd;
}

}  // namespace

int run_import(const Options& o) {
  Tables tables{};
  const DefinitionFiles files = load_tables(o.defs, tables);
  Archive ar(o.db, true);
  ImportSettings how{};
  keep_tables(ar, files, tables, how.definitions);
  how.station = o.heard_by;
  how.from = o.from_calls;
  how.progress = isatty(STDERR_FILENO) != 0;
  int status = 0;
  for (const char* name : o.files) {
    const bool std_in = std::strcmp(name, "-") == 0;
    const std::string shown = std_in ? "standard input" : name;
    const int given = std_in ? STDIN_FILENO : ::open(name, O_RDONLY | O_CLOEXEC);
    if (given < 0) {
      status = failed(shown, std::strerror(errno));
      continue;
    }
    pc::Fd fd(std_in ? -1 : given);  // what is read, when it is ours to close
    struct stat st;
    if (fstat(given, &st) == 0 && S_ISDIR(st.st_mode)) {
      status = failed(shown, std::strerror(EISDIR));
      continue;
    }
    try {
      if (std_in || !S_ISREG(st.st_mode)) fd = spooled(given, shown);
      const ImportResult r = import_recording(ar, tables, fd.get(), kept_name(name), how);
      if (r.known && r.lines == 0)
        std::printf("%s: nothing new (imported before from %s)\n", shown.c_str(), r.known_as.c_str());
      else if (r.known)
        std::printf("%s: %lld new samples in %lld new lines (went on from %s)\n", shown.c_str(),
                    static_cast<long long>(r.samples), static_cast<long long>(r.lines), r.known_as.c_str());
      else
        std::printf("%s: %lld samples in %lld lines\n", shown.c_str(), static_cast<long long>(r.samples),
                    static_cast<long long>(r.lines));
    } catch (const ReadError& e) {
      pc::say("%s", e.what());
      status = 1;
      continue;
    } catch (const ArchiveError& e) {
      return failed(o.db, e.what());
    }
  }
  if (std::fflush(stdout) != 0) return failed("standard output", std::strerror(errno));
  return status;
}

}  // namespace tlmdb
