// SPDX-License-Identifier: MIT
// Micro-benchmarks over the bundled example pass and definition files:
// sorting lines in both display modes, reading pairs, converting and
// formatting a sample, a grid entry waiting at its place, and the screen
// model's flush.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "stream/lines.h"
#include "monitor/monitor.h"
#include "stream/pairs.h"
#include "pc/console/console.h"
#include "pc/host/textfile.h"
#include "rdat/format.h"
#include "rdat/grid.h"
#include "rdat/rdat.h"

namespace {

std::vector<std::string> pass_lines;
std::size_t pass_bytes = 0;
int devnull = -1;

void load() {
  static bool done = false;
  if (done) return;
  done = true;
  for (std::int16_t i = 0; i < kSpacecraft; ++i) {
    pc::TextFile f;
    std::string path = std::string(TLMMON_EXAMPLES) + "/" + spacecraft[i].file;
    if (!f.open(path.c_str())) {
      std::perror(path.c_str());
      std::exit(1);
    }
    rdat_load(f, i);
  }
  std::ifstream in(std::string(TLMMON_EXAMPLES) + "/pass.tlm");
  for (std::string l; std::getline(in, l);) {
    pass_bytes += l.size() + 1;
    pass_lines.push_back(l);
  }
  devnull = open("/dev/null", O_WRONLY);
}

// The pass, line by line, through the sorter: the single-channel log (to
// a file) or the full screen (into the screen model of an 80x25 terminal,
// flushed as often as 256 KiB reads would flush it).
void sort_pass(benchmark::State& state, std::int16_t channel, bool terminal) {
  load();
  only_chan = channel;
  docount = 0;
  if (terminal) {
    pc::attach_terminal(devnull, 25, 80, true);
    pc::_clearscreen(pc::_gclearscreen);
  } else {
    pc::attach(devnull);
  }
  std::size_t since_flush = 0;
  for (auto _ : state) {
    for (const std::string& l : pass_lines) {
      std::memcpy(in_buf, l.c_str(), l.size() + 1);
      sort_line();
      since_flush += l.size() + 1;
      if (since_flush >= (1u << 18)) {
        show_screen();
        since_flush = 0;
      }
    }
  }
  show_screen();
  pc::attach(STDOUT_FILENO);
  only_chan = -1;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pass_bytes));
}

void BM_SortLine_SingleChannel(benchmark::State& state) { sort_pass(state, 14, false); }
void BM_SortLine_FullScreen(benchmark::State& state) { sort_pass(state, -1, true); }
BENCHMARK(BM_SortLine_SingleChannel);
BENCHMARK(BM_SortLine_FullScreen);

// The pairs of every telemetry and continuation line of the pass, read
// as the line loop reads them: by the reference and by the fast reader.
void read_pass_pairs(benchmark::State& state, int (*read)(const char*, const char*, Pair*, int, const char**)) {
  load();
  std::vector<std::string> lines;
  for (const std::string& l : pass_lines) {
    const char* content;
    const LineKind k = line_kind(l.c_str(), &content);
    if (k == LineKind::telemetry || k == LineKind::continuation) lines.push_back(content);
  }
  std::int64_t pairs = 0;
  for (auto _ : state) {
    for (const std::string& l : lines) {
      const char* p = l.c_str();
      const char* end = p + l.size();
      Pair out[16];
      while (p != end) {
        const int n = read(p, end, out, 16, &p);
        benchmark::DoNotOptimize(out);
        pairs += n;
      }
    }
  }
  state.SetItemsProcessed(pairs);
}

void BM_ReadPairs_Reference(benchmark::State& state) { read_pass_pairs(state, read_pairs_reference); }
BENCHMARK(BM_ReadPairs_Reference);
void BM_ReadPairs_Fast(benchmark::State& state) { read_pass_pairs(state, read_pairs_fast); }
BENCHMARK(BM_ReadPairs_Fast);

// A grid entry's text, "%-16.16s %6.2f %c", of values of every width.
void BM_FormatGridValue(benchmark::State& state) {
  char out[kMaxPrint];
  double v = -150;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format_grid_value(out, "Battery Total", v, "V"));
    v = v < 20000 ? v * 1.01 + 0.37 : -150;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatGridValue);

// The polynomial of every entry of a table over a sweep of raw values.
void BM_Convert(benchmark::State& state) {
  load();
  const sat_table& t = sc[0];
  std::int16_t v = 0;
  for (auto _ : state) {
    for (int i = 0; i < t.max_num; ++i) benchmark::DoNotOptimize(convert(t.item[i], v));
    v = static_cast<std::int16_t>(v + 37);
  }
  state.SetItemsProcessed(state.iterations() * t.max_num);
}
BENCHMARK(BM_Convert);

// One log line, "%6.2f\n", into the output buffer.
void BM_PrintOnly(benchmark::State& state) {
  load();
  pc::attach(devnull);
  docount = 0;
  std::int16_t v = 0;
  for (auto _ : state) {
    print_only(0, sc[0].item[3].chan, v);
    v = static_cast<std::int16_t>(v + 37);
  }
  pc::attach(STDOUT_FILENO);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintOnly);

// One grid entry on a terminal, as a replay makes it: waiting at its place
// until the screen is next looked at, with raw values in the range of the
// stream's.
void BM_PrintTlm(benchmark::State& state) {
  load();
  pc::attach_terminal(devnull, 25, 80, true);
  pc::_clearscreen(pc::_gclearscreen);
  docount = 0;
  std::int16_t v = 0;
  int i = 0;
  for (auto _ : state) {
    print_tlm(0, sc[0].item[i].chan, v);
    v = static_cast<std::int16_t>((v + 37) & 0xff);
    if (++i == sc[0].max_num) i = 0;
  }
  show_held();
  pc::attach(STDOUT_FILENO);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintTlm);

// A flush of the 80x25 screen model after one full grid of new values,
// which are first made from where they waited.
void BM_FlushGrid(benchmark::State& state) {
  load();
  pc::attach_terminal(devnull, 25, 80, true);
  pc::_clearscreen(pc::_gclearscreen);
  docount = 0;
  std::int16_t v = 0;
  for (auto _ : state) {
    for (int i = 0; i < sc[0].max_num; ++i) print_tlm(0, sc[0].item[i].chan, v);
    v = static_cast<std::int16_t>(v + 1);
    show_screen();
  }
  pc::attach(STDOUT_FILENO);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlushGrid);

}  // namespace

BENCHMARK_MAIN();
