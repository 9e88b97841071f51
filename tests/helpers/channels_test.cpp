// SPDX-License-Identifier: MIT
// One way to name a channel: the reading of --channel, and one table of
// channels named on the command line that tlmcsv and tlmdb query both keep
// alike, from the same definition files and recording.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pty_run.h"
#include "samples/channel_arg.h"

namespace {

TEST(ChannelArg, DecimalAsTlmmonTakesItHexadecimalMarkedOrAName) {
  struct Case {
    const char* arg;
    long number;       // -1: a name
    const char* text;  // as kept; null: refused
  } cases[] = {
      {"31", 31, "31"},
      {"0", 0, "0"},
      {"0031", 31, "0031"},
      {"65535", 0xffff, "65535"},
      {"0x1f", 0x1f, "0x1f"},
      {"0X1F", 0x1f, "0X1F"},
      {"1fh", 0x1f, "1fh"},
      {"1FH", 0x1f, "1FH"},
      {"ffffh", 0xffff, "ffffh"},
      {" 12 ", 12, "12"},
      {"\t0x12\n", 0x12, "0x12"},
      {"1f", -1, "1f"},  // neither decimal nor marked: a name
      {"0x", -1, "0x"},
      {"h", -1, "h"},
      {"12h5", -1, "12h5"},
      {"-1", -1, "-1"},
      {"+5", -1, "+5"},
      {"0x1g", -1, "0x1g"},
      {"  Bat 1 Volts ", -1, "Bat 1 Volts"},
      {"65536", -1, nullptr},
      {"0x10000", -1, nullptr},
      {"10000h", -1, nullptr},
      {"99999999999999999999", -1, nullptr},
      {"", -1, nullptr},
      {"  ", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.arg + "'");
    samples::ChannelArg got;
    const char* why = nullptr;
    const bool ok = samples::read_channel_arg(c.arg, got, why);
    EXPECT_EQ(ok, c.text != nullptr) << why;
    if (!ok) {
      EXPECT_NE(why, nullptr);
      continue;
    }
    EXPECT_EQ(got.number, c.number);
    EXPECT_EQ(got.text, c.text);
  }
  // A name as the definition files give it: in either case, blanks aside.
  EXPECT_TRUE(samples::channel_name_is("Charge Current ", "charge CURRENT"));
  EXPECT_TRUE(samples::channel_name_is(" Box Temp\r\n", "  Box Temp"));
  EXPECT_FALSE(samples::channel_name_is("Box Temp 1", "Box Temp"));
  EXPECT_FALSE(samples::channel_name_is("Box  Temp", "Box Temp"));
  EXPECT_FALSE(samples::channel_name_is("   ", ""));
}

// A definition-file line: channel, name, coefficients and unit at their columns.
std::string def(const char* chan, const char* name, const char* unit) {
  std::string l = chan;
  l.resize(6, ' ');
  l += name;
  l.resize(21, ' ');
  l += "0            1            0           ";
  l.resize(59, ' ');
  return l + unit + "\n";
}

// A station folder of invented tables: a name two spacecraft share in
// different cases, a name two channels of one table share, a channel past
// FFh, a name with blanks before it; and a recording of each spacecraft.
class Channels : public testing::Test {
 protected:
  void SetUp() override {
    dir_.write("tlmpac", def("0c", "Bat 7 Volts", "V") + def("12", "Charge Current", "mA") +
                             def("1f", "Box Temp", "C") + def("20", "Box Temp", "C") + def("123", "Wide Chan", "cnt"));
    dir_.write("tlmlus", def("0c", "Other", "V") + def("12", "CHARGE current", "mA"));
    dir_.write("tlmweb", def("12", "Array Volts", "V"));
    dir_.write("tlmdov", def("0c", "  Bat 7 Volts", "V"));
    dir_.write("pass.tlm",
               "PACSAT-11 uptime is 1/00:00:00.\nTLM: 0c:10 12:20 1f:30 20:40 123:50\n"
               "LUSAT-11 uptime is 1/00:00:00.\nTLM: 0c:11 12:21\n"
               "WEBER-11 uptime is 1/00:00:00.\nTLM: 12:22 0c:12\n"
               "DOVE-1 uptime is 1/00:00:00.\nTLM: 0c:13 12:23\n");
    const e2e::Output o = run(TLMDB_BIN, {"import", "--db", "a.sqlite", "pass.tlm"});
    ASSERT_EQ(o.status, 0) << o.err;
  }
  e2e::Output run(const char* program, std::vector<std::string> args) const {
    e2e::Run r;
    r.args = std::move(args);
    r.dir = dir_.path();
    r.timeout_ms = 60000;
    e2e::Output o = e2e::on_pipes(program, r);
    EXPECT_FALSE(o.timed_out);
    return o;
  }
  // "SPACECRAFT channel" of each row but the header.
  static std::vector<std::string> rows(const std::string& csv) {
    std::vector<std::string> v;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::istringstream fs(line);
      for (std::string x; std::getline(fs, x, ',');) f.push_back(x);
      v.push_back(f.at(0) + " " + f.at(3));
    }
    return v;
  }
  e2e::TempDir dir_;
};

TEST_F(Channels, TlmcsvAndTlmdbKeepTheSameChannelsForTheSameWords) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> rows;
  } cases[] = {
      {{"--channel", "12"}, {"PACSAT 0c", "LUSAT 0c", "DOVE 0c"}},  // decimal, as tlmmon -n12
      {{"--channel", "0x12"}, {"PACSAT 12", "LUSAT 12", "WEBER 12"}},
      {{"--channel", "12h"}, {"PACSAT 12", "LUSAT 12", "WEBER 12"}},
      {{"--channel=0X0C", "--spacecraft", "dove"}, {"DOVE 0c"}},
      {{"--channel", "291"}, {"PACSAT 123"}},
      {{"--channel", "123h"}, {"PACSAT 123"}},
      {{"--channel", "charge current"}, {"PACSAT 12", "LUSAT 12"}},
      {{"--channel", "  CHARGE CURRENT "}, {"PACSAT 12", "LUSAT 12"}},
      {{"--channel", "Charge Current", "--spacecraft", "LUSAT"}, {"LUSAT 12"}},
      {{"--channel", "box temp"}, {"PACSAT 1f", "PACSAT 20"}},  // two channels of one name
      {{"--channel", "Bat 7 Volts"}, {"PACSAT 0c", "DOVE 0c"}},
      {{"--channel", "12h", "--channel", "Bat 7 Volts"}, {"PACSAT 0c", "PACSAT 12", "LUSAT 12", "WEBER 12", "DOVE 0c"}},
      {{"--channel", "255"}, {}},  // in no table: nothing shown, no error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> csv_args = c.args;
    csv_args.push_back("pass.tlm");
    const e2e::Output csv = run(TLMCSV_BIN, csv_args);
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(rows(csv.out), c.rows);
    std::vector<std::string> db_args = {"query", "--db", "a.sqlite"};
    db_args.insert(db_args.end(), c.args.begin(), c.args.end());
    const e2e::Output db = run(TLMDB_BIN, db_args);
    EXPECT_EQ(db.status, 0) << db.err;
    EXPECT_EQ(rows(db.out), c.rows);
  }
  // A name that no table has (of the spacecraft asked for): a usage error
  // of both, alike.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--channel", "No Such"},
                                               {"--channel", "1f"},
                                               {"--channel", "Box Temp", "--spacecraft", "LUSAT"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::vector<std::string> db_args = {"query", "--db", "a.sqlite"};
    db_args.insert(db_args.end(), args.begin(), args.end());
    for (const e2e::Output& o : {run(TLMCSV_BIN, args), run(TLMDB_BIN, db_args)}) {
      EXPECT_EQ(o.status, 2);
      EXPECT_NE(o.err.find(": --channel: no channel of that name in the definition files: "), std::string::npos)
          << o.err;
      EXPECT_EQ(o.out, "");
    }
  }
}

TEST_F(Channels, QueryTakesTlmcsvsSeparatorAndLineEnds) {
  for (const std::vector<std::string>& opts :
       {std::vector<std::string>{"--separator", ";", "--lf"}, {"--separator=\\t"}, {"--lf"}}) {
    SCOPED_TRACE(testing::PrintToString(opts));
    std::vector<std::string> csv_args = opts, db_args = {"query", "--db", "a.sqlite"};
    csv_args.push_back("pass.tlm");
    db_args.insert(db_args.end(), opts.begin(), opts.end());
    const e2e::Output csv = run(TLMCSV_BIN, csv_args), db = run(TLMDB_BIN, db_args);
    ASSERT_EQ(db.status, 0) << db.err;
    // Row for row tlmcsv's, with the source and the station after
    // separators of its own.
    std::istringstream a(csv.out), b(db.out);
    const char sep = opts[0] == "--separator" ? ';' : opts[0] == "--lf" ? ',' : '\t';
    const std::string end = opts.back() == "--lf" ? "\n" : "\r\n";
    std::string want, got((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    for (std::string line; std::getline(a, line, '\n');) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      want += line + sep + (want.empty() ? "source" : "") + sep + (want.empty() ? "station" : "") + end;
    }
    EXPECT_EQ(got, want);
  }
  const e2e::Output bad = run(TLMDB_BIN, {"query", "--db", "a.sqlite", "--separator", "\""});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.rfind("tlmdb: --separator: not one character other than a double quote or a control", 0), 0u);
}

}  // namespace
