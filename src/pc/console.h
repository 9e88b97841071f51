// The text console the program draws on: the graphics library's text
// operations, the cursor the video BIOS moves, and formatted output to
// standard output.
//
// When standard output is a terminal, cursor placement, clearing and the
// cursor shape become ECMA-48 control sequences written into the same
// stream as the printed text, so they stay in order with it.  When it is not
// a terminal those operations do nothing and only the printed text goes out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// _clearscreen argument: the whole screen.
constexpr short _GCLEARSCREEN = 0;

// Clears the whole screen and puts the cursor at the top left.
void _clearscreen(short area);

// Moves the cursor to a 1-based text position.  Each coordinate is made
// 0-based and clamped into the terminal's current size.
void _settextposition(short row, short column);

// Formatted output to standard output.  Supported conversions: %s %c %d %u
// %x %f %% with the flags '-' and '0', a width and a precision.  Text given
// through %s and %c comes from outside the program and is written
// terminal-safe: a control character (C0, DEL, C1) becomes a blank, except
// that %c writes a NUL as it is.
void cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends everything printed so far to standard output.  Called before the
// program waits for input and at exit.
void flush();

// --- the console as the video BIOS sees it --------------------------------

// Cursor position, 0-based, clamped into the screen.
void set_cursor(int row, int column);
void get_cursor(int& row, int& column);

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

// --- for tests --------------------------------------------------------------

// Points the console at another descriptor and decides again whether it is
// a terminal.  Whatever was buffered is flushed first.
void attach(int fd);

}  // namespace pc
