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
  --outdir "$work/out" "$work/chapter.odt" "$work/comments.odt" >>"$work/lo.log" 2>&1 || true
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
# The comments as LibreOffice read them: each annotation with its text and date before its words,
# its end after them; the one without words an annotation alone. Their text is no part of the prose.
[[ -f "$work/out/comments.fodt" ]] || { echo "LibreOffice could not convert comments.odt"; cat "$work/lo.log"; exit 1; }
# One line per element of the body, without LibreOffice's styles and names, to compare.
body=$(python3 - "$work/out/comments.fodt" <<'PY'
import sys, xml.etree.ElementTree as ET
ns = {"office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
      "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
      "dc": "http://purl.org/dc/elements/1.1/"}
O, T, D = ("{%s}" % ns[k] for k in ("office", "text", "dc"))
names = {}
def walk(element, out):
    for child in element:
        if child.tag == O + "annotation":
            name = child.get(O + "name")
            if name: names[name] = len(names) + 1
            text = "/".join("".join(p.itertext()) for p in child.iter(T + "p"))
            date = child.findtext(D + "date", "")[:16]
            out.append("[%s%s %s|%s]" % ("open" if name else "note", names.get(name, ""), date, text))
        elif child.tag == O + "annotation-end":
            out.append("[end%d]" % names[child.get(O + "name")])
        else:
            out.append(child.text or "")
            walk(child, out)
        if child.tail: out.append(child.tail)
for p in ET.parse(sys.argv[1]).getroot().find(".//" + O + "text"):
    if p.tag in (T + "p", T + "h"):
        out = [p.text or ""]
        walk(p, out)
        print("".join(out))
PY
)
expected=$'Storm\nThe tide [open1 2024-02-01T09:15|Check the tide tables]came in[end1] fast.\n'\
$'[open2 2024-02-01T09:15|Too slow?/Cut it.]The boats rose.\nGulls.[end2][note 2024-02-01T09:15|A storm was here]'
if [[ "$body" != "$expected" ]]; then
  echo "Unexpected comments from LibreOffice:"; printf '%s\n' "$body"; exit 1
fi
# A DOCX made from it as the export makes one: Word's own comments, each with its text, its range
# around its words.
libreoffice -env:UserInstallation="file://$work/profile" --headless --convert-to "docx:MS Word 2007 XML" \
  --outdir "$work/out" "$work/comments.odt" >>"$work/lo.log" 2>&1 || true
[[ -f "$work/out/comments.docx" ]] || { echo "LibreOffice could not make comments.docx"; cat "$work/lo.log"; exit 1; }
docx=$(python3 - "$work/out/comments.docx" <<'PY'
import sys, zipfile, xml.etree.ElementTree as ET
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
package = zipfile.ZipFile(sys.argv[1])
texts = {}
for comment in ET.fromstring(package.read("word/comments.xml")).iter(W + "comment"):
    texts[comment.get(W + "id")] = "/".join("".join(t.text or "" for t in p.iter(W + "t")) for p in comment.iter(W + "p"))
order = {}
for p in ET.fromstring(package.read("word/document.xml")).iter(W + "p"):
    out = []
    for element in p.iter():
        if element.tag == W + "commentRangeStart":
            order.setdefault(element.get(W + "id"), len(order) + 1)
            out.append("[open%d|%s]" % (order[element.get(W + "id")], texts[element.get(W + "id")]))
        elif element.tag == W + "commentRangeEnd":
            out.append("[end%d]" % order[element.get(W + "id")])
        elif element.tag == W + "commentReference" and element.get(W + "id") not in order:
            out.append("[note|%s]" % texts[element.get(W + "id")])
        elif element.tag == W + "t":
            out.append(element.text or "")
    print("".join(out))
PY
)
expected=$'Storm\nThe tide [open1|Check the tide tables]came in[end1] fast.\n'\
$'[open2|Too slow?/Cut it.]The boats rose.\nGulls.[end2][note|A storm was here]'
if [[ "$docx" != "$expected" ]]; then
  echo "Unexpected comments in the DOCX LibreOffice made:"; printf '%s\n' "$docx"; exit 1
fi
echo "LibreOffice read every file, the chapter with its formatting, the comments on their words, in ODT and DOCX"
