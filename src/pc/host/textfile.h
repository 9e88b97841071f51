// SPDX-License-Identifier: MIT
// Files and standard input read in text mode, as DOS reads them (a line
// ends with LF or with CR LF, and the CR of a CR LF is part of the line
// end), and read as received lines, which end with CR, LF or CR LF.
#pragma once

#include <cstddef>
#include <memory>

#include "pc/host/fdio.h"

namespace pc {

class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Reads a descriptor that is open already (a pipe, standard input); it
  // is not closed.
  explicit TextFile(int fd);

  // Standard input, open for the whole run.
  static TextFile& standard_input();

  // Opens a file for reading; false, with errno set, when it cannot be.
  bool open(const char* path);
  void close();

  // As fgets: at most n-1 characters, up to and including the line end,
  // which is stored as a single '\n'; a NUL follows.  nullptr at the end of
  // the file.
  char* gets(char* s, int n);

  // One whole line without its line end, which is CR, LF or CR LF, as
  // the lines from a TNC or a capture of its serial line end.  The first
  // n-1 characters are stored, with a NUL after them; the rest of a longer
  // line is dropped.  A last line without a line end still counts.  false
  // at the end.
  bool getline(char* s, int n);

  // True when the line getline gave last was longer than it could store.
  bool cut() const { return cut_; }

  // True when the line getline gave last had its line end (a last line
  // without one, which may still be being written, has not).
  bool ended() const { return ended_; }

  // How many bytes of the input gets and getline have taken so far, line
  // ends included (the LF of a CR LF only once the next line is read).
  unsigned long long taken() const { return read_ - (end_ - pos_); }

  // True when getline has a whole line without reading any more (or the
  // file has ended): it will not wait for input.
  bool has_line() const;

  // The error that ended reading early (0 when it was the end of the file).
  int error() const { return error_; }

 private:
  bool fill();  // more bytes after pos_; false at the end or on error

  int fd_ = -1;  // the one read
  Fd owned_;     // fd_, when it is ours to close
  bool eof_ = false;
  bool after_cr_ = false;  // the last line ended with a CR: an LF next is its end too
  bool cut_ = false;
  bool ended_ = false;
  int error_ = 0;
  unsigned long long read_ = 0;  // bytes read from the descriptor
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0, end_ = 0;
  std::size_t after_end_ = 0;  // just past the last line end in the buffer, 0: none
};

}  // namespace pc
