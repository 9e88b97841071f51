// SPDX-License-Identifier: MIT
#include "options.h"

#include <cstring>
#include <string>

#include "common/options.h"
#include "rdat/spacecraft.h"
#include "samples/csv.h"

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
    "  --channel CH       only channel CH (again for more): decimal as tlmmon -n takes it\n"
    "                     (31), hexadecimal written 0x1f or 1fh, or a channel's name as\n"
    "                     the definition files give it, in either case (\"bat 1 volts\")\n"
    "  --separator C      C between the fields instead of a comma (\\t for a tab)\n"
    "  --lf               end each row with LF alone, not CR LF, for awk, cut and grep\n"
    "  --defs DIR         the definition files of folder DIR, not of the current folder\n"
    "  -h, --help         this text\n"
    "  --version          the version\n",
};

enum : int { kSpacecraftOpt = 0x100, kChannel, kSeparator, kDefs, kLf };

std::int16_t spacecraft_argument(const char* s) {
  std::string up;
  for (const char* p = s; *p != '\0'; ++p) up += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
  return spacecraft_of(up.c_str());
}

}  // namespace

void check_channel_names(const CsvOptions& opt, const Tables& tables) {
  for (const samples::ChannelArg& c : opt.channels)
    if (c.number < 0 && !samples::tables_have_name(tables, opt.spacecraft, c.text))
      common::bad_usage(prog, "--channel", "no channel of that name in the definition files", c.text.c_str());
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
      case kChannel: {
        samples::ChannelArg c;
        const char* why;
        if (!samples::read_channel_arg(value, c, why)) common::bad_usage(prog, name, why, value);
        opt.channels.push_back(c);
        break;
      }
      case kSeparator: {
        const int c = samples::csv_separator(value);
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
