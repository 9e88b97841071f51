// SPDX-License-Identifier: MIT
// The bytes on their way to standard output (or the descriptor the console
// is attached to): every byte the console sends goes through here, in order.
//
// Each write waits until the output has taken it, until out_never_wait:
// from then on writing never makes the program wait.  On a terminal or a
// pipe the bytes are written without blocking, through a descriptor of our
// own for the same terminal or pipe (so that the shell's is left as it
// is), and what cannot be written yet is kept, in order, and written as
// soon as the terminal or the reader takes it.  Up to kOutKeepLimit bytes
// are kept; past that, standard error says so once and the bytes that
// could not be kept are counted.  A regular file is written straight away.
// Messages on standard error take a path of their own that never holds the
// program up either.
#pragma once

#include <cstddef>

namespace pc {

// The most output kept while the terminal or the reader does not take it:
// a whole day's log at 4800 bit/s is a small part of this.
constexpr std::size_t kOutKeepLimit = std::size_t{64} << 20;

// Sees that descriptors 0 to 2 are open, so that nothing the program opens
// later takes one of them: a closed standard output or standard error ends
// the program with the write-error message and status 1; a closed standard
// input reads as empty.
void standard_descriptors();

// For a program that must not wait for its output (it receives a line that
// does not wait for it either).
void out_never_wait();

// Writes n bytes to fd, after everything given before.  A write error ends
// the program (std::exit(1), so that everything is put back) with a message
// on standard error; a reader that went away ends it as SIGPIPE would.
void out_write(int fd, const char* p, std::size_t n);

// True while bytes given to out_write have not all been written yet; what
// can be written now is written first.  On a terminal the console sends a
// new difference only when this is false, so that what waits is never a
// backlog of screens.
bool out_pending();

// Writes a message on standard error, which may be the terminal that does
// not take output: what it does not take at once waits, in order, and goes
// out as soon as it takes output again (looked at with out_pending).  The
// text is written as a message line (message.h): terminal-safe, bounded,
// one line.
void tell(const char* text);

// Waits up to `ms` milliseconds for the messages that wait to go out;
// true when none is left waiting.
bool messages_finish(int ms);

// At the end: writes what is kept if the output takes it within a second;
// otherwise it is reported lost on standard error, with a count, together
// with what could not be kept before.  Then the messages that wait get a
// second of their own; when standard error has not taken them by then,
// the program ends with status 1 once everything else is put back.  On a terminal whose foreground job
// is another one, what is kept is dropped without a word: the program does
// not touch a terminal from the background.  Output given later is written
// only as far as the output takes it at once.
void out_finish();

}  // namespace pc
