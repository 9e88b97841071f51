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

// Everything the console prints while this lives goes into a temporary file
// (not a terminal, so only the printed text is there).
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
  // Everything printed so far.
  std::string text() { return from(0); }
  // What was printed since the last call (since construction, the first time).
  std::string more() {
    std::string out = from(seen_);
    seen_ += static_cast<off_t>(out.size());
    return out;
  }

 private:
  std::string from(off_t at) {
    pc::flush();
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = pread(fd_, buf, sizeof buf, at)) > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
    return out;
  }

  int fd_;
  off_t seen_ = 0;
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
