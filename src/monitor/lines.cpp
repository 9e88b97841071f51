// Sorting the received lines and taking the samples out of them.
//
//   header line        PACSAT-11 uptime is ...    the first word, then " uptim"
//   TUS line           ... TUS: 01 02 ... (20)    twenty status bytes
//   telemetry line     ... TLM: 12:9c 13:a0       channel:value pairs, hex
//   passed-over line   anything holding ">"
//   continuation line  anything else: pairs from its first character
#include <cstring>

#include "monitor.h"
#include "rdat/grid.h"
#include "rdat/rdat.h"
#include "rdat/scan.h"
#include "pc/console.h"

char in_buf[IN_BUF_SIZE];
char* t;
char* t1;
std::int16_t scnum;
std::int16_t docount;
std::int16_t doserial;
std::int16_t dovolts;
std::int16_t only_chan = -1;

// The pair being handled.  The TUS bytes are read into the same value, so a
// field that does not parse shows what was read last, by either kind of line.
static std::uint16_t chan;
static std::uint16_t val;

char* find_space(char* s) {
  while (*s != '\0' && *s != ' ') ++s;
  return s;
}

// Moves a scan position on by n characters, but never past the line's end.
static char* step(char* p, const char* end, std::size_t n) {
  return static_cast<std::size_t>(end - p) > n ? p + n : const_cast<char*>(end);
}

static void do_header() {
  if (only_chan == -1) cur3(0, 0);

  // Drop the last character: the carriage return of a serial line.
  std::size_t len = std::strlen(in_buf);
  if (len > 0) in_buf[len - 1] = '\0';

  t1 = std::strtok(in_buf, "-");
  if (t1 == nullptr) t1 = in_buf + std::strlen(in_buf);
  if (std::strcmp(t1, "PACSAT") == 0) scnum = 0;
  else if (std::strcmp(t1, "LUSAT") == 0) scnum = 1;
  else if (std::strcmp(t1, "WEBER") == 0) scnum = 2;
  else if (std::strcmp(t1, "DOVE") == 0) scnum = 3;
  else scnum = 4;

  if (only_chan != -1) return;
  while (*t1 != '\0' && !(*t1 >= 'A' && *t1 <= 'Z')) ++t1;
  pc::cprintf("%s  %s", t1, t);
}

static void do_tus(char* p) {
  const char* end = p + std::strlen(p);
  for (int j = 0; j < 20; ++j) {
    const char* q = p;
    scan_hex(q, val);
    if (!hold_status(j, val)) show_status(j, val);
    p = step(p, end, 3);
  }
}

static void do_pairs(char* p, const char* end) {
  for (;;) {
    // The usual pair ends with its fifth character, after a blank or not,
    // and the next starts at the blank after it: where stepping five on
    // and looking for a blank lands.
    char* after = const_cast<char*>(quick_pair(p, chan, val));
    if (after == nullptr && scan_pair(p, chan, val) < 2) return;
    std::int16_t c = static_cast<std::int16_t>(chan);
    std::int16_t v = static_cast<std::int16_t>(val);
    if (only_chan == -1) print_tlm(scnum, c, v);
    else if (c == only_chan) print_only(scnum, c, v);
    p = find_space(after != nullptr ? after : step(p, end, 5));
  }
}

// " uptim" at s, compared a character at a time so that nothing past the
// end of the line is read.
static bool is_uptime(const char* s) {
  return s[0] == ' ' && s[1] == 'u' && s[2] == 'p' && s[3] == 't' && s[4] == 'i' && s[5] == 'm';
}

// The first "TUS:" and the first "TLM:" of the line, in one pass over its
// capital T's: a line that holds a TUS tag anywhere is a TUS line, so the
// look for it goes on past a TLM tag.
static void find_tags(char* s, const char* end, char*& tus, char*& tlm) {
  tus = tlm = nullptr;
  for (char* p = s; (p = static_cast<char*>(std::memchr(p, 'T', static_cast<std::size_t>(end - p)))) != nullptr; ++p) {
    if (p[1] == 'U' && p[2] == 'S' && p[3] == ':') {
      tus = p;
      return;
    }
    if (tlm == nullptr && p[1] == 'L' && p[2] == 'M' && p[3] == ':') tlm = p;
  }
}

void sort_line() {
  t = find_space(in_buf);
  if (is_uptime(t)) {
    do_header();
    return;
  }
  const char* end = in_buf + std::strlen(in_buf);
  char *tus, *tlm;
  find_tags(in_buf, end, tus, tlm);
  if (tus != nullptr) {
    if (only_chan == -1) do_tus(tus + 4);
  } else if (tlm != nullptr) {
    do_pairs(tlm + 4, end);
  } else if (std::memchr(in_buf, '>', static_cast<std::size_t>(end - in_buf)) == nullptr) {
    do_pairs(in_buf, end);
  }
}
