# SPDX-License-Identifier: MIT
# channel.awk: the single-channel log of tlmmon as an awk program, for
# comparison.  POSIX awk: mawk, gawk, busybox awk.
#
#   awk -v n=CHANNEL [-v count=1] -f channel.awk < stream > log
#
# CHANNEL is decimal, as with tlmmon -nCHANNEL.  The four definition files
# are read from the current directory, as tlmmon reads them.  The output is
# tlmmon's, byte for byte, for any text stream without NUL bytes:
#
#   definition files, in the order tlmpac tlmlus tlmweb tlmdov: read in
#     pieces of at most 99 characters, the line end included, each piece an
#     entry, at most 80 a file; channel as "%x" reads it from the start of
#     the piece, coefficients as atof reads them from columns 21, 34, 47;
#     the first entry of the channel counts;
#   stream lines: CR, LF or CR LF ends one; the first 399 characters are
#     kept;
#     sorted, the first test that holds deciding:
#       header    the first blank is followed by "uptim": the spacecraft is
#                 the first "-"-delimited token of the line: PACSAT LUSAT
#                 WEBER DOVE, or none;
#       "TUS:"    passed over;
#       "TLM:"    pairs from just after the tag;
#       ">"       passed over;
#       others    pairs from the start of the line;
#   pairs: "%x:%x" at the scan position; when both numbers read, a sample
#     of the chosen channel in the current spacecraft's table is printed
#     with "%6.2f" of ((c3 * v) + c2) * v + c1, v the value as a signed
#     16-bit number (count=1: the value as unsigned); then the position
#     moves five characters on and to the next blank; a pair that does not
#     read ends the line.

BEGIN {
  digits = "0123456789abcdef"
  for (i = 0; i < 256; i++) {
    t = substr(digits, int(i / 16) + 1, 1) substr(digits, i % 16 + 1, 1)
    HEX[t] = i
    HEX[toupper(t)] = i
    HEX[substr(t, 1, 1) toupper(substr(t, 2, 1))] = i
    HEX[toupper(substr(t, 1, 1)) substr(t, 2, 1)] = i
  }
  X = "[0-9a-fA-F]"
  WELL_FORMED = "^ ?(" X X ":" X X "+ )*" X X ":" X "+$"
  target = n % 65536
  if (target < 0) target += 65536
  sc = 3  # before the first header: the last table loaded

  split("tlmpac tlmlus tlmweb tlmdov", defs, " ")
  for (t = 0; t < 4; t++) {
    entries = 0
    while ((r = (getline l < defs[t + 1])) > 0) {
      sub(/\r$/, "", l)
      l = l "\n"
      for (o = 1; o <= length(l); o += 99) {
        if (++entries > 80 || (t in have)) continue
        piece = substr(l, o, 99)
        c = scanx(piece, 1)
        if (c < 0) c = 0
        if (c != target) continue
        have[t] = 1
        c1[t] = substr(piece, 22) + 0
        c2[t] = substr(piece, 35) + 0
        c3[t] = substr(piece, 48) + 0
      }
    }
    if (r < 0) {
      print "Can't read telemetry definition file " defs[t + 1] > "/dev/stderr"
      exit 1
    }
    close(defs[t + 1])
  }
  RS = "\r\n|\r|\n"  # the stream's line ends; the files' were LF or CR LF
}

# The low 16 bits of the number "%x" reads in s at position p, or -1 when
# none: white space, a sign, an optional 0x, hex digits.  The position after
# the number is left in `at`.
function scanx(s, p,    neg, v, c, d, any) {
  while ((c = substr(s, p, 1)) != "" && index(" \t\n\v\f\r", c) > 0) p++
  neg = 0
  if (c == "-" || c == "+") {
    neg = c == "-"
    p++
  }
  any = 0
  c = substr(s, p, 2)
  if (c == "0x" || c == "0X") {
    p += 2
    any = 1
  }
  v = 0
  while ((c = substr(s, p, 1)) != "" && (d = index(digits, tolower(c))) > 0) {
    v = (v * 16 + d - 1) % 65536
    p++
    any = 1
  }
  at = p
  if (!any) return -1
  return neg ? (65536 - v) % 65536 : v
}

# The pairs of s from position p.  The usual line, pairs of two hex digits,
# a colon and two or more hex digits with one blank between them (the last
# value may be shorter), is split at the blanks, which reads it as the
# scan would; any other goes pair by pair as tlmmon goes, with a short way
# for a blank and a usual pair.
function pairs(s, p,    len, t, k, c, v, np, f, j) {
  if (p > 1) s = substr(s, p)
  if (s ~ WELL_FORMED) {
    np = split(s, f, " ")
    for (j = 1; j <= np; j++) {
      if (HEX[substr(f[j], 1, 2)] != target) continue
      v = substr(f[j], 4)
      sample((v in HEX) ? HEX[v] : scanx(v, 1))
    }
    return
  }
  # p is where tlmmon's scan stands: after the first pair, on a blank.
  p = 1
  len = length(s)
  while (1) {
    t = substr(s, p, 7)
    if (substr(t, 1, 1) == " " && substr(t, 4, 1) == ":" && substr(t, 7, 1) == " " &&
        ((k = substr(t, 2, 2)) in HEX) && ((v = substr(t, 5, 2)) in HEX)) {
      if (HEX[k] == target) sample(HEX[v])
      p += 6  # five on is the last digit; the next blank is one further
      continue
    }
    if ((c = scanx(s, p)) < 0 || substr(s, at, 1) != ":") return
    if ((v = scanx(s, at + 1)) < 0) return
    if (c == target) sample(v)
    p += 5
    if (p > len) return
    k = index(substr(s, p), " ")
    if (k == 0) return
    p += k - 1
  }
}

function sample(v) {
  if (count) printf "%d\n", v
  else {
    if (v >= 32768) v -= 65536
    printf "%6.2f\n", ((c3[sc] * v) + c2[sc]) * v + c1[sc]
  }
}

{
  line = $0
  if (length(line) > 399) line = substr(line, 1, 399)

  sp = index(line, " ")
  if (sp > 0 && substr(line, sp, 6) == " uptim") {
    tok = line
    sub(/^-+/, "", tok)
    if ((i = index(tok, "-")) > 0) tok = substr(tok, 1, i - 1)
    sc = tok == "PACSAT" ? 0 : tok == "LUSAT" ? 1 : tok == "WEBER" ? 2 : tok == "DOVE" ? 3 : 4
    next
  }
  if (index(line, "TUS:") > 0) next
  if ((i = index(line, "TLM:")) > 0) {
    if (sc in have) pairs(line, i + 4)
  } else if (index(line, ">") == 0 && (sc in have)) {
    pairs(line, 1)
  }
}
