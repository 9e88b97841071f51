// SPDX-License-Identifier: MIT
// Reading UTF-8 a character at a time, and the terminal-safe rule for text
// from outside under a UTF-8 locale and under the C locale.
#include <string>

#include <gtest/gtest.h>

#include "pc/console/message.h"
#include "pc/console/safe_text.h"
#include "pc/console/utf8.h"
#include "pc/host/locale.h"

namespace {

// Each sequence with the character it is, or 0 (length 0) when it is none.
TEST(Utf8, DecodesValidSequencesAndNothingElse) {
  // clang-format off
  struct Case {
    std::string bytes;
    int length;
    char32_t c;
  } cases[] = {
      {"A", 1, U'A'},
      {std::string(1, '\0'), 1, 0},
      {"\x7f", 1, 0x7f},
      {"\xc2\x80", 2, 0x80},                 // the first of two bytes, a C1 control
      {"\xc2\xb0" "C", 2, 0xb0},             // the degree sign, then what follows
      {"\xdf\xbf", 2, 0x7ff},
      {"\xe0\xa0\x80", 3, 0x800},
      {"\xe2\x82\xac", 3, 0x20ac},
      {"\xef\xbf\xbf", 3, 0xffff},
      {"\xf0\x90\x80\x80", 4, 0x10000},
      {"\xf4\x8f\xbf\xbf", 4, 0x10ffff},
      {"\x80", 0, 0},                        // a continuation byte alone
      {"\xbf\x80", 0, 0},
      {"\xc2", 0, 0},                        // cut by the end
      {"\xc2 ", 0, 0},                       // followed by no continuation byte
      {"\xe2\x82", 0, 0},
      {"\xe2\x82x", 0, 0},
      {"\xf0\x9f\x98", 0, 0},
      {"\xc0\xaf", 0, 0},                    // longer than its character needs
      {"\xc1\xbf", 0, 0},
      {"\xe0\x9f\xbf", 0, 0},
      {"\xf0\x8f\xbf\xbf", 0, 0},
      {"\xed\xa0\x80", 0, 0},                // surrogates
      {"\xed\xbf\xbf", 0, 0},
      {"\xf4\x90\x80\x80", 0, 0},            // past U+10FFFF
      {"\xf5\x80\x80\x80", 0, 0},
      {"\xfe", 0, 0},
      {"\xff", 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    char32_t got = 0;
    ASSERT_EQ(pc::utf8_decode(c.bytes.data(), c.bytes.size(), got), c.length);
    if (c.length == 0) continue;
    EXPECT_EQ(got, c.c);
    char back[4];
    EXPECT_EQ(std::string(back, static_cast<std::size_t>(pc::utf8_encode(got, back))),
              c.bytes.substr(0, static_cast<std::size_t>(c.length)));
  }
}

// Text from outside as it is written, and the cells it takes.
TEST(SafeText, UnderUtf8ACharacterACellAndABlankForAnythingElse) {
  if (!pc::use_utf8_locale(true)) GTEST_SKIP() << "no UTF-8 locale on this machine";
  // clang-format off
  struct Case {
    std::string in, out;
    int cells;
  } cases[] = {
      {"Box \xc2\xb0" "C", "Box \xc2\xb0" "C", 6},
      {"\xc3\x84\xce\xa9\xd0\x96\xe2\x82\xac\xf0\x9d\x90\x80", "\xc3\x84\xce\xa9\xd0\x96\xe2\x82\xac\xf0\x9d\x90\x80", 5},
      {"a\x1b[2J\x07\x7f", "a [2J  ", 7},              // C0 controls and DEL
      {"\xc2\x9b" "2J\xc2\x85", " 2J ", 4},              // C1 controls, encoded
      {"\x9b" "2J", " 2J", 3},                           // and as lone bytes
      {"\xc2 \x84 \xff", "     ", 5},                    // lone bytes, one blank each
      {"\xe2\x82" "x", "  x", 3},                        // a sequence cut short
      {"\xed\xa0\x80", "   ", 3},                        // a surrogate: none of it is a character
      {"\xe4\xb8\xad|e\xcc\x81|\xef\xbb\xbf", " |e | ", 6},  // two cells, none, none
      {"\xc2\xa0|\xe2\x80\x8b", "\xc2\xa0| ", 3},         // no-break space; zero width space
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    char out[64];
    int cells = -1;
    const std::size_t n = pc::safe_copy(out, c.in.data(), c.in.size(), cells);
    EXPECT_EQ(std::string(out, n), c.out);
    EXPECT_EQ(cells, c.cells);
    EXPECT_EQ(pc::safe_cells(c.in.data(), c.in.size()), c.cells);
    // Every cell of what was written begins where cell_offset says.
    std::size_t at = 0;
    for (int k = 0; k < cells; ++k) {
      EXPECT_EQ(pc::cell_offset(out, n, k), at) << "cell " << k;
      char32_t ch;
      at += static_cast<std::size_t>(pc::utf8_decode(out + at, n - at, ch));
    }
    EXPECT_EQ(pc::cell_offset(out, n, cells), n);
  }
  pc::use_utf8_locale(false);
}

// Under the C locale a byte at a time: the bytes from A0h up are cells as
// they are, so a character's first byte stays and a continuation byte
// 80h-9Fh does not.
TEST(SafeText, UnderTheCLocaleAByteACell) {
  pc::use_utf8_locale(false);
  const std::string in = "\xc3\x84 \xc2\xb0 \x1b\x9b\xff";
  char out[16];
  int cells = -1;
  const std::size_t n = pc::safe_copy(out, in.data(), in.size(), cells);
  EXPECT_EQ(std::string(out, n), "\xc3  \xc2\xb0   \xff");
  EXPECT_EQ(cells, static_cast<int>(in.size()));
  EXPECT_EQ(pc::safe_cells(in.data(), in.size()), cells);
  EXPECT_EQ(pc::cell_offset(out, n, 3), 3u);
}

// Text from outside as a message quotes it: under a UTF-8 locale a
// printable character stays, and every other byte is an escape; under the
// C locale every byte from 80h up is.
TEST(SafeText, AMessageShowsWhatItQuotes) {
  // clang-format off
  struct Case {
    std::string in, c_locale, utf8;
  } cases[] = {
      {"pass 0412.tlm", "pass 0412.tlm", "pass 0412.tlm"},
      {"a\\x\n\t\r", "a\\x\\n\\t\\x0d", "a\\x\\n\\t\\x0d"},
      {"\x1b]0;x\x07\x1b[2J\x7f", "\\x1b]0;x\\x07\\x1b[2J\\x7f", "\\x1b]0;x\\x07\\x1b[2J\\x7f"},
      {"Box \xc2\xb0" "C \xe4\xb8\xad", "Box \\xc2\\xb0C \\xe4\\xb8\\xad", "Box \xc2\xb0" "C \xe4\xb8\xad"},
      {"\xc2\x9b" "2J \x9b" "2J", "\\xc2\\x9b2J \\x9b2J", "\\xc2\\x9b2J \\x9b2J"},  // C1, encoded and alone
      {"\xe2\x82" "x \xff \xed\xa0\x80", "\\xe2\\x82x \\xff \\xed\\xa0\\x80", "\\xe2\\x82x \\xff \\xed\\xa0\\x80"},
      {"e\xcc\x81 \xe2\x80\xae", "e\\xcc\\x81 \\xe2\\x80\\xae", "e\\xcc\\x81 \\xe2\\x80\\xae"},  // no cell: joins, turns text
      {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
  };
  // clang-format on
  const bool utf8 = pc::use_utf8_locale(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    pc::use_utf8_locale(false);
    EXPECT_EQ(pc::shown_text(c.in.data(), c.in.size()), c.c_locale);
    if (utf8 && pc::use_utf8_locale(true)) {
      EXPECT_EQ(pc::shown_text(c.in.data(), c.in.size()), c.utf8);
    }
  }
  pc::use_utf8_locale(false);
}

// A message is one line, within its bound: cut between two characters,
// marked, and still ended.
TEST(SafeText, AMessageIsOneLineWithinItsBound) {
  pc::use_utf8_locale(false);
  EXPECT_EQ(pc::message_line("no line end"), "no line end\n");
  EXPECT_EQ(pc::message_line("its own\n"), "its own\n");
  EXPECT_EQ(pc::message_line("two\nlines\n"), "two\\nlines\n");
  EXPECT_EQ(pc::message_line("\non a line of its own"), "\non a line of its own\n");
  EXPECT_EQ(pc::message_line("\n\nonce"), "\n\\nonce\n");
  for (const std::string& fill : {std::string(1, 'x'), std::string("\x1b"), std::string("\t")}) {
    SCOPED_TRACE(testing::PrintToString(fill));
    std::string text;
    while (text.size() < 3000) text += fill;
    const std::string line = pc::message_line(text.c_str());
    EXPECT_LE(line.size(), pc::kMessageMost);
    EXPECT_GT(line.size(), pc::kMessageMost - 8);
    EXPECT_EQ(line.substr(line.size() - 4), "...\n");
    const std::string one = pc::shown_text(fill.data(), fill.size());
    EXPECT_EQ((line.size() - 4) % one.size(), 0u);  // whole escapes only
    EXPECT_EQ(line.find('\n'), line.size() - 1);
  }
  // Exactly as long as a message may be: whole.
  const std::string most(pc::kMessageMost - 1, 'x');
  EXPECT_EQ(pc::message_line(most.c_str()), most + "\n");
}

}  // namespace
