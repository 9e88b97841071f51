// SPDX-License-Identifier: MIT
// Runs a program as a person would: on a pseudo-terminal, its screen read
// back through a terminal emulator (libvterm); or with standard output on a
// pipe, for the bytes themselves.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// What a run on the terminal left behind.
struct Screen {
  int status = -1;                // exit status; 128 + signal when killed by one
  bool timed_out = false;         // killed because it did not end in time
  std::vector<std::string> rows;  // every row, one UTF-8 character a cell, blanks for empty cells
  int cursor_row = 0, cursor_col = 0;
  bool cursor_visible = true;
  std::string title;              // window title, if anything set one
  std::string raw;                // every byte read from the terminal's master side
};

// What a run with plain pipes left behind.
struct Output {
  int status = -1;
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error
};

struct Run {
  std::vector<std::string> args;  // argv[1...]
  std::string dir = ".";          // working folder
  std::string input;              // fed to standard input through a pipe, then closed
  int rows = 25, cols = 80;
  int timeout_ms = 30000;
};

// Runs `program` with standard output and standard error on the slave side
// of a new pseudo-terminal of run.rows x run.cols, which is also its
// controlling terminal, until it ends; then plays everything it wrote into
// a terminal emulator of the same size.
Screen on_terminal(const std::string& program, const Run& run);

// Plays sc.raw into a terminal emulator of rows x cols and fills in the
// screen it shows (rows, cursor, title) from it.
void render(Screen& sc, int rows = 25, int cols = 80);

// Runs `program` with standard output and standard error on two pipes.
Output on_pipes(const std::string& program, const Run& run);

// A fresh folder under the system's temporary folder, removed with all it
// holds when this goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes `content` into the file `name` inside the folder.
  void write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// The bytes of `s` with controls and bytes above 7Eh written as \xNN, for
// failure messages.
std::string visible(const std::string& s);

}  // namespace e2e
