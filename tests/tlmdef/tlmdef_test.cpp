// SPDX-License-Identifier: MIT
// tlmdef: the listing of what the loader made of a file, the warnings with
// their line numbers, and the exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "pc/host/locale.h"
#include "tlmdef/check.h"

namespace {

// A definition line with each field at its columns.
std::string line(const char* chan, const char* name, const char* c1, const char* c2, const char* c3, const char* unit) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%-6s%-15s%-13s%-13s%-12s%s", chan, name, c1, c2, c3, unit);
  return buf;
}

// A line with the given texts at the given columns.
std::string at(std::initializer_list<std::pair<int, const char*>> texts) {
  std::string s;
  for (auto [col, text] : texts) {
    s.resize(static_cast<std::size_t>(col), ' ');
    s += text;
  }
  return s;
}

const std::string good = line("1f", "Battery volts", "0.5", "6.25e-2", "-1e-4", "V") + "\n";

// A scratch folder that is the current one while the object lives.
class Folder {
 public:
  Folder() {
    char name[] = "/tmp/tlmdefXXXXXX";
    path_ = mkdtemp(name);
    old_ = open(".", O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(chdir(path_.c_str()), 0);
  }
  ~Folder() {
    EXPECT_EQ(fchdir(old_), 0);
    close(old_);
    for (const std::string& f : files_) unlink((path_ + "/" + f).c_str());
    rmdir(path_.c_str());
  }
  void write(const std::string& file, const std::string& text) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    files_.push_back(file);
  }

 private:
  std::string path_;
  int old_;
  std::vector<std::string> files_;
};

// The warnings of a file as (line, kind) pairs; `tb` is the table read.
std::vector<std::pair<int, tlmdef::Issue>> warnings_of(const std::string& text, tlmdef::Check& r, sat_table& tb) {
  Folder dir;
  dir.write("f", text);
  EXPECT_TRUE(tlmdef::check_def("f", tb, r));
  std::vector<std::pair<int, tlmdef::Issue>> out;
  for (const tlmdef::Warning& w : r.warnings) out.emplace_back(w.line, w.kind);
  return out;
}

std::vector<std::pair<int, tlmdef::Issue>> warnings_of(const std::string& text, tlmdef::Check& r) {
  sat_table tb;
  return warnings_of(text, r, tb);
}

// Runs the command in `dir` and gives its status, standard output and error.
struct run_result {
  int status;
  std::string out, err;
};
run_result run(std::vector<const char*> args) {
  args.insert(args.begin(), "tlmdef");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  run_result r;
  r.status = tlmdef::run(static_cast<int>(args.size()), const_cast<char**>(args.data()), out, err);
  for (auto [f, s] : {std::pair{out, &r.out}, std::pair{err, &r.err}}) {
    std::rewind(f);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s->append(buf, n);
    std::fclose(f);
  }
  return r;
}

using W = std::vector<std::pair<int, tlmdef::Issue>>;

}  // namespace

// Kinds by name in failure messages.
void PrintTo(tlmdef::Issue k, std::ostream* os) {
  static const char* const names[] = {"blank_line", "tab",      "bad_number", "unread",    "overrun",
                                      "misplaced",  "name_cut", "unit_cut",   "long_line", "duplicate",
                                      "tus_row",    "overlap",  "not_read"};
  *os << names[static_cast<int>(k)];
}

namespace {

TEST(Tlmdef, OneWarningPerKindOfMistakeWithItsLine) {
  using enum tlmdef::Issue;
  std::string shifted_unit = line("2", "Unit", "1", "1", "0", "") + " V";
  std::string past = line("2", "Past", "1", "1", "0", "V");
  past.resize(70, ' ');
  // clang-format off
  struct Case {
    const char* what;
    std::string second_line;  // after a good first line
    W expected;
  } cases[] = {
      {"coefficient that does not convert", line("2", "Temp", "abc", "1", "0", "C"), {{2, bad_number}}},
      {"decimal comma", line("2", "Temp", "1,5", "1", "0", "C"), {{2, bad_number}}},
      {"channel with a point", line("12.5", "Temp", "1", "1", "0", "C"), {{2, bad_number}}},
      {"channel missing, read from the name", line("", "Battery", "1", "1", "0", "V"), {{2, misplaced}}},
      {"channel into the name", at({{0, "1234567"}, {21, "1"}, {34, "1"}, {47, "0"}, {59, "V"}}), {{2, overrun}}},
      {"coefficient past its columns", at({{0, "2"}, {6, "Temp"}, {21, "1"}, {34, "0.000000000001234"}, {59, "C"}}),
       {{2, overrun}}},
      {"blank coefficient, the next one taken",
       line("2", "Temp", "", "1", "", "C"), {{2, misplaced}}},
      {"coefficient one column left, in the name",
       at({{0, "2"}, {6, "Temp"}, {20, "1.25"}, {34, "1"}, {47, "0"}, {59, "C"}}), {{2, misplaced}}},
      {"coefficient one column left, in the one before",
       at({{0, "2"}, {6, "Temp"}, {21, "1"}, {33, "-0.5"}, {47, "0"}, {59, "C"}}), {{2, misplaced}}},
      {"a second number in a coefficient's columns", line("2", "Temp", "1 2", "1", "0", "C"), {{2, unread}}},
      {"name of 17 characters", at({{0, "2"}, {6, "Temperature_panel"}, {34, "1"}, {47, "0"}, {59, "C"}}),
       {{2, name_cut}}},
      {"name whose last word lands on the constant term",
       at({{0, "2"}, {6, "Solar panel +X current"}, {34, "1"}, {47, "0"}, {59, "A"}}), {{2, name_cut}}},
      {"unit of 7 characters", line("2", "Temp", "1", "1", "0", "mAmpere"), {{2, unit_cut}}},
      {"unit a column late", shifted_unit, {{2, misplaced}}},
      {"unit a column early", at({{0, "2"}, {6, "Temp"}, {21, "1"}, {34, "1"}, {47, "0"}, {58, "V"}}), {{2, misplaced}}},
      {"text past column 64", past + "comment", {{2, unread}}},
      {"tab", line("2", "Temp\tX", "1", "1", "0", "C"), {{2, tab}}},
      {"duplicate channel", line("1F", "Again", "1", "1", "0", "C"), {{2, duplicate}}},
      {"blank line", "   ", {{2, blank_line}}},
      {"line of 120 characters", std::string(line("2", "Temp", "1", "1", "0", "C")).append(120 - 61, ' '),
       {{2, long_line}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    tlmdef::Check r;
    EXPECT_EQ(warnings_of(good + c.second_line + "\n", r), c.expected) << c.what;
  }
}

TEST(Tlmdef, MessagesSayWhatIsReadInstead) {
  tlmdef::Check r;
  warnings_of(good + line("", "Battery", "1", "1", "0", "V") + "\n" + line("2", "Temp", "", "0.25", "", "C") + "\n" +
                  line("1f", "Again", "1", "1", "0", "C") + "\n" +
                  // two coefficients and the unit, a field early
                  at({{0, "3"}, {6, "Volts"}, {21, "0.0"}, {34, "0.0625"}, {47, "V"}}) + "\n",
              r);
  ASSERT_EQ(r.warnings.size(), 4u);
  EXPECT_EQ(r.warnings[0].text, "columns 0-5 hold no channel: it is read from column 6 as BAh");
  EXPECT_EQ(r.warnings[1].text, "the constant term's columns 21-33 are blank: it is read from column 34 as 0.25");
  EXPECT_EQ(r.warnings[2].text, "channel 1Fh (-n31) is already on line 1: this entry is never shown");
  EXPECT_EQ(r.warnings[3].text,
            "quadratic term \"V\" at column 47 is not a number: read as 0; the columns are constant term 21-33, "
            "linear term 34-46, quadratic term 47-58, unit 59-64");
}

TEST(Tlmdef, EntriesFrom66AndPast80) {
  std::string text;
  for (int i = 0; i < 85; ++i) text += line(std::to_string(100 + i).c_str(), "x", "1", "1", "0", "V") + "\n";
  tlmdef::Check r;
  W got = warnings_of(text, r);
  W expected;
  for (int i = 66; i < 80; ++i) expected.emplace_back(i + 1, i <= 68 ? tlmdef::Issue::tus_row : tlmdef::Issue::overlap);
  expected.emplace_back(81, tlmdef::Issue::not_read);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(r.warnings[3].text, "entry 69 stands on row 24, column 0, on top of entry 66 (line 67)");
  EXPECT_EQ(r.warnings.back().text, "a table holds 80 entries: this line and the 4 lines after it are not read");
  EXPECT_EQ(r.lines, 85);
}

TEST(Tlmdef, LongLinesShiftTheLineOfLaterEntries) {
  std::string text = good + std::string(150, 'a') + "\n" + line("2", "Later", "1", "1", "0", "C") + "\n";
  tlmdef::Check r;
  sat_table tb;
  W got = warnings_of(text, r, tb);
  EXPECT_EQ(tb.max_num, 4);
  EXPECT_EQ(std::vector<int>(r.entry_line, r.entry_line + 4), (std::vector<int>{1, 2, 2, 3}));
  // The first piece of the long line is checked; the rest is one warning.
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), std::make_pair(2, tlmdef::Issue::long_line));
  EXPECT_EQ(r.warnings.front().text, "line is 150 characters long: read as 2 entries of at most 99 characters");
  for (const auto& [l, k] : got) EXPECT_EQ(l, 2);
}

TEST(Tlmdef, GridPositions) {
  struct Case {
    int i, row, col;
  } cases[] = {{0, 2, 0}, {4, 3, 27}, {5, 3, 55}, {65, 23, 55}, {66, 24, 0}, {68, 24, 55}, {69, 24, 0}, {79, 24, 27}};
  for (const Case& c : cases) {
    int row, col;
    tlmdef::grid_position(c.i, row, col);
    EXPECT_EQ(row, c.row) << c.i;
    EXPECT_EQ(col, c.col) << c.i;
  }
}

TEST(Tlmdef, CleanFilesListedWithoutWarningStatusZero) {
  Folder dir;
  // clang-format off
  std::string esc = line("3", "Temp\x1b[2J", "-40", "0.5", "0", "\x07" "C") + "\r\n";  // CR LF line end
  // clang-format on
  for (const char* f : {"tlmpac", "tlmlus", "tlmweb"}) dir.write(f, good);
  // A name of all 15 characters and the constant term straight after it.
  std::string full = at({{0, "4"}, {6, "Box 3 Temp (RX)"}, {21, "-60.5"}, {34, "0.612"}, {47, "-4.0e-4"}, {59, "C"}});
  dir.write("tlmdov", good + esc + full + "\n");
  run_result r = run({});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("tlmdov: DOVE, table 3: 3 entries from 3 lines\n"), std::string::npos) << r.out;
  // Control characters show as blanks, as on the screen.
  EXPECT_NE(r.out.find("   1  0  1Fh    31 Battery volts    0.5       0.0625    -0.0001   V   2   0\n"
                       "   2  1  03h     3 Temp [2J         -40       0.5       0             2  27\n"),
            std::string::npos)
      << r.out;
}

// Under a UTF-8 locale the listing shows what the grid shows: the unit's
// first character, not its first byte, and the name a character a cell, so
// the columns after it stay in line.  Under another, a byte a cell.
TEST(Tlmdef, ListsNamesAndUnitsACharacterACellUnderUtf8) {
  if (!pc::use_utf8_locale(true)) GTEST_SKIP() << "no UTF-8 locale on this machine";
  Folder dir;
  dir.write("draft", good + line("5", "Cost \u20ac/kWh", "0", "1", "0", "\u00b0C") + "\n");
  run_result r = run({"draft"});
  pc::use_utf8_locale(false);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("   1  0  1Fh    31 Battery volts    0.5       0.0625    -0.0001   V   2   0\n"
                       "   2  1  05h     5 Cost \u20ac/kWh       0         1         0         \u00b0   2  27\n"),
            std::string::npos)
      << r.out;
}

TEST(Tlmdef, StatusForWarningsAndUnreadableFiles) {
  Folder dir;
  dir.write("tlmpac", good + good);
  dir.write("draft", good);
  run_result warned = run({"-q", "tlmpac", "draft"});
  EXPECT_EQ(warned.status, 1);
  EXPECT_EQ(warned.out, "tlmpac:2: channel 1Fh (-n31) is already on line 1: this entry is never shown\n");

  run_result standalone = run({"draft"});
  EXPECT_EQ(standalone.status, 0);
  EXPECT_EQ(standalone.out.rfind("draft: not one of the four files, read as a table of its own: 1 entry", 0), 0u);

  // By default the four files; the missing ones are named, the others still checked.
  run_result missing = run({"-q"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "tlmdef: tlmlus: No such file or directory (tlmmon does not start without it)\n"
            "tlmdef: tlmweb: No such file or directory (tlmmon does not start without it)\n"
            "tlmdef: tlmdov: No such file or directory (tlmmon does not start without it)\n");
  EXPECT_NE(missing.out.find("tlmpac:2:"), std::string::npos);

  EXPECT_EQ(run({"."}).status, 2);  // a folder opens but does not read
}

}  // namespace
