// SPDX-License-Identifier: MIT
// The line loop under a fuzzer: the input split into lines as standard
// input is read, the pairs of each line read by read_pairs and by its
// reference from every blank and held equal, each line sorted and shown,
// over the console on a real pseudo-terminal (80x25, or the size the input
// gives) whose every byte is checked; at the end the terminal must show
// what the console meant.
//
// Input:  byte 0  mode:  01h count mode, 02h single-channel mode,
//                        04h a definition file comes first, for the table
//                            in bits 3-4,
//                        20h the console sends what changed after every
//                            line (otherwise only when input is read, as
//                            the program does),
//                        40h the terminal's size follows
//         byte 1  the channel of single-channel mode
//         then, with 40h, three bytes of the terminal's size (size_from)
//         then, with 04h, the definition file up to a line "%%"
//         then the received stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stream/lines.h"
#include "monitor/monitor.h"
#include "stream/pairs.h"
#include "pc/console/console.h"
#include "pc/host/textfile.h"
#include "ptyscreen.h"
#include "rdat/rdat.h"

namespace {

sat_table tables[4];  // the example files, loaded once
fuzz::PtyScreen* screen;

void load_examples() {
  for (std::int16_t i = 0; i < kSpacecraft; ++i) {
    std::string path = std::string(TLMMON_EXAMPLES) + "/" + spacecraft[i].file;
    pc::TextFile f;
    if (!f.open(path.c_str())) fuzz::die("cannot open %s", path.c_str());
    rdat_load(f, i);
  }
  std::memcpy(tables, sc, sizeof sc);
}

// The pairs of the line as read_pairs gives them, against the reference,
// from its start and from each blank, where scans stand.
void check_pairs(const char* line) {
  const char* end = line + std::strlen(line);
  for (const char* p = line;; p = find_space(p + 1)) {
    Pair want[4], got[4];
    const char *want_next, *got_next;
    const int n = read_pairs_reference(p, end, want, 4, &want_next);
    if (read_pairs(p, end, got, 4, &got_next) != n || got_next != want_next)
      fuzz::die("read_pairs at %d", int(p - line));
    for (int i = 0; i < n; ++i)
      if (!(got[i] == want[i])) fuzz::die("read_pairs at %d, pair %d", int(p - line), i);
    if (p == end) break;
  }
}

// The next line of the stream from `at`, as the rules end and cut it: the
// bytes before a CR or LF, at most IN_BUF_SIZE - 1 of them, the LF of a
// CR LF no line of its own; against the line getline gave and whether it
// said the line was cut.
void check_line(const std::uint8_t*& at, const std::uint8_t* end, bool& after_cr, bool cut) {
  if (after_cr && at != end && *at == '\n') ++at;
  const std::uint8_t* e = at;
  while (e != end && *e != '\r' && *e != '\n') ++e;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(e - at), IN_BUF_SIZE - 1);
  if (std::memcmp(in_buf, at, n) != 0 || in_buf[n] != '\0') fuzz::die("getline");
  if (cut != (static_cast<std::size_t>(e - at) > n)) fuzz::die("getline said the line was%s cut", cut ? "" : " not");
  after_cr = e != end && *e == '\r';
  at = e == end ? e : e + 1;
}

const std::uint8_t* find(const std::uint8_t* p, const std::uint8_t* end, const char* what) {
  std::size_t n = std::strlen(what);
  for (; static_cast<std::size_t>(end - p) >= n; ++p)
    if (std::memcmp(p, what, n) == 0) return p;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  load_examples();
  screen = new fuzz::PtyScreen;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t* p = data + 2;
  const std::uint8_t* end = data + size;

  std::memcpy(sc, tables, sizeof sc);
  docount = (mode & 0x01) != 0;
  only_chan = (mode & 0x02) != 0 ? data[1] : -1;
  const bool every_line = (mode & 0x20) != 0;

  fuzz::Size term;
  if (mode & 0x40) {
    if (end - p < 3) return 0;
    term = fuzz::size_from(p);
    p += 3;
  }
  screen->begin(term);
  if (mode & 0x04) {
    const std::uint8_t* sep = find(p, end, "\n%%\n");
    const std::uint8_t* def_end = sep != nullptr ? sep + 1 : end;
    static pc::TextFile f;  // its buffer kept from run to run
    if (!f.open(fuzz::memory_file(p, static_cast<std::size_t>(def_end - p)))) fuzz::die("cannot open the definition");
    rdat_load(f, static_cast<std::int16_t>((mode >> 3) & 3));
    f.close();
    p = sep != nullptr ? sep + 4 : end;
  }
  scnum = 3;  // as the loader leaves it

  static pc::TextFile in;  // its buffer kept from run to run
  if (!in.open(fuzz::memory_file(p, static_cast<std::size_t>(end - p)))) fuzz::die("cannot open the stream");
  const std::uint8_t* at = p;
  bool after_cr = false;
  while (in.getline(in_buf, IN_BUF_SIZE)) {
    in_cut = in.cut();
    check_line(at, end, after_cr, in_cut);
    check_pairs(in_buf);
    sort_line();
    if (strnlen(in_buf, IN_BUF_SIZE) >= IN_BUF_SIZE) fuzz::die("the line buffer lost its NUL");
    if (scnum < 0 || scnum > 4) fuzz::die("spacecraft number %d", scnum);
    if (every_line) pc::flush();
  }
  if (in.error() != 0) fuzz::die("reading the stream: error %d", in.error());
  in.close();
  screen->sync();
  return 0;
}
