#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks the installed tree stands on its own:
# the programs find their libraries inside it (through $ORIGIN-relative run paths only), the
# command-line tool runs, and the desktop file, icon and AppStream metadata are where desktops
# look for them.
# Usage: check-install.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake=$1 build=$2 source=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The prefix lies inside the temporary folder too, so an install that ignored DESTDIR would
# land there (and be caught below) rather than in the system.
prefix=$tmp/prefix
root=$tmp/dest$prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$tmp/dest "$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" \
  || { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
[[ ! -e $prefix ]] || fail "files went to the prefix itself, DESTDIR was ignored"

for file in bin/plotloom bin/plotloom-export bin/plotloom-import; do
  [[ -x $root/$file ]] || fail "$file is not installed"
done
for file in applications/org.plotloom.plotloom.desktop \
            icons/hicolor/scalable/apps/org.plotloom.plotloom.svg \
            metainfo/org.plotloom.plotloom.metainfo.xml; do
  [[ -f $root/share/$file ]] || fail "share/$file is not installed"
done
cmp -s "$source/resources/org.plotloom.plotloom.desktop" "$root/share/applications/org.plotloom.plotloom.desktop" \
  || fail "the installed desktop file differs from resources/"

# Only the run paths may lead to the libraries: nothing from the environment.
unset LD_LIBRARY_PATH
for program in plotloom plotloom-export plotloom-import; do
  binary=$root/bin/$program
  runpath=$(readelf -d "$binary" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [[ -n $runpath ]] || fail "$program has no run path"
  # An empty entry would make the loader search the current directory.
  [[ ":$runpath:" != *::* ]] || fail "$program's run path has an empty entry: $runpath"
  IFS=: read -ra entries <<<"$runpath"
  # Each entry is relative to the program and names a folder of the install tree: the tree can
  # move, and nothing outside it (the build tree, an absent bin/lib/) is ever searched.
  for entry in "${entries[@]}"; do
    [[ $entry == '$ORIGIN'/* ]] || fail "$program's run path entry is not relative to the program: $entry"
    folder=$root/bin/${entry#'$ORIGIN'/}
    [[ -d $folder && $(realpath "$folder") == "$(realpath "$root")"/* ]] \
      || fail "$program's run path entry names no folder of the install tree: $entry"
  done

  libraries=$(ldd "$binary")
  if grep 'not found' <<<"$libraries" >&2; then
    fail "$program has libraries that do not resolve"
  fi
  # Every Plotloom library the program loads comes from the install tree.
  ours=$(grep 'libplotloom-' <<<"$libraries" || true)
  [[ -n $ours ]] || fail "$program loads no Plotloom library"
  while read -r name _ path _; do
    [[ $(realpath "$path") == "$(realpath "$root")"/* ]] || fail "$program loads $name from $path"
  done <<<"$ours"
done
grep -q 'libplotloom-app.so' <<<"$(ldd "$root/bin/plotloom")" || fail "plotloom does not load libplotloom-app.so"
grep -q 'libplotloom-core.so' <<<"$(ldd "$root/bin/plotloom")" || fail "plotloom does not load libplotloom-core.so"

usage=$("$root/bin/plotloom-export" --help) || fail "the installed plotloom-export --help failed"
[[ $usage == usage:* ]] || fail "the installed plotloom-export printed no usage: $usage"

echo "installed tree under $prefix is complete and self-contained"
