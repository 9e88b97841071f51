// SPDX-License-Identifier: MIT
// Formatted output for the console, without the C library's stream locking
// and locale look-ups: the few conversions the program prints with, each
// giving exactly what printf gives.
//
// A format held in read-only memory (a string literal) cannot change, so it
// is parsed once and kept.  A print from such a format whose conversions
// all have a width known from their arguments (strings with a precision,
// characters, integers, fixed-point numbers) is offered to the console
// before anything is formatted; the screen model keeps it and formats it
// only if it is still to be seen when the screen is next sent.
#include <link.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "pc/console/console.h"
#include "pc/console/output.h"

namespace pc {

// One literal or conversion of a format.
struct Piece {
  char conv = 0;  // 0: literal text; s c d u x f %
  bool left = false, zero = false;
  int width = 0, prec = -1;
  const char* text = nullptr;  // a literal
  int len = 0;
  bool cells = true;  // a literal of cells only
};

constexpr int kMaxPieces = 16;

struct Format {
  const char* key = nullptr;
  Piece pieces[kMaxPieces];
  int count = 0;
  bool holdable = false;
  // For a print to be kept: the conversions that take an argument, and the
  // cells the rest takes.
  const Piece* convs[kHeldArgs] = {};
  int nconvs = 0;
  int fixed_cells = 0;
  // The most bytes a print from it can write; -1 when there is no bound
  // (a string without a precision).
  int most = 0;
  // A number "%<width>.<prec>f" first, then literal text only: a line of a
  // log, written without going through the pieces.
  bool number_line = false;
};

namespace {

// --- fixed-point and integer conversions ---------------------------------

__extension__ typedef unsigned __int128 u128;

// 10^0 to 10^12.
struct PowersOfTen {
  std::uint64_t at[13];
  constexpr PowersOfTen() : at() {
    std::uint64_t p = 1;
    for (auto& x : at) {
      x = p;
      p *= 10;
    }
  }
};
constexpr PowersOfTen powers_of_ten{};

// x / 2^sh rounded to the nearest, a half to even, for sh from 1 and x
// below half the range of U: from a shift of U's width on, x is less than
// half a unit.
template <class U>
std::uint64_t shift_rounded(U x, int sh) {
  if (sh >= static_cast<int>(8 * sizeof(U))) return 0;
  std::uint64_t q = static_cast<std::uint64_t>(x >> sh);
  const U rest = x & ((static_cast<U>(1) << sh) - 1), half = static_cast<U>(1) << (sh - 1);
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  return q;
}

// "%.<prec>f" of `v` into `out`, as printf gives it: the exact binary value
// rounded to `prec` decimals, a half to even, with the sign of a negative
// value (or of -0) kept even when it rounds to zero.  Gives the length, or
// 0 for what it leaves to the library: values not finite or from 1e12 up,
// precisions above 6.
int fixed(double v, int prec, char* out) {
  if (prec > 6) return 0;
  std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  bool neg = (bits >> 63) != 0;
  double a = neg ? -v : v;
  if (!(a < 1e12)) return 0;  // NaN too
  int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  // v * 10^prec = m * 10^prec * 2^e, and below 1e12 e is negative, and at
  // most -12.
  const int sh = -e;
  // Up to three decimals m * 10^prec is below 2^63, so 64 bits do.
  const std::uint64_t q = prec <= 3 ? shift_rounded(m * powers_of_ten.at[prec], sh)
                                    : shift_rounded(static_cast<u128>(m) * powers_of_ten.at[prec], sh);
  std::uint64_t ip, fp;
  if (prec == 2) {
    ip = q / 100;
    fp = q % 100;
  } else {
    ip = q / powers_of_ten.at[prec];
    fp = q % powers_of_ten.at[prec];
  }
  // Written from the last character back, its length known first.
  int digits = 1;
  while (digits < 13 && ip >= powers_of_ten.at[digits]) ++digits;
  const int n = (neg ? 1 : 0) + digits + (prec > 0 ? prec + 1 : 0);
  char* d = out + n;
  for (int i = 0; i < prec; ++i) {
    *--d = static_cast<char>('0' + fp % 10);
    fp /= 10;
  }
  if (prec > 0) *--d = '.';
  do {
    *--d = static_cast<char>('0' + ip % 10);
    ip /= 10;
  } while (ip != 0);
  if (neg) *--d = '-';
  return n;
}

// Any "%.<prec>f" into `out` (400 characters): 0 when even that is too
// short, which only a huge precision does.
int any_fixed(double v, int prec, char* out) {
  int len = fixed(v, prec, out);
  if (len > 0) return len;
  auto r = std::to_chars(out, out + 400, v, std::chars_format::fixed, prec);
  return r.ec == std::errc{} ? static_cast<int>(r.ptr - out) : 0;
}

// Where rounding to `prec` decimals reaches 10^k: 10^k - 10^-prec / 2.
struct Limits {
  double at[7][13];
  constexpr Limits() : at() {
    for (int p = 0; p < 7; ++p) {
      double half = 0.5;
      for (int i = 0; i < p; ++i) half /= 10;
      double ten = 1;
      for (int k = 0; k < 13; ++k) {
        at[p][k] = ten - half;
        ten *= 10;
      }
    }
  }
};
constexpr Limits limits{};

// How long "%.<prec>f" of `v` is, mostly without converting it.
int fixed_length(double v, int prec) {
  double a = std::fabs(v);
  if (prec <= 6 && a < 1e11) {
    int digits = 1;
    while (a >= limits.at[prec][digits]) ++digits;
    // Next to a place where rounding carries, the comparison can be a unit
    // off: convert.
    double lo = limits.at[prec][digits - 1], hi = limits.at[prec][digits];
    if (a - lo > lo * 0x1p-40 && hi - a > hi * 0x1p-40)
      return (std::signbit(v) ? 1 : 0) + digits + (prec > 0 ? prec + 1 : 0);
  }
  char tmp[400];
  int len = any_fixed(v, prec, tmp);
  return len > 0 ? len : 1;  // "?"
}

constexpr int kMaxIntPrec = 300;

// The digits of `v` into `out`, at least `prec` of them (a precision of 0
// and a value of 0 give none, as in printf).  Gives the length.
int integer(char* out, unsigned v, int base, int prec) {
  if (prec == 0 && v == 0) return 0;
  char tmp[16];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v, base);
  int len = static_cast<int>(r.ptr - tmp);
  int lead = prec > len ? (prec < kMaxIntPrec ? prec : kMaxIntPrec) - len : 0;
  std::memset(out, '0', static_cast<std::size_t>(lead));
  std::memcpy(out + lead, tmp, static_cast<std::size_t>(len));
  return lead + len;
}

int integer_length(unsigned v, int base, int prec) {
  if (prec == 0 && v == 0) return 0;
  int len = 1;
  for (unsigned x = v; x >= static_cast<unsigned>(base); x /= static_cast<unsigned>(base)) ++len;
  int p = prec < kMaxIntPrec ? prec : kMaxIntPrec;
  return p > len ? p : len;
}

unsigned magnitude(int v) { return v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v); }

// --- parsing --------------------------------------------------------------

// The piece at f; gives where the next one starts.
const char* next_piece(const char* f, Piece& p) {
  p = Piece{};
  if (*f != '%') {
    const char* lit = f;
    while (*f != '\0' && *f != '%') {
      if (!is_cell(*f)) p.cells = false;
      ++f;
    }
    p.text = lit;
    p.len = static_cast<int>(f - lit);
    return f;
  }
  const char* start = f++;
  for (;; ++f) {
    if (*f == '-') p.left = true;
    else if (*f == '0') p.zero = true;
    else break;
  }
  while (*f >= '0' && *f <= '9') p.width = p.width * 10 + (*f++ - '0');
  if (*f == '.') {
    ++f;
    p.prec = 0;
    while (*f >= '0' && *f <= '9') p.prec = p.prec * 10 + (*f++ - '0');
  }
  while (*f == 'h' || *f == 'l') ++f;
  switch (*f) {
    case 's': case 'c': case 'd': case 'u': case 'x': case 'f': case '%':
      p.conv = *f++;
      return f;
    default:  // not a conversion this routine knows: written as it stands
      p.text = start;
      p.len = static_cast<int>(f - start) + (*f != '\0' ? 1 : 0);
      for (int i = 0; i < p.len; ++i)
        if (!is_cell(p.text[i])) p.cells = false;
      return f + (*f != '\0' ? 1 : 0);
  }
}

// --- formats kept --------------------------------------------------------

// The read-only parts of the loaded program, where string literals are.
struct ReadOnly {
  std::uintptr_t lo[32], hi[32];
  int count = 0;
  bool known = false;

  bool holds(const char* p) {
    if (!known) {
      known = true;
      dl_iterate_phdr(
          [](struct dl_phdr_info* info, std::size_t, void* self) {
            ReadOnly& ro = *static_cast<ReadOnly*>(self);
            for (int i = 0; i < info->dlpi_phnum && ro.count < 32; ++i) {
              const auto& ph = info->dlpi_phdr[i];
              if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) != 0) continue;
              ro.lo[ro.count] = info->dlpi_addr + ph.p_vaddr;
              ro.hi[ro.count] = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
              ++ro.count;
            }
            return 0;
          },
          this);
    }
    auto a = reinterpret_cast<std::uintptr_t>(p);
    for (int i = 0; i < count; ++i)
      if (a >= lo[i] && a < hi[i]) return true;
    return false;
  }
};

ReadOnly read_only;

constexpr int kKept = 64;  // a format once kept stays, held prints point to it
Format kept[kKept];

// The most bytes a conversion writes, before its field's width: see
// write_piece.
int most_bytes(const Piece& p) {
  switch (p.conv) {
    case 0: return p.len;
    case 's': return p.prec;  // -1: no bound
    case 'c': case '%': return 1;
    case 'd': return kMaxIntPrec + 1;
    case 'u': case 'x': return kMaxIntPrec;
    default: return 400;  // f: see any_fixed
  }
}

Format* parse(const char* f, Format& fm) {
  fm.key = f;
  fm.count = 0;
  fm.most = 0;
  int args = 0, text = 0;
  bool holdable = true;
  while (*f != '\0') {
    if (fm.count == kMaxPieces) return nullptr;
    Piece& p = fm.pieces[fm.count++];
    f = next_piece(f, p);
    const int most = most_bytes(p);
    if (most < 0 || p.width > (1 << 20) || fm.most < 0) fm.most = -1;
    else fm.most += most > p.width ? most : p.width;
    if (p.conv == 0) {
      if (!p.cells) holdable = false;
      continue;
    }
    if (p.conv == '%') continue;
    ++args;
    if (p.conv == 's') {
      if (p.prec < 0) holdable = false;
      else text += p.prec;
    }
  }
  fm.holdable = holdable && args <= kHeldArgs && text <= kHeldText;
  fm.number_line = fm.count > 0 && fm.pieces[0].conv == 'f' && !fm.pieces[0].left && !fm.pieces[0].zero;
  for (int i = 1; i < fm.count; ++i)
    if (fm.pieces[i].conv != 0) fm.number_line = false;
  fm.nconvs = 0;
  fm.fixed_cells = 0;
  if (fm.holdable) {
    for (int i = 0; i < fm.count; ++i) {
      const Piece& p = fm.pieces[i];
      if (p.conv == 0) fm.fixed_cells += p.len;
      else if (p.conv == '%') fm.fixed_cells += 1;
      else fm.convs[fm.nconvs++] = &p;
    }
  }
  return &fm;
}

// The kept parse of `f`, or nullptr when it is not kept.
const Format* lookup(const char* f) {
  auto a = reinterpret_cast<std::uintptr_t>(f);
  unsigned h = static_cast<unsigned>((a >> 3) ^ (a >> 11)) % kKept;
  for (int i = 0; i < kKept; ++i) {
    Format& fm = kept[(h + static_cast<unsigned>(i)) % kKept];
    if (fm.key == f) return fm.count > 0 ? &fm : nullptr;
    if (fm.key == nullptr) {
      if (!read_only.holds(f)) return nullptr;
      if (parse(f, fm) == nullptr) fm.count = 0;  // too long: never kept
      fm.key = f;
      return fm.count > 0 ? &fm : nullptr;
    }
  }
  return nullptr;
}

// --- writing --------------------------------------------------------------

// n bytes of outside text made safe from s into t: sixteen at a time while
// sixteen are there to read, the rest one by one.
void copy_safe(char* t, const char* s, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i top = _mm_set1_epi8(0x1f), c1_base = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i del = _mm_set1_epi8(0x7f), blank = _mm_set1_epi8(' ');
  for (; i + 16 <= n; i += 16) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i c0 = _mm_cmpeq_epi8(_mm_min_epu8(b, top), b);  // 00h-1Fh
    __m128i high = _mm_sub_epi8(b, c1_base);
    __m128i c1 = _mm_cmpeq_epi8(_mm_min_epu8(high, top), high);  // 80h-9Fh
    __m128i control = _mm_or_si128(_mm_or_si128(c0, c1), _mm_cmpeq_epi8(b, del));
    b = _mm_or_si128(_mm_and_si128(control, blank), _mm_andnot_si128(control, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i), b);
  }
#endif
  for (; i < n; ++i) t[i] = bytes.safe[static_cast<unsigned char>(s[i])];
}

constexpr char blanks[] = "                                                                ";
constexpr char zeros[] = "0000000000000000000000000000000000000000000000000000000000000000";

// Printed text on its way to the console, a buffer at a time.
class ToConsole {
 public:
  ~ToConsole() { emit(); }
  void put(const char* p, int n, bool cells) {
    while (n > 0) {
      if (used_ == static_cast<int>(sizeof buf_)) emit();
      int k = static_cast<int>(sizeof buf_) - used_;
      if (k > n) k = n;
      std::memcpy(buf_ + used_, p, static_cast<std::size_t>(k));
      used_ += k;
      cells_ = cells_ && cells;
      p += k;
      n -= k;
    }
  }
  void put_safe(const char* p, int n) {
    while (n > 0) {
      if (used_ == static_cast<int>(sizeof buf_)) emit();
      int k = static_cast<int>(sizeof buf_) - used_;
      if (k > n) k = n;
      copy_safe(buf_ + used_, p, static_cast<std::size_t>(k));
      used_ += k;
      p += k;
      n -= k;
    }
  }

 private:
  void emit() {
    if (used_ == 0) return;
    if (cells_) put_cells(buf_, static_cast<std::size_t>(used_));
    else put_text(buf_, static_cast<std::size_t>(used_));
    used_ = 0;
    cells_ = true;
  }
  char buf_[512];
  int used_ = 0;
  bool cells_ = true;
};

// Printed text kept whole while it is short and all cells, so that the
// console may keep it like a print from a kept format.
class ToHeld {
 public:
  ~ToHeld() {
    if (console_) return;
    if (Held* h = hold_begin()) {
      h->format = nullptr;
      std::memcpy(h->text, buf_, static_cast<std::size_t>(used_));
      h->length = used_;
      if (hold_end(used_)) return;
    }
    put_text(buf_, static_cast<std::size_t>(used_));
  }
  void put(const char* p, int n, bool cells) {
    if (!console_ && (!cells || used_ + n > kHeldText)) {
      console_ = true;
      out_.put(buf_, used_, true);
    }
    if (console_) {
      out_.put(p, n, cells);
      return;
    }
    std::memcpy(buf_ + used_, p, static_cast<std::size_t>(n));
    used_ += n;
  }
  void put_safe(const char* p, int n) {
    if (!console_ && used_ + n <= kHeldText) {
      copy_safe(buf_ + used_, p, static_cast<std::size_t>(n));
      used_ += n;
      return;
    }
    while (n > 0) {
      char tmp[64];
      int k = n < 64 ? n : 64;
      copy_safe(tmp, p, static_cast<std::size_t>(k));
      put(tmp, k, true);
      p += k;
      n -= k;
    }
  }

 private:
  ToConsole out_;
  char buf_[kHeldText];
  int used_ = 0;
  bool console_ = false;
};

// Printed text into memory: a kept print, whose text from outside was made
// safe when it was kept, or a print from its arguments.
class ToMemory {
 public:
  ToMemory(char* out, bool outside_kept_safe) : out_(out), kept_(outside_kept_safe) {}
  void put(const char* p, int n, bool) {
    std::memcpy(out_ + used_, p, static_cast<std::size_t>(n));
    used_ += n;
  }
  void put_safe(const char* p, int n) {
    if (kept_) {
      put(p, n, true);
      return;
    }
    copy_safe(out_ + used_, p, static_cast<std::size_t>(n));
    used_ += n;
  }
  int used() const { return used_; }

 private:
  char* out_;
  int used_ = 0;
  bool kept_;
};

template <class Out>
void pad(Out& out, const char* fill, int n) {
  while (n > 0) {
    int k = n < 64 ? n : 64;
    out.put(fill, k, true);
    n -= k;
  }
}

// A converted field of `len` characters at `p` in `width`.
template <class Out>
void field(Out& out, const Piece& pc, const char* p, int len, bool zero, bool safe) {
  int fill = pc.width > len ? pc.width - len : 0;
  if (!pc.left && zero && fill > 0 && len > 0 && (p[0] == '-' || p[0] == '+')) {
    out.put(p, 1, true);
    ++p;
    --len;
  }
  if (!pc.left) pad(out, zero ? zeros : blanks, fill);
  if (safe) out.put_safe(p, len);
  else out.put(p, len, true);
  if (pc.left) pad(out, blanks, fill);
}

template <class Out>
void write_piece(Out& out, const Piece& p, const Arg& a, const char* text) {
  char num[400];
  switch (p.conv) {
    case 0:
      out.put(p.text, p.len, p.cells);
      break;
    case 's': {
      if (a.s.p == nullptr) {  // kept: made safe already
        field(out, p, text + a.s.at, static_cast<int>(a.s.len), false, false);
        break;
      }
      const char* s = a.s.p;
      int len = static_cast<int>(p.prec >= 0 ? strnlen(s, static_cast<std::size_t>(p.prec)) : std::strlen(s));
      field(out, p, s, len, false, true);
      break;
    }
    case 'c': {
      char c = static_cast<char>(a.i);
      if (!p.left) pad(out, blanks, p.width - 1);
      if (c == '\0') out.put(&c, 1, false);
      else out.put(&bytes.safe[static_cast<unsigned char>(c)], 1, true);
      if (p.left) pad(out, blanks, p.width - 1);
      break;
    }
    case 'd': {
      num[0] = '-';
      int len = integer(num + (a.i < 0), magnitude(a.i), 10, p.prec) + (a.i < 0);
      field(out, p, num, len, p.zero && p.prec < 0, false);
      break;
    }
    case 'u':
    case 'x': {
      int len = integer(num, a.u, p.conv == 'x' ? 16 : 10, p.prec);
      field(out, p, num, len, p.zero && p.prec < 0, false);
      break;
    }
    case 'f': {
      int len = any_fixed(a.f, p.prec < 0 ? 6 : p.prec, num);
      if (len == 0) {
        field(out, p, "?", 1, false, false);
        break;
      }
      // printf pads inf and nan with blanks, never zeros.
      field(out, p, num, len, p.zero && std::isfinite(a.f), false);
      break;
    }
    case '%':
      out.put("%", 1, true);
      break;
  }
}

Arg take(const Piece& p, std::va_list& ap) {
  Arg a{};
  switch (p.conv) {
    case 's': a.s.p = va_arg(ap, const char*); if (a.s.p == nullptr) a.s.p = "(null)"; break;
    case 'c': case 'd': a.i = va_arg(ap, int); break;
    case 'u': case 'x': a.u = va_arg(ap, unsigned); break;
    case 'f': a.f = va_arg(ap, double); break;
    default: break;
  }
  return a;
}

int at_least(int len, int width) { return len > width ? len : width; }

// Fills a kept print from the arguments; gives the cells it takes.
int fill_held(Held& h, const Format& fm, std::va_list& ap) {
  h.format = &fm;
  int cells = fm.fixed_cells;
  std::uint32_t at = 0;
  for (int k = 0; k < fm.nconvs; ++k) {
    const Piece& p = *fm.convs[k];
    Arg& a = h.args[k];
    a = take(p, ap);
    switch (p.conv) {
      case 's': {
        std::size_t n = strnlen(a.s.p, static_cast<std::size_t>(p.prec));
        copy_safe(h.text + at, a.s.p, n);
        a.s = {nullptr, at, static_cast<std::uint32_t>(n)};
        at += static_cast<std::uint32_t>(n);
        cells += at_least(static_cast<int>(n), p.width);
        break;
      }
      case 'c':
        cells += static_cast<char>(a.i) == '\0' ? at_least(p.width - 1, 0) : at_least(1, p.width);
        break;
      case 'd':
        cells += at_least(integer_length(magnitude(a.i), 10, p.prec) + (a.i < 0), p.width);
        break;
      case 'u':
      case 'x':
        cells += at_least(integer_length(a.u, p.conv == 'x' ? 16 : 10, p.prec), p.width);
        break;
      case 'f':
        cells += at_least(fixed_length(a.f, p.prec < 0 ? 6 : p.prec), p.width);
        break;
    }
  }
  return cells;
}

template <class Out>
void write_held(Out& out, const Held& h) {
  const Format& fm = *h.format;
  int k = 0;
  for (int i = 0; i < fm.count; ++i) {
    const Piece& p = fm.pieces[i];
    static const Arg none{};
    const Arg& a = p.conv == 0 || p.conv == '%' ? none : h.args[k++];
    write_piece(out, p, a, h.text);
  }
}

}  // namespace

int fixed_cells(double v, int prec) { return fixed_length(v, prec); }

int held_text(const Held& h, char* out) {
  if (h.format == nullptr) {
    std::memcpy(out, h.text, static_cast<std::size_t>(h.length));
    return h.length;
  }
  ToMemory m(out, true);
  write_held(m, h);
  return m.used();
}

void cprintf(const char* f, ...) {
  std::va_list ap;
  va_start(ap, f);
  const Format* fm = lookup(f);
  if (fm != nullptr && fm->holdable) {
    if (Held* h = hold_begin()) {
      int cells = fill_held(*h, *fm, ap);
      va_end(ap);
      if (hold_end(cells)) return;
      // Written now from a copy: writing may first give the console
      // prints held back, which take the room again.
      const Held print = *h;
      ToConsole out;
      write_held(out, print);
      return;
    }
  }
  if (fm != nullptr && fm->most >= 0) {
    // Output that is no terminal: straight into the console's buffer.
    if (char* room = text_room(static_cast<std::size_t>(fm->most))) {
      ToMemory out(room, false);
      int i = 0;
      if (fm->number_line) {
        const Piece& p = fm->pieces[0];
        const Arg a = take(p, ap);
        char num[32];
        if (const int len = fixed(a.f, p.prec < 0 ? 6 : p.prec, num); len > 0) {
          if (p.width > len) pad(out, blanks, p.width - len);
          out.put(num, len, true);
        } else {
          write_piece(out, p, a, nullptr);
        }
        for (i = 1; i < fm->count; ++i) out.put(fm->pieces[i].text, fm->pieces[i].len, true);
      }
      for (; i < fm->count; ++i) {
        const Piece& p = fm->pieces[i];
        write_piece(out, p, take(p, ap), nullptr);
      }
      va_end(ap);
      text_added(static_cast<std::size_t>(out.used()));
      return;
    }
  }
  ToHeld out;
  if (fm != nullptr) {
    for (int i = 0; i < fm->count; ++i) {
      const Piece& p = fm->pieces[i];
      write_piece(out, p, take(p, ap), nullptr);
    }
  } else {
    Piece p;
    while (*f != '\0') {
      f = next_piece(f, p);
      write_piece(out, p, take(p, ap), nullptr);
    }
  }
  va_end(ap);
}

}  // namespace pc
