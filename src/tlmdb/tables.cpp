// SPDX-License-Identifier: MIT
#include "tables.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "pc/console/message.h"
#include "pc/host/fdio.h"
#include "pc/host/textfile.h"

namespace tlmdb {

[[noreturn]] static void fail_on(const std::string& path, int err) {
  pc::say("%s: %s", path.c_str(), std::strerror(err));
  std::exit(1);
}

// The bytes of the file, as kept beside the table read from them.
static std::string bytes_of(const std::string& path) {
  const pc::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) fail_on(path, errno);
  std::string s;
  char buf[8192];
  ssize_t n;
  while ((n = pc::read_some(fd.get(), buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  if (n < 0) fail_on(path, errno);
  return s;
}

DefinitionFiles load_tables(const char* dir, Tables& tables) {
  DefinitionFiles d;
  for (std::int16_t i = 0; i < kSpacecraft; ++i) {
    const std::string path = dir != nullptr ? std::string(dir) + "/" + spacecraft[i].file : spacecraft[i].file;
    pc::TextFile f;
    if (!f.open(path.c_str())) fail_on(path, errno);
    rdat_load(f, tables[i]);
    if (f.error() != 0) fail_on(path, f.error());
    d.path[i] = path;
    d.content[i] = bytes_of(path);
  }
  return d;
}

}  // namespace tlmdb
