#!/usr/bin/env bash
# Launch benchmark: time from starting a program to its visible window, for plotloom with an
# empty projects folder and with 100 projects of 10,000 words, next to gedit and
# gnome-text-editor in the same run. Runs under the private headless desktop (Xvfb, no window
# manager, cursor blink and animations off for every program), interleaved, medians.
#   bench/launch_bench.sh [build directory]        RUNS=7 by default
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-7}

if [[ "${PLOTLOOM_LAUNCH_BENCH_INSIDE:-}" != 1 ]]; then
  # The programs Plotloom is compared with, installed like every other package.
  bash scripts/install-deps.sh gedit gnome-text-editor
  cc -O2 -Wall -Wextra -o "$build/launch_timer" bench/launch_timer.c -lXdamage -lX11
  PLOTLOOM_LAUNCH_BENCH_INSIDE=1 exec bash scripts/run-headless.sh bash bench/launch_bench.sh "$build"
fi

# Inside the headless desktop from here on.
work=$(mktemp -d /tmp/plotloom-launch-XXXXXX)
trap 'rm -rf "$work"' EXIT
timer=$build/launch_timer

# A home per program, all made alike: only the projects folder differs.
make_home() {
  local home=$work/$1
  mkdir -p "$home/.config/gtk-3.0" "$home/.cache" "$home/.local/share" "$home/Documents"
  printf '[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n' >"$home/.config/gtk-3.0/settings.ini"
  echo "$home"
}
make_home plotloom-empty >/dev/null
make_home plotloom-100 >/dev/null
make_home gedit >/dev/null
make_home gnome-text-editor >/dev/null
/usr/bin/python3 -B tests/e2e/projects.py "$work/plotloom-100/Documents/Plotloom" --count 100 --words 10000

scenarios=(plotloom-empty plotloom-100 gedit gnome-text-editor)
declare -A label=(
  [plotloom-empty]="plotloom, empty projects folder"
  [plotloom-100]="plotloom, 100 projects of 10,000 words"
  [gedit]="gedit $(dpkg-query -W -f='${Version}' gedit 2>/dev/null || true)"
  [gnome-text-editor]="gnome-text-editor $(dpkg-query -W -f='${Version}' gnome-text-editor 2>/dev/null || true)"
)
declare -A title=([plotloom-empty]=plotloom [plotloom-100]=plotloom [gedit]='* - gedit'
                  [gnome-text-editor]='* - Text Editor')
declare -A command=([plotloom-empty]=$build/plotloom [plotloom-100]=$build/plotloom [gedit]=gedit
                    [gnome-text-editor]=gnome-text-editor)

launch() {  # scenario -> "map-ms paint-ms"
  local home=$work/$1
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share \
    "$timer" "${title[$1]}" -- "${command[$1]}" 2>>"$work/$1.log" </dev/null
  sleep 0.5  # let the previous program's teardown finish before the next start
}

echo "Warming up (one untimed start each)..."
for scenario in "${scenarios[@]}"; do launch "$scenario" >/dev/null; done

# Interleaved, with the starting program rotating from run to run.
for ((run = 0; run < runs; ++run)); do
  for ((i = 0; i < ${#scenarios[@]}; ++i)); do
    scenario=${scenarios[(i + run) % ${#scenarios[@]}]}
    launch "$scenario" >>"$work/$scenario.times"
  done
  printf 'run %d of %d done\n' $((run + 1)) "$runs"
done

median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
range() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.0f-%.0f", lo, hi }'; }

echo
echo "Launch to visible window under Xvfb, $runs runs each, interleaved (milliseconds):"
printf '%-42s %12s %14s %16s\n' "program" "map median" "map range" "painted median"
declare -A mapped
for scenario in "${scenarios[@]}"; do
  times=$work/$scenario.times
  mapped[$scenario]=$(cut -d' ' -f1 "$times" | median)
  printf '%-42s %12.0f %14s %16.0f\n' "${label[$scenario]}" "${mapped[$scenario]}" \
    "$(cut -d' ' -f1 "$times" | range)" "$(cut -d' ' -f2 "$times" | median)"
done
# The two ratios are goals too: added to the table of `make bench` when it names one.
awk -v p="${mapped[plotloom-empty]}" -v h="${mapped[plotloom-100]}" -v g="${mapped[gedit]}" \
  -v t="${mapped[gnome-text-editor]}" -v goals="${PLOTLOOM_BENCH_GOALS:-}" '
  function goal(what, ratio, limit) {
    if (goals != "")
      printf "launch_bench.sh\t%s\t\342\211\244 %s \303\227\t%.2f \303\227\t%s\n", what, limit, ratio,
        ratio <= limit ? "yes" : "NO" >> goals
  }
  BEGIN {
    printf "plotloom / gedit: %.2f (target: at most 1)\n", p / g
    printf "plotloom / gnome-text-editor: %.2f (target: at most 0.5)\n", p / t
    printf "100 projects add: %+.0f ms to the map median\n", h - p
    goal("launch to visible window, next to gedit", p / g, 1)
    goal("launch to visible window, next to gnome-text-editor", p / t, 0.5)
  }'
