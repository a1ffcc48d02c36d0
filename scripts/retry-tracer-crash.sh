#!/usr/bin/env bash
# Runs one test of the sanitizer build, and once more when it failed only because LeakSanitizer's
# own stop-the-world tracer crashed at a clean exit ("Tracer caught signal 11" and "LeakSanitizer
# has encountered a fatal error"): a fault of the leak checker, seen about once in a few hundred
# exits, that finds nothing of ours. Anything else stays a failure: a sanitizer report, a failed
# assertion, a crash of our own, another signal, or the tracer crashing again on the retry.
#
#   retry-tracer-crash.sh COMMAND [ARGUMENT...]
#
# The test's own steps must have passed: a GoogleTest program printed "[  PASSED  ]" and no
# "[  FAILED  ]", or the end-to-end harness printed its line saying that only the tracer crashed.
set -uo pipefail

log=$(mktemp "${TMPDIR:-/tmp}/plotloom-test-output-XXXXXX")
trap 'rm -f "$log"' EXIT

# Runs the command with its output both in the log and, as it comes, on our standard output, so
# that a test that times out still shows what it printed.
run() {
  "$@" 2>&1 | tee "$log"
  return "${PIPESTATUS[0]}"
}

count() { grep -c -E -- "$1" "$log" || true; }

# True when the log shows the tracer crash and nothing else that went wrong.
only_the_tracer_crashed() {
  [[ $(count 'Tracer caught signal 11([^0-9]|$)') -eq 1 ]] || return 1
  [[ $(count 'Tracer caught signal') -eq 1 ]] || return 1
  [[ $(count 'LeakSanitizer has encountered a fatal error') -eq 1 ]] || return 1
  # Any report of a sanitizer: an error, a leak, undefined behaviour, a summary line.
  [[ $(count 'ERROR: [A-Za-z]*Sanitizer|WARNING: [A-Za-z]*Sanitizer|SUMMARY: [A-Za-z]*Sanitizer|runtime error:|detected memory leaks') -eq 0 ]] ||
    return 1
  # The test's own steps passed.
  if [[ $(count '^\[  PASSED  \] ') -ge 1 ]]; then
    [[ $(count '^\[  FAILED  \] ') -eq 0 ]] || return 1
    return 0
  fi
  [[ $(count '^plotloom-tests: every step passed; only LeakSanitizer.s tracer crashed') -eq 1 ]]
}

status=0
run "$@" || status=$?
if [[ $status -ne 0 ]] && only_the_tracer_crashed; then
  echo
  echo "=== retry-tracer-crash: LeakSanitizer's tracer crashed at exit after the test passed" \
    "(a fault of the leak checker, not of the test); running it once more"
  echo
  status=0
  run "$@" || status=$?
fi
exit "$status"
