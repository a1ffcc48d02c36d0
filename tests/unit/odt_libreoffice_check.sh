#!/usr/bin/env bash
# Converts chapter files written by the ODT writer to text with LibreOffice, headless, and
# checks that the paragraphs arrive. LibreOffice exits 0 even when it cannot load a file, so
# the check looks at what it wrote.
set -euo pipefail
writer=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$writer" "$work"
libreoffice -env:UserInstallation="file://$work/profile" --headless --convert-to txt:Text \
  --outdir "$work/out" "$work/paragraphs.odt" "$work/empty.odt" "$work/chapter.odt" >"$work/lo.log" 2>&1 || true
# The chapter once more as LibreOffice's own flat document: what it made of the formatting.
libreoffice -env:UserInstallation="file://$work/profile" --headless --convert-to fodt \
  --outdir "$work/out" "$work/chapter.odt" >>"$work/lo.log" 2>&1 || true
for name in paragraphs empty chapter; do
  [[ -f "$work/out/$name.txt" ]] || { echo "LibreOffice could not open $name.odt"; cat "$work/lo.log"; exit 1; }
done
# Drop the byte-order mark and carriage returns LibreOffice writes.
actual=$(sed -e '1s/^\xEF\xBB\xBF//' -e 's/\r$//' "$work/out/paragraphs.txt")
expected=$'First paragraph.\nSecond bold\nrun ends here.\nFish & <chips>'
if [[ "$actual" != "$expected" ]]; then
  echo "Unexpected text from LibreOffice:"; printf '%s\n' "$actual"; exit 1
fi
chapter=$(sed -e '1s/^\xEF\xBB\xBF//' -e 's/\r$//' "$work/out/chapter.txt")
expected=$'Storm\nIt was dark and wet.\nMorning came.\n    \u2022 one\n    \u2022 two'
if [[ "$chapter" != "$expected" ]]; then
  echo "Unexpected chapter text from LibreOffice:"; printf '%s\n' "$chapter"; exit 1
fi
[[ -f "$work/out/chapter.fodt" ]] || { echo "LibreOffice could not convert chapter.odt"; cat "$work/lo.log"; exit 1; }
for kept in 'fo:font-weight="bold"' 'text:outline-level="1"' 'fo:break-before="page"' 'fo:text-align="center"'; do
  grep -q "$kept" "$work/out/chapter.fodt" || { echo "LibreOffice lost $kept"; exit 1; }
done
echo "LibreOffice read every file, the chapter with its formatting"
