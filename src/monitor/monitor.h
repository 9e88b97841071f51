// SPDX-License-Identifier: MIT
// The monitor's globals and routines: options, the line loop, line input and
// the BIOS cursor routines.
#pragma once

#include <cstdint>

#include "rdat/rdat.h"  // scnum and docount, which the tables own
#include "stream/lines.h"

extern char in_buf[IN_BUF_SIZE];  // the current input line
extern bool in_cut;               // it went on past the buffer
extern std::int16_t doserial;     // read from the first serial port
extern std::int16_t dovolts;      // set by V, read by nothing
extern std::int16_t only_chan;    // the one channel to log; -1 = full screen

// Reads the command line; a bad argument ends the program with the usage text.
void read_args(int argc, char** argv);

// Writes the usage text and ends the program with status 2.
[[noreturn]] void invalid_args();

// Fills s with the next line, and in_cut says whether it was longer than
// the buffer; 0 when there is no more input.
int lgets(char* s);

// Sorts the line in in_buf and shows what it carries.
void sort_line();

// BIOS cursor routines (0-based rows and columns).
void cur3(int l, int c);
void schome();
void schome3();
void sccuoff();
void sccuon();
