// SPDX-License-Identifier: MIT
// tlmstation: a station's pass in one command.  It starts the TNC's side
// (Direwolf, or tlmpsk on the sound card or an audio file) and tlmkiss in
// the background, their output into log files, and tlmmon -s in the
// foreground on this terminal; tlmkiss records every frame as it is
// decoded.  When tlmmon ends (a key), a signal comes or the source ends,
// it ends everything it started, in an order that loses nothing, and says
// where the pass is.
//
//   tlmstation [--tnc CONF | --kiss HOST:PORT | --kiss DEVICE | --serial DEVICE
//               | --psk [FILE|-] [--device DEV]] [--from CALL,...]
//               [--station CALL [--locator GRID] [--position LAT,LON]]
//               [--record DIR] [--archive] [--share [URL]]
//
// It only starts, watches and ends the others (the plan is plan.*, its
// running supervise.*): every rule about frames, lines and recordings is
// theirs.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/options.h"
#include "common/station.h"
#include "pc/console/message.h"
#include "pc/console/writer.h"
#include "pc/host/fdio.h"
#include "tlmstation/logs.h"
#include "tlmstation/part.h"
#include "tlmstation/plan.h"
#include "tlmstation/supervise.h"
#include "tlmstation/tnc.h"

namespace {

const common::Program prog{
    "tlmstation",
    "Usage: tlmstation [OPTION]... [FILE|-] [URL]\n"
    "Runs a station's pass in one command: the TNC's side in the background,\n"
    "tlmmon -s on this terminal, the pass recorded as it is decoded.  Any key\n"
    "ends tlmmon, and then everything tlmstation started.\n"
    "\n"
    "The TNC, one of\n"
    "  --tnc CONF         start Direwolf with the configuration file CONF and\n"
    "                     read its KISS port (KISSPORT, default 8001); when\n"
    "                     standard input is not a terminal, Direwolf gets it\n"
    "                     (an SDR's audio, with ADEVICE stdin)\n"
    "  --kiss HOST:PORT   a KISS TNC that is running already, over TCP\n"
    "  --kiss DEVICE      a KISS TNC on a serial line (a path beginning with /\n"
    "                     or ./), at 9600 bit/s\n"
    "  --psk [FILE|-]     tlmpsk, the 1200 bit/s PSK modem: on the sound card\n"
    "                     (arecord, 48000 Hz; --device DEV passed to it), or on\n"
    "                     the audio of FILE or of standard input (-)\n"
    "  --serial DEVICE    a TNC that prints text: tlmmon reads DEVICE itself\n"
    "                     (without any of them: --kiss localhost:8001)\n"
    "\n"
    "      --from CALL,...  keep only the frames of these callsigns (tlmkiss --from)\n"
    "      --station CALL the receiving station, in the recording's STATION>\n"
    "                     line, with --locator GRID (Maidenhead, 4 or 6\n"
    "                     characters) and/or --position LAT,LON (degrees)\n"
    "      --record DIR   the folder of the recordings and logs (default\n"
    "                     ~/passes): the pass goes to DIR/YYYY-MM-DDTHHMMSSZ.tlm\n"
    "                     (UTC, when it began), each part's output beside it\n"
    "      --archive      also keep the pass in the archive as it comes\n"
    "                     (tlmdb follow)\n"
    "      --share [URL]  send the archive's frames on to a network of stations\n"
    "                     as they come (tlmdb forward; implies --archive)\n"
    "  -h, --help         this text\n"
    "      --version      the version\n"
    "\n"
    "Run it in the folder that holds the four definition files.  INT, TERM and\n"
    "HUP end it as a key does; a source that ends (a file, standard input)\n"
    "ends it once everything is shown.  Its parts are looked for beside\n"
    "tlmstation, then on PATH, and end with it however it ends.\n"
    "Exit status: 0 when the pass ended by a key, a signal or its source's end;\n"
    "1 when a part could not start or ended during the pass, or the recording\n"
    "lost lines or was removed; 2 for a usage error.\n",
};

enum { kTnc = 1000, kKiss, kSerial, kPsk, kDevice, kFrom, kStation, kLocator, kPosition, kRecord, kArchive, kShare };

const ::option longopts[] = {{"tnc", required_argument, nullptr, kTnc},
                             {"kiss", required_argument, nullptr, kKiss},
                             {"serial", required_argument, nullptr, kSerial},
                             {"psk", no_argument, nullptr, kPsk},
                             {"device", required_argument, nullptr, kDevice},
                             {"from", required_argument, nullptr, kFrom},
                             {"station", required_argument, nullptr, kStation},
                             {"locator", required_argument, nullptr, kLocator},
                             {"position", required_argument, nullptr, kPosition},
                             {"record", required_argument, nullptr, kRecord},
                             {"archive", no_argument, nullptr, kArchive},
                             {"share", optional_argument, nullptr, kShare},
                             {nullptr, 0, nullptr, 0}};

constexpr int kLogLines = 8;

// A message in the one form of the programs' messages: what it quotes from
// outside (a path, a log's line) is shown safely, on its one line.
void say(const std::string& text) { pc::say("%s", text.c_str()); }

// The part's log, as the end of a message.
void show_log(const tlmstation::Part& p) {
  if (p.log.empty()) return;
  const std::vector<std::string> lines = tlmstation::last_lines(p.log, kLogLines);
  if (lines.empty()) {
    say("its log " + p.log + " is empty");
    return;
  }
  say("the last lines of " + p.log + ":");
  for (const std::string& l : lines) pc::tell(("  " + l).c_str());
}

// True when something is at `path`, a dangling link too.
bool present(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

off_t size_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The last of tlmkiss's lines in its log that hold `what`, or "".
std::string said_in(const std::string& log, const std::string& what) {
  std::string found;
  for (const std::string& l : tlmstation::last_lines(log, 64))
    if (l.find(what) != std::string::npos) found = l;
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  tlmstation::Options o;
  const char* record_dir = nullptr;
  std::string station_opt;
  int sources = 0;
  bool share_url_given = false;
  const int first = common::parse(prog, argc, argv, "", longopts, [&](int code, const char* name, const char* value) {
    const bool source = code == kTnc || code == kKiss || code == kSerial || code == kPsk;
    if (source && ++sources > 1) common::bad_usage(prog, name, "only one of --tnc, --kiss, --serial and --psk");
    if (value != nullptr && *value == '\0') common::bad_usage(prog, name, "needs a value", value);
    switch (code) {
      case kTnc: o.tnc = value; break;
      case kKiss:
        if (value[0] == '-') common::bad_usage(prog, name, "not HOST:PORT or a device path", value);
        o.kiss = value;
        break;
      case kSerial: o.serial = value; break;
      case kPsk: o.psk = true; break;
      case kDevice: o.device = value; break;
      case kFrom: o.from = value; break;
      case kStation:
        if (!common::parse_callsign(value, &o.station.call))
          common::bad_usage(prog, name, "not a callsign (CALL or CALL-SSID, SSID 0 to 15)", value);
        break;
      case kLocator: {
        double lat, lon;
        if (!common::parse_locator(value, &o.station.locator, &lat, &lon))
          common::bad_usage(prog, name, "not a Maidenhead locator of 4 or 6 characters (FN31 or FN31pr)", value);
        if (station_opt.empty()) station_opt = name;
        break;
      }
      case kPosition:
        if (!common::parse_position(value, &o.station.latitude, &o.station.longitude))
          common::bad_usage(prog, name, "not LAT,LON in degrees (41.7292,-72.7083)", value);
        o.station.has_position = true;
        if (station_opt.empty()) station_opt = name;
        break;
      case kRecord: record_dir = value; break;
      case kArchive: o.archive = true; break;
      case kShare:
        o.share = true;
        if (value != nullptr) {
          o.url = value;
          share_url_given = true;
        }
        break;
    }
  });
  // The operands: the audio of --psk, then the intake of --share.
  int at = first;
  if (o.psk && at < argc) o.audio = argv[at++];
  if (o.share && !share_url_given && at < argc) o.url = argv[at++];
  if (at < argc)
    common::bad_usage(prog, argv[at], o.psk || o.share ? "one FILE for --psk and one URL for --share only"
                                                       : "takes no operands");
  if (!o.serial.empty() && !o.from.empty())
    common::bad_usage(prog, "--from",
                      "not with --serial: the lines of a TNC that prints text are not sorted by callsign");
  if (!o.device.empty() && (!o.psk || !o.audio.empty()))
    common::bad_usage(prog, "--device", "is the sound card of --psk without a FILE");
  if (!station_opt.empty() && o.station.call.empty())
    common::bad_usage(prog, station_opt.c_str(), "needs --station CALL as well");
  common::complete_position(&o.station);
  o.stdin_is_terminal = ::isatty(STDIN_FILENO) != 0;
  if (o.psk && o.audio == "-" && o.stdin_is_terminal)
    common::bad_usage(prog, "--psk", "reads the audio from standard input, which is a terminal here", "-");

  tlmstation::take_signals();

  tlmstation::Files f;
  if (!o.tnc.empty()) {
    std::string why;
    f.port = tlmstation::kiss_port(o.tnc, &why);
    if (f.port < 0) {
      say(o.tnc + ": " + why);
      return 1;
    }
    if (f.port == 0) {
      say(o.tnc + ": KISSPORT 0 turns Direwolf's KISS port off, and tlmkiss reads that port");
      return 1;
    }
    if (tlmstation::port_taken(f.port)) {
      say("direwolf could not start: another program holds TCP port " + std::to_string(f.port) +
          " (another Direwolf?); give this one another KISSPORT in " + o.tnc);
      return 1;
    }
  }

  // The pass's files: the recording, made now so that its name is ours,
  // and each part's log beside it.
  const std::string folder = tlmstation::record_folder(record_dir);
  std::string why;
  if (!tlmstation::make_folder(folder, &why)) {
    say("the recordings' folder: " + why);
    return 1;
  }
  // Two passes begun in one second (a station started again at once) are
  // told apart by a number after the time; a name whose logs are there
  // (a station that could not start) is not taken again either.
  const char* logs_of[] = {"direwolf", "arecord", "tlmpsk", "tlmkiss", "tlmdb", "forward"};
  std::string stem = folder + "/" + tlmstation::utc_stamp();
  pc::Fd fd;
  errno = EEXIST;
  for (int n = 1; !fd.valid() && errno == EEXIST && n < 100; ++n) {
    const std::string s = n == 1 ? stem : stem + "-" + std::to_string(n);
    bool logs_there = false;
    for (const char* name : logs_of) logs_there = logs_there || size_of(s + "." + name + ".log") >= 0;
    if (logs_there) {
      errno = EEXIST;
      continue;
    }
    fd.reset(::open((s + ".tlm").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644));
    if (fd.valid() || errno != EEXIST) stem = s;
  }
  f.record = stem + ".tlm";
  f.stem = stem;
  if (!fd.valid()) {
    say(f.record + ": " + std::strerror(errno));
    return 1;
  }
  struct stat made;
  ::fstat(fd.get(), &made);  // the recording is this file: one put in its place is not
  fd.reset();

  std::string runtime;
  if (o.serial.empty()) {
    runtime = tlmstation::private_folder(&why);
    if (runtime.empty()) {
      say("a folder for the line: " + why);
      ::unlink(f.record.c_str());
      return 1;
    }
    // The link's own name is the station's alone, as its folder is.
    f.line = runtime + "/tlmstation-" + std::to_string(::getpid());
  }

  tlmstation::Supervisor station(tlmstation::make_plan(o, f), f);
  int status = station.run();
  if (!f.line.empty() && present(f.line)) ::unlink(f.line.c_str());
  if (!runtime.empty()) ::rmdir(runtime.c_str());

  // The end's words start on a line of their own, below the page.
  if (!station.failure().empty()) {
    say(station.failure());
    if (station.culprit() != nullptr) show_log(*station.culprit());
  }
  const tlmstation::Part* kiss = nullptr;
  for (const tlmstation::Step& s : station.plan())
    if (s.part.name == "tlmkiss") kiss = &s.part;
  struct stat now;
  const bool removed = ::stat(f.record.c_str(), &now) != 0 || now.st_ino != made.st_ino || now.st_dev != made.st_dev;
  const bool recorded = station.monitored() && !removed && size_of(f.record) > 0;
  if (removed && station.monitored()) {
    say("the recording " + f.record + " was removed during the pass: what it held is lost");
    status = 1;
  } else if (!recorded && (!station.failure().empty() || !station.monitored())) {
    ::unlink(f.record.c_str());
  } else {
    say("the pass is in " + f.record + (recorded ? "" : " (nothing was received)"));
  }
  if (kiss != nullptr && kiss->pid > 0 && kiss->ended) {
    // What tlmkiss decoded but tlmmon did not show, and a recording that
    // lost lines, are said here too: its log is not read by everyone.
    const std::string unshown = said_in(kiss->log, "were not taken by the output");
    unsigned long long bytes = 0;
    const std::size_t at = unshown.find(": ");
    if (at != std::string::npos && std::sscanf(unshown.c_str() + at + 2, "%llu bytes", &bytes) == 1)
      say(std::to_string(bytes) + " bytes of lines decoded were not shown: every frame decoded is in " + f.record);
    const std::string lost = said_in(kiss->log, "lines of the recording lost");
    if (!lost.empty() && !removed) {
      say(lost);
      status = 1;
    }
  }
  std::string logs;
  for (const tlmstation::Step& s : station.plan()) {
    if (s.part.log.empty()) continue;
    const off_t n = size_of(s.part.log);  // -1: never made
    if (n == 0) ::unlink(s.part.log.c_str());
    if (n > 0) logs += (logs.empty() ? "" : ", ") + s.part.log;
  }
  if (!logs.empty()) say("the logs: " + logs);
  return status;
}
