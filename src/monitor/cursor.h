// SPDX-License-Identifier: MIT
// The register blocks of the video BIOS calls.
#pragma once

#include "pc/machine/bios.h"

extern pc::REGS inregs, outregs;
