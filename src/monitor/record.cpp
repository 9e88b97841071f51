// SPDX-License-Identifier: MIT
#include "record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "monitor.h"
#include "pc/console/console.h"

static std::FILE* record_file;
static const char* record_name;
static bool record_told;  // a write error was reported

void record_open() {
  const char* name = std::getenv("TLMMON_RECORD");
  if (name == nullptr || *name == '\0') return;
  record_file = std::fopen(name, "ae");
  if (record_file == nullptr) {
    const int err = errno;
    pc::flush();
    std::fprintf(stderr, "tlmmon: cannot open recording %s: %s\n", name, std::strerror(err));
    std::exit(1);
  }
  // Unbuffered: each line goes out in one write of its own, so that a line
  // that fails leaves nothing behind to be glued to the next.
  std::setvbuf(record_file, nullptr, _IONBF, 0);
  record_name = name;
}

void record_line(const char* s, int n) {
  if (record_file == nullptr) return;
  char line[IN_BUF_SIZE + 1];
  if (n > IN_BUF_SIZE) n = IN_BUF_SIZE;
  std::memcpy(line, s, static_cast<std::size_t>(n));
  line[n] = '\n';
  errno = 0;
  const auto len = static_cast<std::size_t>(n) + 1;
  if (std::fwrite(line, 1, len, record_file) == len) return;
  const int err = errno != 0 ? errno : EIO;
  std::clearerr(record_file);
  if (record_told) return;
  record_told = true;
  std::fprintf(stderr, "tlmmon: error writing recording %s: %s\n", record_name, std::strerror(err));
}
