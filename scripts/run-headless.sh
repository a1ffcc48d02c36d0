#!/usr/bin/env bash
# Runs a command in a private headless desktop: its own home and XDG directories, an Xvfb
# display, a D-Bus session bus and an unlocked gnome-keyring. Needs no display, bus or keyring
# of its own, so it works the same on a developer's machine and in CI (as root).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

root=$(mktemp -d /tmp/plotloom-desktop-XXXXXX)
export HOME=$root/home
export XDG_RUNTIME_DIR=$root/runtime
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
export GSETTINGS_BACKEND=memory
# Tests that touch the keyring run only here, never against a developer's own keyring.
export PLOTLOOM_PRIVATE_DESKTOP=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/gtk-3.0" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
# Painting settles when nothing blinks or animates.
printf '[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

# The session runs in its own process group, writing to a file rather than a pipe: helpers
# such as at-spi2-registryd can outlive it, and they must neither hold our output open nor
# survive the run.
log=$root/session.log
: >"$log"
setsid xvfb-run -a -s "-screen 0 1600x1000x24" \
  dbus-run-session -- bash "$here/headless-session.sh" "$@" >"$log" 2>&1 </dev/null &
session=$!
tail --pid="$session" -n +1 -f "$log" &
follower=$!
status=0
wait "$session" || status=$?
wait "$follower" 2>/dev/null || true
kill -TERM -- "-$session" 2>/dev/null || true
rm -rf "$root"
exit "$status"
