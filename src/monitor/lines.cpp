// SPDX-License-Identifier: MIT
// Sorting the received lines and taking the samples out of them.
//
//   header line        PACSAT-11 uptime is ...    the first word, then " uptim"
//   TUS line           ... TUS: 01 02 ... (20)    twenty status bytes
//   telemetry line     ... TLM: 12:9c 13:a0       channel:value pairs, hex
//   passed-over line   anything holding ">"
//   continuation line  anything else: pairs from its first character
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "monitor.h"
#include "rdat/grid.h"
#include "rdat/layout.h"
#include "rdat/rdat.h"
#include "rdat/scan.h"
#include "pc/console/console.h"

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
  // Drop the last character: the carriage return of a serial line.
  std::size_t len = std::strlen(in_buf);
  if (len > 0) in_buf[len - 1] = '\0';

  t1 = std::strtok(in_buf, "-");
  if (t1 == nullptr) t1 = in_buf + std::strlen(in_buf);
  scnum = spacecraft_of(t1);

  if (only_chan != -1) return;
  while (*t1 != '\0' && !(*t1 >= 'A' && *t1 <= 'Z')) ++t1;
  show_header(t1, t);  // on the top row, as cur3(0, 0) puts it
}

static void do_tus(char* p) {
  const char* end = p + std::strlen(p);
  for (int j = 0; j < kStatusFields; ++j) {
    if (!quick_byte(p, val)) {
      const char* q = p;
      scan_hex(q, val);
    }
    show_status(j, val);
    p = step(p, end, 3);
  }
}

#if defined(__SSE2__)
// What quick_pairs looks for: the channel logged, if any.
static const WantedChannel& wanted() {
  static int wanted_for = -2;
  static WantedChannel w;
  if (wanted_for != only_chan) {
    w = wanted_channel(only_chan);
    wanted_for = only_chan;
  }
  return w;
}

// The pairs of a run, as the loop below would take them one by one.
static void take_run(const UsualPairs& u) {
  if (only_chan == -1) {
    for (int k = 0; k < u.count; ++k) {
      usual_pair(u.first + 6 * k, chan, val);
      print_tlm(scnum, static_cast<std::int16_t>(chan), static_cast<std::int16_t>(val));
    }
  } else {
    for (std::uint32_t m = u.found; m != 0; m &= m - 1) {
      usual_pair(u.first + 6 * __builtin_ctz(m), chan, val);
      print_only(scnum, only_chan, static_cast<std::int16_t>(val));
    }
  }
  usual_pair(u.first + 6 * (u.count - 1), chan, val);  // the last read is what the pair stays at
}
#endif

static void do_pairs(char* p, const char* end) {
  bool quick = true;
  for (;;) {
#if defined(__SSE2__)
    // Most pairs come in runs of the usual form: a run read at once, while
    // the line buffer holds what that reads.  A run ends where a pair of
    // another form starts, so the next goes one by one.
    if (quick && in_buf + IN_BUF_SIZE - p >= 80) {
      if (const UsualPairs u = quick_pairs(p, wanted()); u.count > 0) {
        take_run(u);
        p = find_space(const_cast<char*>(u.after));
        quick = false;
        continue;
      }
    }
#endif
    // The usual pair ends with its fifth character, after a blank or not,
    // and the next starts at the blank after it: where stepping five on
    // and looking for a blank lands.
    if (*p == '\0') return;  // the line's end, as scan_pair would find it
    char* after = const_cast<char*>(quick_pair(p, chan, val));
    if (after == nullptr && scan_pair(p, chan, val) < 2) return;
    if (only_chan == -1) print_tlm(scnum, static_cast<std::int16_t>(chan), static_cast<std::int16_t>(val));
    else if (static_cast<std::int16_t>(chan) == only_chan) print_only(scnum, only_chan, static_cast<std::int16_t>(val));
    p = find_space(after != nullptr ? after : step(p, end, 5));
    quick = after != nullptr;
  }
}

// " uptim" at s, compared a character at a time so that nothing past the
// end of the line is read.
static bool is_uptime(const char* s) {
  return s[0] == ' ' && s[1] == 'u' && s[2] == 'p' && s[3] == 't' && s[4] == 'i' && s[5] == 'm';
}

// What sorting a line needs to know of it: where its first word ends (the
// first blank, or the end), where it ends, its first "TUS:" and its first
// "TLM:" (a line that holds a TUS tag anywhere is a TUS line), and whether
// it holds a ">".
struct Survey {
  char* word_end;
  char* end;
  char* tus = nullptr;
  char* tlm = nullptr;
  bool passed_over = false;
};

static void tag_at(char* p, Survey& v) {
  if (v.tus != nullptr) return;
  if (p[1] == 'U' && p[2] == 'S' && p[3] == ':') v.tus = p;
  else if (v.tlm == nullptr && p[1] == 'L' && p[2] == 'M' && p[3] == ':') v.tlm = p;
}

#if defined(__SSE2__)
// Sixteen bytes at a time.  The line is in in_buf, whose size is a multiple
// of sixteen and which holds its NUL, so no piece read goes past its end.
static_assert(IN_BUF_SIZE % 16 == 0);

static Survey survey(char* s) {
  Survey v{nullptr, nullptr};
  const __m128i nul = _mm_setzero_si128(), blank = _mm_set1_epi8(' ');
  const __m128i cap_t = _mm_set1_epi8('T'), gt = _mm_set1_epi8('>');
  for (char* q = s;; q += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, nul)));
    const unsigned within = ((ends & (0u - ends)) - 1) & 0xFFFFu;  // before the NUL, if any
    if (v.word_end == nullptr) {
      const unsigned w = (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, blank))) & within) | ends;
      if (w != 0) v.word_end = q + __builtin_ctz(w);
    }
    if (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, gt))) & within) v.passed_over = true;
    for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, cap_t))) & within; m != 0; m &= m - 1)
      tag_at(q + __builtin_ctz(m), v);
    if (ends != 0) {
      v.end = q + __builtin_ctz(ends);
      return v;
    }
  }
}
#else
static Survey survey(char* s) {
  Survey v{find_space(s), s + std::strlen(s)};
  for (char* p = s; (p = static_cast<char*>(std::memchr(p, 'T', static_cast<std::size_t>(v.end - p)))) != nullptr; ++p)
    tag_at(p, v);
  v.passed_over = std::memchr(s, '>', static_cast<std::size_t>(v.end - s)) != nullptr;
  return v;
}
#endif

#if defined(__SSE2__)
// The usual telemetry line: "TLM:" or nothing, then usual pairs up to its
// end.  Nothing else in it can be a tag, a ">" or a header, so it needs no
// survey: its pairs are taken, and true.
static bool usual_pairs_line() {
  auto digit = [](char c) { return scan_digits.v[static_cast<unsigned char>(c)] <= 15; };
  char* p;
  if (digit(in_buf[0]) && digit(in_buf[1]) && in_buf[2] == ':')
    p = in_buf;
  else if (in_buf[0] == 'T' && in_buf[1] == 'L' && in_buf[2] == 'M' && in_buf[3] == ':' && in_buf[4] == ' ')
    p = in_buf + 4;
  else
    return false;
  const UsualPairs u = quick_pairs(p, wanted());
  if (u.count == 0 || *u.after != '\0') return false;
  t = p == in_buf ? in_buf + 5 : p;  // the first word's end, as the survey gives it
  take_run(u);
  return true;
}
#endif

void sort_line() {
#if defined(__SSE2__)
  if (usual_pairs_line()) return;
#endif
  const Survey v = survey(in_buf);
  t = v.word_end;
  if (is_uptime(t)) {
    do_header();
    return;
  }
  if (v.tus != nullptr) {
    if (only_chan == -1) do_tus(v.tus + 4);
  } else if (v.tlm != nullptr) {
    do_pairs(v.tlm + 4, v.end);
  } else if (!v.passed_over) {
    do_pairs(in_buf, v.end);
  }
}
