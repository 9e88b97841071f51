// SPDX-License-Identifier: MIT
// tlmmon on an 80x25 terminal: what a person sees, and what reaches the
// terminal, for small definition files and streams written here.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "pty_run.h"

namespace {

constexpr int ROWS = 25, COLS = 80;

// A definition-file line: channel from column 0, name from 6, coefficients
// from 21, 34 and 47, unit from 59.
std::string def(const char* chan, const char* name, const char* c1, const char* c2, const char* c3, const char* unit) {
  char b[128];
  std::snprintf(b, sizeof b, "%-6s%-15s%-13s%-13s%-12s%s", chan, name, c1, c2, c3, unit);
  std::string s = b;
  s.erase(s.find_last_not_of(' ') + 1);  // so an empty unit lies past the line's end
  return s + "\n";
}

// A grid entry as it reads on the screen: the name in 16 places, a blank,
// the value field, a blank and the unit's first character.
std::string entry(const std::string& name, const std::string& value, const std::string& unit) {
  return name + std::string(16 - name.size(), ' ') + " " + value + " " + unit;
}

// The same in count mode.
std::string count_entry(const std::string& name, const std::string& count) {
  return name + std::string(16 - name.size(), ' ') + " " + count + " raw";
}

// The screen a test expects: blank, with texts written over it in order.
struct Page {
  std::vector<std::string> rows = std::vector<std::string>(ROWS, std::string(COLS, ' '));
  Page& put(int row, int col, const std::string& text) {
    rows[static_cast<std::size_t>(row)].replace(static_cast<std::size_t>(col), text.size(), text);
    return *this;
  }
};

void expect_screen(const e2e::Screen& got, const Page& want) {
  ASSERT_EQ(got.rows.size(), want.rows.size());
  for (std::size_t r = 0; r < want.rows.size(); ++r) EXPECT_EQ(got.rows[r], want.rows[r]) << "row " << r;
}

// The first thing in the bytes from the terminal that the program did not
// write as its own: only CUP, ESC[H, ESC[2J and ESC[?25h/l are its own, and
// the CR LF of a line end.  "" when there is none.
std::string foreign_control(const std::string& raw) {
  auto digits = [&](std::size_t& i) {
    std::size_t from = i;
    while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9') ++i;
    return i > from;
  };
  for (std::size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == 0x1b) {
      std::size_t j = i + 1;
      bool own = false;
      if (j < raw.size() && raw[j] == '[') {
        ++j;
        if (raw.compare(j, 4, "?25h") == 0 || raw.compare(j, 4, "?25l") == 0) {
          own = true, j += 4;
        } else if (raw.compare(j, 2, "2J") == 0) {
          own = true, j += 2;
        } else if (j < raw.size() && raw[j] == 'H') {
          own = true, j += 1;
        } else if (digits(j) && j < raw.size() && raw[j] == ';' && (++j, digits(j)) && j < raw.size() &&
                   raw[j] == 'H') {
          own = true, j += 1;
        }
      }
      if (!own) return "at byte " + std::to_string(i) + ": " + e2e::visible(raw.substr(i, 16));
      i = j - 1;
      continue;
    }
    if (c == '\r' || c == '\n') continue;
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
      return "at byte " + std::to_string(i) + ": " + e2e::visible(raw.substr(i, 16));
  }
  return "";
}

class Tlmmon : public ::testing::Test {
 protected:
  // The four definition files, in table order.
  void defs(const std::string& pac, const std::string& lus, const std::string& web, const std::string& dov) {
    dir.write("tlmpac", pac);
    dir.write("tlmlus", lus);
    dir.write("tlmweb", web);
    dir.write("tlmdov", dov);
  }

  // Channel 00 of each spacecraft, told apart by its name.
  void one_channel_each() {
    defs(def("00", "PACSAT ch0", "0", "1", "0", "V"), def("00", "LUSAT ch0", "0", "1", "0", "V"),
         def("00", "WEBER ch0", "0", "1", "0", "V"), def("00", "DOVE ch0", "0", "1", "0", "V"));
  }

  e2e::Screen screen(std::vector<std::string> args, const std::string& input, int rows = ROWS, int cols = COLS) {
    e2e::Run run;
    run.args = std::move(args);
    run.dir = dir.path();
    run.input = input;
    run.rows = rows;
    run.cols = cols;
    e2e::Screen s = e2e::on_terminal(TLMMON_BIN, run);
    EXPECT_FALSE(s.timed_out);
    EXPECT_EQ(foreign_control(s.raw), "");
    return s;
  }

  e2e::Output pipes(std::vector<std::string> args, const std::string& input) {
    e2e::Run run;
    run.args = std::move(args);
    run.dir = dir.path();
    run.input = input;
    e2e::Output o = e2e::on_pipes(TLMMON_BIN, run);
    EXPECT_FALSE(o.timed_out);
    return o;
  }

  e2e::TempDir dir;
};

TEST_F(Tlmmon, GridPlacesEntriesByTheirIndexAndClampsPastTheLastRow) {
  // 72 entries whose channels run backwards from 47h, so the place follows
  // the entry's index, not its channel number.
  std::string pac;
  for (int i = 0; i < 72; ++i) {
    char chan[8], name[16];
    std::snprintf(chan, sizeof chan, "%02x", 0x47 - i);
    std::snprintf(name, sizeof name, "Entry %02d", i);
    pac += def(chan, name, "0", "1", "0", "V");
  }
  defs(pac, "", "", "");

  const std::string start =
      "PACSAT-11 uptime is 1.\n"
      "TLM: 47:01 46:02 45:03 43:05 42:06\n"
      "06:42 05:43 04:44 03:45\n";
  Page want;
  want.put(0, 0, "PACSAT   uptime is 1.")
      .put(2, 0, entry("Entry 00", "  1.00", "V"))
      .put(2, 27, entry("Entry 01", "  2.00", "V"))
      .put(2, 55, entry("Entry 02", "  3.00", "V"))
      .put(3, 27, entry("Entry 04", "  5.00", "V"))
      .put(3, 55, entry("Entry 05", "  6.00", "V"))
      .put(23, 55, entry("Entry 65", " 66.00", "V"))
      .put(24, 0, entry("Entry 66", " 67.00", "V"))
      .put(24, 27, entry("Entry 67", " 68.00", "V"))
      .put(24, 55, entry("Entry 68", " 69.00", "V"));
  {
    SCOPED_TRACE("entries 0 to 68");
    e2e::Screen s = screen({}, start);
    EXPECT_EQ(s.status, 0);
    expect_screen(s, want);
  }

  // Entries 69 to 71 would stand on row 25: they land on row 24 over 66 to 68.
  want.put(24, 0, entry("Entry 69", " 70.00", "V"))
      .put(24, 27, entry("Entry 70", " 71.00", "V"))
      .put(24, 55, entry("Entry 71", " 72.00", "V"));
  {
    SCOPED_TRACE("entries past 68");
    e2e::Screen s = screen({}, start + "TLM: 02:46 01:47 00:48\n");
    EXPECT_EQ(s.status, 0);
    expect_screen(s, want);
  }
}

TEST_F(Tlmmon, HeaderLinesShowOnTheTopRowAndChooseTheSpacecraft) {
  one_channel_each();
  struct Case {
    const char* what;
    std::string headers;  // followed by the sample 00:0a
    std::string top;      // row 0
    std::string shown;    // whose channel 00 shows on row 2; "" for none
  } cases[] = {
      {"no header yet: the last table loaded", "", "", "DOVE ch0"},
      {"the whole header shows", "LUSAT-11 uptime is 98/17:41:12.\n", "LUSAT   uptime is 98/17:41:12.", "LUSAT ch0"},
      {"the CR of a CR LF line end is not in the line", "PACSAT-11 uptime is 123/04:05:06.\r\n",
       "PACSAT   uptime is 123/04:05:06.", "PACSAT ch0"},
      {"a shorter header blanks the rest of the row",
       "WEBER-11 uptime is 211/02:33:50.  Time is Sun Dec 20 01:02:03 2026\nDOVE-1 uptime is 7/09:13:27.\n",
       "DOVE   uptime is 7/09:13:27.", "DOVE ch0"},
      {"WEBER", "WEBER-11 uptime is 2.\n", "WEBER   uptime is 2.", "WEBER ch0"},
      {"six characters are enough", "PACSAT-11 uptim\n", "PACSAT   uptim", "PACSAT ch0"},
      {"two blanks: not a header", "PACSAT-11  uptime is 1.\n", "", "DOVE ch0"},
      {"leading dashes are skipped", "-PACSAT-11 uptime is 5.\n", "PACSAT   uptime is 5.", "PACSAT ch0"},
      {"no dash before the blank: the token runs on to the next dash", "DOVE uptime is 12-34.\n",
       "DOVE uptime is 12   uptime is 12", ""},
      {"shown from its first capital, compared whole", "x9PACSAT-11 uptime is 5.\n", "PACSAT   uptime is 5.", ""},
      {"the comparison is case-sensitive", "pacsat-11 uptime is 1.\n", "   uptime is 1.", ""},
      {"a spacecraft not in the tables", "PACSAT-11 uptime is 1.\nUOSAT-5 uptime is 45/11:22:33.\n",
       "UOSAT   uptime is 45/11:22:33.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Screen s = screen({}, c.headers + "TLM: 00:0a\n");
    EXPECT_EQ(s.status, 0);
    Page want;
    want.put(0, 0, c.top);
    if (!c.shown.empty()) want.put(2, 0, entry(c.shown, " 10.00", "V"));
    expect_screen(s, want);
  }
}

TEST_F(Tlmmon, LinesEndAtCrLfOrCrLf) {
  one_channel_each();
  // The same three lines with every kind of end; were an end taken for
  // part of a line, the header would name no spacecraft or a sample would
  // be lost.
  struct Case {
    const char* what;
    std::string input;
  } cases[] = {
      {"LF", "LUSAT-1 uptime 2\nTLM: 00:0a\n00:0b\n"},
      {"CR LF", "LUSAT-1 uptime 2\r\nTLM: 00:0a\r\n00:0b\r\n"},
      {"CR", "LUSAT-1 uptime 2\rTLM: 00:0a\r00:0b\r"},
      {"LF CR: two ends", "LUSAT-1 uptime 2\n\rTLM: 00:0a\n\r00:0b\n\r"},
      {"mixed", "LUSAT-1 uptime 2\rTLM: 00:0a\r\n00:0b\n"},
      {"the last line without an end", "LUSAT-1 uptime 2\nTLM: 00:0a\n00:0b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Screen s = screen({}, c.input);
    EXPECT_EQ(s.status, 0);
    expect_screen(s, Page().put(0, 0, "LUSAT   uptime 2").put(2, 0, entry("LUSAT ch0", " 11.00", "V")));
    e2e::Output o = pipes({"-n0"}, c.input);
    EXPECT_EQ(o.out, " 10.00\n 11.00\n");
  }
}

// A telemetry line of 450 characters: `head`, pairs of channel 7f (in no
// table) and a blank or more up to column `at`, `text` there, then pairs of
// channel 00 that the buffer of 399 characters never holds.
std::string line_of_450(const std::string& head, std::size_t at, const std::string& text) {
  std::string s = head;
  while (s.size() + 6 < at) s += " 7f:00";
  s.resize(at, ' ');
  s += text;
  while (s.size() < 450) s += " 00:ff";
  s.resize(450);
  return s + "\n";
}

TEST_F(Tlmmon, PairCutByTheLineBufferIsNotTaken) {
  const std::string both =
      def("00", "Battery", "0.0", "0.02", "0.0", "V") + def("01", "Temp", "-40.0", "0.5", "0.0", "C");
  defs(both, both, both, both);
  struct Case {
    const char* what;
    std::string input;
    std::string temp;        // entry 1 on the screen
    std::string log0, log1;  // -n0 and -n1
  } cases[] = {
      // 01:34 with its 4 the 400th character: kept, it would read 01:3.
      {"the value's last digit cut", line_of_450("TLM: 00:c8", 395, "01:34"), std::string(25, ' '), "  4.00\n", ""},
      // The pair before it whole, the cut one 00:1 of 00:10.
      {"a whole pair before the cut", line_of_450("TLM: 00:c8", 389, "01:34 00:10"), entry("Temp", "-14.00", "C"),
       "  4.00\n", "-14.00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Screen s = screen({}, c.input);
    EXPECT_EQ(s.status, 0);
    expect_screen(s, Page().put(2, 0, entry("Battery", "  4.00", "V")).put(2, 27, c.temp));
    EXPECT_EQ(pipes({"-n0"}, c.input).out, c.log0);
    EXPECT_EQ(pipes({"-n1"}, c.input).out, c.log1);
  }
}

TEST_F(Tlmmon, HeaderThatFillsItsLastRowBlanksNoMore) {
  one_channel_each();
  // 160 characters shown: the top two rows, and the grid entry under them
  // keeps its first character.
  const std::string rest = " uptime " + std::string(152 - 8, 'x');
  e2e::Screen s = screen({}, "TLM: 00:0a\nPACSAT-11" + rest + "\n");
  EXPECT_EQ(s.status, 0);
  const std::string shown = "PACSAT  " + rest;
  expect_screen(
      s, Page().put(0, 0, shown.substr(0, 80)).put(1, 0, shown.substr(80)).put(2, 0, entry("DOVE ch0", " 10.00", "V")));
}

// Whatever size the terminal reports, the header's row is blank after it
// and the grid stands where it belongs; on the smallest ones everything is
// clamped into the screen.  A header of the line's full length first, so
// that the blanks after the last one are the most the width allows.
TEST_F(Tlmmon, AnyTerminalSizeShowsTheScreen) {
  one_channel_each();
  const std::string longest = "PACSAT-11 uptime " + std::string(399 - 17, 'x');
  const std::string input = longest + "\nTLM: 00:0a\nPACSAT-11 uptime is 1/2\nTLM: 00:0b\n";
  struct Case {
    int rows, cols;
  } cases[] = {{25, 579}, {25, 600}, {25, 1000}, {25, 65535}, {60, 400}, {1, 1}, {1, 65535}, {3, 7}, {24, 79}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
    e2e::Screen s = screen({}, input, c.rows, c.cols);
    EXPECT_EQ(s.status, 0);
    if (c.rows < 25 || c.cols < 400) continue;  // the long header wraps, or the grid is clamped
    ASSERT_EQ(s.rows.size(), static_cast<std::size_t>(c.rows));
    for (int r = 0; r < c.rows; ++r) {
      std::string got = s.rows[static_cast<std::size_t>(r)];
      EXPECT_EQ(got.size(), static_cast<std::size_t>(c.cols)) << "row " << r;
      got.erase(got.find_last_not_of(' ') + 1);
      EXPECT_EQ(got, r == 0   ? "PACSAT   uptime is 1/2"
                     : r == 2 ? entry("PACSAT ch0", " 11.00", "V")
                              : "")
          << "row " << r;
    }
  }
}

TEST_F(Tlmmon, HiddenSamplesLeaveTheScreenAndCursorAlone) {
  one_channel_each();
  dir.write("tlmpac", def("00", "PACSAT ch0", "0", "1", "0", "V") + def("01", "PACSAT ch1", "0", "1", "0", "V"));
  // clang-format off
  struct Case {
    const char* what;
    std::string input;
    Page want;
    int row, col;  // where the cursor is left
  } cases[] = {
      {"a channel not in the table", "PACSAT-11 uptime is 1.\nTLM: 00:0a 7f:01\n",
       Page().put(0, 0, "PACSAT   uptime is 1.").put(2, 0, entry("PACSAT ch0", " 10.00", "V")), 2, 25},
      {"until the next recognised header",
       "PACSAT-11 uptime is 1.\nTLM: 00:0a\nUOSAT-5 uptime is 2.\nTLM: 00:0b 01:0b\n",
       Page().put(0, 0, "PACSAT   uptime is 1.").put(0, 0, "UOSAT   uptime is 2. ")
           .put(2, 0, entry("PACSAT ch0", " 10.00", "V")),
       0, 20},
      {"and no longer", "PACSAT-11 uptime is 1.\nTLM: 00:0a\nUOSAT-5 uptime is 2.\nTLM: 00:0b\n"
                        "PACSAT-11 uptime is 3.\nTLM: 01:0c\n",
       Page().put(0, 0, "PACSAT   uptime is 3.").put(2, 0, entry("PACSAT ch0", " 10.00", "V"))
           .put(2, 27, entry("PACSAT ch1", " 12.00", "V")),
       2, 52},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Screen s = screen({}, c.input);
    EXPECT_EQ(s.status, 0);
    expect_screen(s, c.want);
    EXPECT_EQ(s.cursor_row, c.row);
    EXPECT_EQ(s.cursor_col, c.col);
    EXPECT_TRUE(s.cursor_visible);
  }
}

TEST_F(Tlmmon, ConvertsWithTheEntrysPolynomial) {
  struct Case {
    const char* what;
    std::string dov;    // the definition file
    std::string input;  // lines before any header: table 3
    std::string row2;
  } cases[] = {
      {"linear, and a last line without its line end", def("00", "Bus Volts", "0", "0.02", "0", "V"), "TLM: 00:c8",
       entry("Bus Volts", "  4.00", "V")},
      {"ffff is -1", def("00", "Bus Volts", "0", "0.02", "0", "V"), "TLM: 00:ffff\n",
       entry("Bus Volts", " -0.02", "V")},
      {"quadratic, of -1", def("00", "Quad", "10", "0.5", "0.25", "W"), "TLM: 00:ffff\n", entry("Quad", "  9.75", "W")},
      {"a coefficient in exponent form", def("00", "+10V Bus", "0", "6.25e-2", "0", "V"), "TLM: 00:a0\n",
       entry("+10V Bus", " 10.00", "V")},
      {"a temperature", def("00", "Box 3 Temp (RX)", "-60.5", "0.612", "-4.0e-4", "C"), "TLM: 00:80\n",
       entry("Box 3 Temp (RX)", " 11.28", "C")},
      {"1000 and more widen the field", def("00", "+Z Array Cur", "0", "1", "0", "mA"), "TLM: 00:3e8\n",
       entry("+Z Array Cur", "1000.00", "m")},
      {"the most negative raw value", def("00", "Signed", "0", "1", "0", "V"), "TLM: 00:8000\n",
       entry("Signed", "-32768.00", "V")},
      {"a continuation line, after a passed-over one", def("00", "Bus Volts", "0", "0.02", "0", "V"),
       "DOVE-1>TLM <UI>: 00:11\n00:c8 01:22\n", entry("Bus Volts", "  4.00", "V")},
      {"the first of two entries for a channel",
       def("00", "Bus Volts", "0", "0.02", "0", "V") + def("00", "Bus Volts old", "0", "0.04", "0", "V"),
       "TLM: 00:c8\n", entry("Bus Volts", "  4.00", "V")},
      // An empty unit is printed as a NUL, which a terminal does not show.
      {"an empty unit", def("00", "Frame Counter", "0", "1", "0", ""), "TLM: 00:2a\n",
       entry("Frame Counter", " 42.00", " ")},
      {"a line that ends inside the name", "00    Short\n", "TLM: 00:05\n", entry("Short", "  0.00", " ")},
      {"nothing of an earlier, longer line", def("00", "Bus Volts", "1", "2", "3", "V") + "01    Short\n",
       "TLM: 01:05\n", std::string(27, ' ') + entry("Short", "  0.00", " ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    defs("", "", "", c.dov);
    e2e::Screen s = screen({}, c.input);
    EXPECT_EQ(s.status, 0);
    expect_screen(s, Page().put(2, 0, c.row2));
  }
}

// An empty unit is printed as a NUL: into a pipe it stays one, on the
// terminal it is a blank cell, as on the PC's screen, so it does not leave
// the unit letter of what was shown there before.
TEST_F(Tlmmon, EmptyUnitIsPrintedAsNul) {
  defs(def("00", "Bus Volts", "0", "1", "0", "V"), "", "", def("00", "Frame Counter", "0", "1", "0", ""));
  e2e::Output o = pipes({}, "TLM: 00:2a\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(e2e::visible(o.out), e2e::visible(entry("Frame Counter", " 42.00", std::string(1, '\0'))));

  // PACSAT's entry 0 with its unit, then DOVE's in the same place.
  e2e::Screen s = screen({}, "PACSAT-11 uptime is 1.\nTLM: 00:07\nDOVE-1 uptime is 2.\nTLM: 00:2a\n");
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.rows[2], entry("Frame Counter", " 42.00", " ") + std::string(COLS - 25, ' '));
}

TEST_F(Tlmmon, CountModeShowsRawValues) {
  struct Case {
    const char* what;
    std::string input;
    std::string row2;
  } cases[] = {
      {"right-aligned in three places", "TLM: 00:05\n", count_entry("Voice Msg Count", "  5")},
      {"two digits", "TLM: 00:ff\n", count_entry("Voice Msg Count", "255")},
      {"ffff unsigned", "TLM: 00:ffff\n", count_entry("Voice Msg Count", "65535")},
      {"a shorter count leaves the tail of a longer one", "TLM: 00:ffff\nTLM: 00:05\n",
       count_entry("Voice Msg Count", "  5") + "aw"},
  };
  // The coefficients do not matter.
  defs("", "", "", def("00", "Voice Msg Count", "10", "0.5", "0.25", "V"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Screen s = screen({"-c"}, c.input);
    EXPECT_EQ(s.status, 0);
    expect_screen(s, Page().put(2, 0, c.row2));
  }
}

TEST_F(Tlmmon, TusLineFillsTheBottomRow) {
  defs("", "", "", def("05", "Status Ch", "0", "1", "0", "V"));
  const std::vector<std::string> bytes = {"81", "38", "5e", "96", "73", "7a", "74", "e5", "f8", "90",
                                          "8f", "af", "af", "cc", "52", "52", "14", "7f", "bc", "5b"};
  std::string fields;
  for (const std::string& b : bytes) fields += " " + b;
  auto bottom = [](Page p, std::vector<std::string> shown) {
    for (std::size_t j = 0; j < shown.size(); ++j) p.put(24, static_cast<int>(4 * j), shown[j] + " ");
    return p;
  };
  auto with = [&](std::size_t j, const char* text, std::vector<std::string> v) {
    v[j] = text;
    return v;
  };
  std::string garbled = "TUS:" + fields;
  garbled.replace(4 + 3 * 2 + 1, 2, "zz");  // field 2

  struct Case {
    const char* what;
    std::string input;
    Page want;
  } cases[] = {
      {"twenty fields at every fourth column", "TUS:" + fields + "\n", bottom(Page(), bytes)},
      {"the tag anywhere; TUS before TLM and before >", "TLM: 05:07 PACSAT-11>STATUS TUS:" + fields + "\n",
       bottom(Page(), bytes)},
      {"a field that does not parse shows the one before", garbled + "\n", bottom(Page(), with(2, "38", bytes))},
      {"or the last sample value, in 16 bits", "TLM: 05:fff0\nTUS: zz" + fields.substr(3) + "\n",
       bottom(Page().put(2, 0, entry("Status Ch", "-16.00", "V")), with(0, "fff0", bytes))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Screen s = screen({}, c.input);
    EXPECT_EQ(s.status, 0);
    expect_screen(s, c.want);
  }
}

TEST_F(Tlmmon, SingleChannelLogScrolls) {
  // -n is decimal: 31 is channel 1fh, not the channel written 31.
  defs(def("1f", "Bat Temp", "0", "0.5", "0", "C") + def("31", "Other", "0", "1", "0", "V"), "", "", "");
  std::string input = "PACSAT-11 uptime is 1.\nTUS: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14\n";
  for (int k = 1; k <= 40; ++k) {
    char line[64];
    std::snprintf(line, sizeof line, "TLM: 1e:01 1f:%02x 31:77\n", k);
    input += line;
  }
  e2e::Screen s = screen({"-n31"}, input);
  EXPECT_EQ(s.status, 0);
  // 40 lines on 25 rows: the first 16 have scrolled away, the cursor waits on
  // the empty last row.
  Page want;
  for (int k = 17; k <= 40; ++k) {
    char v[16];
    std::snprintf(v, sizeof v, "%6.2f", k * 0.5);
    want.put(k - 17, 0, v);
  }
  expect_screen(s, want);
  EXPECT_EQ(s.cursor_row, 24);
  EXPECT_EQ(s.cursor_col, 0);
}

TEST_F(Tlmmon, OutputToAPipeIsThePrintedTextAlone) {
  defs(def("00", "Zero", "0", "1", "0", "V") + def("1f", "Bat Temp", "0", "0.5", "0", "C") +
           def("31", "Other", "0", "1", "0", "V"),
       "", "", def("1f", "Dove 1f", "100", "1", "0", "C"));
  const std::string pass =
      "TLM: 1f:02 31:09\n"  // before any header: DOVE
      "PACSAT-11 uptime is 1.\n"
      "TUS: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14\n"
      "TLM: 00:0a 1e:01 1f:03 31:09\n"
      "1f:04\n"
      "PACSAT-11>TLM <UI>: 1f:05\n"
      "UOSAT-5 uptime is 1.\n"
      "TLM: 1f:06\n"
      "DOVE-1 uptime is 1.\n"
      "TLM: 1f:ffff\n";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
  } cases[] = {
      {{"-n31"}, pass, "102.00\n  1.50\n  2.00\n 99.00\n"},
      {{"/N31"}, pass, "102.00\n  1.50\n  2.00\n 99.00\n"},
      {{"-n49"}, pass, "  9.00\n"},
      {{"-n"}, pass, " 10.00\n"},
      {{"-c", "-n31"}, pass, "2\n3\n4\n65535\n"},
      {{"-n31", "-n-1"},
       "PACSAT-11 uptime is 1.\nTLM: 1f:03\n",
       "PACSAT   uptime is 1." + entry("Bat Temp", "  1.50", "C")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args.back() : ""));
    e2e::Output o = pipes(c.args, c.input);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(e2e::visible(o.out), e2e::visible(c.out));
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(Tlmmon, MissingDefinitionFileEndsWithStatus1) {
  const std::string message = "Can't read telemetry definition file\n: No such file or directory\n";
  const char* const files[] = {"tlmpac", "tlmlus", "tlmweb", "tlmdov"};
  for (const char* missing : files) {
    SCOPED_TRACE(missing);
    defs("", "", "", "");
    std::remove((dir.path() + "/" + missing).c_str());
    e2e::Output o = pipes({}, "TLM: 00:01\n");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, message);
    EXPECT_EQ(o.out, "");
  }
  {
    SCOPED_TRACE("before the options are read");
    e2e::Output o = pipes({"-x"}, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, message);
    EXPECT_EQ(o.out, "");
  }
  {
    SCOPED_TRACE("on the terminal, after the screen is cleared");
    e2e::Screen s = screen({}, "");
    EXPECT_EQ(s.status, 1);
    expect_screen(s, Page().put(0, 0, "Can't read telemetry definition file").put(1, 0, ": No such file or directory"));
  }
}

TEST_F(Tlmmon, BadOptionPrintsUsageWithStatus2) {
  defs("", "", "", def("00", "Zero", "0", "1", "0", "V"));
  const std::string usage = "v - print as volts\ns - read from com1 \n";
  const std::vector<std::vector<std::string>> bad = {
      {"c"}, {"-"}, {"-x"}, {"/?"}, {"-c", "n31"}, {"-c", "-q", "-s"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args.back());
    e2e::Output o = pipes(args, "TLM: 00:01\n");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, usage);
    EXPECT_EQ(o.err, "");
  }
  {
    SCOPED_TRACE("on the terminal");
    e2e::Screen s = screen({"-x"}, "TLM: 00:01\n");
    EXPECT_EQ(s.status, 2);
    expect_screen(s, Page().put(0, 0, "v - print as volts").put(1, 0, "s - read from com1"));
  }
}

TEST_F(Tlmmon, ControlBytesFromOutsideNeverReachTheTerminal) {
  // clang-format off
  struct Case {
    const char* what;
    std::string pac;  // definition file
    std::string input;
    Page want;
  } cases[] = {
      {"cursor movement in a header", "", "PACSAT-11 uptime is 1\x1b[10;10Hxx.\n",
       Page().put(0, 0, "PACSAT   uptime is 1 [10;10Hxx.")},
      {"clear screen in a header", "", "PACSAT-11 uptime is 1\x1b[2J\x1b[H.\n",
       Page().put(0, 0, "PACSAT   uptime is 1 [2J [H.")},
      {"window title", "", "PACSAT-11 uptime is 1\x1b]0;owned\x07.\n", Page().put(0, 0, "PACSAT   uptime is 1 ]0;owned .")},
      {"clipboard", "", "PACSAT-11 uptime is 1\x1b]52;c;aGVsbG8=\x1b\\.\n",
       Page().put(0, 0, "PACSAT   uptime is 1 ]52;c;aGVsbG8= \\.")},
      {"8-bit CSI and OSC", "", "PACSAT-11 uptime is 1\x9b" "2J\x9d" "0;owned\x9c.\n",
       Page().put(0, 0, "PACSAT   uptime is 1 2J 0;owned .")},
      {"backspace, tab, DEL", "", "PACSAT-11 uptime is 1\b\bxx\tyy\x7f.\n",
       Page().put(0, 0, "PACSAT   uptime is 1  xx yy .")},
      {"in the spacecraft token", "", "PAC\x1b[2JSAT-11 uptime is 1.\n", Page().put(0, 0, "PAC [2JSAT   uptime is 1.")},
      {"in a channel name", def("00", "Bus\x1b[2J\x1b]0;x", "0", "1", "0", "V"),
       "PACSAT-11 uptime is 1.\nTLM: 00:0a\n",
       Page().put(0, 0, "PACSAT   uptime is 1.").put(2, 0, entry("Bus [2J ]0;x", " 10.00", "V"))},
      {"in a unit", def("00", "Bus", "0", "1", "0", "\x1b[2J"), "PACSAT-11 uptime is 1.\nTLM: 00:0a\n",
       Page().put(0, 0, "PACSAT   uptime is 1.").put(2, 0, entry("Bus", " 10.00", " "))},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    defs(c.pac, "", "", "");
    e2e::Screen s = screen({}, c.input);  // checks that the bytes hold no foreign control
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.title, "");
    expect_screen(s, c.want);
  }
}

// The cells of a row as the terminal shows them: one UTF-8 character each.
std::vector<std::string> cells_of(const std::string& row) {
  std::vector<std::string> cells;
  for (unsigned char c : row) {
    if ((c & 0xc0) != 0x80 || cells.empty()) cells.emplace_back();
    cells.back() += static_cast<char>(c);
  }
  return cells;
}

// A row of the screen as the terminal gives it, a character a cell:
// blanks, with texts written over it at columns counted in cells.
std::string row_of(std::vector<std::pair<int, std::string>> texts) {
  std::vector<std::string> row(COLS, " ");
  for (const auto& [col, text] : texts) {
    std::vector<std::string> cells = cells_of(text);
    for (std::size_t i = 0; i < cells.size(); ++i) row[static_cast<std::size_t>(col) + i] = cells[i];
  }
  std::string joined;
  for (const std::string& c : row) joined += c;
  return joined;
}

// tlmmon with the locale's variables as given (the others unset).
e2e::Run in_locale(std::vector<std::string> env, const std::string& dir, const std::string& input, bool log = false) {
  e2e::Run run;
  run.args = {"-u", "LC_ALL", "-u", "LC_CTYPE", "-u", "LANG"};
  run.args.insert(run.args.end(), env.begin(), env.end());
  run.args.push_back(TLMMON_BIN);
  if (log) run.args.push_back("-n0");
  run.dir = dir;
  run.input = input;
  return run;
}

// Under a UTF-8 locale names, units and received text are taken a
// character a cell on a UTF-8 terminal: a row with a unit of two bytes
// keeps its places, and a unit's first character is all of that character.
TEST_F(Tlmmon, TextPastAsciiTakesOneCellACharacterUnderUtf8) {
  // clang-format off
  defs(def("00", "Box \xc2\xb0" "C temp", "0", "1", "0", "\xc2\xb0" "C") + def("01", "\xc3\x84nderung", "0", "1", "0", "\xc3\x84") +
           def("02", "\xce\xa9 \xe2\x82\xac", "0", "1", "0", "V"),
       "", "", "");
  const std::string input = "PACSAT-11 uptime is 1 \xc2\xb0" "C \xc3\x84.\nTLM: 00:0a 01:0b 02:0c\n";
  e2e::Screen s = e2e::on_terminal("/usr/bin/env", in_locale({"LANG=C.UTF-8"}, dir.path(), input));
  ASSERT_EQ(s.status, 0);
  ASSERT_EQ(s.rows.size(), static_cast<std::size_t>(ROWS));
  EXPECT_EQ(s.rows[0], row_of({{0, "PACSAT   uptime is 1 \xc2\xb0" "C \xc3\x84."}}));
  EXPECT_EQ(s.rows[2], row_of({{0, "Box \xc2\xb0" "C temp       10.00 \xc2\xb0"},
                                         {27, "\xc3\x84nderung          11.00 \xc3\x84"},
                                         {55, "\xce\xa9 \xe2\x82\xac               12.00 V"}}));
  // clang-format on
  for (int r = 3; r < ROWS; ++r) EXPECT_EQ(s.rows[static_cast<std::size_t>(r)], row_of({})) << "row " << r;
}

// Bytes of no character, and characters of no cell or two, are blanks:
// never a replacement glyph, and never a shifted row.
TEST_F(Tlmmon, BytesOfNoCharacterAreBlanksUnderUtf8) {
  defs(def("00", "cut \xe2\x82 lone \xc2", "0", "1", "0", "\xc2"), "", "", "");
  // clang-format off
  struct Case {
    const char* what;
    std::string text, shown;
  } cases[] = {
      {"a lone lead byte and a lone continuation byte", "\xc2 \x84 x", "    x"},
      {"a sequence cut short", "\xe2\x82 x", "   x"},
      {"a surrogate and an overlong slash", "\xed\xa0\x80\xc0\xafx", "     x"},
      {"a wide character, a combining mark, a C1 control", "\xe4\xb8\xad e\xcc\x81 \xc2\x9b" "2J", "  e   2J"},
      {"bytes past any character", "\xf5\xff\xfe\xf4\x90\x80\x80!", "       !"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = "PACSAT-11 uptime is " + c.text + "\nTLM: 00:0a\n";
    e2e::Screen s = e2e::on_terminal("/usr/bin/env", in_locale({"LANG=C.UTF-8"}, dir.path(), input));
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.rows[0], row_of({{0, "PACSAT   uptime is " + c.shown}}));
    EXPECT_EQ(s.rows[2], row_of({{0, "cut    lone       10.00  "}}));
    EXPECT_EQ(s.raw.find("\xef\xbf\xbd"), std::string::npos);
    for (const std::string& row : s.rows) EXPECT_EQ(row.find("\xef\xbf\xbd"), std::string::npos) << row;
  }
}

// The locale is the first of LC_ALL, LC_CTYPE and LANG that is set: under
// a UTF-8 one a character stays whole, under any other text is taken a
// byte at a time as before (a byte 80h-9Fh is a blank, so the second byte
// of an A with diaeresis is).  Into a pipe as on the terminal.
TEST_F(Tlmmon, LocaleDecidesBetweenCharactersAndBytes) {
  one_channel_each();
  struct Case {
    std::vector<std::string> env;
    bool utf8;
  } cases[] = {
      {{"LANG=C.UTF-8"}, true},
      {{"LANG=C"}, false},
      {{}, false},
      {{"LANG=C", "LC_CTYPE=C.UTF-8"}, true},
      {{"LC_ALL=C", "LC_CTYPE=C.UTF-8"}, false},
      {{"LC_ALL=C.UTF-8", "LANG=C"}, true},
      {{"LANG=xx_NOWHERE.UTF-8"}, false},  // a locale the machine does not have
  };
  const std::string input = "PACSAT-11 uptime is \xc3\x84 \xc2\xb0 \xc2.\nTLM: 00:2a\n";
  for (const Case& c : cases) {
    std::string env;
    for (const std::string& e : c.env) env += e + " ";
    SCOPED_TRACE(env);
    const std::string header =
        c.utf8 ? "PACSAT   uptime is \xc3\x84 \xc2\xb0  ." : "PACSAT   uptime is \xc3  \xc2\xb0 \xc2.";
    e2e::Output o = e2e::on_pipes("/usr/bin/env", in_locale(c.env, dir.path(), input));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(e2e::visible(o.out), e2e::visible(header + "PACSAT ch0        42.00 V"));
    // The log's number is written as in the C locale whatever the locale.
    e2e::Output log = e2e::on_pipes("/usr/bin/env", in_locale(c.env, dir.path(), "TLM: 00:2a\n", true));
    EXPECT_EQ(log.out, " 42.00\n");
  }
}

}  // namespace
