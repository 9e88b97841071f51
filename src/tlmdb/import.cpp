// SPDX-License-Identifier: MIT
#include "import.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ax25_ui.h"
#include "common/frameline.h"
#include "common/station.h"
#include "common/timeline.h"
#include "pc/console/safe_text.h"
#include "pc/host/fdio.h"
#include "pc/host/textfile.h"
#include "stream/lines.h"
#include "tables.h"

namespace tlmdb {

namespace {

[[noreturn]] void read_failed(const std::string& name, int err) { throw ReadError(name + ": " + std::strerror(err)); }

// Continues hash h over the bytes of fd from `from` to `to`.
std::uint64_t hash_range(int fd, const std::string& name, std::uint64_t h, std::uint64_t from, std::uint64_t to) {
  static char buf[1 << 20];
  while (from < to) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, to - from));
    const ssize_t n = pc::pread_some(fd, buf, want, static_cast<off_t>(from));
    if (n < 0) read_failed(name, errno);
    if (n == 0) read_failed(name, EIO);  // it shrank under us
    h = content_hash(h, buf, static_cast<std::size_t>(n));
    from += static_cast<std::uint64_t>(n);
  }
  return h;
}

// The recording, of those given (fewest seen bytes first), that the file
// begins with and that has seen the most of it; -1 when none.
int match(int fd, const std::string& name, const std::vector<Checkpoint>& known) {
  std::uint64_t h = kHashStart, at = 0;
  int best = -1;
  for (std::size_t i = 0; i < known.size(); ++i) {
    h = hash_range(fd, name, h, at, known[i].seen);
    at = known[i].seen;
    if (h == known[i].seen_hash) best = static_cast<int>(i);
  }
  return best;
}

int byte_at(int fd, std::uint64_t at) {
  unsigned char c;
  return pc::pread_some(fd, &c, 1, static_cast<off_t>(at)) == 1 ? c : -1;
}

void set_received_text(samples::RecordingState& st) {
  st.received_text.clear();
  if (st.received == samples::kNoTime) return;
  st.received_text = common::timeline::time_alone(st.received);
}

// One frame's content, as a number: its line, spacecraft, time, uptime,
// source and samples.
struct FrameDigest {
  std::int64_t line = -1;
  std::uint64_t h = kHashStart;
  void add(const void* p, std::size_t n) { h = content_hash(h, static_cast<const char*>(p), n); }
  void start(std::int64_t l, std::int16_t snum, std::int64_t received, std::string_view uptime,
             std::string_view source) {
    line = l;
    h = kHashStart;
    add(&l, sizeof l);
    add(&snum, sizeof snum);
    add(&received, sizeof received);
    add(uptime.data(), uptime.size());
    add("\0", 1);
    add(source.data(), source.size());
    add("\0", 1);
  }
  void sample(std::uint16_t chan, std::uint16_t raw) {
    add(&chan, sizeof chan);
    add(&raw, sizeof raw);
  }
  bool operator==(const FrameDigest&) const = default;
};

// Whether the file holds nothing that the recording `r`, which is longer,
// does not hold at the same lines: an earlier, shorter copy of it (a last
// line without its end is not looked at: it is the start of one of r's).
bool is_start_of(Archive& ar, const Tables& tables, int fd, const std::string& name, std::uint64_t size,
                 const Checkpoint& r) {
  if (lseek(fd, 0, SEEK_SET) < 0) read_failed(name, errno);
  std::vector<FrameDigest> mine;
  {
    pc::TextFile in(fd);
    samples::RecordingState state;
    char text[IN_BUF_SIZE];
    samples::LineSample s[IN_BUF_SIZE / 2];
    for (std::int64_t line = 1; in.getline(text, IN_BUF_SIZE) && in.ended() && in.taken() <= size; ++line) {
      const samples::LineTaken t = samples::take_recording_line(state, tables, text, in.cut(), s, IN_BUF_SIZE / 2);
      if (t.samples == 0) continue;
      FrameDigest d;
      d.start(line, state.walk.spacecraft, state.received, state.uptime, state.source);
      for (int i = 0; i < t.samples; ++i) d.sample(s[i].chan, s[i].raw);
      mine.push_back(d);
    }
    if (in.error() != 0) read_failed(name, in.error());
  }
  if (!mine.empty() && mine.back().line == -1) mine.pop_back();
  const std::int64_t last = mine.empty() ? 0 : mine.back().line;
  std::vector<FrameDigest> kept;
  std::int64_t frame = 0;
  ar.each_frame_of(r.id, [&](const FoundSample& f, std::int64_t line) {
    if (line > last) return;
    if (f.frame != frame) {
      frame = f.frame;
      kept.emplace_back();
      kept.back().start(line, f.spacecraft, f.received, f.uptime, f.source);
    }
    kept.back().sample(f.chan, f.raw);
  });
  return kept == mine;
}

// The first and the last kEndsBytes of the file's first `seen` bytes,
// hashed.
std::uint64_t ends_hash(int fd, const std::string& name, std::uint64_t seen) {
  const std::uint64_t head = std::min(seen, kEndsBytes);
  const std::uint64_t h = hash_range(fd, name, kHashStart, 0, head);
  return hash_range(fd, name, h, seen > kEndsBytes ? std::max(head, seen - kEndsBytes) : seen, seen) | 1;
}

// A frame's text, hashed on from h (0: none yet).
std::uint64_t digest_on(std::uint64_t h, std::string_view line) {
  return h == 0 ? 0 : content_hash(h, line.data(), line.size()) | 1;
}

// The spacecraft whose frames a source callsign sends (WEBER-11: WEBER),
// or kNotRecognised.
std::int16_t spacecraft_of_source(std::string_view source) {
  const std::string token(source.substr(0, source.find('-')));
  return spacecraft_of(token.c_str());
}

// The frames as received, read from the lines as they come: a frame's
// lines (FRAME>), then its header, its text lines up to the next header,
// time, station or frame line.  Each frame of one of the four spacecraft
// goes to the archive once its text has ended.
class PacketReader {
 public:
  PacketReader(Archive& ar, std::int64_t recording, PacketState& st, const std::vector<common::SourceCall>& from)
      : ar_(ar), recording_(recording), st_(st), from_(from) {
    // The frame lines read before, read again.
    std::string_view lines = st_.frame_lines;
    while (!lines.empty()) {
      const std::size_t end = lines.find('\n');
      whole_ = frames_.take(lines.substr(0, end)) == common::frameline::Reader::whole;
      if (end == std::string_view::npos) break;
      lines.remove_prefix(end + 1);
    }
  }

  // What it stands on, to go back to when a line is taken again later.
  struct Saved {
    PacketState st;
    common::frameline::Reader frames;
    bool whole;
  };
  Saved save() const { return {st_, frames_, whole_}; }
  void restore(Saved s) {
    st_ = std::move(s.st);
    frames_ = std::move(s.frames);
    whole_ = s.whole;
  }

  // Line `number` as read (NUL-ended, without its end), before it is taken
  // for its samples; `received` the time until now.
  void take(const char* text, std::int64_t number, std::int64_t received) {
    const std::string_view line(text);
    std::int64_t ms;
    common::StationId station;
    if (common::timeline::parse(text, &ms)) {
      end(received);
    } else if (common::parse_station_line(line, &station)) {
      end(received);
      common::complete_position(&station);
      st_.station = std::move(station);
      st_.frame_lines.clear();
      frames_ = {};
      whole_ = false;
    } else if (line.substr(0, common::frameline::kPrefixLength) == common::frameline::kPrefix) {
      end(received);
      const common::frameline::Reader::Result r = frames_.take(line);
      if (r == common::frameline::Reader::bad) {
        st_.frame_lines.clear();
      } else {
        if (whole_) st_.frame_lines.clear();  // an earlier frame that no header followed
        st_.frame_lines.append(line).push_back('\n');
      }
      whole_ = r == common::frameline::Reader::whole;
    } else {
      const char* content;
      const LineKind kind = line_kind(text, &content);
      if (kind == LineKind::passed_over && !samples::tnc_source(text).empty()) {
        end(received);
        st_.line = number;
        st_.header = line;
        st_.info.clear();
        st_.bytes.clear();
        if (whole_ && !st_.frame_lines.empty()) st_.bytes.assign(frames_.bytes().begin(), frames_.bytes().end());
        st_.digest = content_hash(kHashStart, line.data(), line.size()) | 1;
      } else {
        if (st_.line != 0) st_.info.append(line).push_back('\r');
        st_.digest = kind == LineKind::header ? content_hash(kHashStart, line.data(), line.size()) | 1
                                              : digest_on(st_.digest, line);
      }
      st_.frame_lines.clear();
      frames_ = {};
      whole_ = false;
    }
  }

  // The frame being read, ended: kept when it is one of the four
  // spacecraft's and its source is one asked for.
  void end(std::int64_t received) {
    if (st_.line == 0) return;
    const std::string_view source = samples::tnc_source(st_.header.c_str());
    const std::int16_t snum = spacecraft_of_source(source);
    if (has_table(snum) && common::source_kept(from_, source)) {
      std::string rebuilt;
      if (st_.bytes.empty()) {
        const std::vector<std::uint8_t> b = common::ax25_ui(st_.header, st_.info);
        rebuilt.assign(b.begin(), b.end());
      }
      const std::string_view bytes = st_.bytes.empty() ? rebuilt : st_.bytes;
      if (!bytes.empty())
        ar_.add_packet(Packet{recording_, st_.line, snum, received, &st_.station, bytes, st_.bytes.empty()});
    }
    st_.line = 0;
    st_.header.clear();
    st_.info.clear();
    st_.bytes.clear();
  }

  std::uint64_t digest() const { return st_.digest; }
  std::string_view station() const { return st_.station.call; }

 private:
  Archive& ar_;
  std::int64_t recording_;
  PacketState& st_;
  const std::vector<common::SourceCall>& from_;
  common::frameline::Reader frames_;
  bool whole_ = false;  // the frame lines read last hold a whole frame
};

class ProgressLine {
 public:
  ProgressLine(bool on, const std::string& name, std::uint64_t size)
      : on_(on), name_(name), size_(size), start_(std::chrono::steady_clock::now()) {}
  ~ProgressLine() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
  }
  void at(std::uint64_t pos, std::int64_t samples) {
    if (!on_ || ++calls_ % 4096 != 0) return;
    if (std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
    shown_ = true;
    std::fprintf(stderr, "\rtlmdb: %s: %3d%%, %lld samples", pc::shown_text(name_.c_str()).c_str(),
                 size_ > 0 ? static_cast<int>(pos * 100 / size_) : 100, static_cast<long long>(samples));
  }

 private:
  bool on_, shown_ = false;
  const std::string& name_;
  std::uint64_t size_;
  std::chrono::steady_clock::time_point start_;
  unsigned calls_ = 0;
};

}  // namespace

std::string kept_name(const char* name) {
  if (std::strcmp(name, "-") == 0) return "-";
  char real[PATH_MAX];
  return realpath(name, real) != nullptr ? real : name;
}

void keep_tables(Archive& ar, const DefinitionFiles& files, const Tables& tables, std::int64_t (&ids)[kSpacecraft]) {
  WriteLock lock(ar);
  for (std::int16_t i = 0; i < kSpacecraft; ++i)
    ids[i] = ar.keep_definitions(i, files.path[i], files.content[i], tables[i]);
  lock.commit();
}

ImportResult import_recording(Archive& ar, const Tables& tables, int fd, const std::string& name,
                              const ImportSettings& how) {
  ImportResult res;

  // What the file is, and how long, is known under the lock: another
  // import that took it first has seen no more than this one sees.
  WriteLock lock(ar);
  struct stat st;
  if (fstat(fd, &st) != 0) read_failed(name, errno);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  Checkpoint cp;
  bool found = false;
  if (how.hint != nullptr && how.hint->id != 0) {
    // This program's own last import of the file: unless another wrote to
    // the recording since, or the file's bytes taken are no longer those
    // (it was rewritten), it goes on from there.
    const Checkpoint now = ar.recording(how.hint->id);
    if (now.id != 0 && now.seen == how.hint->seen && now.seen_hash == how.hint->seen_hash && size >= now.seen &&
        now.ends != 0 && ends_hash(fd, name, now.seen) == now.ends) {
      cp = now;
      found = true;
    }
  }
  if (!found) {
    std::vector<Checkpoint> known = ar.recordings_up_to(size);
    const int best = match(fd, name, known);
    if (best >= 0) {
      cp = known[static_cast<std::size_t>(best)];
      found = true;
    }
  }
  if (!found && size >= kHeadBytes) {
    // A shorter copy of a recording imported before adds nothing either.
    const std::uint64_t head = hash_range(fd, name, kHashStart, 0, kHeadBytes);
    for (const Checkpoint& r : ar.recordings_longer(size, head))
      if (is_start_of(ar, tables, fd, name, size, r)) {
        lock.commit();
        res.known = true;
        res.known_as = r.file;
        res.where = r;
        return res;
      }
  }
  res.known = found;
  res.known_as = cp.file;
  const bool frame_ends = how.take_last || how.end_frame;
  if (found && cp.seen == size && !(frame_ends && cp.packet.line != 0)) {  // nothing it has not seen
    lock.commit();
    res.where = cp;
    return res;
  }
  if (!found) {
    cp.file = name;
    cp.id = ar.add_recording(name);
    cp.hash = cp.seen_hash = kHashStart;
    cp.packet.station = how.station;
  }
  // A last line taken without its end is taken again, whole.
  if (cp.tail_frame != 0) res.samples -= ar.drop_frame(cp.tail_frame);
  cp.tail_frame = 0;

  // The LF of a CR LF whose CR ended the last line taken is that line's.
  std::uint64_t base = cp.bytes;
  if (base > 0 && byte_at(fd, base - 1) == '\r' && byte_at(fd, base) == '\n') ++base;
  if (lseek(fd, static_cast<off_t>(base), SEEK_SET) < 0) read_failed(name, errno);

  pc::TextFile in(fd);
  samples::RecordingState state = cp.state;
  set_received_text(state);
  PacketReader packets(ar, cp.id, cp.packet, how.from);
  const std::uint64_t old_bytes = cp.bytes;
  std::uint64_t pos = base;
  std::int64_t line = cp.lines;
  bool tail = false;
  char text[IN_BUF_SIZE];
  samples::LineSample s[IN_BUF_SIZE / 2];
  StoredSample keep[IN_BUF_SIZE / 2];
  ProgressLine progress(how.progress, name, size);
  while (in.getline(text, IN_BUF_SIZE)) {
    samples::RecordingState before;
    PacketReader::Saved packets_before;
    if (!in.ended()) {
      if (!how.take_last) break;
      tail = true;
      before = state;
      packets_before = packets.save();
    }
    ++line;
    packets.take(text, line, state.received);
    const samples::LineTaken r = samples::take_recording_line(state, tables, text, in.cut(), s, IN_BUF_SIZE / 2);
    std::int64_t id = 0;
    if (r.samples > 0 && common::source_kept(how.from, state.source)) {
      int shown = 0;
      for (int i = 0; i < r.samples; ++i) {
        keep[i] = {s[i].chan, s[i].raw};
        shown += s[i].entry >= 0;
      }
      const std::uint64_t digest = packets.digest();
      const std::int16_t snum = state.walk.spacecraft;
      id = ar.add_frame(Frame{cp.id, line, snum, state.received, state.uptime, state.source, how.definitions[snum],
                              packets.station(), digest, shown},
                        keep, r.samples);
      res.samples += shown;
    }
    if (tail) {
      // Where the recording stands is before this line.
      cp.tail_frame = id;
      state = std::move(before);
      packets.restore(std::move(packets_before));
      --line;
      break;
    }
    ++res.lines;
    pos = base + in.taken();
    progress.at(pos, res.samples);
  }
  if (in.error() != 0) read_failed(name, in.error());
  const std::uint64_t seen = base + in.taken();
  if (!found && pos == 0 && !tail) return res;  // nothing to keep of it yet
  // Read to its end, the recording's last frame has ended too; a follow
  // waits for the line after it, or for the file to be quiet.
  if ((how.take_last && !tail) || (how.end_frame && res.lines == 0)) packets.end(state.received);
  cp.bytes = pos;
  cp.lines = line;
  cp.state = std::move(state);
  cp.hash = hash_range(fd, name, cp.hash, old_bytes, cp.bytes);
  cp.seen = tail ? seen : cp.bytes;
  cp.seen_hash = hash_range(fd, name, cp.hash, cp.bytes, cp.seen);
  if (cp.head == 0 && cp.seen >= kHeadBytes) cp.head = hash_range(fd, name, kHashStart, 0, kHeadBytes);
  cp.ends = ends_hash(fd, name, cp.seen);
  ar.save(cp);
  lock.commit();
  res.where = cp;
  return res;
}

}  // namespace tlmdb
