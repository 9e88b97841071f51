// SPDX-License-Identifier: MIT
#include "check.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "common/options.h"
#include "pc/console/message.h"
#include "pc/console/safe_text.h"
#include "pc/host/fdio.h"
#include "pc/host/textfile.h"
#include "rdat/def_columns.h"
#include "rdat/scan.h"
#include "screen/layout.h"

namespace tlmdef {

namespace {

// The fixed columns of a definition line, as the loader reads them: each
// field up to the next one's first column.
struct FieldDef {
  int first, last;
  const char* what;
};
// clang-format off
constexpr FieldDef field[] = {
    {kChanColumn, kNameColumn - 1, "channel"},
    {kNameColumn, kNameColumn + kNameWidth - 1, "name"},
    {kCoef1Column, kCoef2Column - 1, "constant term"},
    {kCoef2Column, kCoef3Column - 1, "linear term"},
    {kCoef3Column, kUnitColumn - 1, "quadratic term"},
    {kUnitColumn, kUnitColumn + kUnitWidth - 1, "unit"},
};
// clang-format on
constexpr int kFieldChan = 0, kFieldName = 1, kFieldCoef = 2, kFieldUnit = 5, kFieldPast = 6;

int field_of(int col) {
  for (int f = 0; f < kFieldPast; ++f)
    if (col <= field[f].last) return f;
  return kFieldPast;
}

// White space as the loader's scanning skips it.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Text as the screen shows it: under a UTF-8 locale a character a cell,
// else a byte a cell; what would act on the terminal as a blank.  `cells`,
// when asked, is set to the cells it takes.
std::string shown(const char* p, std::size_t n, int* cells = nullptr) {
  n = strnlen(p, n);
  std::string out(n, ' ');
  int k;
  out.resize(pc::safe_copy(out.data(), p, n, k));
  if (cells != nullptr) *cells = k;
  return out;
}
std::string shown(const char* p) { return shown(p, std::strlen(p)); }

// The unit's first character as the grid shows it, a blank for none.
std::string first_char(const char* unit) {
  if (unit[0] == '\0') return " ";
  char c[4];
  int wrote;
  pc::safe_char(unit, std::strlen(unit), c, wrote);
  return std::string(c, static_cast<std::size_t>(wrote));
}

// Where the decimal number at p ends as the loader reads it; p itself when
// nothing converts.
const char* number_end(const char* p) { return decimal_end(p); }

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
  char buf[512];
  std::va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// A run of characters that are not blanks; `end` is its last column.
struct Token {
  int start, end;
};

// One piece of a line as the loader reads it.
struct Piece {
  std::string text;  // without its line end
  int line;
  bool first;  // the start of its line
};

// Where the numbers and the unit are read from, for a message about text
// that stands where a number belongs (often a line whose fields are a
// column or a field away from their own).
std::string number_columns() {
  std::string out = "the columns are";
  for (int f = kFieldCoef; f <= kFieldUnit; ++f)
    out += format("%s %s %d-%d", f == kFieldCoef ? "" : ",", field[f].what, field[f].first, field[f].last);
  return out;
}

bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return is_space(c); });
}

// The checks of one line's fields against what the loader made of it.
class LineCheck {
 public:
  LineCheck(const std::string& s, int line, const chan_def& d, Check& r) : s_(s), line_(line), d_(d), r_(r) {
    for (int i = 0, n = static_cast<int>(s.size()); i < n;) {
      if (is_space(s[static_cast<std::size_t>(i)])) {
        ++i;
        continue;
      }
      int j = i;
      while (j + 1 < n && !is_space(s[static_cast<std::size_t>(j + 1)])) ++j;
      tok_.push_back({i, j});
      i = j + 1;
    }
    std::fill(own_, own_ + kFieldPast + 1, -1);
    for (int k = 0; k < static_cast<int>(tok_.size()); ++k) {
      int f = field_of(tok_[static_cast<std::size_t>(k)].start);
      if (own_[f] < 0) own_[f] = k;
    }
  }

  void run() {
    std::size_t tab = s_.find('\t');
    if (tab != std::string::npos)
      warn(Issue::tab,
           format("tab at column %zu: each character is one column, so a tab shifts the fields after it", tab));
    channel();
    name();
    for (int f = kFieldCoef; f < kFieldUnit; ++f) coefficient(f);
    unit();
  }

 private:
  void warn(Issue k, std::string text) { r_.warnings.push_back({line_, k, std::move(text)}); }

  const Token& tok(int k) const { return tok_[static_cast<std::size_t>(k)]; }
  int ntok() const { return static_cast<int>(tok_.size()); }
  std::string text(const Token& t) const {
    return shown(s_.c_str() + t.start, static_cast<std::size_t>(t.end - t.start + 1));
  }
  std::string text(int from, int to) const { return shown(s_.c_str() + from, static_cast<std::size_t>(to - from + 1)); }

  // The unit as the loader stored it, for a message.
  std::string unit_is() const {
    std::string u = shown(d_.units);
    if (u.find_first_not_of(' ') == std::string::npos) return "the unit is empty";
    return format("the unit is \"%s\"", u.c_str());
  }

  double coef(int f) const { return f == kFieldCoef ? d_.coef1 : f == kFieldCoef + 1 ? d_.coef2 : d_.coef3; }

  // What the field after a number that runs on reads instead.
  std::string next_reads(int f) const {
    if (f + 1 == kFieldUnit) return unit_is();
    return format("the %s reads %.9g", field[f + 1].what, coef(f + 1));
  }

  // A token starting in the columns of f that is not the field's own text
  // and runs on into the next field: that field starts too early.
  void starts_early(int f, const Token& t) {
    const FieldDef& n = field[f + 1];
    std::string what = format("%s \"%s\" starts at column %d, before its columns %d-%d", n.what, text(t).c_str(),
                              t.start, n.first, n.last);
    if (f + 1 == kFieldName) what += format(": the name shows as \"%s\"", shown(d_.name).c_str());
    else if (f + 1 == kFieldUnit) what += ": " + unit_is();
    else what += format(": it reads as %.9g", coef(f + 1));
    warn(Issue::misplaced, what);
  }

  void channel() {
    int o = own_[kFieldChan];
    if (o < 0) {
      // The loader skips blanks, so the channel comes from whatever text
      // comes first.
      const char* q = s_.c_str() + tok(0).start;
      std::uint16_t v;
      if (scan_hex(q, v))
        warn(Issue::misplaced,
             format("columns %d-%d hold no channel: it is read from column %d as %02Xh", field[kFieldChan].first,
                    field[kFieldChan].last, tok(0).start, static_cast<unsigned>(static_cast<std::uint16_t>(d_.chan))));
      else
        warn(Issue::bad_number, format("no channel number in columns %d-%d: read as channel 00h",
                                       field[kFieldChan].first, field[kFieldChan].last));
      return;
    }
    const Token& t = tok(o);
    const char* start = s_.c_str() + t.start;
    const char* q = start;
    std::uint16_t v;
    unsigned ch = static_cast<std::uint16_t>(d_.chan);
    if (!scan_hex(q, v))
      warn(Issue::bad_number,
           format("channel \"%s\" is not a hexadecimal number: read as channel 00h", text(t).c_str()));
    else if (q - start < t.end - t.start + 1)
      warn(Issue::bad_number, format("channel \"%s\" is not all hexadecimal: read as %02Xh", text(t).c_str(), ch));
    else if (t.end > field[kFieldChan].last)
      warn(Issue::overrun, format("channel \"%s\" runs past column %d into the name's columns: read as %02Xh",
                                  text(t).c_str(), field[kFieldChan].last, ch));
    for (int k = o + 1; k < ntok() && field_of(tok(k).start) == kFieldChan; ++k) {
      if (tok(k).end <= field[kFieldChan].last)
        warn(Issue::unread, format("\"%s\" in the channel's columns %d-%d is not read", text(tok(k)).c_str(),
                                   field[kFieldChan].first, field[kFieldChan].last));
      else starts_early(kFieldChan, tok(k));
    }
  }

  void name() {
    const int last = field[kFieldName].last;
    bool reaches_end = false;  // the name's text goes up to its last columns
    for (int k = 0; k < ntok(); ++k) {
      const Token& t = tok(k);
      if (field_of(t.start) != kFieldName) continue;
      if (t.end >= last - 1) reaches_end = true;
      if (t.end <= last) continue;
      const char* p = s_.c_str() + t.start;
      const char* after_name = s_.c_str() + last + 1;
      const char* end = s_.c_str() + t.end + 1;
      if (number_end(p) != end && number_end(after_name) == end) return;  // a full name, its number right after it
      if (number_end(p) == end)
        warn(Issue::misplaced,
             format("\"%s\" starts at column %d, in the name's columns %d-%d: the name takes \"%s\" and the constant "
                    "term reads %.9g",
                    text(t).c_str(), t.start, field[kFieldName].first, last, text(t.start, last).c_str(), d_.coef1));
      else
        warn(Issue::name_cut, format("name cut to %d characters: it shows as \"%s\", and \"%s\" falls into the "
                                     "constant term's columns",
                                     kNameWidth, shown(d_.name).c_str(), text(last + 1, t.end).c_str()));
      c1_done_ = true;
      return;
    }
    // A word after a full name, standing where the constant term belongs.
    int o = own_[kFieldCoef];
    if (o >= 0 && reaches_end && number_end(s_.c_str() + tok(o).start) == s_.c_str() + tok(o).start) {
      unsigned char c = static_cast<unsigned char>(s_[static_cast<std::size_t>(tok(o).start)]);
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
        warn(Issue::name_cut,
             format("name longer than %d characters? \"%s\" falls into the constant term's columns and reads as 0; "
                    "the name shows as \"%s\"",
                    kNameWidth, text(tok(o)).c_str(), shown(d_.name).c_str()));
        c1_done_ = true;
      }
    }
  }

  void coefficient(int f) {
    const FieldDef& fd = field[f];
    int o = own_[f];
    bool entered = false;  // text from the field before runs into this one
    for (const Token& t : tok_)
      if (t.start < fd.first && t.end >= fd.first) entered = true;
    if (o < 0) {
      if (entered) return;
      // Blank columns: the loader skips them and reads what comes next.
      for (const Token& t : tok_) {
        if (t.start <= fd.last) continue;
        const char* p = s_.c_str() + t.start;
        if (number_end(p) != p)
          warn(Issue::misplaced, format("the %s's columns %d-%d are blank: it is read from column %d as %.9g", fd.what,
                                        fd.first, fd.last, t.start, coef(f)));
        break;
      }
      return;
    }
    const Token& t = tok(o);
    if (!(f == kFieldCoef && c1_done_)) {
      const char* p = s_.c_str() + t.start;
      const char* e = number_end(p);
      if (e == p)
        warn(Issue::bad_number, format("%s \"%s\" at column %d is not a number: read as 0; %s", fd.what,
                                       text(t).c_str(), t.start, number_columns().c_str()));
      else if (e < p + (t.end - t.start + 1))
        warn(Issue::bad_number,
             format("%s \"%s\" is not a number as a whole: read as %.9g", fd.what, text(t).c_str(), coef(f)));
      else if (t.end > fd.last)
        warn(Issue::overrun, format("%s \"%s\" runs past column %d into the %s's columns: %s", fd.what, text(t).c_str(),
                                    fd.last, field[f + 1].what, next_reads(f).c_str()));
    }
    for (int k = o + 1; k < ntok() && field_of(tok(k).start) == f; ++k) {
      const char* p = s_.c_str() + tok(k).start;
      if (f + 1 == kFieldUnit && own_[kFieldUnit] < 0 && is_space_at(field[kFieldUnit].first) && number_end(p) == p)
        // A word at the end of the quadratic term's columns, and no unit:
        // the unit is a column or more early.
        warn(Issue::misplaced,
             format("unit \"%s\" starts at column %d, before its columns %d-%d: %s", text(tok(k)).c_str(), tok(k).start,
                    field[kFieldUnit].first, field[kFieldUnit].last, unit_is().c_str()));
      else if (tok(k).end <= fd.last)
        warn(Issue::unread,
             format("\"%s\" in the %s's columns %d-%d is not read", text(tok(k)).c_str(), fd.what, fd.first, fd.last));
      else starts_early(f, tok(k));
    }
  }

  void unit() {
    const FieldDef& fd = field[kFieldUnit];
    int o = own_[kFieldUnit];
    if (o >= 0 && tok(o).start > fd.first && is_space_at(fd.first))
      warn(Issue::misplaced,
           format("unit starts at column %d, after column %d: the screen shows only its first character, a blank",
                  tok(o).start, fd.first));
    for (int k = 0; k < ntok(); ++k) {
      const Token& t = tok(k);
      if (field_of(t.start) == kFieldUnit && t.end > fd.last) {
        warn(Issue::unit_cut, format("unit cut to %d characters: \"%s\"", kUnitWidth, shown(d_.units).c_str()));
        break;
      }
    }
    int past = own_[kFieldPast];
    if (past >= 0)
      warn(Issue::unread, format("text after column %d is not read: \"%s\"", fd.last, text(tok(past)).c_str()));
  }

  // True when column c is a blank (or past the end of the line).
  bool is_space_at(int c) const {
    return c >= static_cast<int>(s_.size()) || is_space(s_[static_cast<std::size_t>(c)]);
  }

  const std::string& s_;
  int line_;
  const chan_def& d_;
  Check& r_;
  std::vector<Token> tok_;
  int own_[kFieldPast + 1];  // the first token that starts in each field, or -1
  bool c1_done_ = false;     // the constant term's text is reported with the name
};

// A definition file, read from its start: the file named, or the copy of
// standard input (`copy`, when it is not -1).  Null, with errno set, when
// it cannot be opened.
std::unique_ptr<pc::TextFile> open_def(const char* path, int copy) {
  if (copy >= 0) {
    if (::lseek(copy, 0, SEEK_SET) != 0) return nullptr;
    return std::make_unique<pc::TextFile>(copy);
  }
  auto f = std::make_unique<pc::TextFile>();
  if (!f->open(path)) return nullptr;
  return f;
}

// Standard input in a file of its own, to be read twice; -1, with errno
// set, when it cannot be read or kept.
int copy_of_standard_input(std::FILE*& keep) {
  keep = std::tmpfile();
  if (keep == nullptr) return -1;
  const int fd = fileno(keep);
  char buf[4096];
  for (;;) {
    const ssize_t n = pc::read_some(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) return -1;
    if (n == 0) return fd;
    if (!pc::write_all(fd, buf, static_cast<std::size_t>(n))) return -1;
  }
}

// Reads the file in the loader's pieces.  False when it cannot be read.
bool read_pieces(const char* path, int copy, std::vector<Piece>& out, int& error) {
  std::unique_ptr<pc::TextFile> file = open_def(path, copy);
  if (!file) {
    error = errno;
    return false;
  }
  pc::TextFile& f = *file;
  char buf[kDefPiece];
  int line = 1;
  bool first = true;
  while (f.gets(buf, sizeof buf) != nullptr) {
    std::size_t n = std::strlen(buf);
    bool ends = n > 0 && buf[n - 1] == '\n';
    out.push_back({std::string(buf, ends ? n - 1 : n), line, first});
    first = ends;
    if (ends) ++line;
  }
  error = f.error();
  return error == 0;
}

}  // namespace

int def_table(const char* path) {
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  for (int i = 0; i < kSpacecraft; ++i)
    if (std::strcmp(base, spacecraft[i].file) == 0) return i;
  return -1;
}

void grid_position(int i, int& row, int& col) {
  // The display asks for text row i/3 + 3 and column (i mod 3) * 28, 1-based,
  // and the text position is clamped into the screen.
  row = std::min(grid_row(i), kScreenRows) - 1;
  col = std::max(grid_column(i) - 1, 0);
}

bool check_def(const char* path, sat_table& tb, Check& r) {
  r = Check{};
  tb = sat_table{};
  // Standard input is read once, into a file of its own, and that is read
  // by the loader and again in pieces.
  std::FILE* keep = nullptr;
  struct Closer {
    std::FILE*& f;
    ~Closer() {
      if (f != nullptr) std::fclose(f);
    }
  } close_keep{keep};
  int copy = -1;
  if (std::strcmp(path, "-") == 0 && (copy = copy_of_standard_input(keep)) < 0) {
    r.error = errno;
    return false;
  }
  {
    std::unique_ptr<pc::TextFile> f = open_def(path, copy);
    if (!f) {
      r.error = errno;
      return false;
    }
    rdat_load(*f, tb);
    if (f->error() != 0) {
      r.error = f->error();
      return false;
    }
  }
  std::vector<Piece> pieces;
  if (!read_pieces(path, copy, pieces, r.error)) return false;

  r.lines = pieces.empty() ? 0 : pieces.back().line;
  const int entries = tb.max_num;
  const int n = std::min(static_cast<int>(pieces.size()), entries);
  for (int i = 0; i < n; ++i) r.entry_line[i] = pieces[static_cast<std::size_t>(i)].line;

  // Lines of a piece's length and more are more than one entry.
  for (std::size_t i = 0; i < pieces.size();) {
    std::size_t j = i + 1, length = pieces[i].text.size();
    while (j < pieces.size() && !pieces[j].first) length += pieces[j++].text.size();
    if (j - i > 1)
      r.warnings.push_back({pieces[i].line, Issue::long_line,
                            format("line is %zu characters long: read as %zu entries of at most %d characters", length,
                                   j - i, kDefPiece - 1)});
    i = j;
  }

  for (int i = 0; i < n; ++i) {
    const Piece& p = pieces[static_cast<std::size_t>(i)];
    if (!p.first) continue;
    if (blank(p.text)) {
      r.warnings.push_back({p.line, Issue::blank_line, "blank line: an entry for channel 00h with no name"});
      continue;
    }
    LineCheck(p.text, p.line, tb.item[i], r).run();
  }

  for (int j = 0; j < n; ++j) {
    const Piece& p = pieces[static_cast<std::size_t>(j)];
    if (!p.first || blank(p.text)) continue;
    for (int i = 0; i < j; ++i) {
      if (tb.item[i].chan != tb.item[j].chan) continue;
      r.warnings.push_back({p.line, Issue::duplicate,
                            format("channel %02Xh (-n%d) is already on line %d: this entry is never shown",
                                   static_cast<unsigned>(static_cast<std::uint16_t>(tb.item[j].chan)), tb.item[j].chan,
                                   r.entry_line[i])});
      break;
    }
  }

  // The grid's rows end above the TUS row; the entries after them land on
  // it, the first row of them on their own, the others on top of those.
  for (int i = kGridEntries; i < n; ++i) {
    int row, col;
    grid_position(i, row, col);
    if (i < kGridEntries + kGridColumns)
      r.warnings.push_back({r.entry_line[i], Issue::tus_row,
                            format("entry %d stands on row %d, where the TUS bytes are shown", i, row)});
    else
      r.warnings.push_back({r.entry_line[i], Issue::overlap,
                            format("entry %d stands on row %d, column %d, on top of entry %d (line %d)", i, row, col,
                                   kGridEntries + i % kGridColumns, r.entry_line[kGridEntries + i % kGridColumns])});
  }

  if (static_cast<int>(pieces.size()) > n) {
    const Piece& p = pieces[static_cast<std::size_t>(n)];
    int after = r.lines - p.line;
    std::string rest = p.first ? "this line" : "the rest of this line";
    if (after > 0) rest += format(" and the %d line%s after it", after, after == 1 ? "" : "s");
    r.warnings.push_back(
        {p.line, Issue::not_read,
         format("a table holds %d entries: %s %s not read", MAX_CHAN, rest.c_str(), after > 0 ? "are" : "is")});
  }

  std::stable_sort(r.warnings.begin(), r.warnings.end(),
                   [](const Warning& a, const Warning& b) { return a.line < b.line; });
  return true;
}

void print_entries(std::FILE* out, const sat_table& tb, const Check& r) {
  std::fprintf(out, "line ix chan    -n name             constant  linear    quadratic u row col\n");
  for (int i = 0; i < tb.max_num; ++i) {
    const chan_def& d = tb.item[i];
    int row, col;
    grid_position(i, row, col);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02Xh", static_cast<unsigned>(static_cast<std::uint16_t>(d.chan)));
    // The name padded to 16 cells, however many bytes they are.
    int cells;
    std::string name = shown(d.name, 16, &cells);
    name.append(static_cast<std::size_t>(std::max(16 - cells, 0)), ' ');
    std::fprintf(out, "%4d %2d %4s %5d %s %-9.6g %-9.6g %-9.6g %s %3d %3d\n", r.entry_line[i], i, hex, d.chan,
                 name.c_str(), d.coef1, d.coef2, d.coef3, first_char(d.units).c_str(), row, col);
  }
}

void print_warnings(std::FILE* out, const char* path, const Check& r) {
  const std::string file = pc::shown_text(path);
  for (const Warning& w : r.warnings) std::fprintf(out, "%s:%d: %s\n", file.c_str(), w.line, w.text.c_str());
}

namespace {

const common::Program prog = {
    "tlmdef",
    "Usage: tlmdef [-q] [FILE]...\n"
    "Shows how tlmmon reads its definition files (tlmpac, tlmlus, tlmweb and tlmdov\n"
    "in the current folder, or the files named; - is standard input) and warns about\n"
    "likely mistakes.\n"
    "\n"
    "  -q, --quiet  warnings only\n"
    "  -h, --help   this text\n"
    "  --version    the version\n"
    "\n"
    "Exit status: 0 no warning, 1 warnings, 2 a file cannot be read or a bad option.\n",
};

}  // namespace

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
  static const ::option longopts[] = {
      {"quiet", no_argument, nullptr, 'q'},
      {nullptr, 0, nullptr, 0},
  };
  bool quiet = false;
  const int first = common::parse(prog, argc, argv, "q", longopts, [&](int code, const char*, const char*) {
    if (code == 'q') quiet = true;
  });
  std::vector<const char*> files(argv + first, argv + argc);
  const bool named = !files.empty();
  if (!named)
    for (const spacecraft_def& s : spacecraft) files.push_back(s.file);

  int status = 0;
  bool listed = false;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const char* file = files[k];
    const char* path = std::strcmp(file, "-") == 0 ? "standard input" : file;  // as the messages name it
    int table = named ? def_table(file) : static_cast<int>(k);
    Check r;
    sat_table tb;
    if (!check_def(file, tb, r)) {
      std::fflush(out);
      std::fputs(
          pc::message("%s: %s%s", path, std::strerror(r.error), table >= 0 ? " (tlmmon does not start without it)" : "")
              .c_str(),
          err);
      std::fflush(err);
      status = 2;
      continue;
    }
    if (!quiet) {
      if (listed) std::fputc('\n', out);
      listed = true;
      int entries = tb.max_num;
      std::string size =
          format("%d entr%s from %d line%s", entries, entries == 1 ? "y" : "ies", r.lines, r.lines == 1 ? "" : "s");
      const std::string file = pc::shown_text(path);
      if (table >= 0)
        std::fprintf(out, "%s: %s, table %d: %s\n", file.c_str(), spacecraft[table].token, table, size.c_str());
      else
        std::fprintf(out, "%s: not one of the four files, read as a table of its own: %s\n", file.c_str(),
                     size.c_str());
      print_entries(out, tb, r);
    }
    print_warnings(out, path, r);
    if (!r.warnings.empty() && status == 0) status = 1;
  }
  std::fflush(out);
  return status;
}

}  // namespace tlmdef
