#!/usr/bin/python3
"""plotloom-export as a writer or a script would run it: every format read back by a program no
one here wrote (LibreOffice, epubcheck, pdftotext), and every bad input answered with one line and
nothing left behind."""

import argparse
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from xml.etree import ElementTree

from leak_checker import check_exit, run_tests
from projects import write_project

TOOL = None

FORMATTED = [{"insert": "A heading"}, {"insert": "\n", "attributes": {"header": 1}},
             {"insert": "Some "}, {"insert": "bold", "attributes": {"bold": True}}, {"insert": " words & more\n"},
             {"insert": "item one"}, {"insert": "\n", "attributes": {"list": "bullet"}},
             {"insert": "item two"}, {"insert": "\n", "attributes": {"list": "bullet"}}]


def libreoffice_text(path, work):
    """The document as LibreOffice reads it, as text."""
    subprocess.run(["libreoffice", "-env:UserInstallation=file://" + work + "/profile", "--headless",
                    "--convert-to", "txt:Text", "--outdir", work + "/text", path],
                   check=False, capture_output=True, timeout=300)
    name = os.path.join(work, "text", os.path.splitext(os.path.basename(path))[0] + ".txt")
    with open(name, encoding="utf-8-sig") as file:
        return [line.strip() for line in file.read().replace("\r", "").split("\n") if line.strip()]


NS = {"office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
      "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
      "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
      "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"}


def attribute(prefix, name):
    return "{%s}%s" % (NS[prefix], name)


class FlatDocument:
    """A document as LibreOffice reads it, from the flat ODT it writes: each paragraph with the
    properties its style gives it, through the chain of parent styles down to the defaults."""

    def __init__(self, path):
        self.root = ElementTree.parse(path).getroot()
        self.styles = {}
        self.defaults = {}
        for style in self.root.iter(attribute("style", "style")):
            self.styles[(style.get(attribute("style", "family")), style.get(attribute("style", "name")))] = style
        for style in self.root.iter(attribute("style", "default-style")):
            self.defaults[style.get(attribute("style", "family"))] = style

    def paragraphs(self):
        """(level, text, style) of each paragraph and heading of the body; level 0 for a paragraph."""
        body = self.root.find("office:body/office:text", NS)
        found = []
        for element in body.iter():
            if element.tag in (attribute("text", "p"), attribute("text", "h")):
                level = int(element.get(attribute("text", "outline-level"), "0"))
                found.append((level, "".join(element.itertext()).strip(), element.get(attribute("text", "style-name"))))
        return found

    def chain(self, name):
        """The paragraph style and its parents, nearest first."""
        styles = []
        while name and ("paragraph", name) in self.styles:
            style = self.styles[("paragraph", name)]
            styles.append(style)
            name = style.get(attribute("style", "parent-style-name"))
        return styles

    def property(self, name, kind, prefix, key):
        """What the style chain of a paragraph style, then the defaults, set `prefix:key` to."""
        for style in self.chain(name) + [self.defaults.get("paragraph")]:
            properties = style.find("style:" + kind, NS) if style is not None else None
            if properties is not None and properties.get(attribute(prefix, key)) is not None:
                return properties.get(attribute(prefix, key))
        return None

    def size(self, name):
        value = self.property(name, "text-properties", "fo", "font-size")
        if value is None or not value.endswith("pt"):
            raise AssertionError("paragraph style %s has no size in points: %r" % (name, value))
        return float(value[:-2])

    def display_names(self, name):
        return [style.get(attribute("style", "display-name"), style.get(attribute("style", "name")))
                for style in self.chain(name)]


def libreoffice_convert(paths, target, work):
    """Each document converted by LibreOffice to `target` ("fodt"): the paths of the results."""
    out = os.path.join(work, "converted")
    subprocess.run(["libreoffice", "-env:UserInstallation=file://" + work + "/profile", "--headless",
                    "--convert-to", target, "--outdir", out, *paths], check=False, capture_output=True, timeout=300)
    results = [os.path.join(out, os.path.splitext(os.path.basename(path))[0] + "." + target) for path in paths]
    for result in results:
        if not os.path.exists(result):
            raise AssertionError("LibreOffice could not convert " + result)
    return results


def pdf_pages(path):
    """The words of each page of a PDF, with their heights, as poppler reads them."""
    layout = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, text=True, check=True).stdout
    pages = []
    for page in re.findall(r"<page [^>]*>(.*?)</page>", layout, re.S):
        pages.append([(word, float(y_max) - float(y_min)) for y_min, y_max, word in
                      re.findall(r'<word xMin="[^"]*" yMin="([^"]*)" xMax="[^"]*" yMax="([^"]*)">([^<]*)</word>', page)])
    return pages


class ExportTool(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="plotloom-export-test-")
        self.addCleanup(shutil.rmtree, self.work)
        self.novel = write_project(self.work, "Sea & Sky", [("One <first>", 2), ("Two", 1)], words_per_page=5, seed=3)
        path = os.path.join(self.novel, ".plotloom")
        with open(path, encoding="utf-8") as file:
            manifest = json.load(file)
        page = manifest["chapters"][0]["pages"][0]
        page["content"] = "".join(run["insert"] for run in FORMATTED)
        page["formatting"] = FORMATTED
        with open(path, "w", encoding="utf-8") as file:
            json.dump(manifest, file, ensure_ascii=False, separators=(",", ":"))
        self.manifest = manifest

    def export(self, *arguments):
        result = subprocess.run([TOOL, *arguments], capture_output=True, text=True, timeout=600)
        check_exit("plotloom-export", result.returncode, result.stderr)
        return result

    def exported(self, fmt, *options):
        output = os.path.join(self.work, "book." + fmt)
        result = self.export("--format", fmt, *options, self.novel, output)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        return output

    def expected_lines(self):
        lines = ["Sea & Sky", "One <first>", "A heading", "Some bold words & more", "• item one", "• item two"]
        for chapter_index, chapter in enumerate(self.manifest["chapters"]):
            if chapter_index == 1:
                lines.append("Two")
            for page_index, page in enumerate(chapter["pages"]):
                if chapter_index == 0 and page_index == 0:
                    continue
                lines += [line for line in page["content"].split("\n") if line]
        return lines

    def test_odt_and_docx_read_back_by_libreoffice(self):
        for fmt in ("odt", "docx"):
            self.assertEqual(libreoffice_text(self.exported(fmt), self.work), self.expected_lines(), fmt)
        # The standard manuscript: double-spaced, indented, with the title and page number above.
        with zipfile.ZipFile(self.exported("odt", "--standard-manuscript")) as package:
            styles = package.read("styles.xml").decode("utf-8")
        for kept in ('fo:line-height="200%"', 'fo:text-indent="0.5in"', 'fo:font-size="12pt"', "Sea &amp; Sky / ",
                     "<text:page-number"):
            self.assertIn(kept, styles)

    # Outside a standard manuscript, LibreOffice reads the chapters as level-1 headings in
    # Heading 1, each on a new page, larger than the page's headings, which are larger than the
    # text; the title page names the author, and so does the e-book.
    def test_the_books_structure_reaches_word_processors_readers_and_print(self):
        with open(os.path.join(self.novel, ".plotloom-details"), "w", encoding="utf-8") as file:
            json.dump({"version": 1, "author": "Jane & Doe", "contact": "1 Harbour Road\njane@example.com"}, file)
        odt = self.exported("odt")
        docx = os.path.join(self.work, "book-docx.docx")
        shutil.move(self.exported("docx"), docx)
        for path in libreoffice_convert([odt, docx], "fodt", self.work):
            with self.subTest(os.path.basename(path)):
                document = FlatDocument(path)
                paragraphs = document.paragraphs()
                self.assertEqual([text for _, text, _ in paragraphs[:4]],
                                 ["Sea & Sky", "Jane & Doe", "1 Harbour Road", "jane@example.com"])
                headings = [(level, text) for level, text, _ in paragraphs if level]
                self.assertEqual(headings, [(1, "One <first>"), (2, "A heading"), (1, "Two")])
                style = {text: name for _, text, name in paragraphs}
                title, chapter, heading, body = (document.size(style[text]) for text in
                                                 ("Sea & Sky", "One <first>", "A heading", "Some bold words & more"))
                self.assertEqual(body, 12)
                self.assertGreater(title, chapter)
                self.assertGreater(chapter, heading)
                self.assertGreater(heading, body)
                for text, named in (("One <first>", "Heading 1"), ("Two", "Heading 1"), ("A heading", "Heading 2")):
                    self.assertIn(named, document.display_names(style[text]), text)
                for text in ("One <first>", "Two"):
                    self.assertEqual(document.property(style[text], "paragraph-properties", "fo", "break-before"),
                                     "page", text)

        # Printed: each chapter opens a page of its own, its title larger than the text.
        pages = pdf_pages(self.exported("pdf"))
        self.assertEqual(pages[0][0][0], "Sea")
        starts = [page[0] for page in pages[1:] if page]
        self.assertEqual([word for word, _ in starts], ["One", "Two"])
        for (word, height), page in zip(starts, pages[1:]):
            self.assertGreater(height, 1.3 * page[-1][1], word)

        epub = self.exported("epub")
        check = subprocess.run(["java", "-jar", "/usr/share/java/epubcheck.jar", epub],
                               capture_output=True, text=True, timeout=600)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        with zipfile.ZipFile(epub) as package:
            self.assertIn("<dc:creator id=\"creator\">Jane &amp; Doe</dc:creator>",
                          package.read("OEBPS/content.opf").decode("utf-8"))

    def test_epub_passes_epubcheck_and_pdf_reads_as_text(self):
        epub = self.exported("epub")
        check = subprocess.run(["java", "-jar", "/usr/share/java/epubcheck.jar", epub],
                               capture_output=True, text=True, timeout=600)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertIn("No errors or warnings detected", check.stdout + check.stderr)
        with zipfile.ZipFile(epub) as package:
            chapter = package.read("OEBPS/chapter-1.xhtml").decode("utf-8")
            navigation = package.read("OEBPS/nav.xhtml").decode("utf-8")
        self.assertIn("<h2>A heading</h2>", chapter)
        self.assertIn("<p>Some <strong>bold</strong> words &amp; more</p>", chapter)
        self.assertIn('<a href="chapter-2.xhtml">Two</a>', navigation)

        pdf = self.exported("pdf", "--standard-manuscript")
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True, check=True).stdout
        for line in ("Sea & Sky", "One <first>", "Some bold words & more"):
            self.assertIn(line, text)

    def test_markdown_and_text(self):
        with open(self.exported("md"), encoding="utf-8") as file:
            markdown = file.read()
        self.assertTrue(markdown.startswith("# Sea & Sky\n\n## One \\<first\\>\n\n### A heading\n\n"
                                            "Some **bold** words & more\n\n- item one\n- item two\n"), markdown)
        with open(self.exported("txt"), encoding="utf-8") as file:
            text = file.read()
        self.assertEqual([line for line in text.split("\n") if line],
                         [line.lstrip("• ") for line in self.expected_lines()])

    def test_comments_go_as_footnotes_only_when_asked(self):
        path = os.path.join(self.novel, ".plotloom")
        page = self.manifest["chapters"][0]["pages"][0]
        start = page["content"].index("bold")
        page["comments"] = [{"id": "6f1c2a4e-1111-4222-8333-444455556666", "start": start, "end": start + 4,
                             "text": "too <loud> & bold?", "resolved": False, "createdAt": "2026-03-14T06:00:00.000"}]
        with open(path, "w", encoding="utf-8") as file:
            json.dump(self.manifest, file, ensure_ascii=False, separators=(",", ":"))
        with open(self.exported("md"), encoding="utf-8") as file:
            self.assertNotIn("loud", file.read())
        with open(self.exported("md", "--comments-as-footnotes"), encoding="utf-8") as file:
            markdown = file.read()
        self.assertIn("Some **bold**[^1] words & more\n", markdown)
        self.assertIn("\n[^1]: too \\<loud\\> & bold?\n", markdown)
        with open(self.exported("txt", "--comments-as-footnotes"), encoding="utf-8") as file:
            self.assertIn("Some bold[1] words & more\n", file.read())

        epub = self.exported("epub", "--comments-as-footnotes")
        check = subprocess.run(["java", "-jar", "/usr/share/java/epubcheck.jar", epub],
                               capture_output=True, text=True, timeout=600)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        with zipfile.ZipFile(epub) as package:
            chapter = package.read("OEBPS/chapter-1.xhtml").decode("utf-8")
        self.assertIn('<strong>bold</strong><a epub:type="noteref" href="#note-1" id="ref-1"><sup>1</sup></a>', chapter)
        self.assertIn('<aside epub:type="footnote" id="note-1"><p><a href="#ref-1">1</a> too &lt;loud&gt; &amp; bold?'
                      '</p></aside>', chapter)

        # A document of story notes or a synopsis has no comments to note.
        result = self.export("--synopsis", "--comments-as-footnotes", "--format", "md", self.novel,
                             os.path.join(self.work, "synopsis.md"))
        self.assertEqual(result.returncode, 2, result.stderr)

    def test_story_notes_as_markdown_and_odt(self):
        notes = {"version": 1, "entries": [
            {"id": "b2", "kind": "place", "name": "Saint-Malo", "summary": "the harbour town"},
            {"id": "a1", "kind": "character", "name": "Maren", "alsoCalled": ["Mare"],
             "summary": "the keeper's daughter, afraid of boats", "notes": "Born in winter.\nNever learnt to swim.",
             "alwaysInclude": True}]}
        with open(os.path.join(self.novel, ".plotloom-story-notes"), "w", encoding="utf-8") as file:
            json.dump(notes, file)
        outputs = {}
        for fmt in ("md", "odt"):
            outputs[fmt] = os.path.join(self.work, "notes." + fmt)
            result = self.export("--story-notes", "--format", fmt, self.novel, outputs[fmt])
            self.assertEqual((result.returncode, result.stderr), (0, ""), fmt)
        with open(outputs["md"], encoding="utf-8") as file:
            self.assertEqual(file.read(), "# Sea & Sky: Story Notes\n\n## Characters\n\n### Maren\n\n"
                                          "**Also called:** Mare\n\n*the keeper's daughter, afraid of boats*\n\n"
                                          "Born in winter.\n\nNever learnt to swim.\n\n"
                                          "## Places\n\n### Saint-Malo\n\n*the harbour town*\n")
        self.assertEqual(libreoffice_text(outputs["odt"], self.work),
                         ["Sea & Sky: Story Notes", "Characters", "Maren", "Also called: Mare",
                          "the keeper's daughter, afraid of boats", "Born in winter.", "Never learnt to swim.",
                          "Places", "Saint-Malo", "the harbour town"])

        # Notes that cannot be read are not exported as none, and only Markdown and ODT are offered.
        with open(os.path.join(self.novel, ".plotloom-story-notes"), "w", encoding="utf-8") as file:
            file.write('{"version":1,"entries":[{"id":"a1","kind":"creature","name":"Maren"}]}')
        for what, arguments, status, reason in [
                ("damaged notes", ["--format", "md"], 1, "Cannot read the story notes"),
                ("another format", ["--format", "pdf"], 1, "the story notes are exported as odt or md, not \"pdf\""),
                ("a manuscript's option", ["--standard-manuscript", "--format", "odt"], 2, "usage:")]:
            before = sorted(os.listdir(self.work))
            result = self.export("--story-notes", *arguments, self.novel, os.path.join(self.work, "out.notes"))
            self.assertEqual(result.returncode, status, what + ": " + result.stderr)
            self.assertIn(reason, result.stderr, what)
            if status == 1:
                self.assertEqual(result.stderr.count("\n"), 1, what + ": " + result.stderr)
            self.assertEqual(sorted(os.listdir(self.work)), before, what + ": something was left behind")

    def test_synopsis_as_markdown_and_odt(self):
        chapters = self.manifest["chapters"]
        chapters[0]["pages"][0]["details"] = {"synopsis": "Maren finds the letter.\nShe burns it.",
                                              "status": "first-draft", "storyTime": "Day 12, 06:00"}
        # Written by hand, with a date no calendar has: the rest of the details still go out.
        chapters[0]["pages"][1]["details"] = {"synopsis": "Kept.", "storyTime": "2026-02-30"}
        chapters[1]["pages"][0]["details"] = {"status": "revised"}
        with open(os.path.join(self.novel, ".plotloom"), "w", encoding="utf-8") as file:
            json.dump(self.manifest, file, ensure_ascii=False, separators=(",", ":"))
        outputs = {}
        for fmt in ("md", "odt"):
            outputs[fmt] = os.path.join(self.work, "synopsis." + fmt)
            result = self.export("--synopsis", "--format", fmt, self.novel, outputs[fmt])
            self.assertEqual((result.returncode, result.stderr), (0, ""), fmt)
        with open(outputs["md"], encoding="utf-8") as file:
            self.assertEqual(file.read(), "# Sea & Sky: Synopsis\n\n## One \\<first\\>\n\n### Page 1\n\n"
                                          "**Status:** First Draft\n\nMaren finds the letter.\n\nShe burns it.\n\n"
                                          "### Page 2\n\nKept.\n\n## Two\n\n### Page 1\n\n**Status:** Revised\n")
        self.assertEqual(libreoffice_text(outputs["odt"], self.work),
                         ["Sea & Sky: Synopsis", "One <first>", "Page 1", "Status: First Draft",
                          "Maren finds the letter.", "She burns it.", "Page 2", "Kept.", "Two", "Page 1",
                          "Status: Revised"])
        for what, arguments, status, reason in [
                ("another format", ["--format", "epub"], 1, "the synopsis is exported as odt or md, not \"epub\""),
                ("with the story notes", ["--story-notes", "--format", "md"], 2, "usage:"),
                ("a manuscript's option", ["--standard-manuscript", "--format", "odt"], 2, "usage:")]:
            before = sorted(os.listdir(self.work))
            result = self.export("--synopsis", *arguments, self.novel, os.path.join(self.work, "out.synopsis"))
            self.assertEqual(result.returncode, status, what + ": " + result.stderr)
            self.assertIn(reason, result.stderr, what)
            self.assertEqual(sorted(os.listdir(self.work)), before, what + ": something was left behind")

    def write_presets(self, presets):
        with open(os.path.join(self.novel, ".plotloom-export-presets"), "w", encoding="utf-8") as file:
            json.dump({"version": 1, "presets": presets}, file)

    # A preset chooses everything: a submission as LibreOffice reads it (the title page of a
    # manuscript, "#" between scenes), and a Markdown file of one chapter with its own separator.
    def test_a_preset_says_how_the_novel_goes_out(self):
        with open(os.path.join(self.novel, ".plotloom-details"), "w", encoding="utf-8") as file:
            json.dump({"version": 1, "author": "Jane Doe", "contact": "1 Harbour Road"}, file)
        second = self.manifest["chapters"][1]
        self.write_presets([
            {"name": "Submission", "format": "odt", "standardManuscript": True, "pages": "run-on", "titlePage": True},
            {"name": "Chapter two", "format": "md", "pages": "separator", "separator": "* * *",
             "titlePage": False, "chapters": [second["id"]]},
            {"name": "E-book", "format": "epub", "pages": "separator", "separator": "\u00a7", "titlePage": False},
            {"name": "Print", "format": "pdf", "standardManuscript": True, "pages": "page-break"},
        ])
        with open(os.path.join(self.novel, ".plotloom"), "rb") as file:
            manifest = file.read()
        output = os.path.join(self.work, "submission.odt")
        result = self.export("--preset", "Submission", self.novel, output)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        lines = libreoffice_text(output, self.work)
        self.assertEqual(re.split(r"\s+", lines[0]), ["Jane", "Doe", "about", "100", "words"], lines)
        self.assertEqual(lines[1:5], ["1 Harbour Road", "Sea & Sky", "by Jane Doe", "One <first>"])
        first_pages = self.manifest["chapters"][0]["pages"]
        last_of_first = [line for line in first_pages[0]["content"].split("\n") if line][-1]
        start_of_second = [line for line in first_pages[1]["content"].split("\n") if line][0]
        at = lines.index("#")
        self.assertEqual((lines[at - 1], lines[at + 1]), ("\u2022 " + last_of_first.strip(), start_of_second), lines)
        self.assertEqual(lines.count("#"), 1, lines)

        output = os.path.join(self.work, "two.md")
        result = self.export("--preset=Chapter two", self.novel, output)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        with open(output, encoding="utf-8") as file:
            markdown = file.read()
        self.assertIn("\n## Two\n", markdown)
        self.assertNotIn("One", markdown)

        # An e-book without a title page and with its own separator is still a valid EPUB.
        epub = os.path.join(self.work, "book.epub")
        self.assertEqual(self.export("--preset", "E-book", self.novel, epub).returncode, 0)
        check = subprocess.run(["java", "-jar", "/usr/share/java/epubcheck.jar", epub],
                               capture_output=True, text=True, timeout=600)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        with zipfile.ZipFile(epub) as package:
            self.assertNotIn("OEBPS/title.xhtml", package.namelist())
            self.assertIn('<p class="scene-break">\u00a7</p>', package.read("OEBPS/chapter-1.xhtml").decode("utf-8"))

        # In print, the title page is a page of its own, and so is each page of a chapter.
        pdf = os.path.join(self.work, "print.pdf")
        self.assertEqual(self.export("--preset", "Print", self.novel, pdf).returncode, 0)
        pages = [html.unescape(" ".join(word for word, _ in page)) for page in pdf_pages(pdf)]
        self.assertEqual(len(pages), 1 + 3, pages)
        self.assertIn("about 100 words", pages[0])
        self.assertIn("by Jane Doe", pages[0])
        self.assertIn("One <first>", pages[1])
        self.assertIn(start_of_second.split()[0], pages[2].split()[:12])
        self.assertIn("Two", pages[3])
        self.assertNotIn("#", " ".join(pages[1:]), "page breaks rather than scene breaks")
        with open(os.path.join(self.novel, ".plotloom"), "rb") as file:
            self.assertEqual(file.read(), manifest, "the manifest was changed")

    def test_a_preset_the_novel_lacks_is_a_misuse(self):
        self.write_presets([{"name": "Submission", "format": "odt"}, {"name": "E-book", "format": "epub"}])
        output = os.path.join(self.work, "out.odt")
        cases = [
            ("a name of no preset", ["--preset", "Agent", self.novel, output], 2,
             'no preset "Agent" (its presets: "Submission", "E-book")'),
            ("a preset and a format", ["--preset", "Submission", "--format", "md", self.novel, output], 2, "usage:"),
            ("a preset of the story notes", ["--story-notes", "--preset", "Submission", self.novel, output], 2, "usage:"),
        ]
        for what, arguments, code, reason in cases:
            result = self.export(*arguments)
            self.assertEqual(result.returncode, code, what + ": " + result.stderr)
            self.assertIn(reason, result.stderr, what)
            if reason != "usage:":
                self.assertEqual(result.stderr.count("\n"), 1, what + ": " + result.stderr)
            self.assertFalse(os.path.exists(output), what)
        os.remove(os.path.join(self.novel, ".plotloom-export-presets"))
        result = self.export("--preset", "Agent", self.novel, output)
        self.assertEqual((result.returncode, result.stderr),
                         (2, 'plotloom-export: the novel has no preset "Agent" (it has none)\n'))
        self.write_presets([{"name": "Submission", "format": "rtf"}])
        result = self.export("--preset", "Submission", self.novel, output)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertIn("Cannot read the export presets", result.stderr)
        self.assertIn('the format "rtf" is not known', result.stderr)
        self.assertFalse(os.path.exists(output))

    def test_bad_input_gets_one_line_and_leaves_nothing(self):
        broken = os.path.join(self.work, "Broken")
        os.makedirs(broken)
        with open(os.path.join(broken, ".plotloom"), "w") as file:
            file.write("{not json")
        read_only = os.path.join(self.work, "locked")
        os.makedirs(read_only)
        os.chmod(read_only, 0o500)
        cases = [
            ("a missing folder", ["--format", "odt", os.path.join(self.work, "Nowhere"), "out.odt"], "No folder"),
            ("a folder without a novel", ["--format", "odt", self.work, "out.odt"], "No novel in"),
            ("an unreadable manifest", ["--format", "odt", broken, "out.odt"], "Cannot read the manifest"),
            ("an unknown format", ["--format", "rtf", self.novel, "out.rtf"], "unknown format \"rtf\""),
            ("a missing destination folder", ["--format", "txt", self.novel, os.path.join(self.work, "no", "out.txt")],
             "Could not write"),
        ]
        if os.geteuid() != 0:  # root writes anywhere
            cases.append(("an unwritable destination", ["--format", "epub", self.novel,
                                                        os.path.join(read_only, "out.epub")], "Could not write"))
        for what, arguments, reason in cases:
            before = sorted(os.listdir(self.work))
            result = self.export(*arguments)
            self.assertEqual(result.returncode, 1, what)
            self.assertEqual(result.stderr.count("\n"), 1, what + ": " + result.stderr)
            self.assertIn(reason, result.stderr, what)
            self.assertEqual(sorted(os.listdir(self.work)), before, what + ": something was left behind")
        self.assertFalse(os.path.exists(os.path.join(self.work, "no")))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    arguments, rest = parser.parse_known_args()
    TOOL = os.path.abspath(arguments.tool)
    run_tests([sys.argv[0]] + rest, verbosity=2)
