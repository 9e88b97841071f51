// SPDX-License-Identifier: MIT
// The console on a terminal: whatever it sends, the terminal must show what
// writing every operation as it happened would have shown, at every flush.
// Both byte streams are played into libvterm and the screens compared cell
// by cell, with the cursor and its visibility.  Also the formatted output
// against the C library's.
#include <fcntl.h>
#include <pty.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "globals.h"
#include "term.h"
#include "monitor/monitor.h"
#include "pc/console/console.h"
#include "pc/host/locale.h"
#include "rdat/rdat.h"
#include "screen/display.h"
#include "screen/grid.h"

namespace {

// Every test here takes text a byte at a time, as under the C locale,
// unless it says otherwise; one that says otherwise leaves it so again.
const bool byte_locale = pc::use_utf8_locale(false);

class ScreenModel : public ProgramTest {
 protected:
  void TearDown() override {
    pc::use_utf8_locale(false);
    ProgramTest::TearDown();
  }
};

// --- console operations -----------------------------------------------------

enum class Kind { clear, textpos, biospos, text, safe, sample, count, tus, header, shape, flush, resize, grid, line };

struct Op {
  Op(Kind k, int a_ = 0, int b_ = 0, std::string s_ = {}) : kind(k), a(a_), b(b_), s(std::move(s_)) {}
  Kind kind;
  int a, b;
  std::string s;
};

// What one run of a script through the console sent, with the offset in it
// of each flush and resize and, through the model, the model's own screen
// at each flush.
struct Event {
  bool resize = false;
  int rows = 0, cols = 0;  // of a resize
  std::size_t offset = 0;
  bool defined = true;  // a flush after a clear that follows every resize
  Screen model;
};

struct Stream {
  std::string bytes;
  std::vector<Event> events;
};

std::size_t file_size(int fd) {
  struct stat st {};
  fstat(fd, &st);
  return static_cast<std::size_t>(st.st_size);
}

// A cell as the terminal shows the character in it: the eight-bit terminal
// a byte, the UTF-8 one the character itself.
std::uint32_t shown_as(int c) { return term_shows(c, pc::utf8_locale()); }

Screen model_screen(int rows, int cols) {
  Screen s;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) s.cells.push_back(shown_as(pc::screen_cell(r, c)));
  pc::get_cursor(s.row, s.col);
  std::uint8_t start, end;
  pc::get_cursor_shape(start, end);
  s.visible = (start & 0x20) == 0;
  return s;
}

Stream run(const std::vector<Op>& ops, int rows, int cols, bool model) {
  char name[] = "/tmp/tlmconXXXXXX";
  int fd = mkstemp(name);
  unlink(name);
  pc::attach_terminal(fd, rows, cols, model);
  pc::set_cursor_shape(6, 7);
  // The sorter keeps the value read last (a TUS field that does not parse
  // shows it): the same in every run.
  char zero[] = "TLM: 00:00";
  walk_line(zero, false, LineUse{nullptr, nullptr, [](void*, const Pair*, int) {}, nullptr});
  Stream out;
  bool defined = true;
  auto flush_point = [&] {
    show_screen();
    Event e;
    e.offset = file_size(fd);
    e.defined = defined;
    if (model) e.model = model_screen(rows, cols);
    out.events.push_back(e);
  };
  for (const Op& op : ops) {
    // The program makes what waits on the grid before it uses the console
    // for anything else.
    if (op.kind != Kind::grid && op.kind != Kind::line) show_held();
    switch (op.kind) {
      case Kind::clear:
        pc::_clearscreen(pc::_gclearscreen);
        defined = true;
        break;
      case Kind::textpos: pc::_settextposition(static_cast<short>(op.a), static_cast<short>(op.b)); break;
      case Kind::biospos: pc::set_cursor(op.a, op.b); break;
      case Kind::text: pc::put_text(op.s.data(), op.s.size()); break;
      case Kind::safe: pc::cprintf("%s", op.s.c_str()); break;
      // The program's own prints: name, value and unit; a raw count; a
      // status byte; a header line.
      case Kind::sample: pc::cprintf("%-16.16s %6.2f %c", op.s.c_str(), op.a / 64.0, static_cast<char>(op.b)); break;
      case Kind::count: pc::cprintf("%-16.16s %3u raw", op.s.c_str(), static_cast<unsigned>(op.a)); break;
      case Kind::tus: pc::cprintf("%02x ", static_cast<unsigned>(op.a)); break;
      case Kind::header:
        pc::cprintf("%s  %s", op.s.c_str(),
                    op.s.c_str() + std::min<std::size_t>(static_cast<std::size_t>(op.a), op.s.size()));
        break;
      case Kind::shape: pc::set_cursor_shape(static_cast<std::uint8_t>(op.a), 7); break;
      // A sample on the program's grid, which it may hold back.
      case Kind::grid:
        docount = !op.s.empty();
        print_tlm(0, static_cast<std::int16_t>(op.a), static_cast<std::int16_t>(op.b));
        docount = 0;
        break;
      // A received line through the program's sorter.
      case Kind::line:
        std::snprintf(in_buf, sizeof in_buf, "%s", op.s.c_str());
        sort_line();
        break;
      case Kind::flush: flush_point(); break;
      case Kind::resize: {
        show_screen();
        Event e;
        e.resize = true;
        e.rows = rows = op.a;
        e.cols = cols = op.b;
        e.offset = file_size(fd);
        out.events.push_back(e);
        pc::resize_terminal(rows, cols);
        defined = false;
        break;
      }
    }
  }
  flush_point();
  out.bytes.resize(file_size(fd));
  if (pread(fd, out.bytes.data(), out.bytes.size(), 0) != static_cast<ssize_t>(out.bytes.size())) std::abort();
  pc::attach(STDOUT_FILENO);
  close(fd);
  return out;
}

// Plays the direct and the modelled stream into two terminals and compares
// them at every flush; the modelled terminal is also compared with the
// model's own screen.
void compare(const std::vector<Op>& ops, int rows, int cols) {
  Stream direct = run(ops, rows, cols, false);
  Stream model = run(ops, rows, cols, true);
  ASSERT_EQ(direct.events.size(), model.events.size());
  const bool utf8 = pc::utf8_locale();
  Term dt(rows, cols, utf8), mt(rows, cols, utf8);
  std::size_t dpos = 0, mpos = 0;
  for (std::size_t i = 0; i < model.events.size(); ++i) {
    const Event& d = direct.events[i];
    const Event& m = model.events[i];
    dt.feed(direct.bytes.substr(dpos, d.offset - dpos));
    mt.feed(model.bytes.substr(mpos, m.offset - mpos));
    dpos = d.offset;
    mpos = m.offset;
    if (m.resize) {
      dt.resize(m.rows, m.cols);
      mt.resize(m.rows, m.cols);
      cols = m.cols;
      continue;
    }
    Screen ms = mt.screen();
    ASSERT_EQ(ms, m.model) << "event " << i << ", terminal:\n"
                           << picture(ms, cols) << "\nmodel:\n"
                           << picture(m.model, cols);
    if (!m.defined) continue;
    Screen ds = dt.screen();
    ASSERT_EQ(ms, ds) << "event " << i << ", modelled:\n"
                      << picture(ms, cols) << "\nwritten directly:\n"
                      << picture(ds, cols);
  }
  // What comes after the program, a shell prompt, lands in the same place:
  // a deferred wrap at the end must be there too.
  if (!model.events.back().defined) return;
  dt.feed("$ ");
  mt.feed("$ ");
  Screen ms = mt.screen(), ds = dt.screen();
  ASSERT_EQ(ms, ds) << "after the end, modelled:\n"
                    << picture(ms, cols) << "\nwritten directly:\n"
                    << picture(ds, cols);
}

// Random scripts, biased to the edges where terminals are subtle: the last
// column, the bottom row, positions outside the screen.
class Scripts {
 public:
  Scripts(unsigned seed, int rows, int cols, bool grid = false)
      : rng_(seed), rows_(rows), cols_(cols), grid_(grid), utf8_(pc::utf8_locale()) {}

  std::vector<Op> make(int length) {
    std::vector<Op> ops;
    if (pick(4) == 0) ops.push_back({Kind::text, 0, 0, text(20)});  // before the first clear
    ops.push_back({Kind::clear});
    for (int i = 0; i < length; ++i) {
      if (grid_ && pick(3) != 0) {
        // A run of samples: the same few entries again and again, now and
        // then any entry, a wide value or one in count mode.
        bool count = pick(8) == 0;
        for (int j = 1 + pick(40); j > 0; --j) {
          int entry = pick(5) == 0 ? pick(82) : pick(6) * 13 % 80;
          int val = pick(6) == 0 ? pick(65536) - 32768 : pick(400);
          ops.push_back({Kind::grid, entry, val, count ? "c" : ""});
        }
        if (pick(2) == 0) ops.push_back({Kind::line, 0, 0, line()});
        continue;
      }
      int k = pick(100);
      if (k < 18) ops.push_back({Kind::text, 0, 0, text(pick(8) == 0 ? 3 * cols_ : 24)});
      else if (k < 22) ops.push_back({Kind::safe, 0, 0, outside(24)});
      else if (k < 26) {
        // The same places again and again, as the grid is written.
        ops.push_back({Kind::textpos, 1 + pick(rows_ + 1), 1 + 28 * pick(3)});
        switch (pick(4)) {
          case 0: ops.push_back({Kind::count, pick(70000), 0, outside(20)}); break;
          case 1: ops.push_back({Kind::tus, pick(300)}); break;
          case 2: ops.push_back({Kind::header, pick(30), 0, outside(60)}); break;
          default: ops.push_back({Kind::sample, value(), pick(3) == 0 ? 0 : 'A' + pick(26), outside(20)}); break;
        }
      } else if (k < 40) {
        ops.push_back({Kind::sample, value(), pick(3) == 0 ? 0 : 'A' + pick(26), outside(20)});
      } else if (k < 58) ops.push_back({Kind::textpos, coord(rows_) + 1, coord(cols_) + 1});
      else if (k < 63) ops.push_back({Kind::biospos, coord(rows_), coord(cols_)});
      else if (k < 66) ops.push_back({Kind::clear});
      else if (k < 70) ops.push_back({Kind::shape, pick(2) ? 0x26 : 0x06});
      else if (k < 76) {
        // A log scrolling at the bottom.
        ops.push_back({Kind::textpos, rows_, 1});
        int lines = 1 + pick(2 * rows_);
        for (int j = 0; j < lines; ++j) ops.push_back({Kind::text, 0, 0, "  " + std::to_string(j) + ".25\n"});
      } else {
        ops.push_back({Kind::flush});
      }
    }
    if (pick(3) == 0) {
      // Ends in the last column: the terminal holds back the wrap.
      ops.push_back({Kind::textpos, 1 + pick(rows_), cols_});
      ops.push_back({Kind::text, 0, 0, "Z"});
    }
    return ops;
  }

  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

 private:
  // A value in 64ths: mostly a few digits, now and then wide, negative or
  // next to where rounding carries into another digit.
  int value() {
    switch (pick(6)) {
      case 0: return -pick(1 << 20);
      case 1: return pick(1 << 28);
      case 2: return 64 * 1000 - 1 + pick(3);  // 999.98 to 1000.02
      default: return pick(64 * 300);
    }
  }

  // A coordinate, often at or just past an edge.
  int coord(int size) {
    switch (pick(6)) {
      case 0: return size - 1;
      case 1: return size + pick(3);
      case 2: return -pick(3);
      default: return pick(size);
    }
  }

  std::string text(int max) {
    static const char alphabet[] = "abcXYZ0123456789.:- ";
    std::string s;
    int n = pick(max + 1);
    for (int i = 0; i < n; ++i) {
      int k = pick(40);
      if (k == 0) s += '\n';
      else if (k == 1) s += '\r';
      else if (k == 2) s += '\0';
      else if (k == 3 && utf8_) s += printable[pick(std::size(printable))];
      else if (k == 3) s += static_cast<char>(0xa0 + pick(0x5f));
      else s += alphabet[pick(sizeof alphabet - 1)];
    }
    return s;
  }

  // A received line for table 0 (the spacecraft after "PACSAT" headers and
  // those not recognised): a header, a TUS line or telemetry.
  std::string line() {
    char buf[64];
    std::string s;
    switch (pick(4)) {
      case 0:
        s = pick(2) ? "PACSAT-11 uptime is 1/02:03:04.  " : "DOVE-1 uptime is 7.  ";
        return s + outside(pick(4) == 0 ? 300 : 20) + "\r";  // a long one runs on into the grid
      case 1: {
        s = "TUS:";
        const bool usual = pick(2) == 0;  // twenty bytes of two digits each
        for (int j = 0, n = usual ? 20 : 20 + pick(3) - 1; j < n; ++j) {
          if (usual) std::snprintf(buf, sizeof buf, " %02x", pick(256));
          else std::snprintf(buf, sizeof buf, " %0*x", 1 + pick(4), pick(4) == 0 ? pick(65536) : pick(256));
          s += buf;
        }
        return s;
      }
      default:
        s = pick(2) ? "TLM:" : "";
        for (int j = pick(14); j > 0; --j) {
          // Values of two digits mostly: the usual pairs, taken a run at once.
          std::snprintf(buf, sizeof buf, " %02x:%0*x", pick(5) == 0 ? pick(90) : pick(6) * 13 % 80, pick(4) ? 2 : 1,
                        pick(6) == 0 ? pick(65536) : pick(400));
          s += buf;
        }
        return s;
    }
  }

  // Text from outside, with control characters in it.
  std::string outside(int max) {
    std::string s;
    int n = pick(max + 1);
    for (int i = 0; i < n; ++i) {
      int k = pick(10);
      if (k == 0) s += static_cast<char>(1 + pick(31));            // C0, never NUL
      else if (k == 1) s += static_cast<char>(0x7f + pick(0x21));  // DEL and C1
      else if (k == 2 && utf8_)
        s += pick(2) ? printable[pick(std::size(printable))] : not_one_cell[pick(std::size(not_one_cell))];
      else s += static_cast<char>('A' + pick(26));
    }
    return s;
  }

  // UTF-8 characters of one cell, and text that is no such character: a
  // lone or cut sequence, a C1 control, a wide character, a combining mark,
  // one encoded too long, a surrogate.
  static constexpr const char* printable[] = {"\xc2\xb0", "\xc3\x84",     "\xc3\xa9",        "\xce\xa9",
                                              "\xd0\x96", "\xe2\x82\xac", "\xf0\x9d\x90\x80"};
  static constexpr const char* not_one_cell[] = {"\xc2",     "\x84",     "\xe2\x82",     "\xc2\x9b",     "\xe4\xb8\xad",
                                                 "\xcc\x81", "\xc0\xaf", "\xed\xa0\x80", "\xf0\x9f\x98", "\xff"};

  std::mt19937 rng_;
  int rows_, cols_;
  bool grid_;
  bool utf8_;
};

TEST_F(ScreenModel, RandomScriptsShowWhatDirectWritingShows) {
  struct Size {
    int rows, cols;
  };
  for (Size size : {Size{25, 80}, Size{24, 60}, Size{7, 13}}) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " at " + std::to_string(size.rows) + "x" +
                   std::to_string(size.cols));
      Scripts gen(seed, size.rows, size.cols);
      compare(gen.make(150), size.rows, size.cols);
      if (HasFatalFailure()) return;
    }
  }
}

// Table 0 for the grid: 80 entries, channel k at entry k, with names and
// units from outside, empty units, and polynomials that give values of
// every width: from a few fixed ones, or drawn at random, so that an
// entry's values change width from sample to sample.
void grid_table(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::memset(&sc[0], 0, sizeof sc[0]);
  sc[0].max_num = MAX_CHAN;
  for (int k = 0; k < MAX_CHAN; ++k) {
    chan_def& d = sc[0].item[k];
    d.chan = static_cast<std::int16_t>(k);
    int n = pick(16);
    for (int i = 0; i < n; ++i) d.name[i] = static_cast<char>(pick(6) == 0 ? 1 + pick(254) : 'A' + pick(26));
    if (pick(4) != 0) d.units[0] = static_cast<char>(pick(5) == 0 ? 1 + pick(254) : 'A' + pick(26));
    const double gains[] = {0.01, 0.25, 1, 3.5, 40};
    const double offsets[] = {0, -50, -120, 900, 12.5};
    if (pick(3) == 0) {
      d.coef1 = (pick(200001) - 100000) / 100.0;
      d.coef2 = (pick(20001) - 10000) / 1000.0;
      d.coef3 = (pick(2001) - 1000) / 1e5;
    } else {
      d.coef2 = gains[pick(5)];
      d.coef1 = offsets[pick(5)];
      d.coef3 = pick(4) == 0 ? 1e-4 : 0;
    }
  }
  index_chans(0);
}

// The table just made is also DOVE's, for the lines after a DOVE header,
// and PACSAT is the spacecraft of the samples.
void table_for_dove_too() {
  std::memcpy(&sc[3], &sc[0], sizeof sc[0]);
  index_chans(3);
  scnum = 0;
}

// The same table with names and units past ASCII in every other entry:
// characters of one cell, of two and of none, and bytes of no character.
void utf8_grid_table(unsigned seed) {
  grid_table(seed);
  // clang-format off
  const char* const names[] = {"Box \xc2\xb0\x43", "\xc3\x84nderung", "T\xc3\xa9mp \xe4\xb8\xad", "bad \xc2 \x84 x",
                               "\xce\xa9\xce\xa9\xce\xa9\xce\xa9\xce\xa9\xce\xa9\xce\xa9", "e\xcc\x81\xe2\x82\xac"};
  const char* const units[] = {"\xc2\xb0\x43", "\xc3\x84", "\xc2", "\xe4\xb8\xad", "\xcc\x81", "\xe2\x82\xac"};
  // clang-format on
  for (int k = 0; k < MAX_CHAN; k += 2) {
    chan_def& d = sc[0].item[k];
    std::snprintf(d.name, sizeof d.name, "%s", names[(k / 2 + seed) % std::size(names)]);
    std::snprintf(d.units, sizeof d.units, "%s", units[(k / 2 + seed / 2) % std::size(units)]);
  }
}

// Under a UTF-8 locale text from outside is taken a character a cell:
// characters past ASCII in text, names, units and received lines, and
// bytes that are no printable character of one cell, on a UTF-8 terminal.
TEST_F(ScreenModel, Utf8ScriptsShowWhatDirectWritingShows) {
  if (!pc::use_utf8_locale(true)) GTEST_SKIP() << "no UTF-8 locale on this machine";
  for (bool grid : {false, true}) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (grid ? " on the grid" : ""));
      if (grid) {
        utf8_grid_table(seed);
        table_for_dove_too();
      }
      Scripts gen(seed, 25, 80, grid);
      compare(gen.make(120), 25, 80);
      if (HasFatalFailure()) return;
    }
  }
}

// The grid's samples and the status bytes, waiting until the screen is
// looked at, among all the other operations and received lines: at every
// flush the screen is what printing each at once gives (written directly,
// nothing waits).  Also where most values take more than their six places
// (coefficients a thousand times as large): prints run into the next
// entry, or past the row's end into the next row, and widen and narrow
// from sample to sample.
TEST_F(ScreenModel, GridSamplesWaitingShowWhatPrintingThemAtOnceShows) {
  struct Case {
    int rows, cols;
    unsigned seeds;
    double scale;  // of every coefficient
  } cases[] = {{25, 80, 60, 1}, {30, 84, 60, 1}, {20, 60, 60, 1}, {25, 80, 40, 1000}};
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= c.seeds; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " at " + std::to_string(c.rows) + "x" + std::to_string(c.cols) +
                   ", coefficients times " + std::to_string(c.scale));
      grid_table(seed);
      for (chan_def& d : sc[0].item) {
        d.coef1 *= c.scale;
        d.coef2 *= c.scale;
        d.coef3 *= c.scale;
      }
      table_for_dove_too();
      Scripts gen(seed, c.rows, c.cols, true);
      compare(gen.make(120), c.rows, c.cols);
      if (HasFatalFailure()) return;
    }
  }
}

// A resize while samples wait: the console takes it at the next flush,
// after they are made at the size they were printed for, so the screen is
// cut to the new size as if each had been printed at once.
TEST_F(ScreenModel, GridSamplesWaitingOverAResize) {
  grid_table(7);
  for (bool placed : {true, false}) {
    SCOPED_TRACE(placed ? "a placement after the resize" : "a flush after the resize");
    Screen screens[2];
    for (int held = 0; held < 2; ++held) {
      char name[] = "/tmp/tlmconXXXXXX";
      int fd = mkstemp(name);
      unlink(name);
      pc::attach_terminal(fd, 25, 80, true);
      pc::_clearscreen(pc::_gclearscreen);
      for (int e = 40; e < MAX_CHAN; ++e) {
        print_tlm(0, static_cast<std::int16_t>(e), 3);
        if (!held) show_held();
      }
      pc::resize_terminal(20, 60);
      if (placed) {
        show_held();
        pc::_settextposition(1, 1);
        pc::cprintf("%s", "after");
      }
      show_screen();
      screens[held] = model_screen(20, 60);
      pc::attach(STDOUT_FILENO);
      close(fd);
    }
    EXPECT_EQ(screens[1], screens[0]) << "held back:\n"
                                      << picture(screens[1], 60) << "\nat once:\n"
                                      << picture(screens[0], 60);
  }
}

// Prints over one another before the flush: a shorter one over a longer
// one at the same place leaves the longer one's tail standing, a NUL unit
// is a blank cell, and one that runs past the last column wraps.
TEST_F(ScreenModel, KeptPrintsOverOneAnother) {
  auto sample = [](int row, int col, int v64, char unit) {
    return std::vector<Op>{{Kind::textpos, row, col}, {Kind::sample, v64, unit, "BATTERY VOLTS"}};
  };
  struct Case {
    const char* what;
    std::vector<std::vector<Op>> parts;
  } cases[] = {
      {"shorter after longer", {sample(3, 1, 64 * 1234, 'V'), sample(3, 1, 64 * 5, 'V')}},
      {"NUL unit after a unit", {sample(3, 1, 64 * 5, 'V'), sample(3, 1, 64 * 6, '\0')}},
      {"longer after shorter", {sample(3, 1, 64 * 5, 'V'), sample(3, 1, 64 * 123456, 'V')}},
      {"three widths",
       {sample(5, 29, 64 * 99999, 'A'), sample(5, 29, 64 * 1234, 'B'), sample(5, 29, 1, 'C'),
        sample(5, 29, 64 * 1000, '\0')}},
      {"past the last column", {sample(7, 56, 64 * 5, 'V'), sample(7, 56, 64 * 1234, 'V'), sample(8, 56, 64, 'W')}},
      {"other places between",
       {sample(9, 1, 64 * 1234, 'V'), sample(9, 29, 64, 'V'), sample(9, 10, 64, 'X'), sample(9, 1, 64 * 2, 'V')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Op> ops = {{Kind::clear}};
    for (const auto& part : c.parts) ops.insert(ops.end(), part.begin(), part.end());
    compare(ops, 25, 80);
  }
}

// Grid prints that wait over one another, each case against printing them
// at once: values that change width, one that runs on into the next place
// before or after that place's print, a long header over the grid, status
// bytes wider than their field, an empty unit over a unit.
TEST_F(ScreenModel, WaitingPrintsOverOneAnother) {
  std::memset(&sc[0], 0, sizeof sc[0]);
  sc[0].max_num = MAX_CHAN;
  for (int k = 0; k < MAX_CHAN; ++k) {
    chan_def& d = sc[0].item[k];
    d.chan = static_cast<std::int16_t>(k);
    std::snprintf(d.name, sizeof d.name, "Entry %d", k);
    d.coef2 = 1;  // the value is the raw value
    d.units[0] = k % 2 == 0 ? 'V' : '\0';
  }
  index_chans(0);
  std::memcpy(&sc[3], &sc[0], sizeof sc[0]);
  index_chans(3);
  auto grid = [](int entry, int raw) { return Op{Kind::grid, entry, raw}; };
  auto line = [](std::string s) { return Op{Kind::line, 0, 0, std::move(s)}; };
  const std::string tus_wide = "TUS: 01 fff 03 ffff 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14";
  // After lists of prints that keep their width, each print may be written
  // over the one before it at its place.
  auto kept_widths = [&](std::vector<Op> ops) {
    std::vector<Op> first;
    for (int list = 0; list < 17; ++list)
      first.insert(first.end(), {grid(0, 1), grid(0, 2), grid(0, 3), grid(0, 4), grid(0, 5), Op{Kind::flush}});
    ops.insert(ops.begin(), first.begin(), first.end());
    return ops;
  };
  struct Case {
    const char* what;
    std::vector<Op> ops;
  } cases[] = {
      {"wider, then narrower", {grid(0, 5), grid(0, 30000), grid(0, -7), grid(0, 12)}},
      {"into the next place, then that place", {grid(3, 1), grid(2, 30000), grid(3, 2), grid(2, 4)}},
      {"the next place, then into it", {grid(2, 4), grid(3, 1), grid(2, 30000), grid(2, -30000)}},
      {"into the next row and its second place", {grid(4, 9), grid(5, 9), grid(5, -32768), grid(6, 1), grid(7, 2)}},
      {"an empty unit over a unit", {grid(1, 5), line("PACSAT-11 uptime is 1."), grid(0, 5), grid(1, 6)}},
      {"a long header over the grid, then under it",
       {grid(0, 1), grid(4, 2), line("PACSAT-11 uptime is " + std::string(250, 'x')), grid(2, 3),
        line("DOVE-1 uptime is 2.")}},
      {"status bytes wider than their field",
       {line(tus_wide), line(tus_wide.substr(0, 8) + " 02" + tus_wide.substr(11)), grid(66, 7), line(tus_wide)}},
      {"into the next row over the start of a print there, then a status byte at its place",
       {grid(69, 12345), grid(65, -32768), line(tus_wide)}},
      {"the last place, to the end of the screen and past it",
       {grid(68, 5), grid(68, 30000), line(tus_wide), grid(68, 1)}},
      {"status bytes inside a print on the bottom row, then that print again, where values keep their width",
       kept_widths({grid(67, 5), line("TUS: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d"), grid(67, 6), grid(0, 1)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scnum = 0;
    std::vector<Op> ops = {{Kind::clear}};
    ops.insert(ops.end(), c.ops.begin(), c.ops.end());
    ops.push_back({Kind::flush});
    compare(ops, 25, 80);
  }
}

// After a resize the content is not defined until the next clear, but the
// terminal must show the model's own screen at every flush.
TEST_F(ScreenModel, ResizeRepaintsFromTheModel) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Scripts gen(seed, 25, 80);
    std::vector<Op> ops = gen.make(40);
    ops.push_back({Kind::resize, 30, 100});
    std::vector<Op> more = Scripts(seed + 100, 30, 100).make(40);
    ops.insert(ops.end(), more.begin(), more.end());
    ops.push_back({Kind::resize, 10, 40});
    ops.push_back({Kind::text, 0, 0, "after the resize\n"});
    ops.push_back({Kind::flush});
    more = Scripts(seed + 200, 10, 40).make(40);
    ops.insert(ops.end(), more.begin(), more.end());
    compare(ops, 25, 80);
    if (HasFatalFailure()) return;
  }
}

// After redraw the next flush sends the whole screen, so a terminal that
// something else wrote over shows the model again; without it, only what
// changed is sent.
TEST_F(ScreenModel, RedrawSendsTheWholeScreen) {
  for (bool redraw : {false, true}) {
    SCOPED_TRACE(redraw ? "redraw" : "no redraw");
    char name[] = "/tmp/tlmconXXXXXX";
    int fd = mkstemp(name);
    unlink(name);
    pc::attach_terminal(fd, 25, 80, true);
    pc::_clearscreen(pc::_gclearscreen);
    pc::_settextposition(3, 1);
    pc::cprintf("%-16.16s %6.2f %c", "BATTERY VOLTS", 13.5, 'V');
    pc::set_cursor_shape(0x26, 7);
    pc::flush();
    const std::size_t first = file_size(fd);
    if (redraw) pc::redraw();
    pc::flush();
    std::string bytes(file_size(fd) - first, '\0');
    ASSERT_EQ(pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(first)), static_cast<ssize_t>(bytes.size()));
    Term term(25, 80);
    term.feed("something else was here\n\x1b[?25h");
    term.feed(bytes);
    const Screen model = model_screen(25, 80);
    EXPECT_EQ(term.screen() == model, redraw) << picture(term.screen(), 80);
    pc::set_cursor_shape(6, 7);
    pc::attach(STDOUT_FILENO);
    close(fd);
  }
}

// The full screen, drawn twice and then with one value changed: the second
// flush sends no more than the cursor's place, the third that and the value.
TEST_F(ScreenModel, SendsOnlyWhatChanged) {
  char name[] = "/tmp/tlmconXXXXXX";
  int fd = mkstemp(name);
  unlink(name);
  pc::attach_terminal(fd, 25, 80, true);
  pc::_clearscreen(pc::_gclearscreen);
  auto grid = [](int changed) {
    for (int i = 0; i < 66; ++i) {
      pc::_settextposition(static_cast<short>(i / 3 + 3), static_cast<short>((i % 3) * 28));
      pc::cprintf("%-16.16s %6.2f %c", "BATTERY VOLTS", i == changed ? 99.5 : i * 1.25, 'V');
    }
  };
  grid(-1);
  pc::flush();
  std::size_t first = file_size(fd);
  grid(-1);
  pc::flush();
  std::size_t second = file_size(fd) - first;
  EXPECT_LE(second, 12u);
  grid(40);
  pc::flush();
  std::size_t third = file_size(fd) - first - second;
  EXPECT_GT(third, 4u);
  EXPECT_LE(third, 32u);
  pc::attach(STDOUT_FILENO);
  close(fd);
}

// A log at the bottom of the screen goes out as the new lines, not as the
// whole screen again.
TEST_F(ScreenModel, ScrollingSendsTheNewLines) {
  char name[] = "/tmp/tlmconXXXXXX";
  int fd = mkstemp(name);
  unlink(name);
  pc::attach_terminal(fd, 25, 80, true);
  pc::_clearscreen(pc::_gclearscreen);
  for (int i = 0; i < 40; ++i) pc::cprintf("%6.2f\n", i * 0.5);
  pc::flush();
  std::size_t first = file_size(fd);
  for (int i = 0; i < 3; ++i) pc::cprintf("%6.2f\n", i * 0.5);
  pc::flush();
  // One placement and three LF to scroll, three rows of six cells with a
  // placement each, and the cursor: nothing like the 25 rows again.
  EXPECT_LE(file_size(fd) - first, 64u);
  pc::attach(STDOUT_FILENO);
  close(fd);
}

// On a real pseudo-terminal the console finds its size and draws through
// the model; without CR LF for LF it writes every operation as it happens.
TEST_F(ScreenModel, RealPseudoTerminal) {
  for (bool onlcr : {true, false}) {
    SCOPED_TRACE(onlcr ? "onlcr" : "-onlcr");
    int master, slave;
    struct winsize ws {};
    ws.ws_row = 12;
    ws.ws_col = 50;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    struct termios t {};
    tcgetattr(slave, &t);
    if (!onlcr) t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tcsetattr(slave, TCSANOW, &t);
    pc::attach(slave);
    EXPECT_TRUE(pc::is_terminal());
    EXPECT_EQ(pc::screen_rows(), 12);
    EXPECT_EQ(pc::screen_columns(), 50);
    pc::_clearscreen(pc::_gclearscreen);
    pc::_settextposition(3, 5);
    pc::cprintf("one");
    pc::_settextposition(3, 5);
    pc::cprintf("two");
    pc::flush();
    EXPECT_EQ(pc::screen_cell(2, 4) >= 0, onlcr);
    std::string got;
    char buf[4096];
    pollfd pfd{master, POLLIN, 0};
    while (poll(&pfd, 1, 50) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got.find("one") == std::string::npos, onlcr) << got;
    EXPECT_NE(got.find("two"), std::string::npos) << got;
    pc::attach(STDOUT_FILENO);
    close(slave);
    close(master);
  }
}

// Not a terminal: the printed text only, byte for byte.
TEST(Console, NotATerminalGivesThePrintedTextOnly) {
  Capture cap;
  pc::_clearscreen(pc::_gclearscreen);
  pc::_settextposition(5, 10);
  pc::set_cursor_shape(0x26, 7);
  pc::cprintf("%6.2f\n", 1.5);
  pc::put_text("a\0b\r\n", 5);
  pc::cprintf("%s|%c", "x\ty\x9b", '\0');
  // clang-format off
  pc::cprintf("%.4s|%3u\n", "a\x1b" "b\x9b" "c", 7u);
  // clang-format on
  EXPECT_EQ(cap.text(), std::string("  1.50\na\0b\r\nx y |\0a b |  7\n", 27));
  pc::set_cursor_shape(6, 7);
}

// --- formatted output against the C library -----------------------------------

// What cprintf prints, a call at a time.
struct Ours {
  template <class... A>
  std::string operator()(const char* f, A... a) {
    pc::cprintf(f, a...);
    return cap.more();
  }
  Capture cap;
};

template <class... A>
std::string libc(const char* f, A... a) {
  std::string out(static_cast<std::size_t>(std::snprintf(nullptr, 0, f, a...)) + 1, '\0');
  out.resize(static_cast<std::size_t>(std::snprintf(out.data(), out.size(), f, a...)));
  return out;
}

TEST(Cprintf, FloatsAsPrintfGivesThem) {
  Ours ours;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // clang-format off
  std::vector<double> values = {0.0, -0.0, 0.004, -0.004, 0.005, -0.005, 0.015, 0.025, 0.125, 0.375, 2.675,
                                1.005, -1.005, 99.995, 999.995, 1000.0, -1000.0, 12345.678, 0.5, 1.5, 2.5,
                                -2.5, 1e-300, 5e-324, -5e-324, 999999999999.995, 1e12, -1e12, 1e15, 1e300,
                                -1e300, std::numeric_limits<double>::max(), inf, -inf, nan, -nan};
  // clang-format on
  std::mt19937_64 rng(7);
  for (int i = 0; i < 5000; ++i) {
    // Values with two decimals and a half, near the ties, and any bit pattern.
    std::int64_t n = static_cast<std::int64_t>(rng() % 2000001) - 1000000;
    values.push_back(static_cast<double>(n) / 200.0);
    values.push_back(static_cast<double>(n) / 100.0 + 0.005);
    double any;
    std::uint64_t bits = rng();
    std::memcpy(&any, &bits, sizeof any);
    values.push_back(any);
    values.push_back(std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 80)));
  }
  for (double v : values) {
    ASSERT_EQ(ours("%6.2f", v), libc("%6.2f", v)) << v;
    // A number and then text: a log's line, written by its own path.
    ASSERT_EQ(ours("%6.2f\n", v), libc("%6.2f\n", v)) << v;
    ASSERT_EQ(ours("%70.1f volts|", v), libc("%70.1f volts|", v)) << v;
    ASSERT_EQ(ours("%f|%.0f|%.3f|%-9.1f|%09.4f", v, v, v, v, v), libc("%f|%.0f|%.3f|%-9.1f|%09.4f", v, v, v, v, v))
        << v;
  }
}

TEST(Cprintf, TextAndIntegersAsPrintfGivesThem) {
  Ours ours;
  for (const char* s :
       {"", "A", "BATTERY VOLTS", "exactly 16 chars", "seventeen chars!!", "a much longer channel name"})
    EXPECT_EQ(ours("%-16.16s|%s|%5s|%.3s", s, s, s, s), libc("%-16.16s|%s|%5s|%.3s", s, s, s, s)) << s;
  for (unsigned v : {0u, 5u, 99u, 100u, 999u, 1000u, 65535u, 4294967295u}) {
    EXPECT_EQ(ours("%3u|%u|%02x|%x|%-5u|%05u|%.3u", v, v, v, v, v, v, v),
              libc("%3u|%u|%02x|%x|%-5u|%05u|%.3u", v, v, v, v, v, v, v))
        << v;
  }
  for (int v : {0, 7, -7, 32767, -32768, std::numeric_limits<int>::min()})
    EXPECT_EQ(ours("%d|%5d|%-5d|%05d|%.0d", v, v, v, v, v), libc("%d|%5d|%-5d|%05d|%.0d", v, v, v, v, v)) << v;
  for (char c : {'V', 'A', '\0'}) EXPECT_EQ(ours("%c|%3c|%-3c|", c, c, c), libc("%c|%3c|%-3c|", c, c, c));
  EXPECT_EQ(ours("100%% %s", "sure"), "100% sure");
}

}  // namespace
