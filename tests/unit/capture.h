// SPDX-License-Identifier: MIT
// Test helpers: standard output of the console caught in a file, and
// definition files written into a scratch folder.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/console/console.h"

// Everything the console prints between construction and text() goes into a
// temporary file (not a terminal, so only the printed text is there).
class Capture {
 public:
  Capture() {
    char name[] = "/tmp/tlmcapXXXXXX";
    fd_ = mkstemp(name);
    unlink(name);
    pc::attach(fd_);
  }
  ~Capture() {
    pc::attach(STDOUT_FILENO);
    close(fd_);
  }
  std::string text() {
    pc::flush();
    std::string out;
    char buf[4096];
    off_t at = 0;
    ssize_t n;
    while ((n = pread(fd_, buf, sizeof buf, at)) > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
    return out;
  }

 private:
  int fd_;
};

// A file with the given contents; removed again when the object goes.
class TempFile {
 public:
  explicit TempFile(const std::string& contents) {
    char name[] = "/tmp/tlmdefXXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    if (write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) std::abort();
    close(fd);
  }
  ~TempFile() { unlink(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};
