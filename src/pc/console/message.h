// SPDX-License-Identifier: MIT
// The program's messages on standard error, each one line:
//
//   NAME: what happened: the file, host or value it is about
//
// NAME is the program's (tlmmon unless it says otherwise).  Whatever a
// message quotes from outside is written as append_shown shows it, so no
// message acts on the terminal or takes more than its one line, and no
// message is longer than kMessageMost bytes: a longer one is cut between
// two characters, marked "...", and still ends its line.  Every message of
// every program takes this one way, through tell (writer.h): it never
// holds the program up.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace pc {

// The longest message, its line end included.
constexpr std::size_t kMessageMost = 1024;

// The name that begins the program's messages.
void set_program_name(const char* name);
const char* program_name();

// `text` as a message line: terminal-safe, at most kMessageMost bytes,
// ending in one line end (the one it ends in, or one added).  A line end
// at its start stays: it ends the line the message would otherwise follow.
std::string message_line(const char* text);

// "NAME: " and what fmt and its values give, as a message line.
std::string message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vmessage(const char* fmt, std::va_list ap) __attribute__((format(printf, 1, 0)));

// The same, said on standard error (through tell).  What standard error
// has not taken when the program ends gets a second more.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void vsay(const char* fmt, std::va_list ap) __attribute__((format(printf, 1, 0)));

}  // namespace pc
