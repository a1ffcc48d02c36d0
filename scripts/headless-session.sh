#!/usr/bin/env bash
# Inside the private D-Bus session: unlock a fresh keyring, then run the command.
set -euo pipefail
eval "$(printf %s plotloom-test | gnome-keyring-daemon --daemonize --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
exec "$@"
