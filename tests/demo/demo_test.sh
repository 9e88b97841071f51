#!/bin/sh
# SPDX-License-Identifier: MIT
# tools/demo when its player cannot make the line: it ends, soon, with a
# message that says why, in place of waiting for a line that never comes.
# The demo runs in a copy of the tree whose installer, build and player
# are stand-ins; the player fails at once.
set -eu
demo=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/tree/tools" "$scratch/tree/examples" "$scratch/tree/build/default/src/tlmplay" "$scratch/bin"
cp "$demo" "$scratch/tree/tools/demo"
printf '#!/bin/sh\nexit 0\n' >"$scratch/tree/tools/deps"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/cmake"
for f in tlmpac tlmlus tlmweb tlmdov pass.tlm; do : >"$scratch/tree/examples/$f"; done
chmod +x "$scratch/tree/tools/deps" "$scratch/bin/cmake"
player=$scratch/tree/build/default/src/tlmplay/tlmplay

printf '#!/bin/sh\necho "tlmplay: cannot make the line" >&2\nexit 1\n' >"$player"
chmod +x "$player"
status=0
PATH=$scratch/bin:$PATH TLMMON_PRESET=default timeout 30 sh "$scratch/tree/tools/demo" \
  </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
fails=0
if [ "$status" -ne 1 ] || ! grep -q "demo: cannot start: tlmplay ended (status 1) before it made the line" "$scratch/err"; then
  echo "status $status, standard error:" >&2
  cat "$scratch/err" >&2
  fails=1
fi
rm -rf "$scratch"
exit "$fails"
