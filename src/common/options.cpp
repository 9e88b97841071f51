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

#include "version.h"

namespace helper {

void bad_usage(const program& prog, const char* option, const char* why, const char* value) {
  if (value != nullptr)
    std::fprintf(stderr, "%s: %s: %s: %s\n", prog.name, option, why, value);
  else
    std::fprintf(stderr, "%s: %s: %s\n", prog.name, option, why);
  std::fprintf(stderr, "Try '%s --help'.\n", prog.name);
  std::exit(2);
}

void fail(const program& prog, const char* what, int err) {
  std::fprintf(stderr, "%s: %s: %s\n", prog.name, what, std::strerror(err));
  std::exit(1);
}

namespace {

constexpr int kHelp = 0x10000;
constexpr int kVersion = 0x10001;

// The name of the long option whose code is `code`, as written.
std::string long_name(const ::option* longopts, int code) {
  for (const ::option* o = longopts; o != nullptr && o->name != nullptr; ++o)
    if (o->flag == nullptr && o->val == code) return std::string("--") + o->name;
  return "";
}

}  // namespace

int parse(const program& prog, int argc, char** argv, const char* shortopts, const ::option* longopts,
          const option_handler& on_option) {
  std::vector<::option> all;
  for (const ::option* o = longopts; o != nullptr && o->name != nullptr; ++o) all.push_back(*o);
  all.push_back({"help", no_argument, nullptr, kHelp});
  all.push_back({"version", no_argument, nullptr, kVersion});
  all.push_back({nullptr, 0, nullptr, 0});
  // ":" first: a missing value comes back as ':', not as a message of
  // getopt's own; "+": options end at the first operand, as POSIX says.
  const std::string shorts = std::string("+:h") + (shortopts != nullptr ? shortopts : "");

  opterr = 0;
  optind = 1;
  for (;;) {
    int index = -1;
    const int prev = optind;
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
      // The argument as written, up to an "=" of its own.
      std::string written = prev < argc ? argv[prev] : "";
      if (optopt != 0 && (written.size() < 2 || written[1] != '-')) {
        written = std::string("-") + static_cast<char>(optopt);
      } else if (c == ':' && optopt != 0) {
        written = long_name(longopts, optopt);
      } else {
        const auto eq = written.find('=');
        if (eq != std::string::npos) written.erase(eq);
      }
      bad_usage(prog, written.c_str(), c == '?' ? "unknown option" : "needs a value");
    }
    std::string name = index >= 0 ? std::string("--") + all[static_cast<std::size_t>(index)].name
                                  : std::string("-") + static_cast<char>(c);
    on_option(c, name.c_str(), optarg);
  }
  return optind;
}

bool positive_number(const char* s, double* v) {
  if (*s == ' ' || *s == '\t') return false;
  char* end;
  errno = 0;
  const double x = std::strtod(s, &end);
  if (end == s || *end != '\0' || errno != 0 || !std::isfinite(x) || x <= 0) return false;
  *v = x;
  return true;
}

bool whole_number(const char* s, long lo, long hi, long* v) {
  if (*s == ' ' || *s == '\t') return false;
  char* end;
  errno = 0;
  const long x = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || errno != 0 || x < lo || x > hi) return false;
  *v = x;
  return true;
}

int open_input(const char* name) {
  if (std::strcmp(name, "-") == 0) return STDIN_FILENO;
  return ::open(name, O_RDONLY | O_CLOEXEC);
}

}  // namespace helper
