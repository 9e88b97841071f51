// SPDX-License-Identifier: MIT
// The channel display: the two ways of showing a sample of the current
// table, found by its channel and converted unless samples are shown as
// counts (docount).
#pragma once

#include <cstdint>

// One sample on the full-screen grid.
void print_tlm(std::int16_t snum, std::int16_t chan, std::int16_t val);

// One sample as a line of the single-channel log.
void print_only(std::int16_t snum, std::int16_t chan, std::int16_t val);
