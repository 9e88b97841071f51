// SPDX-License-Identifier: MIT
// tlmdb query: the samples asked for as tlmcsv's rows, with the source
// and the station that heard them after them.
#include "query.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "common/timeline.h"
#include "jobs.h"
#include "samples/csv.h"
#include "samples/row.h"
#include "tables.h"

namespace tlmdb {

namespace {

bool named(const Options& o) {
  for (const samples::ChannelArg& c : o.channels)
    if (c.number < 0) return true;
  return false;
}

// Whether the spacecraft is one of those named (several: the query keeps
// them all).
bool is_named(const Options& o, std::int16_t snum) {
  const auto& n = o.spacecraft_named;
  return n.size() < 2 || std::find(n.begin(), n.end(), snum) != n.end();
}

}  // namespace

std::unique_ptr<const Tables> defs_tables(const Options& o) {
  if (o.defs == nullptr) return nullptr;
  auto t = std::make_unique<Tables>();
  load_tables(o.defs, *t);
  return t;
}

Range range_of(Archive& ar, const Options& o, const Tables* defs) {
  Range r;
  r.spacecraft = o.spacecraft;
  r.source = o.source;
  r.station = o.station;
  // A frame that several stations heard is drawn once, as it came first.
  r.once = o.once || o.what == Job::plot;
  r.from = o.from;
  r.to = o.to;
  for (const samples::ChannelArg& c : o.channels) {
    if (c.number >= 0) {
      r.channels.push_back(static_cast<std::uint16_t>(c.number));
      continue;
    }
    bool any = false;
    auto add = [&](std::int16_t snum, std::uint16_t chan, std::string_view name) {
      if ((o.spacecraft < 0 || snum == o.spacecraft) && is_named(o, snum) && samples::channel_name_is(name, c.text)) {
        r.channels.push_back(chan);
        any = true;
      }
    };
    if (defs != nullptr) {
      for (std::int16_t i = 0; i < kSpacecraft; ++i) {
        const sat_table& t = (*defs)[i];
        for (int e = 0; e < t.max_num; ++e) add(i, static_cast<std::uint16_t>(t.item[e].chan), t.item[e].name);
      }
    } else {
      ar.each_channel(add);
    }
    if (!any) bad_channel(c.text, "no channel of that name in the definition files");
  }
  return r;
}

void each_shown(Archive& ar, const Options& o, const Tables* defs, const Range& r,
                const std::function<void(const Shown&)>& each) {
  // The tables kept, loaded as they are needed, and each spacecraft's in
  // use; with `defs`, those.
  std::map<std::int64_t, std::unique_ptr<sat_table>> kept;
  const sat_table* in_use[kSpacecraft] = {};
  std::int64_t in_use_id[kSpacecraft] = {-1, -1, -1, -1};
  if (defs != nullptr)
    for (std::int16_t i = 0; i < kSpacecraft; ++i) in_use[i] = &(*defs)[i];
  const bool by_name = named(o);
  std::int64_t time = samples::kNoTime;
  std::string received;
  ar.query(r, [&](const FoundSample& s) {
    const std::int16_t snum = s.spacecraft;
    if (!has_table(snum) || !is_named(o, snum)) return;
    if (defs == nullptr && in_use_id[snum] != s.definitions) {
      auto& t = kept[s.definitions];
      if (!t) {
        t = std::make_unique<sat_table>();
        ar.load_definitions(s.definitions, *t);
      }
      in_use[snum] = t.get();
      in_use_id[snum] = s.definitions;
    }
    const sat_table& table = *in_use[snum];
    const int entry = find_chan(table, static_cast<std::int16_t>(s.chan));
    if (entry < 0) return;
    const chan_def& d = table.item[entry];
    if (by_name && !samples::channel_asked(o.channels, s.chan, d)) return;
    if (s.received != time) {
      time = s.received;
      received.clear();
      if (time != samples::kNoTime) received = common::timeline::time_alone(time);
    }
    each(Shown{s, d, received});
  });
}

int run_query(const Options& o) {
  Archive ar(o.db, false);
  const std::unique_ptr<const Tables> defs = defs_tables(o);
  const Range r = range_of(ar, o, defs.get());
  std::string out;
  const char sep = o.separator;
  for (const char* c : samples::kSampleColumns) samples::csv_field(out, c, sep, c == samples::kSampleColumns[0]);
  samples::csv_field(out, "source", sep);
  samples::csv_field(out, "station", sep);
  samples::csv_end(out, o.lf);
  bool write_failed = false;
  auto write_out = [&] {
    if (!write_failed && !out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
      write_failed = true;
    out.clear();
  };
  each_shown(ar, o, defs.get(), r, [&](const Shown& s) {
    samples::sample_row(out, sep, s.s.spacecraft, s.s.uptime, s.received, s.entry, s.s.chan, s.s.raw);
    samples::csv_field(out, s.s.source, sep);
    samples::csv_field(out, s.s.station, sep);
    samples::csv_end(out, o.lf);
    if (out.size() > 60000) write_out();
  });
  write_out();
  if (write_failed || std::fflush(stdout) != 0) return failed("error writing standard output", std::strerror(errno));
  return 0;
}

}  // namespace tlmdb
