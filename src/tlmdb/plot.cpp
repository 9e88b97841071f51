// SPDX-License-Identifier: MIT
// tlmdb plot: the values of one or more channels over UTC time, drawn by
// gnuplot, into a PNG picture or on the terminal in text.  The samples are
// read here and reduced to the picture's columns; the script is
// plot_script's.  gnuplot writes the picture on its standard output, which
// is the file.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/timeline.h"
#include "jobs.h"
#include "pc/console/message.h"
#include "pc/host/fdio.h"
#include "pc/host/locale.h"
#include "plot_script.h"
#include "query.h"
#include "rdat/rdat.h"

extern char** environ;

namespace tlmdb {

namespace {

std::string trimmed(const char* s, std::size_t most) {
  std::string t(s, strnlen(s, most));
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.pop_back();
  std::size_t b = 0;
  while (b < t.size() && t[b] == ' ') ++b;
  return t.substr(b);
}

// What was asked, for the message that nothing of it is there.
std::string asked(const Options& o) {
  std::string a = o.channels.size() == 1 ? "channel " : "channels ";
  for (std::size_t i = 0; i < o.channels.size(); ++i) a += (i == 0 ? "" : ", ") + o.channels[i].text;
  a += " of ";
  if (o.spacecraft_named.empty()) a += "any spacecraft";
  for (std::size_t i = 0; i < o.spacecraft_named.size(); ++i)
    a += std::string(i == 0                               ? ""
                     : i + 1 == o.spacecraft_named.size() ? " or "
                                                          : ", ") +
         spacecraft[o.spacecraft_named[i]].token;
  if (!o.source.empty()) a += " relayed by " + o.source;
  if (o.from != samples::kNoTime) a += " from " + common::timeline::time_alone(o.from);
  if (o.to != samples::kNoTime)
    a += (o.from != samples::kNoTime ? " to " : " before ") + common::timeline::time_alone(o.to);
  return a;
}

struct Gathered {
  std::int16_t spacecraft;
  std::string name, unit;
  std::vector<std::pair<std::int64_t, double>> samples;
};

}  // namespace

int run_plot(const Options& o) {
  Archive ar(o.db, false);
  const std::unique_ptr<const Tables> defs = defs_tables(o);
  const Range r = range_of(ar, o, defs.get());
  // Each channel of each spacecraft a series, in the order first met.
  std::map<std::pair<std::int16_t, std::uint16_t>, std::size_t> index;
  std::vector<Gathered> all;
  std::int64_t per_craft[kSpacecraft] = {};
  each_shown(ar, o, defs.get(), r, [&](const Shown& s) {
    if (s.s.received == samples::kNoTime) return;  // nowhere on a time axis
    const auto [at, added] = index.try_emplace({s.s.spacecraft, s.s.chan}, all.size());
    if (added)
      all.push_back({s.s.spacecraft,
                     trimmed(s.entry.name, sizeof s.entry.name),
                     trimmed(s.entry.units, sizeof s.entry.units),
                     {}});
    all[at->second].samples.emplace_back(s.s.received, convert(s.entry, static_cast<std::int16_t>(s.s.raw)));
    ++per_craft[s.s.spacecraft];
  });
  if (all.empty()) return failed("plot", "nothing received to draw: " + asked(o));

  // One spacecraft a plot unless several were named: the one with the
  // most samples, and a word on the others.
  std::int16_t only = -1;
  if (o.spacecraft_named.size() < 2) {
    only = static_cast<std::int16_t>(std::max_element(per_craft, per_craft + kSpacecraft) - per_craft);
    std::string others;
    for (std::int16_t i = 0; i < kSpacecraft; ++i)
      if (i != only && per_craft[i] > 0) others += std::string(others.empty() ? "" : ", ") + spacecraft[i].token;
    if (!others.empty())
      pc::say("plot: drawing %s; %s too: --spacecraft for another, or several for a panel each", spacecraft[only].token,
              others.c_str());
  }

  Picture pic;
  pic.utf8 = pc::utf8_locale();
  if (o.png == nullptr) {
    pic.png = false;
    winsize ws{};
    pic.width = 80;
    pic.height = 24;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 1) {
      pic.width = ws.ws_col;
      pic.height = ws.ws_row - 1;
    }
  }
  std::int64_t first = INT64_MAX, last = INT64_MIN;
  for (const Gathered& g : all)
    if (only < 0 || g.spacecraft == only) {
      first = std::min(first, g.samples.front().first);
      last = std::max(last, g.samples.back().first);
    }
  std::vector<PlotSeries> series;
  for (Gathered& g : all) {
    if (only >= 0 && g.spacecraft != only) continue;
    series.push_back({g.spacecraft, g.name, g.unit, reduce_samples(g.samples, first, last, plot_columns(pic))});
    std::vector<std::pair<std::int64_t, double>>().swap(g.samples);
  }
  const std::string script = plot_script(series, pic);

  pc::Fd png;
  if (o.png != nullptr) {
    png.reset(::open(o.png, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!png.valid()) return failed(o.png, std::strerror(errno));
  }
  pc::Fd gnuplot_in, to_gnuplot;
  if (!pc::open_pipe(gnuplot_in, to_gnuplot, O_CLOEXEC)) return failed("a pipe", std::strerror(errno));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, gnuplot_in.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&fa, png.valid() ? png.get() : STDOUT_FILENO, STDOUT_FILENO);
  pid_t pid;
  char* argv[] = {const_cast<char*>("gnuplot"), nullptr};
  const int err = posix_spawnp(&pid, "gnuplot", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  gnuplot_in.reset();
  png.reset();
  if (err != 0) {
    to_gnuplot.reset();
    if (o.png != nullptr) unlink(o.png);
    if (err == ENOENT) return failed("gnuplot", "not found: plotting needs it (Debian package gnuplot-nox)");
    return failed("gnuplot", std::strerror(err));
  }
  std::signal(SIGPIPE, SIG_IGN);
  const bool sent = pc::write_all(to_gnuplot.get(), script.data(), script.size());
  to_gnuplot.reset();
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!sent || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return failed("gnuplot", "it could not draw the plot");
  return 0;
}

}  // namespace tlmdb
