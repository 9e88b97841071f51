// SPDX-License-Identifier: MIT
// The difference of a wanted screen against the one a terminal shows: the
// bytes it gives, played into a terminal that shows the last screen sent,
// make it show the wanted one, cursor and all; and what it sends for the
// usual changes.
#include "pc/console/screen_diff.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "term.h"

namespace {

using pc::Cell;

// A wanted screen kept as the console keeps it: a ring of rows.
struct Wanted {
  Wanted(int r, int c) : rows(r), cols(c), cells(static_cast<std::size_t>(r * c), U' ') {}
  int rows, cols, top = 0, scrolls = 0;
  int row = 0, col = 0;
  std::vector<Cell> cells;

  pc::ScreenCells screen() const { return pc::ScreenCells{cells.data(), rows, cols, top}; }
  Cell& at(int r, int c) { return cells[screen().offset(r) + static_cast<std::size_t>(c)]; }
  void scroll() {
    for (int c = 0; c < cols; ++c) at(0, c) = U' ';
    top = (top + 1) % rows;
    if (scrolls < rows) ++scrolls;
  }
  // As the terminal shows it: the deferred wrap shows the cursor in the
  // last column.
  Screen shown(bool utf8) {
    Screen s;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) s.cells.push_back(term_shows(static_cast<int>(at(r, c)), utf8));
    s.row = row;
    s.col = col < cols ? col : cols - 1;
    return s;
  }
};

std::string send(pc::ScreenDiff& diff, Wanted& w, bool utf8) {
  std::string out;
  diff.send(w.screen(), w.scrolls, w.row, w.col, utf8, out);
  w.scrolls = 0;
  return out;
}

// Random changes, many or few, with scrolls and the cursor anywhere (the
// deferred wrap too), and now and then someone else moving the terminal's
// cursor between two sends.
TEST(ScreenDiff, TheBytesMakeTheTerminalShowTheWantedScreen) {
  struct Case {
    int rows, cols;
    bool utf8;
  };
  for (Case k : {Case{25, 80, false}, Case{7, 13, false}, Case{1, 5, false}, Case{25, 80, true}, Case{9, 30, true}}) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(std::to_string(k.rows) + "x" + std::to_string(k.cols) + (k.utf8 ? " UTF-8" : " bytes") + ", seed " +
                   std::to_string(seed));
      std::mt19937 rng(seed);
      auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
      auto cell = [&]() -> Cell {
        switch (pick(8)) {
          case 0: return U' ';
          case 1:
            return k.utf8 ? static_cast<Cell>(pick(2) ? 0xe9 + pick(20) : 0x410 + pick(64))
                          : static_cast<Cell>(0xa0 + pick(0x5f));
          default: return static_cast<Cell>('!' + pick(94));
        }
      };
      Term term(k.rows, k.cols, k.utf8);
      pc::ScreenDiff diff;
      diff.reset(k.rows, k.cols);
      Wanted w(k.rows, k.cols);
      for (int step = 0; step < 60; ++step) {
        switch (pick(7)) {
          case 6:  // rows of one character of two, which a scroll leaves alike
            for (int r = 0; r < k.rows; ++r)
              for (int c = 0; c < k.cols; ++c) w.at(r, c) = r % 2 == 0 || pick(2) ? U'a' : U'b';
            break;
          case 0:  // most of the screen
            for (Cell& c : w.cells) c = pick(3) ? cell() : U' ';
            break;
          case 1:  // all blank but a few
            for (Cell& c : w.cells) c = pick(20) ? U' ' : cell();
            break;
          case 2:  // scrolled, with a new bottom row
            for (int n = 1 + pick(k.rows + 1); n > 0; --n) w.scroll();
            for (int c = 0; c < k.cols; ++c) w.at(k.rows - 1, c) = cell();
            break;
          default:  // a few cells
            for (int n = pick(12); n > 0; --n) w.at(pick(k.rows), pick(k.cols)) = cell();
            break;
        }
        w.row = pick(k.rows);
        w.col = pick(4) == 0 ? k.cols : pick(k.cols);
        if (pick(5) == 0) term.feed("\x1b[" + std::to_string(1 + pick(k.rows)) + ";1H");
        term.feed(send(diff, w, k.utf8));
        const Screen want = w.shown(k.utf8), have = term.screen();
        ASSERT_EQ(have, want) << "step " << step << ", the terminal shows:\n"
                              << picture(have, k.cols) << "\nwanted:\n"
                              << picture(want, k.cols);
      }
    }
  }
}

// What goes out for the usual changes.
TEST(ScreenDiff, SendsWhatChangedAndPlacesTheCursor) {
  pc::ScreenDiff diff;
  diff.reset(4, 10);
  Wanted w(4, 10);
  EXPECT_EQ(send(diff, w, false), "\x1b[H\x1b[2J") << "the first send clears the terminal";
  EXPECT_EQ(send(diff, w, false), "\x1b[H") << "nothing changed: only the cursor is placed";

  w.at(1, 2) = U'A';
  w.at(1, 8) = U'B';  // close enough to go out in one run
  w.at(3, 0) = U'C';
  w.row = 3;
  w.col = 1;
  EXPECT_EQ(send(diff, w, false), "\x1b[2;3HA     B\x1b[4;1HC");

  w.at(0, 9) = U'\u00e9';
  w.col = 10;  // the wrap deferred after the last column
  w.row = 0;
  EXPECT_EQ(send(diff, w, true), "\x1b[1;10H\xc3\xa9") << "the last cell written leaves the wrap deferred";
  EXPECT_EQ(send(diff, w, true), "\x1b[1;10H\xc3\xa9") << "and it is the one way to get it back";

  // A scroll with the rows still to be seen: the terminal scrolls too.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 10; ++c) w.at(r, c) = static_cast<Cell>('a' + r);
  w.row = 0;
  w.col = 0;
  send(diff, w, false);
  w.scroll();
  EXPECT_EQ(send(diff, w, false), "\x1b[4;1H\n\x1b[H");

  // Everything blanked but one cell: a clear costs less than the blanks.
  for (Cell& c : w.cells) c = U' ';
  w.at(2, 2) = U'x';
  EXPECT_EQ(send(diff, w, false), "\x1b[2J\x1b[3;3Hx\x1b[H");

  diff.forget();
  EXPECT_EQ(send(diff, w, false), "\x1b[H\x1b[2J\x1b[3;3Hx\x1b[H") << "after forget, the whole screen again";
}

}  // namespace
