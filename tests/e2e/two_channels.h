// SPDX-License-Identifier: MIT
// A station folder for the live tests: the same two channels on every
// spacecraft, 00 at entry 0 (Battery, x0.02 V) and 01 at entry 1 (Temp,
// 0.5 C a count from -40 C).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pty_run.h"

namespace e2e {

class TwoChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    //                  0     6              21           34           47          59
    const std::string def =
        "00    Battery        0.0          0.02         0.0         V\n"
        "01    Temp           -40.0        0.5          0.0         C\n";
    for (const char* f : {"tlmpac", "tlmlus", "tlmweb", "tlmdov"}) dir_.write(f, def);
  }
  TempDir dir_;
};

}  // namespace e2e
