#!/usr/bin/env bash
# Runs a test program as an unprivileged user when the tests run as root (as in CI): root may
# write into any directory, so only another user meets permission failures. Exit status 77
# (skipped) when that user cannot reach the program.
set -euo pipefail
if [[ $(id -u) -ne 0 ]]; then exec "$@"; fi
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
if ! "${as_nobody[@]}" "$1" --gtest_list_tests >/dev/null 2>&1; then
  echo "nobody cannot run $1 here; skipped"
  exit 77
fi
exec "${as_nobody[@]}" "$@"
