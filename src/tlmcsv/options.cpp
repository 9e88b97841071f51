// SPDX-License-Identifier: MIT
#include "options.h"

#include <cstring>
#include <string>

#include "common/options.h"
#include "rdat/spacecraft.h"

namespace tlmcsv {
namespace {

const common::Program prog = {
    "tlmcsv",
    "Usage: tlmcsv [OPTION]... [FILE]...\n"
    "The samples that tlmmon's full screen shows, one row each, as comma-separated values:\n"
    "spacecraft, uptime, received, channel, name, raw, value, unit.  No FILE, or -, is\n"
    "standard input.\n"
    "\n"
    "  --spacecraft NAME  only PACSAT, LUSAT, WEBER or DOVE\n"
    "  --channel N        only channel N (two hexadecimal digits): decimal as tlmmon -n\n"
    "                     takes it (0 to 255), or hexadecimal written 0x1f or 1fh\n"
    "  --separator C      C between the fields instead of a comma (\\t for a tab)\n"
    "  --lf               end each row with LF alone, not CR LF, for awk, cut and grep\n"
    "  --defs DIR         the definition files of folder DIR, not of the current folder\n"
    "  -h, --help         this text\n"
    "  --version          the version\n",
};

enum : int { kSpacecraftOpt = 0x100, kChannel, kSeparator, kDefs, kLf };

int digit(char c, int base) {
  int d = c >= '0' && c <= '9'   ? c - '0'
          : c >= 'a' && c <= 'f' ? c - 'a' + 10
          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                 : 99;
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
    if (v > 0xff) return -1;
  }
  return v;
}

void read_csv_options(int argc, char** argv, CsvOptions& opt, std::vector<const char*>& files) {
  static const ::option longopts[] = {
      {"spacecraft", required_argument, nullptr, kSpacecraftOpt},
      {"channel", required_argument, nullptr, kChannel},
      {"separator", required_argument, nullptr, kSeparator},
      {"defs", required_argument, nullptr, kDefs},
      {"lf", no_argument, nullptr, kLf},
      {nullptr, 0, nullptr, 0},
  };
  const int first = common::parse(prog, argc, argv, "", longopts, [&](int code, const char* name, const char* value) {
    switch (code) {
      case kSpacecraftOpt:
        opt.spacecraft = spacecraft_argument(value);
        if (!has_table(opt.spacecraft)) common::bad_usage(prog, name, "not PACSAT, LUSAT, WEBER or DOVE", value);
        break;
      case kChannel:
        opt.channel = channel_argument(value);
        if (opt.channel < 0)
          common::bad_usage(prog, name, "not a channel from 0 to 255 (decimal), 0x0 to 0xff or 0h to ffh", value);
        break;
      case kSeparator: {
        const int c = separator_argument(value);
        if (c < 0) common::bad_usage(prog, name, "not one character other than a double quote or a control", value);
        opt.separator = static_cast<char>(c);
        break;
      }
      case kDefs:
        if (*value == '\0') common::bad_usage(prog, name, "no folder given");
        opt.defs = value;
        break;
      case kLf: opt.lf = true; break;
    }
  });
  for (int i = first; i < argc; ++i) files.push_back(argv[i]);
}

}  // namespace tlmcsv
