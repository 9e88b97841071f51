// SPDX-License-Identifier: MIT
// The samples an archive holds as tlmcsv gives them: each converted with
// the definition files kept with it (or those of a folder), shown only
// where its table has its channel.  query and plot read through this.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "archive.h"
#include "options.h"

struct chan_def;

namespace tlmdb {

// One sample as it is shown: its spacecraft is scnum's table, `entry` its
// entry there.
struct Shown {
  const FoundSample& s;
  const chan_def& entry;
  std::string_view received;  // as tlmcsv writes it
};

// The range that the options ask for; a channel name becomes the channels
// of that name in the tables kept (or those of --defs), and a name that no
// table has is a usage error.
Range range_of(Archive& ar, const Options& o);

// Each sample of `r`, in order, that the options keep.
void each_shown(Archive& ar, const Options& o, const Range& r, const std::function<void(const Shown&)>& each);

}  // namespace tlmdb
