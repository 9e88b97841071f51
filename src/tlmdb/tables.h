// SPDX-License-Identifier: MIT
// The four definition files, loaded into the tables as tlmmon and tlmcsv
// load them, from the current folder or another.
#pragma once

#include <string>

#include "rdat/rdat.h"

namespace tlmdb {

struct DefinitionFiles {
  std::string path[kSpacecraft];     // as named in messages and kept in the archive
  std::string content[kSpacecraft];  // each file's bytes
};

// Loads the four files of folder `dir` (null: the current one) into
// `tables`.  A file that cannot be read ends
// the program with a message naming it, status 1.
DefinitionFiles load_tables(const char* dir, Tables& tables);

}  // namespace tlmdb
