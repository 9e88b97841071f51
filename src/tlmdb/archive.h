// SPDX-License-Identifier: MIT
// The archive: every sample of every recording imported, raw, with the
// definition files it was imported with, in one SQLite file.  This is the
// one interface to the storage (open, the recordings' checkpoints, add a
// frame's samples, query a range), so that another database could take
// SQLite's place behind it.  The schema is written at the top of
// archive.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/station.h"
#include "samples/recording.h"

struct sat_table;

namespace tlmdb {

// A failure of the archive, with the message to show.
struct ArchiveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where the import of a recording stands: its bytes taken up to a line end
// and the state after them, and what was seen after them (a last line
// without its end, kept as the frame `tail_frame`, taken again once the
// file has grown).
// What a recording's reading carries from line to line for its frames as
// received (the packets): the station heard last, the frame lines read
// since the last frame was taken, and the frame whose text lines are being
// read (its header line, and its text, each line followed by CR).
struct PacketState {
  common::StationId station;
  std::string frame_lines;   // FRAME> lines not yet given to a frame, "\n" after each
  std::int64_t line = 0;     // the header line of the frame being read; 0: none
  std::string header;        // that line
  std::string info;          // its text lines so far
  std::string bytes;         // its bytes as received; empty: rebuilt from its text
  std::uint64_t digest = 0;  // the text of the frame so far, hashed; 0: none
};

struct Checkpoint {
  std::int64_t id = 0;      // the recording; 0 for one not stored yet
  std::string file;         // where it was first imported from
  std::uint64_t bytes = 0;  // taken up to a line end
  std::uint64_t hash = 0;   // content_hash of those bytes
  std::uint64_t seen = 0;   // the same with the last line without its end
  std::uint64_t seen_hash = 0;
  std::int64_t lines = 0;         // lines taken
  samples::RecordingState state;  // after them, with the spacecraft in hand
  std::int64_t tail_frame = 0;    // 0: none
  std::uint64_t head = 0;         // content_hash of its first kHeadBytes; 0 while it is shorter
  std::uint64_t ends = 0;         // ends_hash of the bytes seen: a follow's quick look for a file rewritten
  PacketState packet;
};

// How many of a recording's first bytes find it again for a shorter file.
constexpr std::uint64_t kHeadBytes = 1024;

// Frames of one spacecraft with the same text, heard by two stations at
// most this far apart, are one frame.
constexpr std::int64_t kSameFrameMs = 10 * 1000;

// Silence of more than this ends a pass.
constexpr std::int64_t kPassGapMs = 10 * 60 * 1000;

// The samples of one line, and what goes with them.
struct Frame {
  std::int64_t recording;
  std::int64_t line;  // 1 for the file's first
  std::int16_t spacecraft;
  std::int64_t received;  // kNoTime when the recording had no time line yet
  std::string_view uptime;
  std::string_view source;
  std::int64_t definitions;  // of the spacecraft, as keep_definitions gave it
  std::string_view station;  // who heard it; empty: not known
  std::uint64_t digest;      // its frame's text up to this line, hashed; 0: none
  int shown;                 // the samples its table has an entry for
};

// A frame of one of the four spacecraft as received (or rebuilt from its
// text), for the networks of stations.
struct Packet {
  std::int64_t recording;
  std::int64_t line;  // its header line
  std::int16_t spacecraft;
  std::int64_t received;  // kNoTime: none
  const common::StationId* station;
  std::string_view bytes;
  bool rebuilt;
};

struct StoredSample {
  std::uint16_t chan;
  std::uint16_t raw;
};

// What a query keeps: each field unset (-1, empty, kNoTime) keeps all.
struct Range {
  std::int16_t spacecraft = -1;
  std::vector<std::uint16_t> channels;   // any of these
  std::string source;                    // exactly this callsign
  std::string station;                   // heard by this station
  bool once = false;                     // a frame heard by several stations: its first reception only
  std::int64_t from = samples::kNoTime;  // received at or after
  std::int64_t to = samples::kNoTime;    // received before
};

// One sample as a query gives it, in received order.
struct FoundSample {
  std::int64_t frame;
  std::int16_t spacecraft;
  std::int64_t received;  // kNoTime: none
  std::string_view uptime;
  std::string_view source;
  std::int64_t definitions;
  std::uint16_t chan;
  std::uint16_t raw;
  std::string_view station;
};

// One pass: a spacecraft's samples with no silence of more than `gap`
// between them.
struct Pass {
  std::int16_t spacecraft;
  std::int64_t first, last;
  std::int64_t samples;  // those shown, a frame heard by several stations once
  std::string files;     // the files they came from, "; " between them
  std::string stations;  // the stations that heard it, "; " between them
};

// A packet as the archive gives it back to forward, with its recording's
// file and who heard it and where.
struct StoredPacket {
  std::int64_t id;
  std::string file;  // its recording's
  std::int64_t line;
  std::int16_t spacecraft;
  std::int64_t received;  // kNoTime: none
  std::string station;    // empty: not known
  std::string locator;    // empty: not known
  double latitude, longitude;
  bool has_position;  // latitude and longitude are known
  std::vector<std::uint8_t> bytes;
  bool rebuilt;  // from a TNC's monitor line, not as received
};

// The FNV-1a hash of bytes, continued from `h` (kHashStart for none).
constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ull;
std::uint64_t content_hash(std::uint64_t h, const char* p, std::size_t n);

// What a follow compares, round after round, to know that a file is still
// the recording it read: the hash of the first and of the last kEndsBytes
// of its first `seen` bytes.
constexpr std::uint64_t kEndsBytes = 4096;

class Archive;

// A write transaction, as an object: made, it waits for any other writer;
// what was done is kept by commit() and dropped when it ends without one
// (an exception, a return), or by the end of the program.
class WriteLock {
 public:
  explicit WriteLock(Archive& ar);
  ~WriteLock();
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  void commit();

 private:
  Archive& ar_;
  bool open_ = true;
};

class Archive {
 public:
  // Opens the archive at `path`; with `create`, makes it (and its
  // folders) when it is not there.  ArchiveError names the file when it
  // cannot be opened or is no archive; nothing is written to a file that
  // is not one.
  Archive(const std::string& path, bool create);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  const std::string& path() const;


  // The recordings whose seen bytes are at most `size`, fewest first.
  std::vector<Checkpoint> recordings_up_to(std::uint64_t size);
  // The recordings longer than `size` whose first kHeadBytes hash to `head`.
  std::vector<Checkpoint> recordings_longer(std::uint64_t size, std::uint64_t head);
  // Every sample of a recording, by line, with its line.
  void each_frame_of(std::int64_t recording, const std::function<void(const FoundSample&, std::int64_t line)>& each);
  // The recording `id` as it stands now.
  Checkpoint recording(std::int64_t id);
  std::int64_t add_recording(const std::string& file);
  void save(const Checkpoint& cp);

  // A definition file of spacecraft `snum` by its content, and its table
  // as the loader read it; the id of the one kept before when the same
  // content was.
  std::int64_t keep_definitions(std::int16_t snum, const std::string& file, const std::string& content,
                                const sat_table& table);
  // The table kept as `definitions` into `table`, indexed.
  void load_definitions(std::int64_t definitions, sat_table& table);
  // Every channel name of every table kept: (spacecraft, channel, name).
  void each_channel(const std::function<void(std::int16_t, std::uint16_t, std::string_view)>& each);

  // Adds a frame's samples; gives the frame's id.  A frame that another
  // station heard within kSameFrameMs is marked as a copy of the first
  // reception.
  std::int64_t add_frame(const Frame& f, const StoredSample* s, int n);
  // Drops a frame and its samples; gives how many samples it shows.
  std::int64_t drop_frame(std::int64_t id);
  // Keeps a frame as received, once: the same recording's line again adds
  // nothing.
  void add_packet(const Packet& p);
  // Keeps what passes needs of the frames added since the last call; done
  // before the transaction's commit.
  void keep_passes();

  // The samples in `r`, ordered by received time (none first), then as
  // received.
  void query(const Range& r, const std::function<void(const FoundSample&)>& each);
  // The passes, in time order; with `station`, those that it heard (its
  // samples alone).
  void passes(std::int16_t spacecraft, const std::string& station, const std::function<void(const Pass&)>& each);
  // Drops what was received before `t`; gives how many samples.
  std::int64_t prune(std::int64_t t);

  // Forwarding: the packets whose fate at the intake `url` is not known
  // yet.  The highest packet id, 0 for none.
  std::int64_t last_packet();
  // Up to `most` of those with an id up to `up_to` and a received time,
  // ordered by received time, then id, after (received, id) = `after`.
  std::vector<StoredPacket> unforwarded_by_time(const std::string& url, std::int64_t up_to, std::int64_t after_received,
                                          std::int64_t after_id, int most);
  // Up to `most` of those with an id above `after`, by id.
  std::vector<StoredPacket> unforwarded_after(const std::string& url, std::int64_t after, int most);
  // How many of those up to `up_to` have no received time, by recording.
  void unforwarded_untimed(const std::string& url, std::int64_t up_to,
                           const std::function<void(const std::string& file, std::int64_t count)>& each);
  // Keeps the fate of packet `id` at `url`: the HTTP status it got, at
  // `at` (ms since 1970 UTC).  A fate kept before stays.
  void forwarded(std::int64_t id, const std::string& url, long status, std::int64_t at);

 private:
  friend class WriteLock;
  struct Impl;
  std::unique_ptr<Impl> p_;
};

}  // namespace tlmdb
