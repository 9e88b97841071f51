// SPDX-License-Identifier: MIT
#include "record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "monitor.h"
#include "pc/console/console.h"
#include "pc/console/writer.h"
#include "pc/host/spool.h"

// How long the end waits for the file to take what waits (ms).
constexpr int kLastWait = 500;

static pc::Spool record_file;
static const char* record_name;
static bool recording;

void record_open() {
  const char* name = std::getenv("TLMMON_RECORD");
  if (name == nullptr || *name == '\0') return;
  if (!record_file.open(name)) {
    const int err = errno;
    pc::flush();
    std::fprintf(stderr, "tlmmon: cannot open recording %s: %s\n", name,
                 err == ENXIO ? "it is a FIFO that nothing reads" : std::strerror(err));
    std::exit(1);
  }
  record_name = name;
  recording = true;
}

// Says what the file's thread found since the last line.
static void record_told() {
  char text[IN_BUF_SIZE];
  if (const int err = record_file.new_error(); err != 0) {
    std::snprintf(text, sizeof text, "tlmmon: error writing recording %s: %s\n", record_name, std::strerror(err));
    pc::tell(text);
  }
  if (record_file.first_drop()) {
    std::snprintf(text, sizeof text,
                  "tlmmon: recording %s is not being taken: lines past 64 MB kept are lost, and counted\n",
                  record_name);
    pc::tell(text);
  }
}

void record_line(const char* s, int n) {
  if (!recording) return;
  char line[IN_BUF_SIZE + 1];
  if (n > IN_BUF_SIZE) n = IN_BUF_SIZE;
  std::memcpy(line, s, static_cast<std::size_t>(n));
  line[n] = '\n';
  record_file.put(line, static_cast<std::size_t>(n) + 1);
  record_told();
}

void record_finish() {
  if (!recording) return;
  recording = false;
  const unsigned long long lost = record_file.finish(kLastWait);
  record_told();
  if (lost == 0) return;
  char text[IN_BUF_SIZE];
  std::snprintf(text, sizeof text, "tlmmon: %llu lines of the recording lost: %s did not take them\n", lost,
                record_name);
  pc::tell(text);
}
