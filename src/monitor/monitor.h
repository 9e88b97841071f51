// SPDX-License-Identifier: MIT
// The monitor's globals and routines: options, the line loop, line input and
// the BIOS cursor routines.
#pragma once

#include <cstdint>

constexpr int IN_BUF_SIZE = 400;

extern char in_buf[IN_BUF_SIZE];  // the current input line
extern char* t;                   // scan position inside in_buf
extern char* t1;                  // spacecraft token of a header line
extern std::int16_t scnum;        // current spacecraft, or kNotRecognised
extern std::int16_t docount;      // show raw counts
extern std::int16_t doserial;     // read from the first serial port
extern std::int16_t dovolts;      // set by V, read by nothing
extern std::int16_t only_chan;    // the one channel to log; -1 = full screen

// Reads the command line; a bad argument ends the program with the usage text.
void read_args(int argc, char** argv);

// Writes the usage text and ends the program with status 2.
[[noreturn]] void invalid_args();

// The first blank at or after s, or its terminating NUL.
const char* find_space(const char* s);
char* find_space(char* s);

// Fills s with the next line; 0 when there is no more input.
int lgets(char* s);

// Sorts the line in in_buf and shows what it carries.
void sort_line();

// BIOS cursor routines (0-based rows and columns).
void cur3(int l, int c);
void schome();
void schome3();
void sccuoff();
void sccuon();
