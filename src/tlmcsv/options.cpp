// SPDX-License-Identifier: MIT
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rdat/spacecraft.h"
#include "version.h"

namespace {

const char usage_text[] =
    "usage: tlmcsv [--spacecraft NAME] [--channel N] [--separator C] [FILE...]\n"
    "The samples that tlmmon's full screen shows, one row each, as comma-separated values:\n"
    "spacecraft, uptime, channel, name, raw, value, unit.  The definition files are read\n"
    "from the current folder; no FILE, or -, is standard input.\n"
    "  --spacecraft NAME  only PACSAT, LUSAT, WEBER or DOVE\n"
    "  --channel N        only channel N: decimal as tlmmon -n takes it (31), or hexadecimal\n"
    "                     written 0x1f or 1fh\n"
    "  --separator C      C between the fields instead of a comma (\\t for a tab)\n"
    "  --version          the version\n";

[[noreturn]] void usage() {
  std::fputs(usage_text, stderr);
  std::exit(2);
}

int digit(char c, int base) {
  int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
  return d < base ? d : -1;
}

std::int16_t spacecraft_argument(const char* s) {
  std::string up;
  for (const char* p = s; *p != '\0'; ++p) up += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
  return spacecraft_of(up.c_str());
}

// One character, or \t for a tab; never one that a field's quoting or a
// row's end needs, nor another control character.
int separator_argument(const char* s) {
  if (std::strcmp(s, "\\t") == 0) return '\t';
  if (s[0] == '\0' || s[1] != '\0') return -1;
  const unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == '"' || c < 0x20 || c >= 0x7f) return -1;
  return c;
}

}  // namespace

long channel_argument(const char* s) {
  std::size_t n = std::strlen(s);
  int base = 10;
  if (n > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
    n -= 2;
  } else if (n > 1 && (s[n - 1] == 'h' || s[n - 1] == 'H')) {
    base = 16;
    --n;
  }
  if (n == 0) return -1;
  long v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int d = digit(s[i], base);
    if (d < 0) return -1;
    v = v * base + d;
    if (v > 0xffff) return -1;
  }
  return v;
}

void read_csv_options(int argc, char** argv, csv_options& opt, std::vector<const char*>& files) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!options || a[0] != '-' || a[1] == '\0') {
      files.push_back(a);
      continue;
    }
    if (std::strcmp(a, "--") == 0) {
      options = false;
      continue;
    }
    if (std::strcmp(a, "--version") == 0) {
      std::printf("tlmcsv (tlmmon) %s\n", tlmmon_version);
      std::exit(0);
    }
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      std::fputs(usage_text, stdout);
      std::exit(0);
    }
    // --name VALUE or --name=VALUE
    const char* eq = std::strchr(a, '=');
    const std::string name = eq != nullptr ? std::string(a, eq) : std::string(a);
    const char* value = eq != nullptr ? eq + 1 : i + 1 < argc ? argv[++i] : nullptr;
    if (value == nullptr) usage();
    if (name == "--spacecraft") {
      opt.spacecraft = spacecraft_argument(value);
      if (!has_table(opt.spacecraft)) usage();
    } else if (name == "--channel") {
      opt.channel = channel_argument(value);
      if (opt.channel < 0) usage();
    } else if (name == "--separator") {
      const int c = separator_argument(value);
      if (c < 0) usage();
      opt.separator = static_cast<char>(c);
    } else {
      usage();
    }
  }
}
