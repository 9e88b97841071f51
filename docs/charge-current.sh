#!/bin/sh
# SPDX-License-Identifier: MIT
# Draws the README's plot, charge-current.png, from the bundled pass with
# the README's own commands, and keeps the CSV it is drawn from beside it,
# charge-current.csv, so that a test can tell whether it still holds.
#
#   docs/charge-current.sh [--csv-only] [TLMCSV [DIR]]
#
# TLMCSV is the tlmcsv to run (default: the one in build/default), DIR where
# the two files go (default: docs).  Drawing needs gnuplot (gnuplot-nox is
# enough).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
csv_only=false
if [ "${1:-}" = --csv-only ]; then
  csv_only=true
  shift
fi
tlmcsv=$(realpath "${1:-$root/build/default/src/tlmcsv/tlmcsv}")
out=$(cd "${2:-$root/docs}" && pwd)

# tlmcsv reads the definition files from the current folder.
cd "$root/examples"
"$tlmcsv" --spacecraft PACSAT --channel 0x12 pass.tlm > "$out/charge-current.csv"
$csv_only && exit 0

cd "$out"
gnuplot -e "set terminal png size 800,400; set output 'charge-current.png';
  set datafile separator comma; set key autotitle columnhead;
  set xlabel 'sample'; set ylabel 'mA';
  plot 'charge-current.csv' using 0:'value' with linespoints title 'PACSAT Charge Current'"
