// SPDX-License-Identifier: MIT
// The 8259A model on its own: mask, priority, edges and end of interrupt.
#include "pc/machine/pic8259.h"

#include <gtest/gtest.h>

namespace {

using pc::Pic8259;

TEST(Pic8259, MaskHoldsALevelBackUntilCleared) {
  Pic8259 pic;
  EXPECT_EQ(pic.read(1), Pic8259::kBiosMask);
  pic.set_line(4, true);
  EXPECT_EQ(pic.request(), -1) << "IRQ 4 is masked as the BIOS leaves it";
  pic.write(1, Pic8259::kBiosMask & ~0x10);
  EXPECT_EQ(pic.read(1), 0xA8);
  EXPECT_EQ(pic.request(), 4) << "the request was latched while masked";
  EXPECT_EQ(pic.acknowledge(), 0x0C);
  EXPECT_EQ(pic.isr(), 0x10);
  EXPECT_EQ(pic.irr(), 0x00);
}

TEST(Pic8259, AHigherLevelInServiceHoldsLowerOnesBack) {
  Pic8259 pic;
  pic.write(1, 0x00);
  pic.set_line(4, true);
  pic.set_line(3, true);
  EXPECT_EQ(pic.acknowledge(), 0x0B) << "IRQ 3 outranks IRQ 4";
  EXPECT_EQ(pic.request(), -1) << "IRQ 4 waits while IRQ 3 is in service";
  pic.write(0, 0x64);  // the end of interrupt for the wrong level
  EXPECT_EQ(pic.request(), -1);
  pic.write(0, 0x63);
  EXPECT_EQ(pic.isr(), 0x00);
  EXPECT_EQ(pic.acknowledge(), 0x0C);
  pic.set_line(2, true);
  EXPECT_EQ(pic.request(), 2) << "a higher level interrupts a lower one in service";
}

TEST(Pic8259, EndOfInterruptCommands) {
  struct Case {
    std::uint8_t command;
    std::uint8_t isr_after;  // with levels 3 and 4 in service
  };
  const Case cases[] = {
      {0x64, 0x08},  // specific, level 4
      {0x63, 0x10},  // specific, level 3
      {0x20, 0x10},  // non-specific: the highest level in service
      {0x67, 0x18},  // specific, a level not in service
  };
  for (const Case& c : cases) {
    Pic8259 pic;
    pic.write(1, 0x00);
    pic.set_line(4, true);
    ASSERT_EQ(pic.acknowledge(), 0x0C);
    pic.set_line(3, true);
    ASSERT_EQ(pic.acknowledge(), 0x0B);
    pic.write(0, c.command);
    EXPECT_EQ(pic.isr(), c.isr_after) << "command " << std::hex << int(c.command);
  }
}

TEST(Pic8259, OneEdgeIsOneRequest) {
  Pic8259 pic;
  pic.write(1, 0x00);
  pic.set_line(4, true);
  ASSERT_EQ(pic.acknowledge(), 0x0C);
  pic.write(0, 0x64);
  pic.set_line(4, true);  // still high: no new edge
  EXPECT_EQ(pic.request(), -1);
  pic.set_line(4, false);
  pic.set_line(4, true);
  EXPECT_EQ(pic.request(), 4);
  pic.set_line(4, false);
  EXPECT_EQ(pic.request(), -1) << "a line that falls before it is taken withdraws it";
}

TEST(Pic8259, ReadsTheRegisterOcw3Selects) {
  Pic8259 pic;
  pic.write(1, 0x00);
  pic.set_line(3, true);
  pic.set_line(4, true);
  ASSERT_EQ(pic.acknowledge(), 0x0B);
  EXPECT_EQ(pic.read(0), 0x10) << "request register by default";
  pic.write(0, 0x0B);
  EXPECT_EQ(pic.read(0), 0x08);
  pic.write(0, 0x0A);
  EXPECT_EQ(pic.read(0), 0x10);
}

}  // namespace
