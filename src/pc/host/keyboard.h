// SPDX-License-Identifier: MIT
// The keyboard, as DOS offers it: a check for a waiting key and a key read
// without echo.  On a Unix machine the keys come from the controlling
// terminal, which is put in non-canonical, no-echo mode, without output
// flow control (so Ctrl-S and Ctrl-Q are keys like any other), while the
// program is the terminal's foreground job, and put back as it was when it
// stops being that and on every way out.
#pragma once

namespace pc {

// Takes the controlling terminal for single keys whenever the program is
// its foreground job: at once, and again each time it becomes that, which
// kbhit notices whether or not a SIGCONT came; the screen is then drawn
// anew.  SIGTSTP puts the terminal back while the program is stopped.
// Until the program ends, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGUSR1, SIGUSR2 and SIGALRM count as a key press that asks it to end;
// after the tidy-up at exit the program ends as that signal would have.
// Without a controlling terminal no key can be pressed, and only the
// signals count.  A program in the background never touches the terminal.
void keyboard_open();

// Puts the terminal back as it was.  Also done at exit.
void keyboard_close();

// For a program that reads no keys: the screen is drawn anew when it is
// continued after a stop.
void repaint_on_continue();

// True when a key is waiting, or a signal asked the program to end.
bool kbhit();

// Reads one waiting key without echo: its byte, or -1 when none is waiting.
// The other bytes of the key (the rest of an escape sequence, say), which
// arrive with it, are read and dropped too.
int getch();

}  // namespace pc
