#!/usr/bin/env bash
# Runs every fuzz target of a built build-fuzz/ for FUZZ_SECONDS (60 by default) each, on a
# working copy of its seed corpus inside the build directory, so that the repository's corpus
# never grows by itself. Prints each target's executions and findings; fails if any target
# found something (its inputs are kept in <build>/findings/<target>/).
set -uo pipefail

build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
targets=(manifest settings completion datetime markdown rtf)
failed=()

for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  rm -f "$findings"/*
  dict=()
  [[ -f "$source_dir/fuzz/$target.dict" ]] && dict=(-dict="$source_dir/fuzz/$target.dict")
  seeds=("$source_dir/fuzz/corpus/$target")
  [[ -d "$source_dir/fuzz/regressions/$target" ]] && seeds+=("$source_dir/fuzz/regressions/$target")
  log="$build/fuzz-$target.log"
  # New inputs go to the first folder only: the working copy.
  nice -n 10 "$build/fuzz_$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" "$work" "${seeds[@]}" >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(find "$findings" -type f | sort)
  if [[ $status -ne 0 || -n "$found" ]]; then
    failed+=("$target")
    echo "$target: ${runs:-?} executions; FOUND (exit $status), see $log:"
    grep -m3 -E "^(FUZZ FAILURE|==[0-9]+==ERROR|SUMMARY)" "$log" | sed 's/^/    /'
    for file in $found; do echo "    $file"; done
  else
    echo "$target: ${runs:-?} executions in ${seconds} s, corpus $(find "$work" -type f | wc -l) files, nothing found"
  fi
done

[[ ${#failed[@]} -eq 0 ]] || { echo "Findings in: ${failed[*]}"; exit 1; }
