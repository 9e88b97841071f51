// SPDX-License-Identifier: MIT
// tlmcsv: each row a sample that tlmmon's full screen shows, in the same
// order, its fields quoted where CSV needs it; the filters, the separator,
// the failures; and the plot in the documentation drawn from what it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pty_run.h"
#include "rdat/spacecraft.h"
#include "screen/layout.h"
#include "samples/csv.h"
#include "tlmcsv/options.h"
#include "version.h"

namespace {

using e2e::slurp;

using Rows = std::vector<std::vector<std::string>>;

const std::string examples = TLMMON_ROOT "/examples";

e2e::Output run(const char* program, std::vector<std::string> args, const std::string& dir,
                const std::string& input = "") {
  e2e::Run r;
  r.args = std::move(args);
  r.dir = dir;
  r.input = input;
  e2e::Output o = e2e::on_pipes(program, r);
  EXPECT_FALSE(o.timed_out);
  return o;
}

// The rows of RFC 4180 text, each ended by CR LF.
Rows parse_csv(const std::string& s, char sep = ',') {
  Rows rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      if (c != '"') field += c;
      else if (i + 1 < s.size() && s[i + 1] == '"') field += s[++i];
      else quoted = false;
    } else if (c == '"' && field.empty()) {
      quoted = true;
    } else if (c == sep) {
      row.push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;
      row.push_back(field);
      field.clear();
      rows.push_back(row);
      row.clear();
    } else {
      EXPECT_NE(c, '\n') << "a line end that is not CR LF";
      field += c;
    }
  }
  EXPECT_TRUE(field.empty() && row.empty() && !quoted) << "the last row is not ended";
  return rows;
}

const std::vector<std::string> kColumns = {"spacecraft", "uptime", "received", "channel",
                                           "name",       "raw",    "value",    "unit"};
// Where each column stands in a row.
constexpr std::size_t kChannel = 3, kName = 4, kRaw = 5, kValue = 6, kUnit = 7;

// The rows of tlmcsv on `input` in `dir`, without the header row.
Rows samples(const std::string& dir, const std::string& input, std::vector<std::string> args = {}) {
  e2e::Output o = run(TLMCSV_BIN, std::move(args), dir, input);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  Rows rows = parse_csv(o.out);
  EXPECT_FALSE(rows.empty());
  if (rows.empty()) return rows;
  EXPECT_EQ(rows[0], kColumns);
  rows.erase(rows.begin());
  for (const auto& r : rows) EXPECT_EQ(r.size(), kColumns.size());
  return rows;
}

// A definition-file line with each field at its columns.
std::string def(const char* chan, const char* name, const char* c1, const char* c2, const char* c3, const char* unit) {
  char b[160];
  std::snprintf(b, sizeof b, "%-6s%-15s%-13s%-13s%-12s%s", chan, name, c1, c2, c3, unit);
  std::string s = b;
  s.erase(s.find_last_not_of(' ') + 1);
  return s + "\n";
}

std::string trim(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

TEST(CsvField, QuotedOnlyWhereCsvNeedsIt) {
  // clang-format off
  struct Case {
    const char* text;
    char sep;
    const char* field;
  } cases[] = {
      {"Bat Temp", ',', "Bat Temp"},
      {"Bat Temp     ", ',', "Bat Temp"},          // the name's padding in the file
      {"Bat\n", ',', "Bat"},                       // a short line's end, copied by the loader
      {"", ',', ""},
      {"Temp, box", ',', "\"Temp, box\""},
      {"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
      {"\"", ',', "\"\"\"\""},
      {"a\tb\x1b[2J", ',', "a b [2J"},            // controls as the screen shows them
      {"x\x7f\x9b", ',', "x"},
      {"12.50", '.', "\"12.50\""},
      {"x;y", ';', "\"x;y\""},
      {"x,y", ';', "x,y"},
      {"Temp box ", ' ', "\"Temp box\""},
      {"tab\there", '\t', "tab here"},             // a tab in the text can never split it
      // Valid UTF-8 whatever the locale; a control, or a byte of no valid
      // sequence, is one blank.
      {"Box \xc2\xb0" "C", ',', "Box \xc2\xb0" "C"},
      {"\xc3\x84nderung \xe4\xb8\xad e\xcc\x81 \xf0\x9d\x90\x80", ',', "\xc3\x84nderung \xe4\xb8\xad e\xcc\x81 \xf0\x9d\x90\x80"},
      {"\xc3 x\x84y", ',', "  x y"},
      {"C1 \xc2\x9b" "2J \xc2\x85", ',', "C1  2J"},
      {"cut \xe2\x82", ',', "cut"},
      {"\xed\xa0\x80|\xc0\xaf|\xf4\x90\x80\x80|\xff", ',', "   |  |    |"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(e2e::visible(c.text));
    std::string row = "x";
    samples::csv_field(row, c.text, c.sep);
    EXPECT_EQ(row, std::string("x") + c.sep + c.field);
    std::string first;
    samples::csv_field(first, c.text, c.sep, true);
    EXPECT_EQ(first, c.field);
  }
}

// The entry of each channel in each of the bundled tables: its line, for
// files of one entry a line whose first entry of a channel is the one shown.
std::map<std::pair<std::string, int>, int> example_entries() {
  std::map<std::pair<std::string, int>, int> m;
  for (const spacecraft_def& s : spacecraft) {
    std::istringstream f(slurp(examples + "/" + s.file));
    std::string line;
    for (int i = 0; std::getline(f, line); ++i)
      m.emplace(std::pair{std::string(s.token), std::stoi(line, nullptr, 16)}, i);
  }
  return m;
}

TEST(Tlmcsv, RowsAreTheSamplesTheScreenShowsInItsOrder) {
  // Every kind of line, and what tlmmon makes of each: samples before any
  // header (DOVE's table), a header it does not know, a line with both
  // tags, pairs on a passed-over line, continuation lines and pairs of
  // other forms.
  const std::string hand =
      "TLM: 00:10 07:a0\n"
      "UOSAT-5 uptime is 45/11:22:33.  Time is now\n"
      "TLM: 00:11 01:12\n"
      "WEBER-11 uptime is 211/02:33:50.\n"
      "TLM: 00:20 1f:9c 28:91\n"
      "1f:9d  28:92 fff:1 0x1f:a0 1f:-1\n"
      "TUS: 01 02 03 TLM: 00:21\n"
      "WEBER-11>TLM: 00:22\n"
      "PACSAT-11 uptime is 123/04:05:06\n"
      "TLM:1e:80 1e:81x 12:c0\n";
  e2e::Output gen = run(TLMGEN_BIN, {"--bytes", "60000", "--seed", "3", "--pairs", "5"}, ".");
  const std::map<std::pair<std::string, int>, int> entry = example_entries();
  for (const auto& [what, stream] : std::vector<std::pair<std::string, std::string>>{
           {"the bundled pass", slurp(examples + "/pass.tlm")}, {"tlmgen", gen.out}, {"by hand", hand}}) {
    SCOPED_TRACE(what);
    const Rows rows = samples(examples, stream);
    ASSERT_FALSE(rows.empty());

    // The log of each channel is its rows' values, in order, and the count
    // log its raw counts: so every sample is there once and in its place.
    std::size_t logged = 0;
    for (int ch = 0; ch < 0x40; ++ch) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02x", ch);
      std::string values, counts;
      for (const auto& r : rows)
        if (r[kChannel] == hex) {
          values += r[kValue] + "\n";
          counts += r[kRaw] + "\n";
        }
      std::string log, count_log;
      std::istringstream v(run(TLMMON_BIN, {"-n" + std::to_string(ch)}, examples, stream).out);
      for (std::string l; std::getline(v, l);) log += trim(l) + "\n", ++logged;
      count_log = run(TLMMON_BIN, {"-c", "-n" + std::to_string(ch)}, examples, stream).out;
      EXPECT_EQ(values, log) << "channel " << hex;
      EXPECT_EQ(counts, count_log) << "channel " << hex;
    }
    EXPECT_EQ(logged, rows.size());

    // The full screen: each place of the grid holds the last row shown there.
    e2e::Run r;
    r.dir = examples;
    r.input = stream;
    const e2e::Screen screen = e2e::on_terminal(TLMMON_BIN, r);
    std::map<int, const std::vector<std::string>*> last;
    for (const auto& row : rows) {
      auto e = entry.find({row[0], std::stoi(row[kChannel], nullptr, 16)});
      ASSERT_NE(e, entry.end()) << row[0] << " " << row[kChannel];
      last[e->second] = &row;
    }
    for (const auto& [i, row] : last) {
      SCOPED_TRACE((*row)[kName]);
      const std::string& name = (*row)[kName];
      const std::string& value = (*row)[kValue];
      std::string want = name + std::string(16 - name.size(), ' ') + " " +
                         std::string(value.size() < 6 ? 6 - value.size() : 0, ' ') + value + " " +
                         (*row)[kUnit].substr(0, 1);
      // The 1-based place the grid asks for, clamped into the screen.
      const auto row_at = static_cast<std::size_t>(std::min(grid_row(i), kScreenRows) - 1);
      const auto col_at = static_cast<std::size_t>(std::max(grid_column(i), 1) - 1);
      EXPECT_EQ(screen.rows[row_at].substr(col_at, want.size()), want);
    }
  }
}

TEST(Tlmcsv, SpacecraftUptimeAndReceivedOfTheLastHeaderAndTimeLine) {
  // A time line gives its time to the rows after it, written as the
  // recorder writes it; a line that only looks like one is passed over.
  const Rows rows = samples(examples,
                            "TLM: 00:10\n"
                            "TIME> 2026-12-21T05:12:09.250Z\n"
                            "LUSAT-11 uptime is 98/17:41:12.  Time is Sun\n"
                            "TLM: 00:11\n"
                            "TIME> 2026-12-21T05:12:13.004Z   \r\n"
                            "UOSAT-5 uptime is 45/11:22:33.\n"
                            "TLM: 00:12\n"
                            "DOVE-1 uptime 7 days\n"
                            "TLM: 00:13\n"
                            "TIME> 2026-13-01T00:00:00.000Z\n"
                            "-PACSAT-11 uptime is 5\n"
                            "TLM: 00:14\n");
  const Rows want = {
      {"DOVE", "", "", "00", "+X Array Cur", "16", "72.00", "mA"},
      {"LUSAT", "98/17:41:12", "2026-12-21T05:12:09.250Z", "00", "+X Array Cur", "17", "76.50", "mA"},
      {"DOVE", "", "2026-12-21T05:12:13.004Z", "00", "+X Array Cur", "19", "85.50", "mA"},
      {"PACSAT", "5", "2026-12-21T05:12:13.004Z", "00", "+X Array Cur", "20", "90.00", "mA"},
  };
  EXPECT_EQ(rows, want);
}

// A station folder of four small tables, names and units with what CSV
// must quote and what a terminal must not see.
class Folder : public testing::Test {
 protected:
  void SetUp() override {
    dir_.write("tlmpac", def("1f", "Temp, box", "0", "1", "0", "C") + def("20", "Volts \"A\"", "0", "0.5", "0", "m,A") +
                             def("21", "Esc\x1b[2Jx", "-1", "1", "0", "") + def("22", "Short"));
    dir_.write("tlmlus", def("1f", "Lusat 1f", "0", "2", "0", "V"));
    dir_.write("tlmweb", def("1f", "Weber 1f", "0", "3", "0", "V"));
    dir_.write("tlmdov", "");
  }
  static std::string def(const char* chan, const char* name, const char* c1, const char* c2, const char* c3,
                         const char* unit) {
    return ::def(chan, name, c1, c2, c3, unit);
  }
  static std::string def(const char* chan, const char* name) { return std::string(chan) + "    " + name + "\n"; }
  e2e::TempDir dir_;
  const std::string stream_ =
      "PACSAT-11 uptime is 1/\"2\",3.\n"
      "TLM: 1f:05 20:06 21:07 22:08\n"
      "LUSAT-11 uptime is 2/00:00:00.\n"
      "TLM: 1f:05\n"
      "WEBER-11 uptime is 3/00:00:00.\n"
      "TLM: 1f:05 ffff:1\n";
};

TEST_F(Folder, QuotesAndMakesSafeWhatComesFromOutside) {
  e2e::Output o = run(TLMCSV_BIN, {}, dir_.path(), stream_);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "spacecraft,uptime,received,channel,name,raw,value,unit\r\n"
            "PACSAT,\"1/\"\"2\"\",3\",,1f,\"Temp, box\",5,5.00,C\r\n"
            "PACSAT,\"1/\"\"2\"\",3\",,20,\"Volts \"\"A\"\"\",6,3.00,\"m,A\"\r\n"
            "PACSAT,\"1/\"\"2\"\",3\",,21,Esc [2Jx,7,6.00,\r\n"
            "PACSAT,\"1/\"\"2\"\",3\",,22,Short,8,0.00,\r\n"
            "LUSAT,2/00:00:00,,1f,Lusat 1f,5,10.00,V\r\n"
            "WEBER,3/00:00:00,,1f,Weber 1f,5,15.00,V\r\n");
}

TEST_F(Folder, ValuesAndCountsAreWhatTheLogShows) {
  // Before any header the samples are DOVE's, as on the screen.
  dir_.write("tlmdov", def("00", "Neg zero", "-0.001", "0", "0", "x") + def("01", "Huge", "0", "1e300", "0", "x") +
                           def("02", "Overflow", "1e400", "0", "0", "x") + def("03", "Half", "0.125", "0", "0", "x") +
                           def("04", "Quad", "1", "-0.5", "2.5e-3", "x"));
  // Channel 10000h is read as 0000h, its low 16 bits; FFFFh is in no table.
  const std::string stream = "00:01 10000:5 01:ff 02:00 03:7f 04:ffff 04:7fff 04:8000 ffff:1\n";
  const Rows rows = samples(dir_.path(), stream);
  ASSERT_EQ(rows.size(), 8u);
  std::string values, counts;
  for (const auto& r : rows) {
    EXPECT_EQ(r[0], "DOVE");
    EXPECT_EQ(r[1], "");
    values += r[kValue] + "\n";
    counts += r[kRaw] + "\n";
  }
  std::string log, count_log;
  for (const char* ch : {"-n0", "-n1", "-n2", "-n3", "-n4"}) {
    std::istringstream v(run(TLMMON_BIN, {ch}, dir_.path(), stream).out);
    for (std::string l; std::getline(v, l);) log += trim(l) + "\n";
    count_log += run(TLMMON_BIN, {"-c", ch}, dir_.path(), stream).out;
  }
  EXPECT_EQ(values, log);
  EXPECT_EQ(counts, count_log);
  EXPECT_EQ(rows[0][kValue], "-0.00");
  EXPECT_EQ(rows[1][kChannel], "00");
  EXPECT_EQ(rows[5][kRaw], "65535");
}

TEST_F(Folder, KeepsOneSpacecraftOrOneChannel) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> rows;  // spacecraft and channel of each
  } cases[] = {
      {{}, {"PACSAT 1f", "PACSAT 20", "PACSAT 21", "PACSAT 22", "LUSAT 1f", "WEBER 1f"}},
      {{"--spacecraft", "PACSAT"}, {"PACSAT 1f", "PACSAT 20", "PACSAT 21", "PACSAT 22"}},
      {{"--spacecraft=weber"}, {"WEBER 1f"}},
      {{"--spacecraft", "Dove"}, {}},
      {{"--channel", "31"}, {"PACSAT 1f", "LUSAT 1f", "WEBER 1f"}},
      {{"--channel=0x1F"}, {"PACSAT 1f", "LUSAT 1f", "WEBER 1f"}},
      {{"--channel", "20h"}, {"PACSAT 20"}},
      {{"--channel", "255"}, {}},  // in no table: not shown
      {{"--channel", "1fh", "--spacecraft", "LUSAT"}, {"LUSAT 1f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> got;
    for (const auto& r : samples(dir_.path(), stream_, c.args)) got.push_back(r[0] + " " + r[kChannel]);
    EXPECT_EQ(got, c.rows);
  }
}

TEST_F(Folder, APairCutByTheLineBufferIsNotTaken) {
  // Lines of 450 characters, of which the first 399 are kept: pairs of
  // channel 7f (in no table), then in the first 1f:34 whole and 20:10 cut
  // to 20:1, in the second 20:34 cut to 20:3.  Past the cut, pairs that
  // the buffer never holds.
  auto line_of_450 = [](const std::string& head, std::size_t at, const std::string& text) {
    std::string s = head;
    while (s.size() + 6 < at) s += " 7f:00";
    s.resize(at, ' ');
    s += text;
    while (s.size() < 450) s += " 20:ff";
    s.resize(450);
    return s + "\n";
  };
  const std::string input = "PACSAT-11 uptime is 1/00:00:00.\n" + line_of_450("TLM: 1f:05", 389, "1f:34 20:10") +
                            line_of_450("TLM: 1f:06", 395, "20:34");
  e2e::Output o = run(TLMCSV_BIN, {}, dir_.path(), input);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "spacecraft,uptime,received,channel,name,raw,value,unit\r\n"
            "PACSAT,1/00:00:00,,1f,\"Temp, box\",5,5.00,C\r\n"
            "PACSAT,1/00:00:00,,1f,\"Temp, box\",52,52.00,C\r\n"
            "PACSAT,1/00:00:00,,1f,\"Temp, box\",6,6.00,C\r\n");
}

TEST_F(Folder, WritesTheSeparatorAskedFor) {
  // clang-format off
  struct Case {
    const char* sep;
    std::string first_rows;
  } cases[] = {
      {";", "spacecraft;uptime;received;channel;name;raw;value;unit\r\n"
            "PACSAT;\"1/\"\"2\"\",3\";;1f;Temp, box;5;5.00;C\r\n"},
      {"\\t", "spacecraft\tuptime\treceived\tchannel\tname\traw\tvalue\tunit\r\n"
              "PACSAT\t\"1/\"\"2\"\",3\"\t\t1f\tTemp, box\t5\t5.00\tC\r\n"},
      {".", "spacecraft.uptime.received.channel.name.raw.value.unit\r\n"
            "PACSAT.\"1/\"\"2\"\",3\"..1f.Temp, box.5.\"5.00\".C\r\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sep);
    e2e::Output o = run(TLMCSV_BIN, {"--separator", c.sep}, dir_.path(), stream_);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.substr(0, c.first_rows.size()), c.first_rows);
  }
}

// With --lf every row, the header's too, ends with LF alone, and nothing
// else changes, whatever the separator.
TEST_F(Folder, EndsTheRowsWithLfWhenAsked) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--separator", ";"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::vector<std::string> lf = args;
    lf.push_back("--lf");
    e2e::Output crlf = run(TLMCSV_BIN, args, dir_.path(), stream_);
    e2e::Output o = run(TLMCSV_BIN, lf, dir_.path(), stream_);
    EXPECT_EQ(o.status, 0);
    std::string want;
    for (char c : crlf.out)
      if (c != '\r') want += c;
    ASSERT_EQ(std::count(want.begin(), want.end(), '\n'), 7);
    EXPECT_EQ(o.out, want);
  }
}

TEST_F(Folder, ReadsTheFilesNamedAndReportsThoseItCannot) {
  dir_.write("a.tlm", "PACSAT-11 uptime is 1/00:00:00.\nTLM: 1f:05");  // no line end at the end
  dir_.write("b.tlm", "TLM: 20:06\n");
  e2e::Output o = run(TLMCSV_BIN, {"a.tlm", "missing.tlm", "b.tlm"}, dir_.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "tlmcsv: missing.tlm: No such file or directory\n");
  EXPECT_EQ(o.out,
            "spacecraft,uptime,received,channel,name,raw,value,unit\r\n"
            "PACSAT,1/00:00:00,,1f,\"Temp, box\",5,5.00,C\r\n"
            "PACSAT,1/00:00:00,,20,\"Volts \"\"A\"\"\",6,3.00,\"m,A\"\r\n");
}

TEST(Docs, ThePlotIsDrawnFromWhatTlmcsvGivesForTheBundledPass) {
  // The script makes the CSV beside the picture; made again now, it must
  // be the one the picture was drawn from, and the picture's labels the
  // channel's own name and unit.
  e2e::TempDir dir;
  e2e::Output o = run("/bin/sh", {TLMMON_ROOT "/docs/charge-current.sh", "--csv-only", TLMCSV_BIN, dir.path()}, ".");
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string made = slurp(dir.path() + "/charge-current.csv");
  EXPECT_EQ(made, slurp(TLMMON_ROOT "/docs/charge-current.csv"));
  const Rows rows = parse_csv(made);
  ASSERT_GT(rows.size(), 10u);
  const std::string script = slurp(TLMMON_ROOT "/docs/charge-current.sh");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0], rows[1][0]);
    EXPECT_EQ(rows[i][kName], rows[1][kName]);
  }
  EXPECT_NE(script.find("title '" + rows[1][0] + " " + rows[1][kName] + "'"), std::string::npos);
  EXPECT_NE(script.find("set ylabel '" + rows[1][kUnit] + "'"), std::string::npos);
  // The README's recipe is the script's own.
  const std::string readme = slurp(TLMMON_ROOT "/README.md");
  const std::size_t from = script.find("gnuplot -e \""), to = script.find('"', from + 12);
  ASSERT_NE(to, std::string::npos);
  EXPECT_NE(readme.find(script.substr(from, to + 1 - from)), std::string::npos);
  EXPECT_NE(script.find("--spacecraft PACSAT --channel 0x12 pass.tlm > \"$out/charge-current.csv\""),
            std::string::npos);
  EXPECT_NE(readme.find("tlmcsv --spacecraft PACSAT --channel 0x12 pass.tlm > charge-current.csv"), std::string::npos);
}

}  // namespace
