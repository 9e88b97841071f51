// SPDX-License-Identifier: MIT
// tlmstation: a station's pass in one command.  It starts the software TNC
// (Direwolf) and tlmkiss in the background, their output into log files,
// and tlmmon -s in the foreground on this terminal, recording the pass;
// when tlmmon ends (a key) or a signal comes, it ends everything it
// started, in an order that loses nothing, and says where the pass is.
//
//   tlmstation [--tnc CONF | --kiss HOST:PORT | --kiss DEVICE | --serial DEVICE]
//              [--from CALL,...] [--record DIR] [--archive]
//
// It only starts, watches and ends the others: every rule about frames,
// lines and recordings is theirs.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/options.h"
#include "pc/console/message.h"
#include "pc/console/writer.h"
#include "tlmstation/logs.h"
#include "tlmstation/part.h"
#include "tlmstation/tnc.h"

namespace {

const common::Program prog{
    "tlmstation",
    "Usage: tlmstation [OPTION]...\n"
    "Runs a station's pass in one command: the TNC's side in the background,\n"
    "tlmmon -s on this terminal, the pass recorded.  Any key ends tlmmon, and\n"
    "then everything tlmstation started.\n"
    "\n"
    "The TNC, one of\n"
    "  --tnc CONF         start Direwolf with the configuration file CONF and\n"
    "                     read its KISS port (KISSPORT, default 8001); when\n"
    "                     standard input is not a terminal, Direwolf gets it\n"
    "                     (an SDR's audio, with ADEVICE stdin)\n"
    "  --kiss HOST:PORT   a KISS TNC that is running already, over TCP\n"
    "  --kiss DEVICE      a KISS TNC on a serial line (a path beginning with /\n"
    "                     or ./), at 9600 bit/s\n"
    "  --serial DEVICE    a TNC that prints text: tlmmon reads DEVICE itself\n"
    "                     (without any of them: --kiss localhost:8001)\n"
    "\n"
    "      --from CALL,...  keep only the frames of these callsigns (tlmkiss --from)\n"
    "      --record DIR   the folder of the recordings and logs (default\n"
    "                     ~/passes): the pass goes to DIR/YYYY-MM-DDTHHMMSSZ.tlm\n"
    "                     (UTC, when it began), each part's output beside it\n"
    "      --archive      also keep the pass in the archive as it comes\n"
    "                     (tlmdb follow)\n"
    "  -h, --help         this text\n"
    "      --version      the version\n"
    "\n"
    "Run it in the folder that holds the four definition files.  INT, TERM and\n"
    "HUP end it as a key does.  Direwolf, tlmkiss, tlmmon and tlmdb are looked\n"
    "for beside tlmstation, then on PATH.\n"
    "Exit status: 0 when the pass ended by a key or a signal; 1 when a part\n"
    "could not start or ended during the pass; 2 for a usage error.\n",
};

enum { kTnc = 1000, kKiss, kSerial, kFrom, kRecord, kArchive };

const ::option longopts[] = {{"tnc", required_argument, nullptr, kTnc},
                             {"kiss", required_argument, nullptr, kKiss},
                             {"serial", required_argument, nullptr, kSerial},
                             {"from", required_argument, nullptr, kFrom},
                             {"record", required_argument, nullptr, kRecord},
                             {"archive", no_argument, nullptr, kArchive},
                             {nullptr, 0, nullptr, 0}};

// How long a part may take to be ready before it counts as not started.
constexpr int kLineMs = 10000;    // tlmkiss making its line
constexpr int kListenMs = 15000;  // Direwolf opening its KISS port
constexpr int kEarlyEndMs = 200;  // a look for tlmdb ending at once
// How long each may take to end before it is asked again, then killed.
constexpr int kTncEndMs = 3000;
constexpr int kDrainMs = 5000;    // tlmkiss handing what it holds to a tlmmon still reading
constexpr int kNoReaderMs = 300;  // ... or, with tlmmon gone, to see that nobody reads
constexpr int kLastMs = 3000;
constexpr int kSettleMs = 1000;  // tlmdb reading the recording's end
constexpr int kLogLines = 8;

tlmstation::Part named(const char* name) {
  tlmstation::Part p;
  p.name = name;
  return p;
}

tlmstation::Part direwolf = named("direwolf"), tlmkiss = named("tlmkiss"), tlmmon = named("tlmmon"),
                 tlmdb = named("tlmdb");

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

// Waits until `ready` holds, `p` ends or a signal says to end, at most
// `ms`.  True when ready.
template <class F>
bool until_ready(tlmstation::Part& p, int ms, F ready) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (ready()) return true;
    if (tlmstation::has_ended(p) || tlmstation::end_signal() != 0) return false;
    tlmstation::wait_event(50);
  }
  return ready();
}

// Ends everything still running, in an order that loses nothing: the TNC
// first, so that nothing more comes; then tlmkiss, which hands what it
// still holds to tlmmon while tlmmon reads; then tlmmon; the archive last,
// so that it reads the whole recording.
void end_all(int sig) {
  tlmstation::stop(direwolf, SIGTERM, 0, kTncEndMs, 0);
  const bool reader = !tlmstation::has_ended(tlmmon);
  tlmstation::stop(tlmkiss, SIGTERM, SIGTERM, reader ? kDrainMs : kNoReaderMs, kLastMs);
  tlmstation::stop(tlmmon, sig != 0 ? sig : SIGTERM, 0, kLastMs, 0);
  if (tlmdb.running()) tlmstation::wait_end(tlmdb, kSettleMs);
  tlmstation::stop(tlmdb, SIGTERM, 0, kLastMs, 0);
}

// tlmmon ended as a key (or a signal that ends it as a key) ends it.
bool ended_cleanly(const tlmstation::Part& p) {
  if (WIFEXITED(p.status)) return WEXITSTATUS(p.status) == 0;
  if (!WIFSIGNALED(p.status)) return false;
  const int s = WTERMSIG(p.status);
  return s == SIGINT || s == SIGTERM || s == SIGHUP || s == SIGQUIT;
}

}  // namespace

int main(int argc, char** argv) {
  const char* tnc = nullptr;
  const char* kiss = nullptr;
  const char* serial = nullptr;
  const char* from = nullptr;
  const char* record_dir = nullptr;
  bool archive = false;
  int sources = 0;
  const int first = common::parse(prog, argc, argv, "", longopts, [&](int code, const char* name, const char* value) {
    const bool source = code == kTnc || code == kKiss || code == kSerial;
    if (source && ++sources > 1) common::bad_usage(prog, name, "only one of --tnc, --kiss and --serial");
    if (value != nullptr && *value == '\0') common::bad_usage(prog, name, "needs a value", value);
    switch (code) {
      case kTnc: tnc = value; break;
      case kKiss:
        if (value[0] == '-') common::bad_usage(prog, name, "not HOST:PORT or a device path", value);
        kiss = value;
        break;
      case kSerial: serial = value; break;
      case kFrom: from = value; break;
      case kRecord: record_dir = value; break;
      case kArchive: archive = true; break;
    }
  });
  if (first < argc) common::bad_usage(prog, argv[first], "takes no operands");
  if (serial != nullptr && from != nullptr)
    common::bad_usage(prog, "--from",
                      "not with --serial: the lines of a TNC that prints text are not sorted by callsign");

  tlmstation::take_signals();

  int port = 0;
  if (tnc != nullptr) {
    std::string why;
    port = tlmstation::kiss_port(tnc, &why);
    if (port < 0) {
      say(std::string(tnc) + ": " + why);
      return 1;
    }
    if (port == 0) {
      say(std::string(tnc) + ": KISSPORT 0 turns Direwolf's KISS port off, and tlmkiss reads that port");
      return 1;
    }
    if (tlmstation::port_taken(port)) {
      say("direwolf could not start: another program holds TCP port " + std::to_string(port) +
          " (another Direwolf?); give this one another KISSPORT in " + tnc);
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
  std::string stem = folder + "/" + tlmstation::utc_stamp();
  int fd = -1;
  errno = EEXIST;
  for (int n = 1; fd < 0 && errno == EEXIST && n < 100; ++n) {
    const std::string s = n == 1 ? stem : stem + "-" + std::to_string(n);
    if (size_of(s + ".direwolf.log") >= 0 || size_of(s + ".tlmkiss.log") >= 0 || size_of(s + ".tlmdb.log") >= 0) {
      errno = EEXIST;
      continue;
    }
    fd = ::open((s + ".tlm").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd >= 0 || errno != EEXIST) stem = s;
  }
  const std::string record = stem + ".tlm";
  if (fd < 0) {
    say(record + ": " + std::strerror(errno));
    return 1;
  }
  ::close(fd);
  direwolf.log = stem + ".direwolf.log";
  tlmkiss.log = stem + ".tlmkiss.log";
  tlmdb.log = stem + ".tlmdb.log";
  tlmmon.own_group = false;  // the terminal's: its keys and its signals

  direwolf.path = tlmstation::locate("direwolf", "TLMSTATION_DIREWOLF", nullptr);
  tlmkiss.path = tlmstation::locate("tlmkiss", "TLMSTATION_TLMKISS", "tlmkiss");
  tlmmon.path = tlmstation::locate("tlmmon", "TLMSTATION_TLMMON", "monitor");
  tlmdb.path = tlmstation::locate("tlmdb", "TLMSTATION_TLMDB", "tlmdb");

  // Why the station could not go on, and whose log says more.
  std::string failure;
  tlmstation::Part* culprit = nullptr;
  int status = 0;
  auto fail = [&](tlmstation::Part& p, const std::string& what) {
    failure = p.name + " " + what;
    culprit = &p;
    status = 1;
  };

  std::string line, runtime;
  if (serial != nullptr) {
    line = serial;
  } else {
    runtime = tlmstation::private_folder(&why);
    if (runtime.empty()) {
      say("a folder for the line: " + why);
      ::unlink(record.c_str());
      return 1;
    }
    // The link's own name is the station's alone, as its folder is.
    line = runtime + "/tlmstation-" + std::to_string(::getpid());
    tlmstation::StartWith how;
    how.args = {"--line", line};
    if (from != nullptr) how.args.insert(how.args.end(), {"--from", from});
    how.args.push_back("--");
    how.args.push_back(kiss != nullptr  ? kiss
                       : tnc != nullptr ? "127.0.0.1:" + std::to_string(port)
                                        : "localhost:8001");
    if (!tlmstation::start(tlmkiss, how, &why)) {
      fail(tlmkiss, "could not start: " + why);
    } else if (!until_ready(tlmkiss, kLineMs, [&] { return present(line); }) && tlmstation::end_signal() == 0) {
      if (tlmstation::has_ended(tlmkiss)) {
        fail(tlmkiss, "could not start (" + tlmstation::how_it_ended(tlmkiss) + ")");
        if (WIFEXITED(tlmkiss.status) && WEXITSTATUS(tlmkiss.status) == 2)
          status = 2;  // what we passed on from the user
      } else {
        fail(tlmkiss, "made no line in " + std::to_string(kLineMs / 1000) + " s");
      }
    }
  }

  if (failure.empty() && tlmstation::end_signal() == 0 && tnc != nullptr) {
    tlmstation::StartWith how;
    how.args = {"-t", "0", "-c", tnc};
    // An SDR's audio comes on standard input; a terminal's keys are tlmmon's.
    if (::isatty(STDIN_FILENO) == 0) how.in = STDIN_FILENO;
    if (!tlmstation::start(direwolf, how, &why)) {
      fail(direwolf, "could not start: " + why +
                         (direwolf.path.find('/') == std::string::npos ? " on PATH (Debian's package direwolf)" : ""));
    } else if (!until_ready(direwolf, kListenMs, [&] { return tlmstation::port_open(port); }) &&
               tlmstation::end_signal() == 0) {
      fail(direwolf, tlmstation::has_ended(direwolf) ? "could not start (" + tlmstation::how_it_ended(direwolf) + ")"
                                                     : "did not open its KISS port " + std::to_string(port) + " in " +
                                                           std::to_string(kListenMs / 1000) + " s");
    }
  }

  if (failure.empty() && tlmstation::end_signal() == 0 && archive) {
    tlmstation::StartWith how;
    how.args = {"follow", record};
    if (!tlmstation::start(tlmdb, how, &why)) fail(tlmdb, "could not start: " + why);
    else if (tlmstation::wait_end(tlmdb, kEarlyEndMs))
      fail(tlmdb, "could not start (" + tlmstation::how_it_ended(tlmdb) + ")");
  }

  bool monitored = false;
  if (failure.empty() && tlmstation::end_signal() == 0) {
    tlmstation::StartWith how;
    how.args = {"-s"};
    how.env = {{"TLMMON_COM1", line}, {"TLMMON_RECORD", record}};
    how.in = direwolf.running() && ::isatty(STDIN_FILENO) == 0 ? -1 : STDIN_FILENO;
    if (!tlmstation::start(tlmmon, how, &why)) fail(tlmmon, "could not start: " + why);
    monitored = failure.empty();
  }

  // The pass.  It ends when tlmmon does, when a signal says so, or when a
  // part in the background ends under it.
  while (monitored && failure.empty() && tlmstation::end_signal() == 0 && !tlmstation::has_ended(tlmmon)) {
    for (tlmstation::Part* p : {&direwolf, &tlmkiss, &tlmdb})
      if (p->pid > 0 && failure.empty() && tlmstation::has_ended(*p))
        fail(*p, "ended during the pass (" + tlmstation::how_it_ended(*p) + ")");
    if (failure.empty()) tlmstation::wait_event(200);
  }
  if (monitored && failure.empty() && tlmstation::has_ended(tlmmon) && !ended_cleanly(tlmmon)) {
    fail(tlmmon, "ended with " + tlmstation::how_it_ended(tlmmon));
    culprit = nullptr;  // its message is on the terminal already
  }

  end_all(tlmstation::end_signal());
  if (present(line) && !runtime.empty()) ::unlink(line.c_str());
  if (!runtime.empty()) ::rmdir(runtime.c_str());

  if (!failure.empty()) {
    say(failure);
    if (culprit != nullptr) show_log(*culprit);
  }
  const bool recorded = monitored && size_of(record) > 0;
  if (!recorded && (!failure.empty() || !monitored)) ::unlink(record.c_str());
  else say("the pass is in " + record + (recorded ? "" : " (nothing was received)"));
  std::string logs;
  for (const tlmstation::Part* p : {&direwolf, &tlmkiss, &tlmdb}) {
    const off_t n = size_of(p->log);  // -1: never made
    if (n == 0) ::unlink(p->log.c_str());
    if (n > 0) logs += (logs.empty() ? "" : ", ") + p->log;
  }
  if (!logs.empty()) say("the logs: " + logs);
  return status;
}
