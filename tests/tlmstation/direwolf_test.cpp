// SPDX-License-Identifier: MIT
// tlmstation end to end with the real Direwolf: gen_packets makes the audio
// of the first frames of the bundled pass, which comes to tlmstation on
// standard input as an SDR's audio would; Direwolf decodes it, tlmkiss puts
// it on the station's line and records it; audio that ends ends the pass;
// and a Direwolf that cannot start, for want of its sound card.  Direwolf listens on
// every address, so the station runs in a network namespace of its own
// with only loopback up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kiss_run.h"
#include "pty_run.h"

namespace {

using namespace std::chrono_literals;
using kisstest::slurp;

bool runs(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The one file in `dir` whose name ends in `suffix`; empty when there is
// none yet.
std::string file_ending(const std::string& dir, const std::string& suffix) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string p = e.path();
    if (p.size() > suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0) return p;
  }
  return "";
}

// Processes whose command line names `text`.
std::string processes_naming(const std::string& text) {
  std::string found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::string cmd = slurp(e.path().string() + "/cmdline");
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    if (cmd.find(text) != std::string::npos) found += e.path().filename().string() + ": " + cmd + "\n";
  }
  return found;
}

// Direwolf on its audio's standard input at 1200 bit/s, KISS on 8001 (in
// the station's own network namespace), no AGW port.
constexpr char kDirewolfConf[] =
    "ADEVICE stdin null\nARATE 48000\nACHANNELS 1\nCHANNEL 0\nMODEM 1200\n"
    "KISSPORT 8001\nAGWPORT 0\n";

// tlmstation --tnc in a network namespace of its own (so that its KISS
// port is nobody else's), recording into d/passes, its audio on `audio`
// (-1: none).
e2e::Live station_on(const std::string& d, int audio) {
  e2e::Live l;
  l.program = "/usr/bin/unshare";
  // clang-format off
  l.args = {"-n", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"", TLMSTATION_BIN,
            "--tnc", "direwolf.conf", "--record", d + "/passes"};
  // clang-format on
  l.env = {{"TLMMON_LOCK_DIR", d}, {"XDG_RUNTIME_DIR", d}};
  l.in_fd = audio;
  return l;
}

// The first `seconds` of the bundled pass as Direwolf would hear them, in
// `dir`: the four definition files, the cut's packets and their audio
// (pass.wav), and Direwolf's configuration.
kisstest::Cut direwolf_pass(e2e::TempDir& dir, int seconds) {
  const std::string d = dir.path();
  for (const char* f : {"tlmpac", "tlmlus", "tlmweb", "tlmdov"})
    dir.write(f, slurp(std::string(TLMMON_EXAMPLES) + "/" + f));
  const kisstest::Cut cut = kisstest::cut_pass(slurp(std::string(TLMMON_EXAMPLES) + "/pass.tlm"), seconds);
  dir.write("pass.txt", cut.packets);
  EXPECT_TRUE(runs("gen_packets -r 48000 -b 1200 -o " + d + "/pass.wav " + d + "/pass.txt"));
  dir.write("direwolf.conf", kDirewolfConf);
  return cut;
}

TEST(StationWithDirewolf, RecordsThePassAndEndsEveryPartAtTheKey) {
  if (!runs("command -v direwolf") || !runs("command -v gen_packets"))
    GTEST_SKIP() << "direwolf or gen_packets not installed (tools/deps installs them)";
  if (!runs("unshare -n true")) GTEST_SKIP() << "unshare -n is not permitted here: no network namespace for Direwolf";

  e2e::TempDir dir;
  const std::string d = dir.path();
  // A part of the pass: some seconds of the line.
  const kisstest::Cut cut = direwolf_pass(dir, 16);
  ASSERT_GT(cut.text.size(), 1000u);
  // The audio comes through a FIFO that we hold open, so that Direwolf's
  // input does not end with the audio.
  ASSERT_EQ(mkfifo((d + "/audio").c_str(), 0600), 0);
  const int audio = ::open((d + "/audio").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(audio, 0);

  const e2e::Live l = station_on(d, audio);
  e2e::Session s(d, l);
  std::string wolf_log;
  ASSERT_TRUE(s.until([&] {
    wolf_log = file_ending(d + "/passes", ".direwolf.log");
    return !wolf_log.empty() && slurp(wolf_log).find("Attached to KISS") != std::string::npos;
  })) << s.screen().raw;
  {
    std::ofstream feed(d + "/audio", std::ios::binary);
    feed << slurp(d + "/pass.wav");
  }
  const std::string record = file_ending(d + "/passes", ".tlm");
  ASSERT_FALSE(record.empty());
  // The recording's text and its frame lines apart.
  std::string text, bytes;
  const auto split = [&] {
    text.clear();
    bytes.clear();
    std::istringstream lines(kisstest::without_time_lines(slurp(record)));
    for (std::string l; std::getline(lines, l);) (l.rfind("FRAME> ", 0) == 0 ? bytes : text) += l + "\n";
  };
  EXPECT_TRUE(s.until([&] { return split(), text.size() >= cut.text.size(); }, 120s)) << slurp(wolf_log);
  s.pump(300ms);

  s.key("x");
  EXPECT_EQ(s.wait(20s), 0) << s.screen().raw;
  ::close(audio);
  // tlmkiss recorded each frame as it decoded it: its bytes, then the text
  // the TNC would have printed.
  split();
  EXPECT_EQ(text, cut.text);
  std::size_t headers = 0;
  for (std::size_t at = 0; (at = cut.text.find(" <UI>:\n", at)) != std::string::npos; ++at) ++headers;
  EXPECT_EQ(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')), headers);
  EXPECT_EQ(processes_naming(d), "");
  EXPECT_TRUE(s.console_as_before());
  EXPECT_NE(s.screen().raw.find("the pass is in " + record), std::string::npos) << s.screen().raw;
}

// The audio of a file on standard input: Direwolf ends at its end, and so
// does the pass, status 0, with every frame shown and recorded.
TEST(StationWithDirewolf, AudioThatEndsEndsThePassWithNothingLost) {
  if (!runs("command -v direwolf") || !runs("command -v gen_packets"))
    GTEST_SKIP() << "direwolf or gen_packets not installed (tools/deps installs them)";
  if (!runs("unshare -n true")) GTEST_SKIP() << "unshare -n is not permitted here: no network namespace for Direwolf";
  e2e::TempDir dir;
  const std::string d = dir.path();
  const kisstest::Cut cut = direwolf_pass(dir, 8);
  const int audio = ::open((d + "/pass.wav").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(audio, 0);
  const e2e::Live l = station_on(d, audio);
  e2e::Session s(d, l);
  EXPECT_EQ(s.wait(60s), 0) << s.screen().raw;
  const std::string record = file_ending(d + "/passes", ".tlm");
  ASSERT_FALSE(record.empty());
  std::string text;
  std::istringstream lines(kisstest::without_time_lines(slurp(record)));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("FRAME> ", 0) != 0) text += line + "\n";
  EXPECT_EQ(text, cut.text);
  const std::string said = s.screen().raw;
  EXPECT_EQ(said.find("not shown"), std::string::npos) << said;
  EXPECT_EQ(said.find("ended during the pass"), std::string::npos) << said;
  EXPECT_NE(said.find("the pass is in " + record), std::string::npos) << said;
  EXPECT_EQ(processes_naming(d), "");
  EXPECT_TRUE(s.console_as_before());
}

// A sound card that is not there: Direwolf ends at once, and the station
// says so with Direwolf's own words; nothing after it starts.
TEST(StationWithDirewolf, AnAudioDeviceThatIsNotThereEndsTheStation) {
  if (!runs("command -v direwolf")) GTEST_SKIP() << "direwolf not installed (tools/deps installs it)";
  if (!runs("unshare -n true")) GTEST_SKIP() << "unshare -n is not permitted here: no network namespace for Direwolf";
  e2e::TempDir dir;
  const std::string d = dir.path();
  dir.write("direwolf.conf", "ADEVICE plughw:99,0\nACHANNELS 1\nCHANNEL 0\nMODEM 1200\nKISSPORT 8001\nAGWPORT 0\n");
  e2e::Session s(d, station_on(d, -1));
  EXPECT_EQ(s.wait(30s), 1) << s.screen().raw;
  const std::string said = s.screen().raw;
  EXPECT_NE(said.find("tlmstation: direwolf could not start (status 1)"), std::string::npos) << said;
  EXPECT_NE(said.find("Could not open audio device plughw:99,0"), std::string::npos) << said;
  EXPECT_EQ(file_ending(d + "/passes", ".tlm"), "");  // nothing was recorded
  EXPECT_EQ(processes_naming(d), "");
  EXPECT_TRUE(s.console_as_before());
}

}  // namespace
