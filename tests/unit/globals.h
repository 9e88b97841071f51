// SPDX-License-Identifier: MIT
// The program's globals as every test over them starts from and leaves
// them: the options of a plain run (the full screen, values, standard
// input), the spacecraft the loader leaves current, no line read.
#pragma once

#include <gtest/gtest.h>

#include "monitor/monitor.h"

inline void plain_run() {
  docount = doserial = dovolts = 0;
  only_chan = -1;
  scnum = kSpacecraft - 1;  // as the loader leaves it
  in_buf[0] = '\0';
  in_cut = false;
}

// A test that sets the program's globals: they are as plain_run() makes
// them when it starts and again when it ends.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { plain_run(); }
  void TearDown() override { plain_run(); }
};
