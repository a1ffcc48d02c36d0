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
  --outdir "$work/out" "$work/paragraphs.odt" "$work/empty.odt" >"$work/lo.log" 2>&1 || true
for name in paragraphs empty; do
  [[ -f "$work/out/$name.txt" ]] || { echo "LibreOffice could not open $name.odt"; cat "$work/lo.log"; exit 1; }
done
# Drop the byte-order mark and carriage returns LibreOffice writes.
actual=$(sed -e '1s/^\xEF\xBB\xBF//' -e 's/\r$//' "$work/out/paragraphs.txt")
expected=$'First paragraph.\nSecond bold\nrun ends here.\nFish & <chips>'
if [[ "$actual" != "$expected" ]]; then
  echo "Unexpected text from LibreOffice:"; printf '%s\n' "$actual"; exit 1
fi
echo "LibreOffice read both files"
