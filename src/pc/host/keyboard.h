// SPDX-License-Identifier: MIT
// The keyboard, as DOS offers it: a check for a waiting key and a key read
// without echo.  On a Unix machine the keys come from the controlling
// terminal, which is put in non-canonical, no-echo mode while the program
// watches it and put back on every way out.
#pragma once

namespace pc {

// Takes the controlling terminal for single keys.  Until the program ends,
// SIGINT, SIGTERM and SIGHUP count as a key press that asks it to end (so
// that it can tidy up as for a key), and SIGTSTP/SIGCONT put the terminal
// back while the program is stopped and take it again after.  Without a
// controlling terminal no key can be pressed, and only the signals count.
void keyboard_open();

// Puts the terminal back as it was.  Also done at exit.
void keyboard_close();

// True when a key is waiting, or a signal asked the program to end.
bool kbhit();

// Reads one waiting key without echo: its byte, or -1 when none is waiting.
int getch();

}  // namespace pc
