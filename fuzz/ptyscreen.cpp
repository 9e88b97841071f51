// SPDX-License-Identifier: MIT
#include "ptyscreen.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "pc/console/console.h"
#include "screen/grid.h"

namespace fuzz {

namespace {

// Written straight to the terminal after each flush; the program can never
// send it (it sends no ESC but its own CSI sequences, and no SOH at all), so
// once it is read back everything before it has arrived.
constexpr char kMark[] = "\x1b\x01";
constexpr std::size_t kMarkLen = 2;

// How long the terminal may take to hand back what was written.
constexpr int kReadBackMs = 10000;

}  // namespace

void die(const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  std::fputs("\n*** ", stderr);
  std::vfprintf(stderr, format, ap);
  std::fputs("\n", stderr);
  va_end(ap);
  std::abort();
}

PtyScreen::PtyScreen() {
  struct winsize ws {};
  ws.ws_row = ROWS;
  ws.ws_col = COLS;
  // The default line discipline: LF goes out as CR LF, as the console
  // expects of a terminal.
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) die("openpty: %s", std::strerror(errno));
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  null_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_ < 0) die("open /dev/null: %s", std::strerror(errno));
  if (const char* every = std::getenv("FUZZ_SCREEN_EVERY")) every_ = std::max(1ul, std::strtoul(every, nullptr, 10));
  std::thread([this] { read_master(); }).detach();
}

void PtyScreen::read_master() {
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die("read terminal: %s", n < 0 ? std::strerror(errno) : "end of file");
    std::lock_guard<std::mutex> hold(lock_);
    got_.append(buf, static_cast<std::size_t>(n));
    arrived_.notify_one();
  }
}

Size size_from(const std::uint8_t* p) { return Size{1 + p[0] % 100, 1 + (p[1] | (p[2] & 3) << 8)}; }

void PtyScreen::begin(Size size) {
  checked_ = inputs_++ % every_ == 0;
  if (checked_) {
    if (size.rows != pty_.rows || size.cols != pty_.cols) {
      struct winsize ws {};
      ws.ws_row = static_cast<unsigned short>(size.rows);
      ws.ws_col = static_cast<unsigned short>(size.cols);
      if (ioctl(master_, TIOCSWINSZ, &ws) != 0) die("resize the terminal: %s", std::strerror(errno));
      term_ = termcheck::Terminal(size.rows, size.cols, true, pc::utf8_locale());
      pty_ = size;
    }
    pc::attach(slave_);
    term_.reset();
  } else {
    pc::attach_terminal(null_, size.rows, size.cols, true);
  }
  pc::_clearscreen(pc::_gclearscreen);
}

std::string PtyScreen::read_back() {
  show_screen();
  ssize_t w;
  do w = ::write(slave_, kMark, kMarkLen);
  while (w < 0 && errno == EINTR);  // the fuzzer's timer
  if (w != static_cast<ssize_t>(kMarkLen)) die("write mark: %s", std::strerror(errno));
  std::unique_lock<std::mutex> hold(lock_);
  // Nothing is written after the mark, so once it ends what was read,
  // everything before it is there.
  auto marked = [this] {
    return got_.size() >= kMarkLen && got_.compare(got_.size() - kMarkLen, kMarkLen, kMark) == 0;
  };
  if (!arrived_.wait_for(hold, std::chrono::milliseconds(kReadBackMs), marked))
    die("the terminal gave nothing back for %d ms", kReadBackMs);
  std::string got = std::move(got_);
  got_.clear();
  got.resize(got.size() - kMarkLen);
  return got;
}

void PtyScreen::sync() {
  if (!checked_) {
    show_screen();
    return;
  }
  std::string got = read_back();
  if (!term_.feed(got) || !term_.clean()) die("terminal output: %s", term_.problem().c_str());
  compare();
}

void PtyScreen::compare() const {
  const int rows = term_.rows(), cols = term_.cols();
  if (pc::screen_rows() != rows || pc::screen_columns() != cols)
    die("the console has %dx%d, the terminal is %dx%d", pc::screen_rows(), pc::screen_columns(), rows, cols);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      int want = pc::screen_cell(r, c);
      if (want < 0) die("the console keeps no screen model on the terminal");
      if (static_cast<std::uint32_t>(want) != term_.cell(r, c)) {
        std::string shown = term_.row_text(r), meant;
        for (int k = 0; k < cols; ++k) meant += static_cast<char>(pc::screen_cell(r, k));
        die("row %d column %d shows %02Xh, the console meant %02Xh\n  shown: [%s]\n  meant: [%s]", r, c,
            static_cast<unsigned>(term_.cell(r, c)), static_cast<unsigned>(want), shown.c_str(), meant.c_str());
      }
    }
  }
  int row, col;
  pc::get_cursor(row, col);
  int trow = term_.row(), tcol = term_.col() < cols ? term_.col() : cols - 1;
  if (row != trow || col != tcol)
    die("cursor at %d,%d on the terminal, the console has it at %d,%d", trow, tcol, row, col);
  std::uint8_t start, end;
  pc::get_cursor_shape(start, end);
  if (((start & 0x20) == 0) != term_.cursor_visible()) die("cursor visibility differs from the console's");
}

const char* memory_file(const std::uint8_t* data, std::size_t size) {
  static int fd = -1;
  static char path[64];
  if (fd < 0) {
    fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd < 0) die("memfd_create: %s", std::strerror(errno));
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  }
  if (ftruncate(fd, 0) != 0) die("ftruncate: %s", std::strerror(errno));
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) die("pwrite: %s", std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  return path;
}

}  // namespace fuzz
