// Line input: standard input in text mode, or the serial port.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "monitor.h"
#include "pc/console.h"
#include "pc/textfile.h"

int lgets(char* s) {
  pc::TextFile& in = pc::TextFile::standard_input();
  if (in.getline(s, IN_BUF_SIZE)) return 1;
  if (in.error() != 0) {
    pc::flush();
    std::fprintf(stderr, "tlmmon: error reading standard input: %s\n", std::strerror(in.error()));
    std::exit(1);
  }
  return 0;
}
