// SPDX-License-Identifier: MIT
// tlmdb's jobs, one file each; each gives the program's exit status.
#pragma once

#include "options.h"

namespace tlmdb {

int run_import(const options& o);
int run_follow(const options& o);
int run_query(const options& o);
int run_passes(const options& o);
int run_plot(const options& o);
int run_prune(const options& o);

// "tlmdb: WHAT: WHY" on standard error; gives 1.
int failed(const std::string& what, const std::string& why);

}  // namespace tlmdb
