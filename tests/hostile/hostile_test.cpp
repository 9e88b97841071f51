// SPDX-License-Identifier: MIT
// tlmmon on what anyone on the frequency might transmit and what anyone
// might type into a definition file.  Each case runs the built program in a
// scratch folder holding the example definition files (some replaced by
// the case's own), once on an 80x25 terminal with no options and once with
// standard output on a pipe, under the C locale and under a UTF-8 one.  Every case must end with status 0 and nothing
// on standard error, and every byte it writes must be the program's own
// control sequences or text that only shows; where the result is defined,
// it is checked too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pty_run.h"
#include "termcheck.h"

namespace {

using e2e::slurp;

using namespace std::string_literals;

constexpr int ROWS = 25, COLS = 80;

// A definition-file line without its line end: channel from column 0, name
// from 6, coefficients from 21, 34 and 47, unit from 59.
std::string def_text(const std::string& chan, const std::string& name, const char* c2, const std::string& unit) {
  std::string s = chan;
  s.resize(6, ' ');
  s += name;
  s.resize(21, ' ');
  s += "0";
  s.resize(34, ' ');
  s += c2;
  s.resize(47, ' ');
  s += "0";
  s.resize(59, ' ');
  return s + unit;
}

std::string def(const std::string& chan, const std::string& name, const char* c2, const std::string& unit) {
  return def_text(chan, name, c2, unit) + "\n";
}

std::string hex(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02x", v);
  return b;
}

// Outside text as the program shows it: each byte that is no printable
// character becomes a blank.
std::string safe(std::string s) {
  for (char& c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0)) c = ' ';
  }
  return s;
}

// A grid entry as it reads on the screen: the name in 16 places, a blank,
// the value field, a blank and the unit's first character.
std::string entry(const std::string& name, const std::string& value, const std::string& unit) {
  std::string s = name;
  s.resize(16, ' ');
  return s + " " + value + " " + unit.substr(0, 1);
}

// A telemetry line of `len` characters that ends with " 05:10", after
// pairs of channel 00.  Each pair is at least four characters long and
// follows a single blank, so that the pair loop, which moves on five
// characters from where it began to read and then to the next blank, reads
// each pair exactly once.
std::string tlm_line(std::size_t len) {
  const std::string last = " 05:10";
  std::size_t rest = len - 4 - last.size();
  std::string s = "TLM: 00:" + std::string(1 + rest % 6, '0') + "1";
  while (s.size() < len - last.size()) s += " 00:01";
  return s + last;
}

// A PACSAT header line of `len` characters, digits after the uptime so that
// a character lost or added shows.
std::string header_line(std::size_t len) {
  std::string s = "PACSAT-11 uptime ";
  while (s.size() < len) s += static_cast<char>('0' + s.size() % 10);
  return s;
}

// What the top rows show for a PACSAT header line: its first 399
// characters are kept, and the token is shown, two blanks, then the rest
// from the first blank on.
std::string header_shown(const std::string& line) {
  std::string kept = line.substr(0, 399);
  return "PACSAT  " + kept.substr(kept.find(' '));
}

// Bytes that are the same from run to run and look like nothing.
std::string noise(std::size_t n, std::uint32_t seed) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    s += static_cast<char>(seed % 40 == 0 ? '\n' : seed >> 24);
  }
  return s;
}

std::string screen(const termcheck::Terminal& t) {
  std::string s;
  for (int r = 0; r < ROWS; ++r) s += t.row_text(r);
  return s;
}

std::string at(const termcheck::Terminal& t, int row, int col, std::size_t n) {
  return t.row_text(row).substr(static_cast<std::size_t>(col), n);
}

struct Case {
  std::string name;
  std::string input;
  std::map<std::string, std::string> defs;                // definition files in place of the examples
  std::vector<std::string> log_args;                      // options of the run on the pipe
  std::optional<std::string> log;                         // its standard output, where defined
  std::function<void(const termcheck::Terminal&)> shows;  // the full screen, where defined
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> cases() {
  // clang-format off
  std::vector<Case> v;

  // Lines around the 400-character buffer and far past it: the first 399
  // characters are kept, and a pair that the buffer's end cuts (the one at
  // the end of a 400-character line) is not taken.
  for (std::size_t len : {398u, 399u, 400u, 1000000u}) {
    const std::string log = len < 400 ? " 72.00\n" : "";
    const std::string header = header_line(len);
    v.push_back({"line_of_" + std::to_string(len), tlm_line(len) + "\n" + header + "\n", {}, {"-n5"}, log,
                 [header](const termcheck::Terminal& t) {
                   std::string want = header_shown(header);
                   EXPECT_EQ(screen(t).substr(0, want.size() + 1), want + " ");
                 }});
  }

  v.push_back({"nul_bytes",
               "TLM: 05:10\0 05:20\n"s + "\0TLM: 05:30\n"s + "PACSAT-11 uptime is\0\x1b[2J\x1b]0;x\x07 hidden\n"s,
               {}, {"-n5"}, " 72.00\n", [](const termcheck::Terminal& t) {
                 EXPECT_EQ(t.row_text(0), "PACSAT   uptime is" + std::string(COLS - 18, ' '));
                 EXPECT_EQ(at(t, 3, 55, 25), entry("-Z Array Cur", " 72.00", "mA"));
               }});

  v.push_back({"only_blanks", std::string(399, ' ') + "\n \n\nTLM: 05:10\n", {}, {"-n5"}, " 72.00\n",
               [](const termcheck::Terminal& t) {
                 std::string want(ROWS * COLS, ' ');
                 want.replace(3 * COLS + 55, 25, entry("-Z Array Cur", " 72.00", "mA"));
                 EXPECT_EQ(screen(t), want);
               }});

  // Twenty fields past the end of the line: each still shows as two hex
  // digits in its place on the bottom row.
  v.push_back({"tus_at_end_of_line", "PACSAT-11>STATUS <UI>:\n" + std::string(395, 'x') + "TUS:\nTUS:\n", {}, {},
               std::nullopt, [](const termcheck::Terminal& t) {
                 std::string row = t.row_text(24);
                 for (int j = 0; j < 20; ++j) {
                   std::string f = row.substr(static_cast<std::size_t>(4 * j), 4);
                   EXPECT_TRUE(isxdigit(f[0]) && isxdigit(f[1]) && f[2] == ' ' && f[3] == ' ') << "field " << j << ": " << row;
                 }
               }});

  v.push_back({"pair_at_end_of_line", "TLM: 05:10\nTLM: 05:\nTLM: 05\nTLM:\n05:1\n", {}, {"-n5"}, " 72.00\n  4.50\n",
               [](const termcheck::Terminal& t) { EXPECT_EQ(at(t, 3, 55, 25), entry("-Z Array Cur", "  4.50", "mA")); }});

  // Channel 06 reads 0.30 in PACSAT's table and 1.00 in DOVE's: which one a
  // header selected shows in the log.
  v.push_back({"dashes_everywhere_or_nowhere",
               "DOVE uptime is 1/02:03:04\nTLM: 06:10\n"
               "-PACSAT-1-2-3- uptime-is-1-\nTLM: 06:10\n"
               "----------\nTLM: 06:10\n"
               "------ uptime ------\nTLM: 06:10\n"
               "-DOVE- uptime-\nTLM: 06:10\n"
               "- uptime\nTLM: 06:10\n",
               {}, {"-n6"}, "  0.30\n  0.30\n  1.00\n", nullptr});

  // Cursor moves, clearing, a window title, a clipboard write, 8-bit CSI
  // and OSC, and a device control string, in a header and in lines that
  // are never shown.
  const std::string hostile = "\x1b[10;10H\x1b[2J\x1b]0;pwned\x07\x1b]52;c;cHduZWQ=\x07\x9b" "31m\x9d" "0;t\x9c\x1bP1$q\x1b\\";
  const std::string header = "PACSAT-11 uptime " + hostile + " end";
  v.push_back({"escapes_in_stream", header + "\nTLM: 05:10 " + hostile + "\n" + hostile + " 05:20\nTUS: " + hostile + "\n",
               {}, {}, std::nullopt, [header](const termcheck::Terminal& t) {
                 std::string want = safe(header_shown(header));
                 EXPECT_EQ(t.row_text(0).substr(0, want.size() + 1), want + " ");
               }});

  const std::string name5 = "\x1b]0;pwned\x07\x9b[2J", name6 = "\x1b]52;c;cHduZWQ\x07";
  v.push_back({"escapes_in_definition_file",
               "TLM: 05:10 06:10\n",
               {{"tlmdov", def("05", name5, "4.5", "\x1b[2J") + def("06", name6, "4.5", "\x9b" "2J")}},
               {}, std::nullopt, [name5, name6](const termcheck::Terminal& t) {
                 EXPECT_EQ(at(t, 2, 0, 25), safe(entry(name5, " 72.00", "\x1b")));
                 EXPECT_EQ(at(t, 2, 27, 25), safe(entry(name6, " 72.00", "\x9b")));
               }});

  // Text past ASCII, valid and not, where names, units and received text
  // are shown: every byte still only shows, under either locale.
  const std::string mixed = "\xc2\xb0" "C \xc3\x84 \xc2 \x84 \xe2\x82 \xed\xa0\x80 \xc0\xaf \xe4\xb8\xad e\xcc\x81 \xc2\x9b" "2J";
  v.push_back({"utf8_valid_and_not", "DOVE-1 uptime is " + mixed + "\nTLM: 05:10 06:10 07:10\n" + mixed + " 05:20\n",
               {{"tlmdov", def("05", "Box \xc2\xb0" "C", "4.5", "\xc2\xb0" "C") + def("06", "\xc3\x84 \xc2\x9b \xe2\x82", "1", "\xc3\x84") +
                               def("07", "\xe4\xb8\xad\xe4\xb8\xad \xf0\x9f\x98", "1", "\xe2\x82")}},
               {}, std::nullopt, nullptr});

  // The table holds 80 entries: channel 4Fh on the 80th line is there,
  // channel 50h on the 81st is not.
  std::string many;
  for (unsigned k = 0; k < 10000; ++k) many += def(hex(k), "Chan " + std::to_string(k), "1", "V");
  v.push_back({"definition_of_10000_lines", "TLM: 4f:10 50:10\n", {{"tlmdov", many}}, {"-n79"}, " 16.00\n",
               [](const termcheck::Terminal& t) {
                 EXPECT_EQ(at(t, 24, 27, 25), entry("Chan 79", " 16.00", "V"));
                 EXPECT_EQ(screen(t).find("Chan 80"), std::string::npos);
               }});

  v.push_back({"definition_of_one_line_without_end", "TLM: 05:10\n", {{"tlmdov", def_text("05", "Single", "2", "V")}},
               {"-n5"}, " 32.00\n",
               [](const termcheck::Terminal& t) { EXPECT_EQ(at(t, 2, 0, 25), entry("Single", " 32.00", "V")); }});

  // Lines are read in pieces of 99 characters and each piece is an entry:
  // from 99 characters on, the line end (or the rest of the line) is an
  // entry of its own, so the second line is entry 2, not entry 1.
  for (std::size_t width : {98u, 99u, 100u, 101u}) {
    std::string file;
    const std::string name = "Width " + std::to_string(width);
    for (unsigned j = 1; j <= 5; ++j) {
      std::string line = def_text(hex(j), name, "2", "V");
      line += std::string(width - line.size() - 1, ' ') + ".";
      file += line + "\n";
    }
    const int col = width < 99 ? 27 : 55;
    v.push_back({"definition_lines_of_" + std::to_string(width), "TLM: 02:10\n", {{"tlmdov", file}}, {"-n2"}, " 32.00\n",
                 [name, col](const termcheck::Terminal& t) { EXPECT_EQ(at(t, 2, col, 25), entry(name, " 32.00", "V")); }});
  }

  v.push_back({"binary_noise", noise(1 << 16, 1), {}, {}, std::nullopt, nullptr});
  v.push_back({"binary_noise_in_definition_files", slurp(TLMMON_EXAMPLES "/pass.tlm"),
               {{"tlmdov", noise(8192, 2)}, {"tlmpac", noise(8192, 3)}, {"tlmlus", ""}}, {}, std::nullopt, nullptr});
  return v;
  // clang-format on
}

void run_case(const Case& c, const e2e::TempDir& dir, bool utf8) {
  e2e::Run run;
  run.dir = dir.path();
  run.input = c.input;
  run.rows = ROWS;
  run.cols = COLS;
  run.args = {utf8 ? "LC_ALL=C.UTF-8" : "LC_ALL=C", TLMMON_BIN};
  e2e::Screen sc = e2e::on_terminal("/usr/bin/env", run);
  ASSERT_FALSE(sc.timed_out);
  EXPECT_EQ(sc.status, 0) << e2e::visible(sc.raw.substr(sc.raw.size() > 2000 ? sc.raw.size() - 2000 : 0));
  termcheck::Terminal term(ROWS, COLS, true, utf8);
  term.feed(sc.raw);
  EXPECT_TRUE(term.clean()) << term.problem();
  EXPECT_EQ(sc.title, "");
  EXPECT_TRUE(sc.cursor_visible);
  if (c.shows && term.clean()) c.shows(term);

  run.args.resize(2);
  run.args.insert(run.args.end(), c.log_args.begin(), c.log_args.end());
  e2e::Output out = e2e::on_pipes("/usr/bin/env", run);
  ASSERT_FALSE(out.timed_out);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.err, "");
  termcheck::Terminal text(ROWS, COLS, false, utf8);
  text.feed(out.out);
  EXPECT_TRUE(text.clean()) << text.problem();
  if (c.log) {
    EXPECT_EQ(e2e::visible(out.out), e2e::visible(*c.log));
  }
}

class Hostile : public testing::TestWithParam<Case> {};

TEST_P(Hostile, EndsWellAndLeavesTheTerminalAlone) {
  const Case& c = GetParam();
  e2e::TempDir dir;
  for (const char* f : {"tlmpac", "tlmlus", "tlmweb", "tlmdov"}) {
    auto own = c.defs.find(f);
    dir.write(f, own != c.defs.end() ? own->second : slurp(std::string(TLMMON_EXAMPLES) + "/" + f));
  }
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "LC_ALL=C.UTF-8" : "LC_ALL=C");
    run_case(c, dir, utf8);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Hostile, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
