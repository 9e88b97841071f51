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
  std::string failed;
  if (const int err = load_four_tables(dir, tables, failed)) fail_on(failed, err);
  DefinitionFiles d;
  for (int i = 0; i < kSpacecraft; ++i) {
    d.path[i] = definition_path(dir, i);
    d.content[i] = bytes_of(d.path[i]);
  }
  return d;
}

}  // namespace tlmdb
