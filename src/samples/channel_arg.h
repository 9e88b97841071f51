// SPDX-License-Identifier: MIT
// A channel as a helper's command line names it (tlmcsv --channel, tlmdb
// --channel): one way for all of them.
//
//   31, 0       plain digits: decimal, as tlmmon -n takes them
//   0x1f, 1fh   hexadecimal, marked (either case)
//   Bat 1 Volts a channel's name as the definition files give it, in
//               either case, blanks at its ends aside; a name that several
//               channels have names each of them
//
// A channel is 16 bits, as the stream's pairs carry it: 0 to 65535.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rdat/rdat.h"

namespace samples {

struct ChannelArg {
  std::string text;  // as given, without the blanks at its ends
  long number = -1;  // the channel, or -1: `text` is a name
};

constexpr long kMaxChannel = 0xffff;

// Reads one.  False, with `why` for the message, when it is empty or a
// number that is no channel.
bool read_channel_arg(const char* s, ChannelArg& out, const char*& why);

// Whether a definition file's name for a channel is the name asked for:
// the blanks at the ends of either aside, letters in either case.
bool channel_name_is(std::string_view entry_name, std::string_view asked);

// Whether a sample of channel `chan`, shown with the entry `d`, is one of
// those asked for: its number, or its entry's name.  None asked: every one.
bool channel_asked(const std::vector<ChannelArg>& asked, std::uint16_t chan, const chan_def& d);

// Whether some entry of the tables (spacecraft `snum`'s, or every
// spacecraft's for -1) has the name `asked`.
bool tables_have_name(const Tables& tables, std::int16_t snum, std::string_view asked);

}  // namespace samples
