// SPDX-License-Identifier: MIT
// A sample's row as tlmcsv writes it: spacecraft, uptime, received,
// channel, name, raw, value, unit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct chan_def;

namespace samples {

// The column names, in order.
extern const char* const kSampleColumns[8];

// Appends the row of the raw value `raw` of channel `chan` of spacecraft
// `snum`, whose entry is `d`, without its end (a caller may add fields).
void sample_row(std::string& out, char separator, std::int16_t snum, std::string_view uptime, std::string_view received,
                const chan_def& d, std::uint16_t chan, std::uint16_t raw);

}  // namespace samples
