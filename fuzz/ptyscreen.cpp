#include "ptyscreen.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <unistd.h>

#include "pc/console.h"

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
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

void PtyScreen::begin() {
  if (started_) sync();  // nothing the last run printed may go unchecked
  started_ = true;
  pc::attach(slave_);
  term_.reset();
  pc::_clearscreen(pc::_GCLEARSCREEN);
  sync(false);
}

std::string PtyScreen::read_back() {
  pc::flush();
  ssize_t w;
  do w = ::write(slave_, kMark, kMarkLen);
  while (w < 0 && errno == EINTR);  // the fuzzer's timer
  if (w != static_cast<ssize_t>(kMarkLen)) die("write mark: %s", std::strerror(errno));
  std::string got;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<std::size_t>(n));
      if (got.size() >= kMarkLen && got.compare(got.size() - kMarkLen, kMarkLen, kMark) == 0) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) die("read terminal: %s", std::strerror(errno));
    struct pollfd p {master_, POLLIN, 0};
    if (poll(&p, 1, kReadBackMs) == 0) die("the terminal got nothing back for %d ms", kReadBackMs);
  }
  got.resize(got.size() - kMarkLen);
  return got;
}

void PtyScreen::sync(bool whole_screen) {
  std::string got = read_back();
  if (!term_.feed(got) || !term_.clean()) die("terminal output: %s", term_.problem().c_str());
  compare(whole_screen);
}

void PtyScreen::compare(bool whole_screen) const {
  for (int r = 0; whole_screen && r < ROWS; ++r) {
    for (int c = 0; c < COLS; ++c) {
      int want = pc::screen_cell(r, c);
      if (want < 0) die("the console keeps no screen model on the terminal");
      if (want != term_.cell(r, c)) {
        std::string shown = term_.row_text(r), meant;
        for (int k = 0; k < COLS; ++k) meant += static_cast<char>(pc::screen_cell(r, k));
        die("row %d column %d shows %02Xh, the console meant %02Xh\n  shown: [%s]\n  meant: [%s]", r, c,
            term_.cell(r, c), static_cast<unsigned>(want), shown.c_str(), meant.c_str());
      }
    }
  }
  int row, col;
  pc::get_cursor(row, col);
  int trow = term_.row(), tcol = term_.col() < COLS ? term_.col() : COLS - 1;
  if (row != trow || col != tcol) die("cursor at %d,%d on the terminal, the console has it at %d,%d", trow, tcol, row, col);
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
