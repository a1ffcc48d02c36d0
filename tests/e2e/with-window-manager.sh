#!/usr/bin/env bash
# Runs the command on a display that a window manager manages, as a writer's desktop is: windows
# are framed and placed by it, take the keyboard when it gives it to them, and are asked to close
# through it. GNOME's own classic window manager, without compositing (screenshots read the
# window's pixels as drawn).
set -euo pipefail
log=$(mktemp /tmp/plotloom-wm-XXXXXX.log)
metacity --sm-disable --no-composite --replace >"$log" 2>&1 &
wm=$!
# It manages the screen once it has named itself on the root window.
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  if ! kill -0 "$wm" 2>/dev/null; then
    echo "the window manager did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.05
done
status=0
"$@" || status=$?
kill "$wm" 2>/dev/null || true
wait "$wm" 2>/dev/null || true
rm -f "$log"
exit "$status"
