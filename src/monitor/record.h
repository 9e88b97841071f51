// SPDX-License-Identifier: MIT
// Recording a pass: every line received on the serial line is appended to
// the file named by TLMMON_RECORD as it arrives, ended by LF, so that the
// file replays on standard input as the pass was shown.
#pragma once

// Opens the recording when TLMMON_RECORD names one; a file that cannot be
// opened ends the program with one message and status 1.
void record_open();

// Appends one received line of n characters, without its line end, and
// writes it out at once.  A write error is reported once on standard
// error; recording and reception go on.
void record_line(const char* s, int n);
