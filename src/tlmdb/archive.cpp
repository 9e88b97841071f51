// SPDX-License-Identifier: MIT
// The archive in SQLite, through its C API, every call's result looked
// at.  The schema (tlmdb(1) shows it to users, who may read it with the
// sqlite3 shell) is the first version's below and the steps after it; an
// archive of an earlier version is brought up to date when it is opened,
// in one transaction.
//
// A frame's samples are found by its id (the samples' key), and frames by
// received time (frames_by_time) or by spacecraft and time
// (frames_by_spacecraft): one channel over a day reads that day's frames
// and their samples, and keeps the channel's.  passes reads spans, a few
// rows a pass, kept as frames are added.
#include "archive.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include "pc/host/fdio.h"
#include "rdat/rdat.h"

namespace tlmdb {

std::uint64_t content_hash(std::uint64_t h, const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(p[i]);
    h *= 0x100000001b3ull;
  }
  return h;
}

namespace {

constexpr int kApplicationId = 0x746c6d64;  // "tlmd"
constexpr int kSchemaVersion = 2;

// The first version's schema, as an archive made then holds it; a new
// archive is made of it and the steps after it, so that an archive brought
// up to date and a new one are the same.
const char* const kSchema1 = R"(
CREATE TABLE spacecraft(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
INSERT INTO spacecraft VALUES (0, 'PACSAT'), (1, 'LUSAT'), (2, 'WEBER'), (3, 'DOVE');
CREATE TABLE definitions(id INTEGER PRIMARY KEY, spacecraft INTEGER NOT NULL, file TEXT NOT NULL,
  hash INTEGER NOT NULL, content BLOB NOT NULL);
CREATE INDEX definitions_by_hash ON definitions(hash);
CREATE TABLE channels(definitions INTEGER NOT NULL, entry INTEGER NOT NULL, channel INTEGER NOT NULL,
  name TEXT NOT NULL, coef1 REAL NOT NULL, coef2 REAL NOT NULL, coef3 REAL NOT NULL, unit TEXT NOT NULL,
  PRIMARY KEY(definitions, entry)) WITHOUT ROWID;
CREATE TABLE recordings(id INTEGER PRIMARY KEY, file TEXT NOT NULL, bytes INTEGER NOT NULL, hash INTEGER NOT NULL,
  seen INTEGER NOT NULL, seen_hash INTEGER NOT NULL, lines INTEGER NOT NULL, scnum INTEGER NOT NULL,
  received INTEGER, uptime TEXT, source TEXT, tail_frame INTEGER, head INTEGER);
CREATE INDEX recordings_by_head ON recordings(head);
CREATE TABLE frames(id INTEGER PRIMARY KEY, recording INTEGER NOT NULL, line INTEGER NOT NULL,
  spacecraft INTEGER NOT NULL, received INTEGER, uptime TEXT, source TEXT, definitions INTEGER NOT NULL);
CREATE INDEX frames_by_time ON frames(received);
CREATE INDEX frames_by_spacecraft ON frames(spacecraft, received);
CREATE TABLE samples(frame INTEGER NOT NULL, seq INTEGER NOT NULL, channel INTEGER NOT NULL, raw INTEGER NOT NULL,
  PRIMARY KEY(frame, seq)) WITHOUT ROWID;
CREATE VIEW readings AS
  SELECT sp.name AS spacecraft, f.uptime AS uptime,
    strftime('%Y-%m-%dT%H:%M:%fZ', f.received / 1000.0, 'unixepoch') AS received,
    s.channel AS channel, rtrim(c.name, ' ' || char(10)) AS name, s.raw AS raw,
    (c.coef3 * (s.raw - (s.raw >> 15) * 65536) + c.coef2) * (s.raw - (s.raw >> 15) * 65536) + c.coef1 AS value,
    rtrim(c.unit, ' ' || char(10)) AS unit, f.source AS source, r.file AS file, f.line AS line, f.received AS received_ms
  FROM frames f JOIN samples s ON s.frame = f.id JOIN spacecraft sp ON sp.id = f.spacecraft
    JOIN recordings r ON r.id = f.recording
    JOIN channels c ON c.definitions = f.definitions
      AND c.entry = (SELECT min(entry) FROM channels WHERE definitions = f.definitions AND channel = s.channel);
)";

// Version 2: who heard each frame, and the frames as received.
//   frames: station (NULL: not known); digest, the hash of the frame's
//     text up to this line, for a reception by another station of the same
//     frame; copy_of, the first reception of a frame that another station
//     heard first (NULL for a first reception); shown, its samples that
//     its table has an entry for.
//   recordings: ends (a follow's quick look), and what a recording's
//     reading carries for its frames (the station, a frame being read).
//   packets: one row a frame as received; forwarded: where each went.
//   spans: a recording's frames of one spacecraft and station with no
//     silence of more than a pass's gap, kept at import for passes.
//   readings: the value as tlmcsv writes it ("%.2f", a tie to the even
//     hundredth), and the station.
const char* const kStep2 = R"(
ALTER TABLE frames ADD COLUMN station TEXT;
ALTER TABLE frames ADD COLUMN digest INTEGER;
ALTER TABLE frames ADD COLUMN copy_of INTEGER;
ALTER TABLE frames ADD COLUMN shown INTEGER NOT NULL DEFAULT 0;
CREATE INDEX frames_by_digest ON frames(digest) WHERE digest IS NOT NULL;
ALTER TABLE recordings ADD COLUMN ends INTEGER;
ALTER TABLE recordings ADD COLUMN station TEXT;
ALTER TABLE recordings ADD COLUMN locator TEXT;
ALTER TABLE recordings ADD COLUMN latitude REAL;
ALTER TABLE recordings ADD COLUMN longitude REAL;
ALTER TABLE recordings ADD COLUMN frame_lines TEXT;
ALTER TABLE recordings ADD COLUMN packet_line INTEGER;
ALTER TABLE recordings ADD COLUMN packet_header TEXT;
ALTER TABLE recordings ADD COLUMN packet_info BLOB;
ALTER TABLE recordings ADD COLUMN packet_bytes BLOB;
ALTER TABLE recordings ADD COLUMN packet_digest INTEGER;
CREATE TABLE packets(id INTEGER PRIMARY KEY, recording INTEGER NOT NULL, line INTEGER NOT NULL,
  spacecraft INTEGER NOT NULL, received INTEGER, station TEXT, locator TEXT, latitude REAL, longitude REAL,
  bytes BLOB NOT NULL, rebuilt INTEGER NOT NULL);
CREATE INDEX packets_by_time ON packets(received);
CREATE UNIQUE INDEX packets_by_line ON packets(recording, line);
CREATE TABLE forwarded(packet INTEGER NOT NULL, url TEXT NOT NULL, status INTEGER NOT NULL, at INTEGER NOT NULL,
  PRIMARY KEY(packet, url)) WITHOUT ROWID;
CREATE TABLE spans(recording INTEGER NOT NULL, spacecraft INTEGER NOT NULL, station TEXT,
  first INTEGER NOT NULL, last INTEGER NOT NULL, samples INTEGER NOT NULL, once INTEGER NOT NULL);
CREATE INDEX spans_by_recording ON spans(recording, spacecraft, last);
UPDATE frames SET shown = (SELECT count(*) FROM samples s WHERE s.frame = frames.id
  AND EXISTS (SELECT 1 FROM channels c WHERE c.definitions = frames.definitions AND c.channel = s.channel));
INSERT INTO spans SELECT recording, spacecraft, NULL, min(received), max(received), sum(shown), sum(shown)
  FROM (SELECT *, sum(brk) OVER (PARTITION BY recording, spacecraft ORDER BY received, id) AS run
    FROM (SELECT id, recording, spacecraft, received, shown,
        CASE WHEN received - lag(received) OVER (PARTITION BY recording, spacecraft ORDER BY received, id)
          <= 600000 THEN 0 ELSE 1 END AS brk
      FROM frames WHERE received IS NOT NULL))
  GROUP BY recording, spacecraft, run;
DROP VIEW readings;
CREATE VIEW readings AS
  SELECT spacecraft, uptime, received, channel, name, raw,
    CASE WHEN a >= 1e13 THEN printf('%.2f', number)
      ELSE CASE WHEN number < 0 THEN '-' ELSE '' END || (cents / 100) || '.' || substr('0' || (cents % 100), -2)
    END AS value,
    unit, source, station, file, line, received_ms, number
  FROM (SELECT *, n + CASE WHEN p - n > 0.5 THEN 1 WHEN p - n < 0.5 THEN 0
                        WHEN err > 0 THEN 1 WHEN err < 0 THEN 0 ELSE n % 2 END AS cents
    FROM (SELECT *, (ah * 100.0 - p) + (a - ah) * 100.0 AS err
      FROM (SELECT *, cast(p AS INTEGER) AS n, 134217729.0 * a - (134217729.0 * a - a) AS ah
        FROM (SELECT *, abs(number) AS a, abs(number) * 100.0 AS p
          FROM (SELECT sp.name AS spacecraft, f.uptime AS uptime,
              strftime('%Y-%m-%dT%H:%M:%fZ', f.received / 1000.0, 'unixepoch') AS received,
              s.channel AS channel, rtrim(c.name, ' ' || char(10)) AS name, s.raw AS raw,
              (c.coef3 * (s.raw - (s.raw >> 15) * 65536) + c.coef2) * (s.raw - (s.raw >> 15) * 65536) + c.coef1
                AS number,
              rtrim(c.unit, ' ' || char(10)) AS unit, f.source AS source, f.station AS station, r.file AS file,
              f.line AS line, f.received AS received_ms
            FROM frames f JOIN samples s ON s.frame = f.id JOIN spacecraft sp ON sp.id = f.spacecraft
              JOIN recordings r ON r.id = f.recording
              JOIN channels c ON c.definitions = f.definitions
                AND c.entry = (SELECT min(entry) FROM channels WHERE definitions = f.definitions
                               AND channel = s.channel))))));
)";

// The steps from each version to the next: kSteps[v - 1] takes version v
// to v + 1.
const char* const kSteps[] = {kStep2};
static_assert(sizeof kSteps / sizeof kSteps[0] == kSchemaVersion - 1);

// Big-endian numbers of the database header.
unsigned be(const unsigned char* p, int n) {
  unsigned v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// Why the file at `path` is not an SQLite database as it stands, or null:
// its header, and a size that its header's page count and page size say
// is cut short.  Read only.
const char* not_a_database(const std::string& path) {
  // Never held up by a FIFO put there meanwhile.
  const pc::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return nullptr;  // the open proper will say why
  struct stat st;
  unsigned char h[100];
  const bool stat_ok = fstat(fd.get(), &st) == 0;
  const ssize_t n = stat_ok && S_ISREG(st.st_mode) ? pc::pread_some(fd.get(), h, sizeof h, 0) : -1;
  if (!stat_ok || !S_ISREG(st.st_mode)) return "not a file";
  if (n != static_cast<ssize_t>(sizeof h) || std::memcmp(h, "SQLite format 3", 16) != 0) return "not an archive";
  unsigned page = be(h + 16, 2);
  if (page == 1) page = 65536;
  if (page < 512 || (page & (page - 1)) != 0) return "not an archive (a damaged header)";
  const auto size = static_cast<unsigned long long>(st.st_size);
  struct stat wal;
  const bool has_wal = stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
  if (size % page != 0) return "not a whole archive (cut short)";
  if (!has_wal && be(h + 24, 4) == be(h + 92, 4) && static_cast<unsigned long long>(be(h + 28, 4)) * page > size)
    return "not a whole archive (cut short)";
  return nullptr;
}

void make_folders(const std::string& path) {
  for (std::size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1)) {
    const std::string dir = path.substr(0, i);
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) throw ArchiveError(dir + ": " + std::strerror(errno));
  }
}

// An open database, closed at the end.
class Db {
 public:
  Db(const std::string& path, int flags) {
    if (sqlite3_open_v2(path.c_str(), &h_, flags, nullptr) != SQLITE_OK) {
      const std::string why = h_ != nullptr ? sqlite3_errmsg(h_) : "out of memory";
      sqlite3_close(h_);
      throw ArchiveError(why);
    }
  }
  ~Db() { sqlite3_close(h_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  sqlite3* h() const { return h_; }
  // Runs statements that give no rows.
  void exec(const std::string& sql) const {
    char* err = nullptr;
    if (sqlite3_exec(h_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string why = err != nullptr ? err : sqlite3_errmsg(h_);
      sqlite3_free(err);
      throw ArchiveError(why);
    }
  }
  // The first column of the first row of a statement, as a number.
  std::int64_t number(const char* sql) const;

 private:
  sqlite3* h_ = nullptr;
};

// A prepared statement: every bind and step looked at, reset for its next
// use when it has given its last row.
class Stmt {
 public:
  Stmt(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr) != SQLITE_OK) throw ArchiveError(sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  operator sqlite3_stmt*() const { return s_; }

  Stmt& bind(int i, std::int64_t v) { return checked(sqlite3_bind_int64(s_, i, v)); }
  Stmt& bind(int i, std::uint64_t v) { return bind(i, static_cast<std::int64_t>(v)); }
  Stmt& bind(int i, int v) { return checked(sqlite3_bind_int(s_, i, v)); }
  Stmt& bind(int i, double v) { return checked(sqlite3_bind_double(s_, i, v)); }
  Stmt& bind_null(int i) { return checked(sqlite3_bind_null(s_, i)); }
  // The text stays where it is until the statement's step.
  Stmt& bind(int i, std::string_view v) {
    return checked(sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
  }
  Stmt& bind_blob(int i, std::string_view v) {
    return checked(sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
  }
  Stmt& bind_text_or_null(int i, std::string_view v) { return v.empty() ? bind_null(i) : bind(i, v); }
  Stmt& bind_time(int i, std::int64_t t) { return t == samples::kNoTime ? bind_null(i) : bind(i, t); }
  Stmt& bind_id_or_null(int i, std::int64_t v) { return v == 0 ? bind_null(i) : bind(i, v); }
  int param(const char* name) const { return sqlite3_bind_parameter_index(s_, name); }

  // The next row; false at the end.  ArchiveError on a failure.
  bool step() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    sqlite3_reset(s_);
    if (rc != SQLITE_DONE) throw ArchiveError(sqlite3_errmsg(db_));
    return false;
  }
  // A statement that gives no rows.
  void run() {
    if (step()) {
      sqlite3_reset(s_);
      throw ArchiveError("a statement gave rows where none were asked for");
    }
  }
  // Done with the rows it gave.
  void done() { sqlite3_reset(s_); }

  std::int64_t int64(int col) const { return sqlite3_column_int64(s_, col); }
  int integer(int col) const { return sqlite3_column_int(s_, col); }
  double real(int col) const { return sqlite3_column_double(s_, col); }
  bool null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
  std::int64_t time(int col) const { return null(col) ? samples::kNoTime : int64(col); }
  std::string_view view(int col) const {
    const auto* t = static_cast<const char*>(sqlite3_column_blob(s_, col));
    return t != nullptr ? std::string_view(t, static_cast<std::size_t>(sqlite3_column_bytes(s_, col)))
                        : std::string_view();
  }
  std::string text(int col) const { return std::string(view(col)); }

 private:
  Stmt& checked(int rc) {
    if (rc != SQLITE_OK) throw ArchiveError(sqlite3_errmsg(db_));
    return *this;
  }
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

std::int64_t Db::number(const char* sql) const {
  Stmt s(h_, sql);
  if (!s.step()) throw ArchiveError(std::string("no row: ") + sql);
  const std::int64_t v = s.int64(0);
  s.done();
  return v;
}

// A transaction of the statements above, rolled back when it ends without
// its commit.
class Transaction {
 public:
  explicit Transaction(const Db& db, const char* begin = "BEGIN IMMEDIATE") : db_(db) { db_.exec(begin); }
  ~Transaction() {
    if (open_) sqlite3_exec(db_.h(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() {
    db_.exec("COMMIT");
    open_ = false;
  }

 private:
  const Db& db_;
  bool open_ = true;
};

static_assert(kPassGapMs == 600000, "kStep2 fills spans with this gap");

// Brings the archive from `version` to kSchemaVersion, in the transaction
// that the caller holds.
void upgrade(const Db& db, int version) {
  for (int v = version; v < kSchemaVersion; ++v) db.exec(kSteps[v - 1]);
  db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
}

// A new archive, made whole under another name and then put in its place,
// so that no half-made archive is ever found at `path`.
void create(const std::string& path) {
  make_folders(path);
  const std::string tmp = path + ".new-" + std::to_string(getpid());
  try {
    {
      Db db(tmp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      db.exec("PRAGMA application_id = " + std::to_string(kApplicationId));
      Transaction t(db, "BEGIN");
      db.exec(kSchema1);
      upgrade(db, 1);
      t.commit();
      db.exec("PRAGMA journal_mode = WAL");
    }
    // Another tlmdb may have made it meanwhile: then that one is kept.
    // Where the file system has no links, it is moved in place.
    if (link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST &&
        (errno != EPERM && errno != ENOTSUP ? true : rename(tmp.c_str(), path.c_str()) != 0))
      throw ArchiveError(std::string("cannot make it: ") + std::strerror(errno));
    unlink(tmp.c_str());
  } catch (...) {
    unlink(tmp.c_str());
    unlink((tmp + "-wal").c_str());
    unlink((tmp + "-shm").c_str());
    throw;
  }
}

// A sample as the queries give it: the frame's columns, then the sample's
// channel and raw value, then the frame's station.
constexpr const char* kFoundColumns =
    "f.id, f.spacecraft, f.received, f.uptime, f.source, f.definitions, s.channel, s.raw, f.station";
FoundSample found_sample(const Stmt& s) {
  FoundSample f;
  f.frame = s.int64(0);
  f.spacecraft = static_cast<std::int16_t>(s.integer(1));
  f.received = s.time(2);
  f.uptime = s.view(3);
  f.source = s.view(4);
  f.definitions = s.int64(5);
  f.chan = static_cast<std::uint16_t>(s.integer(6));
  f.raw = static_cast<std::uint16_t>(s.integer(7));
  f.station = s.view(8);
  return f;
}

// Where a recording stands, as it is kept and read back.
constexpr const char* kCheckpointColumns =
    "id, file, bytes, hash, seen, seen_hash, lines, scnum, received, uptime, source, tail_frame, head, ends, "
    "station, locator, latitude, longitude, frame_lines, packet_line, packet_header, packet_info, packet_bytes, "
    "packet_digest";
Checkpoint read_checkpoint(const Stmt& s) {
  Checkpoint c;
  c.id = s.int64(0);
  c.file = s.text(1);
  c.bytes = static_cast<std::uint64_t>(s.int64(2));
  c.hash = static_cast<std::uint64_t>(s.int64(3));
  c.seen = static_cast<std::uint64_t>(s.int64(4));
  c.seen_hash = static_cast<std::uint64_t>(s.int64(5));
  c.lines = s.int64(6);
  c.state.walk.spacecraft = static_cast<std::int16_t>(s.integer(7));
  c.state.received = s.time(8);
  c.state.uptime = s.text(9);
  c.state.source = s.text(10);
  c.tail_frame = s.int64(11);
  c.head = static_cast<std::uint64_t>(s.int64(12));
  c.ends = static_cast<std::uint64_t>(s.int64(13));
  PacketState& p = c.packet;
  p.station.call = s.text(14);
  p.station.locator = s.text(15);
  p.station.has_position = !s.null(16);
  p.station.latitude = s.real(16);
  p.station.longitude = s.real(17);
  p.frame_lines = s.text(18);
  p.line = s.int64(19);
  p.header = s.text(20);
  p.info = s.text(21);
  p.bytes = s.text(22);
  p.digest = static_cast<std::uint64_t>(s.int64(23));
  return c;
}
// The same columns but the id, in that order, bound from `first`.
void bind_checkpoint(Stmt& s, int first, const Checkpoint& c) {
  const PacketState& p = c.packet;
  s.bind(first, c.file)
      .bind(first + 1, c.bytes)
      .bind(first + 2, c.hash)
      .bind(first + 3, c.seen)
      .bind(first + 4, c.seen_hash)
      .bind(first + 5, c.lines)
      .bind(first + 6, static_cast<int>(c.state.walk.spacecraft))
      .bind_time(first + 7, c.state.received)
      .bind_text_or_null(first + 8, c.state.uptime)
      .bind_text_or_null(first + 9, c.state.source)
      .bind_id_or_null(first + 10, c.tail_frame)
      .bind_id_or_null(first + 11, static_cast<std::int64_t>(c.head))
      .bind_id_or_null(first + 12, static_cast<std::int64_t>(c.ends))
      .bind_text_or_null(first + 13, p.station.call)
      .bind_text_or_null(first + 14, p.station.locator);
  if (p.station.has_position) s.bind(first + 15, p.station.latitude).bind(first + 16, p.station.longitude);
  else s.bind_null(first + 15).bind_null(first + 16);
  s.bind_text_or_null(first + 17, p.frame_lines).bind_id_or_null(first + 18, p.line);
  s.bind_text_or_null(first + 19, p.header);
  if (p.line != 0) s.bind_blob(first + 20, p.info);
  else s.bind_null(first + 20);
  if (p.line != 0 && !p.bytes.empty()) s.bind_blob(first + 21, p.bytes);
  else s.bind_null(first + 21);
  s.bind_id_or_null(first + 22, static_cast<std::int64_t>(p.digest));
}

// A definition table's entry, as it is kept and read back.
constexpr const char* kChannelColumns = "definitions, entry, channel, name, coef1, coef2, coef3, unit";
void read_channel(const Stmt& q, chan_def& d) {
  d.chan = static_cast<std::int16_t>(q.integer(2));
  // Cut to the room the entry has, NUL-ended.
  auto put = [](char* to, std::size_t room, std::string_view from) {
    std::memset(to, 0, room);
    from.copy(to, room - 1);
  };
  put(d.name, sizeof d.name, q.view(3));
  d.coef1 = q.real(4);
  d.coef2 = q.real(5);
  d.coef3 = q.real(6);
  put(d.units, sizeof d.units, q.view(7));
}

// One run of a recording's frames of one spacecraft and station, as passes
// counts them.
struct Span {
  std::int64_t first, last;
  std::int64_t samples = 0, once = 0;
};
using SpanKey = std::tuple<std::int64_t, std::int16_t, std::string>;  // recording, spacecraft, station

}  // namespace

struct Archive::Impl {
  std::string path;
  std::unique_ptr<Db> db;
  std::unique_ptr<Stmt> add_frame, same_frame, copies, add_packet, spans_near, spans_add;
  // The samples of a line in one statement, by how many there are: a step
  // a line rather than a step a sample.
  std::vector<std::unique_ptr<Stmt>> add_samples;
  // The run of frames being added, for each recording, spacecraft and
  // station, until keep_passes.
  std::map<SpanKey, Span> runs;

  sqlite3* h() const { return db->h(); }
  Stmt& prepared(std::unique_ptr<Stmt>& s, const char* sql) {
    if (!s) s = std::make_unique<Stmt>(h(), sql);
    return *s;
  }
  void keep_span(const SpanKey& k, const Span& s);
  void uncount(const SpanKey& k, std::int64_t t, std::int64_t shown);
};

Archive::Archive(const std::string& path, bool create_it) : p_(new Impl) {
  p_->path = path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) throw ArchiveError(std::strerror(errno));
    if (!create_it) throw ArchiveError("no archive there yet (nothing imported)");
    create(path);
  } else if (!S_ISREG(st.st_mode)) {
    // A FIFO would hold the open for ever, a device is no archive.
    throw ArchiveError(S_ISDIR(st.st_mode) ? "a folder, not an archive" : "not a file, so not an archive");
  } else if (const char* why = not_a_database(path)) {
    throw ArchiveError(why);
  }
  p_->db = std::make_unique<Db>(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  Db& db = *p_->db;
  // Another writer is waited for, however long it takes.
  sqlite3_busy_timeout(db.h(), 1 << 30);
  if (db.number("PRAGMA application_id") != kApplicationId)
    throw ArchiveError("not an archive (another SQLite database)");
  std::int64_t version = db.number("PRAGMA user_version");
  if (version > kSchemaVersion) throw ArchiveError("an archive of a newer version of tlmdb");
  if (version < 1) throw ArchiveError("not an archive (no version)");
  if (version < kSchemaVersion) {
    Transaction t(db);
    version = db.number("PRAGMA user_version");  // another tlmdb may have done it meanwhile
    if (version < kSchemaVersion) upgrade(db, static_cast<int>(version));
    t.commit();
  }
  db.exec("PRAGMA synchronous = NORMAL");
  db.exec("PRAGMA cache_size = -16384");
}

Archive::~Archive() = default;

const std::string& Archive::path() const { return p_->path; }

WriteLock::WriteLock(Archive& ar) : ar_(ar) { ar_.p_->db->exec("BEGIN IMMEDIATE"); }
WriteLock::~WriteLock() {
  if (open_) {
    ar_.p_->runs.clear();
    sqlite3_exec(ar_.p_->h(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}
void WriteLock::commit() {
  ar_.keep_passes();
  ar_.p_->db->exec("COMMIT");
  open_ = false;
}

std::vector<Checkpoint> Archive::recordings_up_to(std::uint64_t size) {
  Stmt q(p_->h(), std::string("SELECT ") + kCheckpointColumns +
                      " FROM recordings WHERE seen > 0 AND seen <= ? ORDER BY seen, id");
  q.bind(1, size);
  std::vector<Checkpoint> v;
  while (q.step()) v.push_back(read_checkpoint(q));
  return v;
}

Checkpoint Archive::recording(std::int64_t id) {
  Stmt q(p_->h(), std::string("SELECT ") + kCheckpointColumns + " FROM recordings WHERE id = ?");
  q.bind(1, id);
  if (!q.step()) return {};
  Checkpoint c = read_checkpoint(q);
  q.done();
  return c;
}

std::vector<Checkpoint> Archive::recordings_longer(std::uint64_t size, std::uint64_t head) {
  Stmt q(p_->h(), std::string("SELECT ") + kCheckpointColumns + " FROM recordings WHERE head = ? AND seen > ? ORDER BY id");
  q.bind(1, head).bind(2, size);
  std::vector<Checkpoint> v;
  while (q.step()) v.push_back(read_checkpoint(q));
  return v;
}

void Archive::each_frame_of(std::int64_t recording,
                            const std::function<void(const FoundSample&, std::int64_t line)>& each) {
  Stmt s(p_->h(), std::string("SELECT ") + kFoundColumns +
                      ", f.line FROM frames f JOIN samples s ON s.frame = f.id WHERE f.recording = ? "
                      "ORDER BY f.line, f.id, s.seq");
  s.bind(1, recording);
  while (s.step()) each(found_sample(s), s.int64(9));
}

std::int64_t Archive::add_recording(const std::string& file) {
  Stmt q(p_->h(), "INSERT INTO recordings(file, bytes, hash, seen, seen_hash, lines, scnum) VALUES (?, 0, ?, 0, ?, 0, 0)");
  q.bind(1, file).bind(2, kHashStart).bind(3, kHashStart).run();
  return sqlite3_last_insert_rowid(p_->h());
}

void Archive::save(const Checkpoint& c) {
  // kCheckpointColumns in their order, but the id, which comes last.
  Stmt s(p_->h(),
         "UPDATE recordings SET file = ?1, bytes = ?2, hash = ?3, seen = ?4, seen_hash = ?5, lines = ?6, scnum = ?7, "
         "received = ?8, uptime = ?9, source = ?10, tail_frame = ?11, head = ?12, ends = ?13, station = ?14, "
         "locator = ?15, latitude = ?16, longitude = ?17, frame_lines = ?18, packet_line = ?19, packet_header = ?20, "
         "packet_info = ?21, packet_bytes = ?22, packet_digest = ?23 WHERE id = ?24");
  bind_checkpoint(s, 1, c);
  s.bind(24, c.id).run();
}

std::int64_t Archive::keep_definitions(std::int16_t snum, const std::string& file, const std::string& content,
                                       const sat_table& t) {
  const auto hash = content_hash(kHashStart, content.data(), content.size());
  Stmt find(p_->h(), "SELECT id, content FROM definitions WHERE spacecraft = ? AND hash = ?");
  find.bind(1, static_cast<int>(snum)).bind(2, hash);
  while (find.step()) {
    if (find.view(1) == content) {
      const std::int64_t id = find.int64(0);
      find.done();
      return id;
    }
  }
  Stmt add(p_->h(), "INSERT INTO definitions(spacecraft, file, hash, content) VALUES (?, ?, ?, ?)");
  add.bind(1, static_cast<int>(snum)).bind(2, file).bind(3, hash).bind_blob(4, content).run();
  const std::int64_t id = sqlite3_last_insert_rowid(p_->h());
  Stmt entry(p_->h(), std::string("INSERT INTO channels(") + kChannelColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  for (int i = 0; i < t.max_num; ++i) {
    const chan_def& d = t.item[i];
    const std::string name(d.name, strnlen(d.name, sizeof d.name)), unit(d.units, strnlen(d.units, sizeof d.units));
    entry.bind(1, id)
        .bind(2, i)
        .bind(3, static_cast<int>(static_cast<std::uint16_t>(d.chan)))
        .bind(4, std::string_view(name))
        .bind(5, d.coef1)
        .bind(6, d.coef2)
        .bind(7, d.coef3)
        .bind(8, std::string_view(unit))
        .run();
  }
  return id;
}

void Archive::load_definitions(std::int64_t definitions, sat_table& t) {
  Stmt q(p_->h(), std::string("SELECT ") + kChannelColumns + " FROM channels WHERE definitions = ? ORDER BY entry");
  q.bind(1, definitions);
  std::memset(&t, 0, sizeof t);
  int n = 0;
  while (q.step()) {
    if (n == MAX_CHAN) {
      q.done();
      break;
    }
    read_channel(q, t.item[n++]);
  }
  t.max_num = static_cast<std::int16_t>(n);
  index_chans(t);
}

void Archive::each_channel(const std::function<void(std::int16_t, std::uint16_t, std::string_view)>& each) {
  Stmt q(p_->h(),
         "SELECT DISTINCT d.spacecraft, c.channel, c.name FROM channels c JOIN definitions d ON d.id = c.definitions");
  while (q.step())
    each(static_cast<std::int16_t>(q.integer(0)), static_cast<std::uint16_t>(q.integer(1)), q.view(2));
}

void Archive::Impl::keep_span(const SpanKey& k, const Span& s) {
  // A run that comes within a pass's gap of one kept is the same span.
  Stmt& near = prepared(spans_near,
                        "DELETE FROM spans WHERE recording = ?1 AND spacecraft = ?2 AND station IS ?3 "
                        "AND last >= ?4 AND first <= ?5 RETURNING first, last, samples, once");
  near.bind(1, std::get<0>(k)).bind(2, static_cast<int>(std::get<1>(k))).bind_text_or_null(3, std::get<2>(k));
  near.bind(4, s.first - kPassGapMs).bind(5, s.last + kPassGapMs);
  Span all = s;
  while (near.step()) {
    all.first = std::min(all.first, near.int64(0));
    all.last = std::max(all.last, near.int64(1));
    all.samples += near.int64(2);
    all.once += near.int64(3);
  }
  Stmt& add = prepared(spans_add,
                       "INSERT INTO spans(recording, spacecraft, station, first, last, samples, once) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)");
  add.bind(1, std::get<0>(k)).bind(2, static_cast<int>(std::get<1>(k))).bind_text_or_null(3, std::get<2>(k));
  add.bind(4, all.first).bind(5, all.last).bind(6, all.samples).bind(7, all.once).run();
}

void Archive::Impl::uncount(const SpanKey& k, std::int64_t t, std::int64_t shown) {
  const auto r = runs.find(k);
  if (r != runs.end() && r->second.first <= t && t <= r->second.last) {
    r->second.once -= shown;
    return;
  }
  Stmt u(h(),
         "UPDATE spans SET once = once - ?5 WHERE rowid = (SELECT rowid FROM spans WHERE recording = ?1 "
         "AND spacecraft = ?2 AND station IS ?3 AND first <= ?4 AND last >= ?4 LIMIT 1)");
  u.bind(1, std::get<0>(k)).bind(2, static_cast<int>(std::get<1>(k))).bind_text_or_null(3, std::get<2>(k));
  u.bind(4, t).bind(5, shown).run();
}

void Archive::keep_passes() {
  for (const auto& [k, s] : p_->runs) p_->keep_span(k, s);
  p_->runs.clear();
}

std::int64_t Archive::add_frame(const Frame& f, const StoredSample* smp, int n) {
  // A reception by another station of a frame already kept: the first one
  // counts.  Looked for only where it can be one: a frame with its station,
  // its time and its text.
  const bool comparable = f.digest != 0 && !f.station.empty() && f.received != samples::kNoTime;
  std::int64_t copy_of = 0;
  if (comparable) {
    Stmt& same = p_->prepared(p_->same_frame,
                              "SELECT id, received FROM frames WHERE digest = ?1 AND spacecraft = ?2 AND station <> ?3 "
                              "AND received BETWEEN ?4 - ?5 AND ?4 + ?5 AND copy_of IS NULL ORDER BY received, id "
                              "LIMIT 1");
    same.bind(1, f.digest).bind(2, static_cast<int>(f.spacecraft)).bind(3, f.station).bind(4, f.received);
    same.bind(5, kSameFrameMs);
    if (same.step()) {
      if (same.int64(1) <= f.received) copy_of = same.int64(0);
      same.done();
    }
  }
  Stmt& s = p_->prepared(p_->add_frame,
                         "INSERT INTO frames(recording, line, spacecraft, received, uptime, source, definitions, "
                         "station, digest, copy_of, shown) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind(1, f.recording).bind(2, f.line).bind(3, static_cast<int>(f.spacecraft)).bind_time(4, f.received);
  s.bind_text_or_null(5, f.uptime).bind_text_or_null(6, f.source).bind(7, f.definitions);
  s.bind_text_or_null(8, f.station);
  if (comparable) s.bind(9, f.digest);
  else s.bind_null(9);
  s.bind_id_or_null(10, copy_of).bind(11, f.shown).run();
  const std::int64_t id = sqlite3_last_insert_rowid(p_->h());

  if (static_cast<std::size_t>(n) >= p_->add_samples.size()) p_->add_samples.resize(static_cast<std::size_t>(n) + 1);
  std::unique_ptr<Stmt>& a = p_->add_samples[static_cast<std::size_t>(n)];
  if (!a && n > 0) {
    std::string sql = "INSERT INTO samples(frame, seq, channel, raw) VALUES ";
    for (int i = 0; i < n; ++i) sql += i == 0 ? "(?1, ?, ?, ?)" : ", (?1, ?, ?, ?)";
    a = std::make_unique<Stmt>(p_->h(), sql);
  }
  if (n > 0) {
    a->bind(1, id);
    for (int i = 0; i < n; ++i) a->bind(2 + 3 * i, i).bind(3 + 3 * i, smp[i].chan).bind(4 + 3 * i, smp[i].raw);
    a->run();
  }

  if (comparable && copy_of == 0) {
    // Later receptions by other stations of this frame, first until now,
    // are copies of this one.
    Stmt& later = p_->prepared(p_->copies,
                               "UPDATE frames SET copy_of = ?6 WHERE digest = ?1 AND spacecraft = ?2 AND station <> ?3 "
                               "AND received > ?4 AND received <= ?4 + ?5 AND copy_of IS NULL "
                               "RETURNING recording, station, received, shown");
    later.bind(1, f.digest).bind(2, static_cast<int>(f.spacecraft)).bind(3, f.station).bind(4, f.received);
    later.bind(5, kSameFrameMs).bind(6, id);
    std::vector<std::tuple<SpanKey, std::int64_t, std::int64_t>> changed;
    while (later.step())
      changed.emplace_back(SpanKey{later.int64(0), f.spacecraft, later.text(1)}, later.int64(2), later.int64(3));
    for (const auto& [k, t, shown] : changed) p_->uncount(k, t, shown);
  }

  if (f.received != samples::kNoTime) {
    const SpanKey k{f.recording, f.spacecraft, std::string(f.station)};
    auto r = p_->runs.find(k);
    if (r != p_->runs.end() && (f.received > r->second.last + kPassGapMs || f.received < r->second.first - kPassGapMs)) {
      p_->keep_span(k, r->second);
      p_->runs.erase(r);
      r = p_->runs.end();
    }
    if (r == p_->runs.end()) r = p_->runs.emplace(k, Span{f.received, f.received}).first;
    Span& span = r->second;
    span.first = std::min(span.first, f.received);
    span.last = std::max(span.last, f.received);
    span.samples += f.shown;
    if (copy_of == 0) span.once += f.shown;
  }
  return id;
}

std::int64_t Archive::drop_frame(std::int64_t id) {
  // Only a recording's last line, taken again at once: its span is still
  // among the runs, or kept with it.
  Stmt q(p_->h(), "SELECT recording, spacecraft, station, received, shown, copy_of FROM frames WHERE id = ?");
  q.bind(1, id);
  if (!q.step()) return 0;
  const SpanKey k{q.int64(0), static_cast<std::int16_t>(q.integer(1)), q.text(2)};
  const std::int64_t t = q.time(3), shown = q.int64(4);
  const bool first = q.null(5);
  q.done();
  if (t != samples::kNoTime) {
    const auto r = p_->runs.find(k);
    if (r != p_->runs.end() && r->second.first <= t && t <= r->second.last) {
      r->second.samples -= shown;
      if (first) r->second.once -= shown;
    } else {
      Stmt u(p_->h(),
             "UPDATE spans SET samples = samples - ?5, once = once - ?6 WHERE rowid = (SELECT rowid FROM spans "
             "WHERE recording = ?1 AND spacecraft = ?2 AND station IS ?3 AND first <= ?4 AND last >= ?4 LIMIT 1)");
      u.bind(1, std::get<0>(k)).bind(2, static_cast<int>(std::get<1>(k))).bind_text_or_null(3, std::get<2>(k));
      u.bind(4, t).bind(5, shown).bind(6, first ? shown : 0).run();
    }
  }
  Stmt d(p_->h(), "DELETE FROM samples WHERE frame = ?");
  d.bind(1, id).run();
  Stmt f(p_->h(), "DELETE FROM frames WHERE id = ?");
  f.bind(1, id).run();
  return shown;
}

void Archive::add_packet(const Packet& p) {
  Stmt& s = p_->prepared(p_->add_packet,
                         "INSERT OR IGNORE INTO packets(recording, line, spacecraft, received, station, locator, "
                         "latitude, longitude, bytes, rebuilt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind(1, p.recording).bind(2, p.line).bind(3, static_cast<int>(p.spacecraft)).bind_time(4, p.received);
  const common::StationId& st = *p.station;
  s.bind_text_or_null(5, st.call).bind_text_or_null(6, st.locator);
  if (st.has_position) s.bind(7, st.latitude).bind(8, st.longitude);
  else s.bind_null(7).bind_null(8);
  s.bind_blob(9, p.bytes).bind(10, p.rebuilt ? 1 : 0).run();
}

void Archive::query(const Range& r, const std::function<void(const FoundSample&)>& each) {
  std::string sql = std::string("SELECT ") + kFoundColumns + " FROM frames f JOIN samples s ON s.frame = f.id WHERE 1";
  if (r.spacecraft >= 0) sql += " AND f.spacecraft = :sc";
  if (!r.source.empty()) sql += " AND f.source = :source";
  if (!r.station.empty()) sql += " AND f.station = :station";
  if (r.once) sql += " AND f.copy_of IS NULL";
  if (r.from != samples::kNoTime) sql += " AND f.received >= :from";
  if (r.to != samples::kNoTime) sql += " AND f.received < :to";
  if (!r.channels.empty()) {
    sql += " AND s.channel IN (";
    for (std::size_t i = 0; i < r.channels.size(); ++i) sql += i == 0 ? "?" : ", ?";
    sql += ")";
  }
  sql += " ORDER BY f.received, f.id, s.seq";
  Stmt s(p_->h(), sql);
  if (r.spacecraft >= 0) s.bind(s.param(":sc"), static_cast<int>(r.spacecraft));
  if (!r.source.empty()) s.bind(s.param(":source"), std::string_view(r.source));
  if (!r.station.empty()) s.bind(s.param(":station"), std::string_view(r.station));
  if (r.from != samples::kNoTime) s.bind(s.param(":from"), r.from);
  if (r.to != samples::kNoTime) s.bind(s.param(":to"), r.to);
  const int first = sqlite3_bind_parameter_count(s) - static_cast<int>(r.channels.size()) + 1;
  for (std::size_t i = 0; i < r.channels.size(); ++i) s.bind(first + static_cast<int>(i), static_cast<int>(r.channels[i]));
  while (s.step()) each(found_sample(s));
}

void Archive::passes(std::int16_t spacecraft, const std::string& station, const std::function<void(const Pass&)>& each) {
  std::string sql =
      "SELECT sp.spacecraft, sp.first, sp.last, sp.samples, sp.once, r.file, sp.station "
      "FROM spans sp JOIN recordings r ON r.id = sp.recording WHERE 1";
  if (spacecraft >= 0) sql += " AND sp.spacecraft = :sc";
  if (!station.empty()) sql += " AND sp.station = :station";
  sql += " ORDER BY sp.first, sp.spacecraft";
  Stmt q(p_->h(), sql);
  if (spacecraft >= 0) q.bind(q.param(":sc"), static_cast<int>(spacecraft));
  if (!station.empty()) q.bind(q.param(":station"), std::string_view(station));
  // The spans in time order: each spacecraft's pass goes on while its
  // next span begins within a pass's gap of it.  A pass that has ended is
  // given once none still going began before it, so that few are held.
  struct Open {
    Pass p;
    std::vector<std::string> files, stations;
    bool on = false;
  };
  Open open[kSpacecraft];
  std::vector<Pass> ended;  // by first
  auto add_to = [](std::vector<std::string>& v, std::string s) {
    if (!s.empty() && std::find(v.begin(), v.end(), s) == v.end()) v.push_back(std::move(s));
  };
  auto joined = [](const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : "; ") + x;
    return s;
  };
  auto end = [&](Open& o) {
    o.p.files = joined(o.files);
    o.p.stations = joined(o.stations);
    const auto at = std::upper_bound(ended.begin(), ended.end(), o.p.first,
                                     [](std::int64_t t, const Pass& x) { return t < x.first; });
    ended.insert(at, std::move(o.p));
    o = Open{};
  };
  auto give = [&](std::int64_t up_to) {
    std::size_t n = 0;
    while (n < ended.size() && ended[n].first <= up_to) each(ended[n++]);
    ended.erase(ended.begin(), ended.begin() + static_cast<std::ptrdiff_t>(n));
  };
  while (q.step()) {
    const auto snum = static_cast<std::int16_t>(q.integer(0));
    if (!has_table(snum)) continue;
    const std::int64_t first = q.int64(1), last = q.int64(2);
    Open& o = open[snum];
    if (o.on && first - o.p.last > kPassGapMs) end(o);
    if (!o.on) {
      o.on = true;
      o.p = Pass{snum, first, last, 0, "", ""};
    }
    o.p.last = std::max(o.p.last, last);
    o.p.samples += station.empty() ? q.int64(4) : q.int64(3);
    add_to(o.files, q.text(5));
    add_to(o.stations, q.text(6));
    std::int64_t going = INT64_MAX;
    for (const Open& x : open)
      if (x.on) going = std::min(going, x.p.first);
    give(going - 1);
  }
  for (Open& o : open)
    if (o.on) end(o);
  give(INT64_MAX);
}

std::int64_t Archive::prune(std::int64_t t) {
  Stmt count(p_->h(), "SELECT total(shown) FROM frames WHERE received < ?1");
  count.bind(1, t);
  const std::int64_t n = count.step() ? static_cast<std::int64_t>(count.real(0)) : 0;
  count.done();
  Stmt d(p_->h(), "DELETE FROM samples WHERE frame IN (SELECT id FROM frames WHERE received < ?1)");
  d.bind(1, t).run();
  Stmt f(p_->h(), "DELETE FROM frames WHERE received < ?1");
  f.bind(1, t).run();
  Stmt forwarded(p_->h(), "DELETE FROM forwarded WHERE packet IN (SELECT id FROM packets WHERE received < ?1)");
  forwarded.bind(1, t).run();
  Stmt packets(p_->h(), "DELETE FROM packets WHERE received < ?1");
  packets.bind(1, t).run();
  // The spans that began before t, counted again from the frames left.
  Stmt spans(p_->h(), "DELETE FROM spans WHERE first < ?1 RETURNING recording, spacecraft, station, last");
  spans.bind(1, t);
  std::vector<std::tuple<std::int64_t, int, std::string, std::int64_t>> cut;
  while (spans.step()) cut.emplace_back(spans.int64(0), spans.integer(1), spans.text(2), spans.int64(3));
  Stmt left(p_->h(),
            "SELECT min(received), max(received), total(shown), total(CASE WHEN copy_of IS NULL THEN shown END) "
            "FROM frames WHERE recording = ?1 AND spacecraft = ?2 AND station IS ?3 AND received >= ?4 "
            "AND received <= ?5");
  for (const auto& [rec, snum, station, last] : cut) {
    left.bind(1, rec).bind(2, snum).bind_text_or_null(3, station).bind(4, t).bind(5, last);
    if (left.step()) {
      Span s{left.time(0), left.time(1), static_cast<std::int64_t>(left.real(2)), static_cast<std::int64_t>(left.real(3))};
      left.done();
      if (s.first != samples::kNoTime) p_->keep_span({rec, static_cast<std::int16_t>(snum), station}, s);
    }
  }
  return n;
}

// Forwarding.  A packet's columns as the two queries give them, with its
// recording's file (columns 0 to 10).
static const char* const kPacketColumns =
    "SELECT p.id, r.file, p.line, p.spacecraft, p.received, p.station, p.locator, p.latitude, p.longitude, p.bytes, "
    "p.rebuilt FROM packets p JOIN recordings r ON r.id = p.recording ";
static const char* const kNotForwarded =
    " AND NOT EXISTS (SELECT 1 FROM forwarded f WHERE f.packet = p.id AND f.url = :url) ";

static StoredPacket read_packet(const Stmt& s) {
  StoredPacket p;
  p.id = s.int64(0);
  p.file = s.text(1);
  p.line = s.int64(2);
  p.spacecraft = static_cast<std::int16_t>(s.integer(3));
  p.received = s.time(4);
  p.station = s.text(5);
  p.locator = s.text(6);
  p.has_position = !s.null(7) && !s.null(8);
  p.latitude = s.real(7);
  p.longitude = s.real(8);
  const std::string_view b = s.view(9);
  p.bytes.assign(b.begin(), b.end());
  p.rebuilt = s.integer(10) != 0;
  return p;
}

std::int64_t Archive::last_packet() {
  Stmt q(p_->h(), "SELECT coalesce(max(id), 0) FROM packets");
  q.step();
  const std::int64_t id = q.int64(0);
  q.done();
  return id;
}

std::vector<StoredPacket> Archive::unforwarded_by_time(const std::string& url, std::int64_t up_to,
                                                       std::int64_t after_received, std::int64_t after_id, int most) {
  Stmt q(p_->h(), std::string(kPacketColumns) + "WHERE (p.received, p.id) > (:at, :id) AND p.id <= :up_to" +
                      kNotForwarded + "ORDER BY p.received, p.id LIMIT :most");
  q.bind(q.param(":at"), after_received).bind(q.param(":id"), after_id).bind(q.param(":up_to"), up_to);
  q.bind(q.param(":most"), most).bind(q.param(":url"), std::string_view(url));
  std::vector<StoredPacket> v;
  while (q.step()) v.push_back(read_packet(q));
  return v;
}

std::vector<StoredPacket> Archive::unforwarded_after(const std::string& url, std::int64_t after, int most) {
  Stmt q(p_->h(), std::string(kPacketColumns) + "WHERE p.id > :after" + kNotForwarded + "ORDER BY p.id LIMIT :most");
  q.bind(q.param(":after"), after).bind(q.param(":most"), most).bind(q.param(":url"), std::string_view(url));
  std::vector<StoredPacket> v;
  while (q.step()) v.push_back(read_packet(q));
  return v;
}

void Archive::unforwarded_untimed(const std::string& url, std::int64_t up_to,
                                  const std::function<void(const std::string&, std::int64_t)>& each) {
  Stmt q(p_->h(), std::string("SELECT r.file, count(*) FROM packets p JOIN recordings r ON r.id = p.recording "
                              "WHERE p.received IS NULL AND p.id <= :up_to") +
                      kNotForwarded + "GROUP BY p.recording ORDER BY p.recording");
  q.bind(q.param(":up_to"), up_to).bind(q.param(":url"), std::string_view(url));
  while (q.step()) each(q.text(0), q.int64(1));
}

void Archive::forwarded(std::int64_t id, const std::string& url, long status, std::int64_t at) {
  Stmt s(p_->h(), "INSERT OR IGNORE INTO forwarded(packet, url, status, at) VALUES (?, ?, ?, ?)");
  s.bind(1, id).bind(2, std::string_view(url)).bind(3, static_cast<std::int64_t>(status)).bind(4, at).run();
}

}  // namespace tlmdb
