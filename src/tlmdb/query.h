// SPDX-License-Identifier: MIT
// The samples an archive holds as tlmcsv gives them: each converted with
// the definition files kept with it (or those of a folder), shown only
// where its table has its channel.  query and plot read through this.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "archive.h"
#include "options.h"
#include "rdat/rdat.h"

namespace tlmdb {

// One sample as it is shown: `entry` its entry in the table it is shown
// with.
struct Shown {
  const FoundSample& s;
  const chan_def& entry;
  std::string_view received;  // as tlmcsv writes it
};

// The tables of --defs, loaded; null without it: each sample is then shown
// with the tables kept with it.
std::unique_ptr<const Tables> defs_tables(const Options& o);

// The range that the options ask for; a channel name becomes the channels
// of that name in the tables kept (or in `defs`, when given), and a name
// that no table has is a usage error.
Range range_of(Archive& ar, const Options& o, const Tables* defs);

// Each sample of `r`, in order, that the options keep, shown with `defs`
// when given.
void each_shown(Archive& ar, const Options& o, const Tables* defs, const Range& r,
                const std::function<void(const Shown&)>& each);

}  // namespace tlmdb
