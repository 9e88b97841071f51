// SPDX-License-Identifier: MIT
// The text console the program draws on: the graphics library's text
// operations, the cursor the video BIOS moves, and formatted output to
// standard output.
//
// When standard output is a terminal, the console keeps what the screen
// holds (its cells, the cursor, whether the cursor is shown) and at each
// flush sends the terminal only what changed since the last one, as ECMA-48
// sequences and text.  A change of the terminal's size is taken at the
// next flush or clear, so between two flushes the screen keeps its size.  What the terminal shows after a flush is exactly what
// writing every print and cursor placement as it happened would have left.
// Until the first clear the screen's content is not known, so until then
// every operation is written as it happens; the same is done on a terminal
// whose line discipline does not turn LF into CR LF.
//
// When standard output is not a terminal, cursor placement, clearing and
// the cursor shape do nothing and only the printed text goes out, byte for
// byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// _clearscreen argument: the whole screen.
constexpr short _gclearscreen = 0;

// Clears the whole screen and puts the cursor at the top left.
void _clearscreen(short area);

// Moves the cursor to a 1-based text position.  Each coordinate is made
// 0-based and clamped into the terminal's current size.
void _settextposition(short row, short column);

// Formatted output to standard output, as printf formats it.  Text given
// through %s and %c comes from outside the program and is written
// terminal-safe (safe_text.h): a control character (C0, DEL, C1) becomes a
// blank, except that %c writes a NUL as it is.
void cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Program text at the cursor, as it stands: CR and LF move the cursor, a
// NUL is a blank cell on a terminal (as on the PC's screen) and goes out
// as it is anywhere else, every other character is one cell (under a
// UTF-8 locale a character past ASCII as the terminal-safe rule takes it).
void put_text(const char* p, std::size_t n);

// Brings the terminal up to date with everything printed so far.  Called
// before the program waits for input and at exit.  While the terminal has
// not taken what it was sent last, the screen is kept and sent at a later
// flush.
void flush();

// The next flush sends the whole screen: the terminal's content is not
// known any more (the program comes back to the foreground, the terminal
// changed its size).
void redraw();

// --- the console as the video BIOS sees it --------------------------------

// Cursor position, 0-based, clamped into the screen.
void set_cursor(int row, int column);
void get_cursor(int& row, int& column);

// The cell, counted row by row from the top left, that set_cursor(row,
// column) puts the cursor on: the position clamped into the screen as its
// size is now.
long clamped_cell(int row, int column);

// Puts the cursor on a cell counted row by row from the top left.
void set_cursor_cell(long cell);

// Cursor shape as the CRT controller holds it: start line (bit 20h hides the
// cursor) and end line.
void set_cursor_shape(std::uint8_t start, std::uint8_t end);
void get_cursor_shape(std::uint8_t& start, std::uint8_t& end);

// Screen size in character cells: the terminal's current size, or 25x80
// when it cannot be known.
int screen_rows();
int screen_columns();

// True when standard output is a terminal.
bool is_terminal();

// True when the console keeps a model of the screen and sends what changed
// at each flush: standard output is a terminal and the screen was cleared.
bool keeps_screen();

// The largest screen kept as a model, in cells; a bigger terminal is
// written to as every operation happens.
constexpr long kMaxModelCells = 1L << 20;

// --- for tests --------------------------------------------------------------

// Points the console at another descriptor and decides again whether it is
// a terminal.  Whatever was pending is flushed first.
void attach(int fd);

// Points the console at `fd` as if it were a terminal of rows x columns
// whose line discipline turns LF into CR LF.  With `model` the screen is
// kept and sent as it changed; without, every operation is written as it
// happens.
void attach_terminal(int fd, int rows, int columns, bool model);

// As if the terminal attached above had been resized (SIGWINCH).
void resize_terminal(int rows, int columns);

// The character the screen model holds at a cell (0-based): its code point
// under a UTF-8 locale, its byte under any other; -1 when the model is not
// in use.
int screen_cell(int row, int column);

}  // namespace pc
