// SPDX-License-Identifier: MIT
// tlmdb passes: one row a pass, a spacecraft's samples with no silence of
// more than ten minutes between them, in time order, with the files and
// the stations they came from.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive.h"
#include "common/timeline.h"
#include "jobs.h"
#include "rdat/spacecraft.h"
#include "samples/csv.h"

namespace tlmdb {

static std::string utc(std::int64_t ms) { return common::timeline::time_alone(ms); }

int run_passes(const Options& o) {
  Archive ar(o.db, false);
  std::string out = "spacecraft,first,last,samples,files,stations\r\n";
  bool write_failed = false;
  auto write_out = [&] {
    if (!write_failed && !out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
      write_failed = true;
    out.clear();
  };
  ar.passes(o.spacecraft, o.station, [&](const Pass& p) {
    samples::csv_field(out, spacecraft[p.spacecraft].token, ',', true);
    samples::csv_field(out, utc(p.first), ',');
    samples::csv_field(out, utc(p.last), ',');
    samples::csv_field(out, std::to_string(p.samples), ',');
    samples::csv_field(out, p.files, ',');
    samples::csv_field(out, p.stations, ',');
    samples::csv_end(out);
    if (out.size() > 60000) write_out();
  });
  write_out();
  if (write_failed || std::fflush(stdout) != 0) return failed("error writing standard output", std::strerror(errno));
  return 0;
}

}  // namespace tlmdb
