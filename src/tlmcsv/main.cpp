// SPDX-License-Identifier: MIT
// tlmcsv: the samples of a telemetry stream as comma-separated values, one
// row for each sample that tlmmon's full screen shows, for spreadsheets and
// plotting.
//
//   tlmcsv [--spacecraft NAME] [--channel CH]... [--separator C] [--lf]
//          [--defs DIR] [FILE...]
//
// The stream is read as tlmmon reads it, with its definition files from
// the current folder (or DIR) and its own loader and line sorting.  The
// time of the last time line of a recording goes with each row.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "options.h"
#include "pc/console/message.h"
#include "pc/host/textfile.h"
#include "rdat/rdat.h"
#include "samples/csv.h"
#include "samples/recording.h"
#include "samples/row.h"
#include "stream/lines.h"

namespace {

tlmcsv::CsvOptions opt;
std::string out;  // rows not yet written

void write_out() {
  if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
    pc::say("error writing standard output: %s", std::strerror(errno));
    std::exit(1);
  }
  out.clear();
}

[[noreturn]] void fail_on(const std::string& path, int err) {
  pc::say("%s: %s", path.c_str(), std::strerror(err));
  std::exit(1);
}

// The samples of one stream, a line at a time; the time, uptime and
// spacecraft carry from one stream to the next, as in one tlmmon run.
samples::RecordingState state;

void take(pc::TextFile& in, const Tables& tables) {
  char line[IN_BUF_SIZE];  // as tlmmon reads it
  samples::LineSample s[IN_BUF_SIZE / 2];
  while (in.getline(line, IN_BUF_SIZE)) {
    const samples::LineTaken r = samples::take_recording_line(state, tables, line, in.cut(), s, sizeof s / sizeof s[0]);
    const std::int16_t snum = state.walk.spacecraft;
    if (opt.spacecraft != -1 && snum != opt.spacecraft) continue;
    for (int i = 0; i < r.samples; ++i) {
      if (s[i].entry < 0) continue;
      const chan_def& d = tables[snum].item[s[i].entry];
      if (samples::channel_asked(opt.channels, s[i].chan, d)) {
        samples::sample_row(out, opt.separator, snum, state.uptime, state.received_text, d, s[i].chan, s[i].raw);
        samples::csv_end(out, opt.lf);
      }
    }
    if (out.size() > 60000) write_out();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> files;
  tlmcsv::read_csv_options(argc, argv, opt, files);
  // The same four files as tlmmon, loaded as it loads them.
  Tables tables{};
  std::string failed;
  if (const int err = load_four_tables(opt.defs, tables, failed)) fail_on(failed, err);
  tlmcsv::check_channel_names(opt, tables);

  for (const char* c : samples::kSampleColumns)
    samples::csv_field(out, c, opt.separator, c == samples::kSampleColumns[0]);
  samples::csv_end(out, opt.lf);

  int status = 0;
  if (files.empty()) files.push_back("-");
  for (const char* name : files) {
    pc::TextFile file;
    const bool std_in = std::strcmp(name, "-") == 0;
    if (!std_in && !file.open(name)) {
      const int err = errno;
      write_out();
      pc::say("%s: %s", name, std::strerror(err));
      status = 1;
      continue;
    }
    pc::TextFile& in = std_in ? pc::TextFile::standard_input() : file;
    take(in, tables);
    if (in.error() != 0) {
      write_out();
      pc::say("%s: %s", std_in ? "standard input" : name, std::strerror(in.error()));
      status = 1;
    }
  }
  write_out();
  if (std::fflush(stdout) != 0) {
    pc::say("error writing standard output: %s", std::strerror(errno));
    return 1;
  }
  return status;
}
