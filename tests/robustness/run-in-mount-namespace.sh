#!/usr/bin/env bash
# Runs a test program in a mount namespace of its own, where it may mount small file systems
# (a tmpfs that fills up, one that turns read-only) without touching the machine's. As root
# a plain mount namespace does; otherwise a user namespace maps us to root inside it. Exits
# 77 (skipped) where neither is allowed.
set -uo pipefail
if unshare --mount --propagation private true 2>/dev/null; then
  exec unshare --mount --propagation private "$@"
elif unshare --user --map-root-user --mount --propagation private true 2>/dev/null; then
  exec unshare --user --map-root-user --mount --propagation private "$@"
fi
echo "No mount namespace can be made here; skipping $*" >&2
exit 77
