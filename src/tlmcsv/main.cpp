// SPDX-License-Identifier: MIT
// tlmcsv: the samples of a telemetry stream as comma-separated values, one
// row for each sample that tlmmon's full screen shows, for spreadsheets and
// plotting.
//
//   tlmcsv [--spacecraft NAME] [--channel N] [--separator C] [--lf]
//          [--defs DIR] [FILE...]
//
// The stream is read as tlmmon reads it, with its definition files from
// the current folder (or DIR) and its own loader and line sorting.  The
// time of the last time line of a recording goes with each row.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/timeline.h"
#include "csv.h"
#include "options.h"
#include "pc/console/message.h"
#include "pc/host/textfile.h"
#include "rdat/rdat.h"
#include "samples.h"
#include "screen/fixed2.h"
#include "screen/format.h"
#include "stream/lines.h"

namespace {

csv_options opt;
std::string uptime;    // of the last recognised header
std::string received;  // the time of the last time line, as it writes it
std::string out;     // rows not yet written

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

// Numbers as printf writes them with %02x and %u, which std::to_chars
// matches by its definition.
std::string_view hex2(char (&buf)[8], unsigned v) {
  buf[0] = '0';
  char* e = std::to_chars(buf + 1, buf + sizeof buf, v, 16).ptr;
  return e - buf == 2 ? std::string_view(buf, 2) : std::string_view(buf + 1, static_cast<std::size_t>(e - buf - 1));
}
std::string_view decimal(char (&buf)[8], unsigned v) {
  return {buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf)};
}

void row(const shown_sample& s) {
  const chan_def& d = sc[scnum].item[s.entry];
  char chan[8], raw[8], value[kMaxPrint];
  csv_field(out, spacecraft[scnum].token, opt.separator, true);
  csv_field(out, uptime, opt.separator);
  csv_field(out, received, opt.separator);
  csv_field(out, hex2(chan, s.chan), opt.separator);
  csv_field(out, d.name, opt.separator);
  csv_field(out, decimal(raw, s.raw), opt.separator);
  const int len = fixed2(value, convert(d, static_cast<std::int16_t>(s.raw)));
  csv_field(out, std::string_view(value, static_cast<std::size_t>(len)), opt.separator);
  csv_field(out, d.units, opt.separator);
  csv_end(out, opt.lf);
}

// The samples of one stream, a line at a time.
void take(pc::TextFile& in) {
  char line[IN_BUF_SIZE];  // as tlmmon reads it
  shown_sample s[IN_BUF_SIZE / 2];
  while (in.getline(line, IN_BUF_SIZE)) {
    std::int64_t ms;
    if (timeline::parse(line, &ms)) {
      char time[timeline::kLength + 1];
      timeline::format(ms, time);
      received = time + timeline::kPrefixLength;  // the time alone
      continue;
    }
    const line_result r = take_line(line, in.cut(), s, sizeof s / sizeof s[0]);
    if (r.header && has_table(scnum)) uptime = r.uptime;
    if (opt.spacecraft != -1 && scnum != opt.spacecraft) continue;
    for (int i = 0; i < r.samples; ++i)
      if (opt.channel == -1 || s[i].chan == opt.channel) row(s[i]);
    if (out.size() > 60000) write_out();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> files;
  read_csv_options(argc, argv, opt, files);
  // The same four files as tlmmon, loaded as it loads them.
  for (std::int16_t i = 0; i < kSpacecraft; ++i) {
    const std::string path = opt.defs != nullptr ? std::string(opt.defs) + "/" + spacecraft[i].file : spacecraft[i].file;
    pc::TextFile f;
    if (!f.open(path.c_str())) fail_on(path, errno);
    rdat_load(f, i);
    if (f.error() != 0) fail_on(path, f.error());
    scnum = i;  // until the first header, the last table loaded, as in tlmmon
  }

  static const char* const columns[] = {"spacecraft", "uptime", "received", "channel", "name", "raw", "value", "unit"};
  for (const char* c : columns) csv_field(out, c, opt.separator, c == columns[0]);
  csv_end(out, opt.lf);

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
    take(in);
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
