#!/usr/bin/env bash
# The test runner's private desktop: a display that answers, a session bus, and a keyring that
# stores and finds a secret without asking anyone.
set -euo pipefail
[[ -n "${DISPLAY:-}" ]] || { echo "no DISPLAY"; exit 1; }
xdpyinfo >/dev/null || { echo "the X server does not answer on $DISPLAY"; exit 1; }
[[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || { echo "no D-Bus session bus"; exit 1; }
printf %s headless-check | timeout 20 secret-tool store --label="Plotloom headless check" plotloom-check "$$"
found=$(timeout 20 secret-tool lookup plotloom-check "$$")
timeout 20 secret-tool clear plotloom-check "$$"
[[ "$found" == headless-check ]] || { echo "the keyring gave back '$found'"; exit 1; }
echo "display, session bus and keyring are ready"
