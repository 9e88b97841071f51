// SPDX-License-Identifier: MIT
// The helpers' command lines, one way for all of them: --help (or -h) on
// standard output with status 0, --version, "--opt=value" and "--opt value",
// and for a bad option or value one line on standard error that names the
// program, the option and why, then "Try 'PROG --help'.", status 2.
// Errors about a file name the program and the file; "-" is standard input.
// parse makes the program's name the one its messages begin with.
#pragma once

#include <functional>

#include <getopt.h>

namespace common {

struct Program {
  const char* name;  // as it is called, e.g. "tlmplay"
  const char* help;  // the --help text, ending in a line end
};

// "NAME: OPTION: WHY: VALUE" (without ": VALUE" when value is null), then
// "Try 'NAME --help'.", on standard error; status 2.  A message like every
// other (pc/console/message.h): the option and the value are kept on the
// line and terminal-safe (a control as \n, \t or \xNN, a byte from 80h up
// as \xNN unless it is UTF-8 under a UTF-8 locale); an empty value is ''.
[[noreturn]] void bad_usage(const Program& prog, const char* option, const char* why, const char* value = nullptr);

// Reads the options of argv with getopt_long.  --help, -h and --version are
// answered here and end the program with status 0; an unknown option, or
// one without the value it needs, is a usage error.  Every other option
// goes to on_option with its code (the `val` of its entry in longopts, or
// its letter), its name as written ("--rate" or "-r") and its value (null
// for an option without one); on_option calls bad_usage for a bad value.
// Options may come after operands (argv is put in order, options first,
// as getopt_long does); "--" ends them.  Gives the index in argv of the
// first operand.
using OptionHandler = std::function<void(int code, const char* name, const char* value)>;
int parse(const Program& prog, int argc, char** argv, const char* shortopts, const ::option* longopts,
          const OptionHandler& on_option);

// Every number in an option or an address is written in plain decimal
// digits, the whole of the text: no blank, no sign, no base prefix, no
// exponent.  These are the one reading of them for every helper.

// True when s is one or more decimal digits and nothing else.
bool decimal_digits(const char* s);

// A number above zero: digits, with a fraction after a point or without
// ("4800", "0.5").
bool positive_number(const char* s, double* v);

// A whole number from lo to hi, in decimal digits.
bool whole_number(const char* s, long lo, long hi, long* v);

// Opens a file to read ("-" is standard input, which is not opened again);
// gives its descriptor, or -1 with errno set.
int open_input(const char* name);

}  // namespace common
