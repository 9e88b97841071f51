// SPDX-License-Identifier: MIT
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "pc/console/message.h"
#include "pc/console/writer.h"
#include "version.h"

namespace common {

namespace {

// A value as the message quotes it: '' when empty.  The message itself
// keeps it on its line and terminal-safe.
const char* shown_value(const char* v) { return *v == '\0' ? "''" : v; }

}  // namespace

void bad_usage(const Program& prog, const char* option, const char* why, const char* value) {
  pc::set_program_name(prog.name);
  if (value != nullptr) pc::say("%s: %s: %s", shown_value(option), why, shown_value(value));
  else pc::say("%s: %s", shown_value(option), why);
  pc::tell(("Try '" + std::string(prog.name) + " --help'.").c_str());
  std::exit(2);
}

namespace {

constexpr int kHelp = 0x10000;
constexpr int kVersion = 0x10001;

// The entry of the long option written as `arg` ("--rate", "--ra=5"):
// the one of that name, else the one it is the start of, as getopt_long
// takes it; null when there is none or more than one.
const ::option* long_entry(const std::vector<::option>& all, const std::string& arg) {
  const std::string name = arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
  const ::option* found = nullptr;
  for (const ::option& o : all) {
    if (o.name == nullptr || std::string(o.name).rfind(name, 0) != 0) continue;
    if (name == o.name) return &o;
    if (found != nullptr) return nullptr;
    found = &o;
  }
  return found;
}

}  // namespace

int parse(const Program& prog, int argc, char** argv, const char* shortopts, const ::option* longopts,
          const OptionHandler& on_option) {
  pc::set_program_name(prog.name);
  std::vector<::option> all;
  for (const ::option* o = longopts; o != nullptr && o->name != nullptr; ++o) all.push_back(*o);
  all.push_back({"help", no_argument, nullptr, kHelp});
  all.push_back({"version", no_argument, nullptr, kVersion});
  all.push_back({nullptr, 0, nullptr, 0});
  // ":" first: a missing value comes back as ':', not as a message of
  // getopt's own.  Options may stand after the files, as with the GNU
  // tools; "--" ends them.
  const std::string shorts = std::string(":h") + (shortopts != nullptr ? shortopts : "");

  opterr = 0;
  optind = 1;
  for (;;) {
    int index = -1;
    const int c = getopt_long(argc, argv, shorts.c_str(), all.data(), &index);
    if (c == -1) break;
    if (c == kHelp || c == 'h') {
      std::fputs(prog.help, stdout);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    if (c == kVersion) {
      std::printf("%s (tlmmon) %s\n", prog.name, tlmmon_version);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    if (c == '?' || c == ':') {
      // getopt has stepped past a long option it refuses, so it is the
      // argument before optind; a short one is named by optopt (the
      // argument may hold others before it, as in "-qz").
      const std::string arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
      const ::option* entry = arg.rfind("--", 0) == 0 && arg.size() > 2 ? long_entry(all, arg) : nullptr;
      const bool written_long = arg.rfind("--", 0) == 0 && (optopt == 0 || (entry != nullptr && entry->val == optopt));
      if (written_long || optopt > 0xff) {
        const std::string name = entry != nullptr ? std::string("--") + entry->name : arg.substr(0, arg.find('='));
        const char* why = c == ':' ? "needs a value" : optopt != 0 ? "takes no value" : "unknown option";
        bad_usage(prog, name.c_str(), why);
      }
      const std::string name = std::string("-") + static_cast<char>(optopt);
      bad_usage(prog, name.c_str(), c == ':' ? "needs a value" : "unknown option");
    }
    std::string name = index >= 0 ? std::string("--") + all[static_cast<std::size_t>(index)].name
                                  : std::string("-") + static_cast<char>(c);
    on_option(c, name.c_str(), optarg);
  }
  return optind;
}

bool decimal_digits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

bool positive_number(const char* s, double* v) {
  // Digits, and a fraction's digits after a point: nothing strtod takes
  // beyond that (blanks, a sign, an exponent, hexadecimal, "inf").
  const char* point = std::strchr(s, '.');
  if (point != nullptr) {
    const std::string whole(s, point);
    if (!decimal_digits(whole.c_str()) || !decimal_digits(point + 1)) return false;
  } else if (!decimal_digits(s)) {
    return false;
  }
  errno = 0;
  const double x = std::strtod(s, nullptr);
  if (errno != 0 || !std::isfinite(x) || x <= 0) return false;
  *v = x;
  return true;
}

bool whole_number(const char* s, long lo, long hi, long* v) {
  if (!decimal_digits(s)) return false;
  errno = 0;
  const long x = std::strtol(s, nullptr, 10);
  if (errno != 0 || x < lo || x > hi) return false;
  *v = x;
  return true;
}

int open_input(const char* name) {
  if (std::strcmp(name, "-") == 0) return STDIN_FILENO;
  return ::open(name, O_RDONLY | O_CLOEXEC);
}

}  // namespace common
