// SPDX-License-Identifier: MIT
#include "record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "monitor.h"
#include "pc/console/console.h"
#include "pc/console/writer.h"
#include "common/timeline.h"
#include "pc/host/spool.h"

// How long the end waits for the file to take what waits (ms).
constexpr int kLastWait = 500;

static pc::Spool record_file;
static const char* record_name;
static bool recording;

// The time lines: one before the first line recorded, and one before a
// line whenever a second or more has passed since the last, with the time
// that line's first character came.  A stream that carries time lines of
// its own (a recording played into the line) keeps those, and we write
// none.
static std::int64_t line_began_ms;  // the line being received began then
static bool line_began;
static std::int64_t time_line_ms;   // the last time line's time
static bool time_line_written;
static bool stream_has_times;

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
                  "tlmmon: recording %s is not being taken: lines past %zu MB kept are lost, and counted\n",
                  record_name, pc::SPOOL_KEEP_LIMIT >> 20);
    pc::tell(text);
  }
}

void record_line_begins() {
  if (!recording) return;
  line_began_ms = timeline::now_ms();
  line_began = true;
}

// The time line before a line that began at `ms`, when one is due.
static void record_time(std::int64_t ms) {
  if (stream_has_times || (time_line_written && ms - time_line_ms < 1000)) return;
  char text[timeline::kLength + 2];
  const int n = timeline::format(ms, text);
  text[n] = '\n';
  record_file.put(text, static_cast<std::size_t>(n) + 1);
  time_line_ms = ms;
  time_line_written = true;
}

void record_line(const char* s, int n) {
  if (!recording) return;
  const std::int64_t began = line_began ? line_began_ms : timeline::now_ms();  // an empty line has no first character
  line_began = false;
  char line[IN_BUF_SIZE + 1];
  if (n > IN_BUF_SIZE) n = IN_BUF_SIZE;
  std::memcpy(line, s, static_cast<std::size_t>(n));
  line[n] = '\0';
  std::int64_t theirs;
  if (timeline::parse(line, &theirs)) stream_has_times = true;
  record_time(began);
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
