#!/bin/bash
# The plain C host and the codec dialog: without a display the call fails with its text, without the
# dialog library likewise, and on a virtual display a key press changes the choice and accepts it.
# librok itself links no Qt and loads the dialogs only when one is shown.
# Usage: run_dialog.sh HOST LIBROK
set -u
HOST=$1
LIBROK=$2
WORK=$(mktemp -d /tmp/rok-dialog-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
FAILED=0
fail() { echo "FAIL [$1]: $2"; FAILED=1; }
expect() {  # label, output, expected text
  if grep -qF -- "$3" <<< "$2"; then echo "ok [$1]"; else fail "$1" "expected \"$3\" in: $2"; fi
}

if ldd "$LIBROK" | grep -qi 'qt'; then fail "ldd" "librok links Qt: $(ldd "$LIBROK" | grep -i qt)"; else echo "ok [ldd]"; fi

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$HOST" 2>&1)
expect "no display" "$out" 'shown 0, error 100 "Cannot show the codec dialog: no display.", codec 1 -> 1'
expect "not loaded before" "$out" "before the dialog: dialogs 0, Qt 0"

# A copy of librok alone in a folder: the dialog library is looked for beside it and nowhere else.
cp -P "$(dirname "$LIBROK")"/librok.so* "$WORK"/
out=$(LD_LIBRARY_PATH="$WORK" DISPLAY=:99 "$HOST" 2>&1)
expect "not installed" "$out" 'shown 0, error 100 "Cannot show the codec dialog: dialogs not installed'

# Twice, each time in an application made for the dialog and taken down after: Down moves to the other
# option, Enter presses OK.
out=$(env -u QT_QPA_PLATFORM xvfb-run -a bash -c '
  "$0" 2 > "$1/host.log" 2>&1 &
  host=$!
  for i in 1 2; do
    win=$(timeout 60 xdotool search --sync --name "TGA Video Codec" | head -1)
    [ -n "$win" ] && xdotool windowfocus --sync "$win" key --delay 100 $([ $i = 1 ] && echo Down || echo Up) Return
    while [ $i = 1 ] && ! grep -q "^shown" "$1/host.log"; do sleep 0.1; done
  done
  timeout 60 tail --pid=$host -f /dev/null
  cat "$1/host.log"' "$HOST" "$WORK" 2>&1)
expect "accepted by key" "$out" 'shown 1, error 0 "OK", codec 1 -> 0'
expect "and again" "$out" 'shown 1, error 0 "OK", codec 0 -> 1'

exit $FAILED
