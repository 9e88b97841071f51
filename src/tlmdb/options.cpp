// SPDX-License-Identifier: MIT
#include "options.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "common/options.h"
#include "common/timeline.h"
#include "http_client.h"
#include "rdat/spacecraft.h"
#include "samples/csv.h"

namespace tlmdb {

namespace {

const common::Program prog = {
    "tlmdb",
    "Usage: tlmdb JOB [OPTION]...\n"
    "Keeps every sample of every recorded pass in an archive, and finds them by time.\n"
    "\n"
    "  import [--defs DIR] [--from CALL,...] [--station CALL [--locator GRID]\n"
    "         [--position LAT,LON]] FILE...|-\n"
    "                                  keep the samples of recordings not kept yet (a file\n"
    "                                  that has grown adds its new lines)\n"
    "  follow [--defs DIR] [--from CALL,...] [--station CALL [--locator GRID]\n"
    "         [--position LAT,LON]] FILE\n"
    "                                  import a recording while it is written, until INT or TERM\n"
    "  query [--spacecraft NAME]... [--channel CH]... [--source CALL] [--station CALL] [--once]\n"
    "        [--from TIME] [--to TIME] [--separator C] [--lf] [--defs DIR]\n"
    "                                  the samples as tlmcsv's rows, with the source and station\n"
    "  passes [--spacecraft NAME]... [--station CALL]\n"
    "                                  one row a pass, in time order: spacecraft, first, last,\n"
    "                                  samples, files, stations\n"
    "  plot --channel CH... [--spacecraft NAME]... [--source CALL] [--station CALL]\n"
    "       [--from TIME] [--to TIME] [--png FILE] [--defs DIR]\n"
    "                                  the values over time, drawn by gnuplot\n"
    "  prune --before TIME             drop what was received before TIME\n"
    "  forward [--url URL] [--timeout S] [--retry S]\n"
    "                                  send every frame not sent yet to a SiDS intake, then\n"
    "                                  each frame imported, until INT or TERM\n"
    "\n"
    "  --db FILE          the archive (else $TLMDB, else $XDG_DATA_HOME/tlmmon/archive.sqlite)\n"
    "  --defs DIR         the definition files of folder DIR, not of the current folder; for\n"
    "                     query and plot, in place of those kept with the samples\n"
    "  --spacecraft NAME  only PACSAT, LUSAT, WEBER or DOVE (again for more)\n"
    "  --channel CH       only channel CH (again for more): decimal as tlmmon -n takes it (31),\n"
    "                     hexadecimal written 0x1f or 1fh, or a channel's name as the\n"
    "                     definition files give it, in either case (\"charge current\")\n"
    "  --source CALL      only what the station CALL relayed (LUSAT-11, or PECHO-11*)\n"
    "  --station CALL     import, follow: the receiving station of recordings that do not\n"
    "                     say it; query, passes, plot: only what the station CALL heard\n"
    "  --locator GRID     import, follow: where that station is, Maidenhead (FN31 or FN31pr)\n"
    "  --position LAT,LON import, follow: where it is, degrees north and east (41.73,-72.71)\n"
    "  --once             query: a frame that several stations heard within 10 s, once (the\n"
    "                     first; passes and plot count it once always)\n"
    "  --from CALL,...    import, follow: only the frames whose source is one of these:\n"
    "                     with an SSID (PACSAT-11) that one, without (PACSAT) every SSID\n"
    "  --from TIME        query, plot: only what was received at TIME or later, UTC:\n"
    "                     2026-12-20T01:00:00Z, 2026-12-20T01:00Z or 2026-12-20\n"
    "  --to TIME          only what was received before TIME\n"
    "  --separator C      for query, C between the fields instead of a comma (\\t for a tab)\n"
    "  --lf               for query, end each row with LF alone, not CR LF\n"
    "  --png FILE         draw into the PNG picture FILE, not on the terminal\n"
    "  --before TIME      for prune\n"
    "  --url URL          the intake, http or https (else SatNOGS DB's,\n"
    "                     https://db.satnogs.org/api/telemetry/)\n"
    "  --timeout S        give a post up after S seconds without an answer (30)\n"
    "  --retry S          wait S seconds before a frame is tried again, doubled after each\n"
    "                     failure up to 5 minutes (1)\n"
    "  -h, --help         this text\n"
    "  --version          the version\n",
};

enum : int {
  kDb = 0x100,
  kDefs,
  kSpacecraftOpt,
  kChannel,
  kSource,
  kFrom,
  kTo,
  kPng,
  kBefore,
  kSeparator,
  kLf,
  kStation,
  kLocator,
  kPosition,
  kOnce,
  kFromCalls,
  kUrl,
  kTimeout,
  kRetry,
};

struct JobDef {
  const char* name;
  Job what;
  std::vector<int> allowed;
};

const JobDef jobs[] = {
    {"import", Job::import, {kDb, kDefs, kFromCalls, kStation, kLocator, kPosition}},
    {"follow", Job::follow, {kDb, kDefs, kFromCalls, kStation, kLocator, kPosition}},
    {"query",
     Job::query,
     {kDb, kDefs, kSpacecraftOpt, kChannel, kSource, kStation, kOnce, kFrom, kTo, kSeparator, kLf}},
    {"passes", Job::passes, {kDb, kSpacecraftOpt, kStation}},
    {"plot", Job::plot, {kDb, kDefs, kSpacecraftOpt, kChannel, kSource, kStation, kFrom, kTo, kPng}},
    {"prune", Job::prune, {kDb, kBefore}},
    {"forward", Job::forward, {kDb, kUrl, kTimeout, kRetry}},
};

const ::option all_options[] = {
    {"db", required_argument, nullptr, kDb},
    {"defs", required_argument, nullptr, kDefs},
    {"spacecraft", required_argument, nullptr, kSpacecraftOpt},
    {"channel", required_argument, nullptr, kChannel},
    {"source", required_argument, nullptr, kSource},
    {"from", required_argument, nullptr, kFrom},
    {"to", required_argument, nullptr, kTo},
    {"png", required_argument, nullptr, kPng},
    {"before", required_argument, nullptr, kBefore},
    {"separator", required_argument, nullptr, kSeparator},
    {"lf", no_argument, nullptr, kLf},
    {"station", required_argument, nullptr, kStation},
    {"locator", required_argument, nullptr, kLocator},
    {"position", required_argument, nullptr, kPosition},
    {"once", no_argument, nullptr, kOnce},
    {"from", required_argument, nullptr, kFromCalls},
    {"url", required_argument, nullptr, kUrl},
    {"timeout", required_argument, nullptr, kTimeout},
    {"retry", required_argument, nullptr, kRetry},
};

std::string default_db() {
  if (const char* e = std::getenv("TLMDB"); e != nullptr && *e != '\0') return e;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x == '/')
    return std::string(x) + "/tlmmon/archive.sqlite";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share/tlmmon/archive.sqlite";
}

}  // namespace

bool parse_time(const char* s, std::int64_t* ms) {
  // Written out as a time line's time, which the recording's own reader
  // then reads: the calendar's rules once.
  const std::size_t n = std::strlen(s);
  std::string t(s, n);
  if (n == 10) t += "T00:00:00.000Z";
  else if (n == 17 && s[16] == 'Z') t.insert(16, ":00.000");
  else if (n == 20 && s[19] == 'Z') t.insert(19, ".000");
  else if (n > 21 && n <= 24 && s[19] == '.' && s[n - 1] == 'Z') t.insert(n - 1, std::string(24 - n, '0'));
  else return false;
  if (t.size() != 24 || t.find(' ') != std::string::npos) return false;
  return common::timeline::parse((common::timeline::kPrefix + t).c_str(), ms);
}

[[noreturn]] void bad_channel(const std::string& value, const char* why) {
  common::bad_usage(prog, "--channel", why, value.c_str());
}

// The archive may also be named before the job (tlmdb --db FILE query):
// it is then read as if it came just after the job.
static std::vector<char*> db_after_job(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::size_t lead = 1;
  while (lead < args.size()) {
    if (std::strcmp(args[lead], "--db") == 0 && lead + 1 < args.size()) lead += 2;
    else if (std::strncmp(args[lead], "--db=", 5) == 0) lead += 1;
    else break;
  }
  if (lead > 1 && lead < args.size() && args[lead][0] != '-')
    std::rotate(args.begin() + 1, args.begin() + static_cast<std::ptrdiff_t>(lead),
                args.begin() + static_cast<std::ptrdiff_t>(lead) + 1);
  args.push_back(nullptr);
  return args;
}

Options read_options(int argc, char** given) {
  static std::vector<char*> args;
  args = db_after_job(argc, given);
  char** argv = args.data();
  Options o;
  if (argc < 2 || argv[1][0] == '-') {
    // Only --help and --version stand before a job.
    const ::option none[] = {{nullptr, 0, nullptr, 0}};
    common::parse(prog, argc, argv, "", none, [](int, const char*, const char*) {});
    common::bad_usage(prog, argc < 2 ? "JOB" : argv[1], argc < 2 ? "no job given" : "a job comes first");
  }
  const JobDef* j = nullptr;
  for (const JobDef& d : jobs)
    if (std::strcmp(argv[1], d.name) == 0) j = &d;
  if (j == nullptr)
    common::bad_usage(prog, "JOB", "not import, follow, query, passes, plot, prune or forward", argv[1]);
  o.what = j->what;
  std::vector<::option> longopts;
  for (const ::option& a : all_options)
    for (int code : j->allowed)
      if (a.val == code) longopts.push_back(a);
  longopts.push_back({nullptr, 0, nullptr, 0});
  const char* db = nullptr;
  const int first =
      common::parse(prog, argc - 1, argv + 1, "", longopts.data(), [&](int code, const char* name, const char* value) {
        switch (code) {
          case kDb:
            if (*value == '\0') common::bad_usage(prog, name, "no file given");
            db = value;
            break;
          case kDefs:
            if (*value == '\0') common::bad_usage(prog, name, "no folder given");
            o.defs = value;
            break;
          case kSpacecraftOpt: {
            std::string up;
            for (const char* p = value; *p != '\0'; ++p) up += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
            const std::int16_t snum = spacecraft_of(up.c_str());
            if (!has_table(snum)) common::bad_usage(prog, name, "not PACSAT, LUSAT, WEBER or DOVE", value);
            auto& named = o.spacecraft_named;
            if (std::find(named.begin(), named.end(), snum) == named.end()) named.push_back(snum);
            o.spacecraft = named.size() == 1 ? snum : -1;
            break;
          }
          case kChannel: {
            samples::ChannelArg c;
            const char* why;
            if (!samples::read_channel_arg(value, c, why)) common::bad_usage(prog, name, why, value);
            o.channels.push_back(c);
            break;
          }
          case kSeparator: {
            const int c = samples::csv_separator(value);
            if (c < 0) common::bad_usage(prog, name, "not one character other than a double quote or a control", value);
            o.separator = static_cast<char>(c);
            break;
          }
          case kLf: o.lf = true; break;
          case kSource: {
            // As a header gives it, a digipeated mark or not, in either
            // case (a TNC prints callsigns in upper case).
            std::string header = std::string(value) + ">X";
            for (char& c : header)
              if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            const std::string_view call = samples::tnc_source(header.c_str());
            if (*value == '\0' || (call.size() != std::strlen(value) && call.size() + 1 != std::strlen(value)))
              common::bad_usage(prog, name, "not a callsign (LUSAT-11)", value);
            o.source = call;
            break;
          }
          case kStation:
            if (!common::parse_callsign(value,
                                        o.what == Job::import || o.what == Job::follow ? &o.heard_by.call : &o.station))
              common::bad_usage(prog, name, "not a callsign (W1AW, DL1ABC-2)", value);
            break;
          case kLocator: {
            double lat, lon;
            if (!common::parse_locator(value, &o.heard_by.locator, &lat, &lon))
              common::bad_usage(prog, name, "not a Maidenhead locator of 4 or 6 characters (FN31, FN31pr)", value);
            break;
          }
          case kPosition:
            if (!common::parse_position(value, &o.heard_by.latitude, &o.heard_by.longitude))
              common::bad_usage(prog, name, "not LAT,LON in degrees north and east (41.7292,-72.7083)", value);
            o.heard_by.has_position = true;
            break;
          case kOnce: o.once = true; break;
          case kFromCalls: {
            std::string bad;
            if (!common::parse_source_calls(value, &o.from_calls, &bad))
              common::bad_usage(prog, name, "not a callsign (CALL or CALL-SSID, SSID 0 to 15)", bad.c_str());
            break;
          }
          case kFrom:
          case kTo:
          case kBefore: {
            std::int64_t t;
            if (!parse_time(value, &t))
              common::bad_usage(prog, name, "not a UTC time: 2026-12-20T01:00:00Z, 2026-12-20T01:00Z or 2026-12-20",
                                value);
            (code == kFrom ? o.from : code == kTo ? o.to : o.before) = t;
            break;
          }
          case kPng:
            if (*value == '\0') common::bad_usage(prog, name, "no file given");
            o.png = value;
            break;
          case kUrl: {
            const std::string why = bad_intake_url(value);
            if (!why.empty()) common::bad_usage(prog, name, why.c_str(), shown_url(value).c_str());
            o.url = value;
            break;
          }
          case kTimeout:
          case kRetry: {
            double s;
            if (!common::positive_number(value, &s) || s > 86400)
              common::bad_usage(prog, name, "not a number of seconds above 0, at most a day", value);
            (code == kTimeout ? o.timeout_ms : o.retry_ms) = std::max(1L, std::lround(s * 1000));
            break;
          }
        }
      });
  for (int i = first + 1; i < argc; ++i) o.files.push_back(argv[i]);
  o.db = db != nullptr ? db : default_db();
  const bool takes_files = o.what == Job::import || o.what == Job::follow;
  if (!takes_files && !o.files.empty())
    common::bad_usage(prog, o.files[0], std::string("not an option of ").append(j->name).c_str());
  if (o.what == Job::import && o.files.empty())
    common::bad_usage(prog, "import", "no recording given (- for standard input)");
  if (o.what == Job::follow && o.files.size() != 1) common::bad_usage(prog, "follow", "one recording to follow");
  if (o.what == Job::plot && o.channels.empty()) common::bad_usage(prog, "plot", "no --channel given");
  if (o.what == Job::prune && o.before == samples::kNoTime) common::bad_usage(prog, "prune", "no --before given");
  if (o.heard_by.call.empty() && (!o.heard_by.locator.empty() || o.heard_by.has_position))
    common::bad_usage(prog, !o.heard_by.locator.empty() ? "--locator" : "--position", "needs --station CALL");
  common::complete_position(&o.heard_by);
  if (o.from != samples::kNoTime && o.to != samples::kNoTime && o.to <= o.from)
    common::bad_usage(prog, "--to", "not after --from");
  return o;
}

}  // namespace tlmdb
