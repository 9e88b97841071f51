// SPDX-License-Identifier: MIT
// tlmmon: shows the telemetry of four small spacecraft while it is received.
#include <cstdio>
#include <cstdlib>

#include "monitor.h"
#include "pc/console/console.h"
#include "pc/console/writer.h"
#include "pc/host/hostline.h"
#include "pc/host/keyboard.h"
#include "rdat/rdat.h"
#include "record.h"
#include "screen/grid.h"
#include "screen/layout.h"
#include "serialip/serialip.h"

// "column 80", "columns 61-80": the 1-based places from `first` on that a
// side of `size` cells leaves out.
static int left_out(char* out, int n, const char* what, int first, int size) {
  if (first == size) return std::snprintf(out, static_cast<std::size_t>(n), "%s %d", what, size);
  return std::snprintf(out, static_cast<std::size_t>(n), "%ss %d-%d", what, first, size);
}

// The full screen on a terminal smaller than the page is cut where the
// terminal ends; said once at the end, so that what was never shown is not
// taken for what was never received.
static void tell_if_cut() {
  if (only_chan != -1 || !pc::is_terminal()) return;
  const int rows = pc::screen_rows(), cols = pc::screen_columns();
  if (rows >= kScreenRows && cols >= kScreenColumns) return;
  // On a line of its own, also where the grid left the cursor.
  int row, col;
  pc::get_cursor(row, col);
  char text[200], part[40];
  int len = std::snprintf(text, sizeof text,
                          "%stlmmon: the terminal was %dx%d, too small for the %dx%d page: ", col != 0 ? "\n" : "",
                          cols, rows, kScreenColumns, kScreenRows);
  const bool both = cols < kScreenColumns && rows < kScreenRows;
  if (cols < kScreenColumns) {
    left_out(part, sizeof part, "column", cols + 1, kScreenColumns);
    len += std::snprintf(text + len, sizeof text - static_cast<std::size_t>(len), "%s%s", part, both ? " and " : "");
  }
  if (rows < kScreenRows) {
    left_out(part, sizeof part, "row", rows + 1, kScreenRows);
    len += std::snprintf(text + len, sizeof text - static_cast<std::size_t>(len), "%s", part);
  }
  std::snprintf(text + len, sizeof text - static_cast<std::size_t>(len), " %s not shown\n",
                both || cols + 1 < kScreenColumns || rows + 1 < kScreenRows ? "were" : "was");
  pc::tell(text);
}

// The last of the output and of the recording, on every way out: written
// if the output takes it within a second, else reported lost.
static void end_output() {
  show_screen();
  tell_if_cut();
  record_finish();
  pc::out_finish();
}

int main(int argc, char** argv) {
  pc::standard_descriptors();
  rdat();
  read_args(argc, argv);
  if (doserial) {
    // The first port, 4800 bit/s, 8 data bits, no parity, 2 stop bits; any
    // key ends the program.
    record_open();
    pc::out_never_wait();  // the line does not wait for the screen or the log
    // The keyboard first: at exit it comes last, after the line is put back,
    // and ends the program as a signal that asked for the end would have.
    pc::keyboard_open();
    pc::connect_com(0);
    serlinit(0);
    serlbaud(0, 6);
  } else {
    pc::repaint_on_continue();
  }
  // After the keyboard's and the line's, so that it comes first at exit.
  std::atexit(end_output);
  while (lgets(in_buf)) sort_line();
  return 0;
}
