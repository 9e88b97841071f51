// SPDX-License-Identifier: MIT
// The definition-file loader and the conversion of samples.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>

#include "capture.h"
#include "globals.h"
#include "monitor/monitor.h"
#include "pc/host/textfile.h"
#include "rdat/rdat.h"
#include "screen/display.h"

namespace {

using Display = ProgramTest;

// Loads `contents` into table 0 and gives it.
const sat_table& load(const std::string& contents) {
  std::memset(sc, 0, sizeof sc);
  TempFile f(contents);
  pc::TextFile tf;
  EXPECT_TRUE(tf.open(f.path()));
  rdat_load(tf, 0);
  return sc[0];
}

// A definition line with its fields at their columns.
std::string line(const char* chan, const char* name, const char* c1, const char* c2, const char* c3,
                 const char* units) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%-6s%-15s%-13s%-13s%-12s%s", chan, name, c1, c2, c3, units);
  return buf;
}

TEST(Loader, ReadsFixedColumns) {
  std::string l = line("1f", "Battery volts", "0.5", "6.25e-2", "-1e-4", "V");
  ASSERT_EQ(l.find('V', 50), 59u);
  const sat_table& tb = load(l + "\n");
  ASSERT_EQ(tb.max_num, 1);
  const chan_def& d = tb.item[0];
  EXPECT_EQ(d.chan, 0x1f);
  EXPECT_STREQ(d.name, "Battery volts  ");  // 15 characters, trailing blanks kept
  EXPECT_EQ(d.coef1, 0.5);
  EXPECT_EQ(d.coef2, 0.0625);
  EXPECT_EQ(d.coef3, -1e-4);
  EXPECT_STREQ(d.units, "V\n");  // the line end is copied when the line is short
  EXPECT_EQ(d.type, 0);
}

TEST(Loader, CutsLongNamesAndUnits) {
  std::string l = "2     Solar panel +X current";
  l.resize(59, ' ');
  const sat_table& tb = load(l + "mAmpere\n");
  EXPECT_STREQ(tb.item[0].name, "Solar panel +X ");
  EXPECT_EQ(tb.item[0].coef1, 0.0);  // "current" from column 21 does not convert
  EXPECT_EQ(std::strlen(tb.item[0].units), 6u);
  EXPECT_STREQ(tb.item[0].units, "mAmper");
}

TEST(Loader, EveryLineIsAnEntryInFileOrder) {
  const sat_table& tb = load("\n" + line("zz", "junk", "x", "", "", "") + "\n" +
                             line("3", "Third", "1", "2", "3", "C") + "\n" + line("3", "Dup", "9", "9", "9", "K"));
  ASSERT_EQ(tb.max_num, 4);
  // A blank line: channel 0, nothing else.
  EXPECT_EQ(tb.item[0].chan, 0);
  EXPECT_STREQ(tb.item[0].name, "");
  EXPECT_STREQ(tb.item[0].units, "");
  EXPECT_EQ(tb.item[0].coef1, 0.0);
  // A channel that does not convert keeps 0.
  EXPECT_EQ(tb.item[1].chan, 0);
  EXPECT_EQ(tb.item[1].coef1, 0.0);
  // The last line has no line end and still counts; duplicates are stored
  // and the first one is the one found.
  EXPECT_STREQ(tb.item[3].units, "K");
  EXPECT_EQ(find_chan(0, 3), 2);
}

TEST(Loader, ShortLinesNeverShowAnEarlierLine) {
  // A long line first, so the buffer holds text in every column; then a
  // line that ends before the name.
  const sat_table& tb = load(line("1", "Long name here", "1.5", "2.5", "3.5", "UNITS") + "\n7\r\n");
  ASSERT_EQ(tb.max_num, 2);
  const chan_def& d = tb.item[1];
  EXPECT_EQ(d.chan, 7);
  EXPECT_STREQ(d.name, "");
  EXPECT_STREQ(d.units, "");
  EXPECT_EQ(d.coef1, 0.0);
  EXPECT_EQ(d.coef2, 0.0);
  EXPECT_EQ(d.coef3, 0.0);
}

TEST(Loader, LongLinesArePiecesOf99) {
  std::string l(99, 'a');
  l += "bbbbbbbbbbcccccccccc";  // 119 characters: two entries
  const sat_table& tb = load(l + "\n");
  ASSERT_EQ(tb.max_num, 2);
  EXPECT_EQ(tb.item[0].chan, static_cast<std::int16_t>(0xaaaa));  // the low 16 bits of a long number
  EXPECT_STREQ(tb.item[1].name, "bbbbcccccccccc\n");
}

TEST(Loader, StopsAtEightyEntries) {
  std::string f;
  for (int i = 0; i < 100; ++i) f += line(std::to_string(i).c_str(), "x", "", "", "", "") + "\n";
  const sat_table& tb = load(f);
  EXPECT_EQ(tb.max_num, 80);
  EXPECT_EQ(tb.item[79].chan, 0x79);
}

TEST(Loader, CoefficientsAsTheLibraryReadsDecimalText) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"6.25e-2", 0.0625}, {"   ", 0.0},        {"-.5", -0.5}, {"+2.", 2.0}, {"1e", 1.0},
      {"1e+", 1.0},        {"0x10", 0.0},       {"inf", 0.0},  {"nan", 0.0}, {"3.5E1", 35.0},
      {"0.1", 0.1},        {"1e400", HUGE_VAL}, {".", 0.0},    {"-", 0.0},   {"12abc", 12.0},
  };
  for (const Case& c : cases) {
    const sat_table& tb = load(line("1", "n", c.text, "", "", ""));
    EXPECT_EQ(tb.item[0].coef1, c.value) << c.text;
  }
}

TEST(Loader, EmptyFileGivesEmptyTable) {
  load("1\n2\n");
  const sat_table& tb = load("");
  EXPECT_EQ(tb.max_num, 0);
  EXPECT_EQ(find_chan(0, 0), -1);
}

TEST(Loader, LookupGivesTheFirstEntryOfEachChannel) {
  // Channels that share their low byte, duplicates, and the top of the
  // 16-bit range, which a sample reaches as a negative number.
  const sat_table& tb = load("105\n5\nff05\n5\n105\nffff\n0\n");
  ASSERT_EQ(tb.max_num, 7);
  const struct {
    std::int16_t chan;
    int entry;
  } cases[] = {{0x105, 0},  {5, 1},  {static_cast<std::int16_t>(0xff05), 2}, {-1, 5}, {0, 6},
               {0x205, -1}, {6, -1}, {static_cast<std::int16_t>(0xfffe), -1}};
  for (const auto& c : cases) EXPECT_EQ(find_chan(0, c.chan), c.entry) << c.chan;
  for (std::int16_t snum : {-1, 1, 4}) EXPECT_EQ(find_chan(snum, 5), -1) << snum;
}

TEST(Loader, MissingFileEndsWithStatusOne) {
  char dir[] = "/tmp/tlmdirXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  EXPECT_EXIT(rdat(), ::testing::ExitedWithCode(1),
              "^Can't read telemetry definition file\n: No such file or directory\n$");
  // A folder under the name opens but cannot be read.
  ASSERT_EQ(mkdir("tlmpac", 0700), 0);
  EXPECT_EXIT(rdat(), ::testing::ExitedWithCode(1), "^Can't read telemetry definition file\n: Is a directory\n$");
  rmdir("tlmpac");
}

TEST(Conversion, HornerWithSigned16BitRaw) {
  chan_def d{};
  d.coef1 = 1.0;
  d.coef2 = 0.02;
  d.coef3 = 0.001;
  EXPECT_EQ(convert(d, 200), ((0.001 * 200.0) + 0.02) * 200.0 + 1.0);
  EXPECT_EQ(convert(d, static_cast<std::int16_t>(0xffff)), ((0.001 * -1.0) + 0.02) * -1.0 + 1.0);
}

TEST_F(Display, SingleChannelLines) {
  std::memset(sc, 0, sizeof sc);
  sc[1].max_num = 2;
  sc[1].item[0].chan = 5;
  sc[1].item[0].coef2 = 0.02;
  sc[1].item[1].chan = 6;
  index_chans(1);
  Capture cap;
  print_only(1, 5, 200);
  print_only(1, 5, static_cast<std::int16_t>(0xffff));
  print_only(1, 5, 1000);
  print_only(1, 7, 1);  // not in the table
  print_only(4, 5, 1);  // spacecraft not recognised
  docount = 1;
  print_only(1, 5, static_cast<std::int16_t>(0xffff));
  print_only(1, 6, 5);
  EXPECT_EQ(cap.text(), "  4.00\n -0.02\n 20.00\n65535\n5\n");
}

TEST_F(Display, GridText) {
  std::memset(sc, 0, sizeof sc);
  sc[0].max_num = 1;
  std::strcpy(sc[0].item[0].name, "Temp\x1b[2J");
  sc[0].item[0].chan = 9;
  sc[0].item[0].coef2 = 1.5;
  index_chans(0);
  Capture cap;
  print_tlm(0, 9, 1000);  // widens the field
  std::strcpy(sc[0].item[0].units, "C");
  print_tlm(0, 9, -2);
  docount = 1;
  print_tlm(0, 9, 5);
  // The empty unit prints its NUL; the escape in the name shows as a blank.
  using namespace std::string_literals;
  EXPECT_EQ(cap.text(), "Temp [2J         1500.00 \0Temp [2J          -3.00 CTemp [2J           5 raw"s);
}

}  // namespace
