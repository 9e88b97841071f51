#!/bin/sh
# SPDX-License-Identifier: MIT
# deb_test.sh CPACK BUILD-DIR SCRATCH-DIR
# Builds the .deb, unpacks it, and runs the installed tlmdef and tlmmon from
# the installed example folder, as an operator would.
set -eu
cpack=$1 build=$2 scratch=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# piped OUT COMMAND...: runs COMMAND with its standard output on a pipe,
# whose other end writes OUT; gives COMMAND's status.
piped() {
  out=$1
  shift
  rm -f "$scratch/fifo"
  mkfifo "$scratch/fifo"
  cat "$scratch/fifo" >"$out" &
  status=0
  "$@" >"$scratch/fifo" || status=$?
  wait $!
  return $status
}

command -v dpkg-deb >/dev/null 2>&1 || { echo "dpkg-deb not found: skipped"; exit 77; }

[ -f "$build/CPackConfig.cmake" ] ||
  fail "no $build/CPackConfig.cmake: the top-level CMakeLists.txt does not include cmake/package.cmake"
rm -rf "$scratch"
mkdir -p "$scratch"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
set -- "$scratch"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one .deb in $scratch/out, found: $*"
deb=$1

[ "$(dpkg-deb -f "$deb" Package)" = tlmmon ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6; do
  case "$depends" in *"$lib"*) ;; *) fail "Depends has no $lib: $depends" ;; esac
done

dpkg-deb -x "$deb" "$scratch/root"
usr=$scratch/root/usr
ex=$usr/share/doc/tlmmon/examples
for f in bin/tlmmon bin/tlmdef share/man/man1/tlmmon.1 share/man/man1/tlmdef.1 \
         share/doc/tlmmon/examples/tlmpac share/doc/tlmmon/examples/tlmlus \
         share/doc/tlmmon/examples/tlmweb share/doc/tlmmon/examples/tlmdov \
         share/doc/tlmmon/examples/pass.tlm; do
  [ -f "$usr/$f" ] || fail "not in the package: /usr/$f"
done
if command -v groff >/dev/null 2>&1; then
  for page in tlmmon tlmdef; do
    msgs=$(groff -man -Tutf8 -ww -z "$usr/share/man/man1/$page.1" 2>&1) || fail "groff on $page.1"
    [ -z "$msgs" ] || fail "groff warns on $page.1: $msgs"
  done
fi

cd "$ex"

# tlmdef reads all four files (warnings are allowed: status 1, not 2).
status=0
"$usr/bin/tlmdef" >"$scratch/tlmdef.out" 2>&1 || status=$?
[ "$status" -le 1 ] || { cat "$scratch/tlmdef.out"; fail "tlmdef status $status"; }
for f in tlmpac tlmlus tlmweb tlmdov; do
  grep -q "^$f: " "$scratch/tlmdef.out" || fail "tlmdef did not list $f"
done

# tlmmon logs the first DOVE channel to a pipe: one sample, converted with
# the coefficients of the installed file.
first=$(head -n 1 tlmdov)
hex=$(printf '%s\n' "$first" | cut -c1-6 | tr -d ' ')
dec=$(printf '%d' "0x$hex")
want=$(printf '%s\n' "$first" | awk '{ v = 16; c1 = substr($0, 22, 13) + 0; c2 = substr($0, 35, 13) + 0;
                                       c3 = substr($0, 48, 12) + 0; printf "%6.2f\n", (c3 * v + c2) * v + c1 }')
printf 'DOVE-1 uptime is 0/00:00:10.  Time is Sat Jan 01 00:00:00 2000\nTLM: %s:10\n' "$hex" >"$scratch/one.tlm"
piped "$scratch/one.out" "$usr/bin/tlmmon" "-n$dec" <"$scratch/one.tlm" || fail "tlmmon -n$dec: status $?"
got=$(cat "$scratch/one.out")
[ "$got" = "$want" ] || fail "tlmmon -n$dec gave '$got', expected '$want'"

# The whole example pass on the full screen, to a pipe.
piped "$scratch/screen.out" "$usr/bin/tlmmon" <pass.tlm || fail "tlmmon on pass.tlm: status $?"
[ -s "$scratch/screen.out" ] || fail "tlmmon on pass.tlm printed nothing"
echo "package test passed: $(basename "$deb")"
