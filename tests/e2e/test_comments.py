#!/usr/bin/python3
"""Comments as a writer makes them: added on selected words, typed beside the page, still on
their words after a page switch and a restart, and shown by a word processor in an export."""

import glob
import json
import os
import subprocess
import tempfile
import xml.etree.ElementTree as ET
import zipfile

import pyatspi

from harness import main, wait_for, xdotool
from test_novel_tools import within
from test_workspace import WorkspaceCase, read_manifest

OFFICE = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
TEXT = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"


def highlighted(text, offset):
    """Whether the page's words at `offset` have a background of their own (a comment's)."""
    attributes, start, end = text.queryText().getAttributeRun(offset, False)
    return any(attribute.startswith("bg-color:") for attribute in attributes)


def commented(paragraph):
    """A paragraph as "before [comment text|its words] after", as a word processor reads it."""
    out = [paragraph.text or ""]

    def walk(element):
        for child in element:
            if child.tag == OFFICE + "annotation":
                out.append("[" + "/".join("".join(p.itertext()) for p in child.iter(TEXT + "p")) + "|")
            elif child.tag == OFFICE + "annotation-end":
                out.append("]")
            else:
                out.append(child.text or "")
                walk(child)
            out.append(child.tail or "")
    walk(paragraph)
    return "".join(out)


class Comments(WorkspaceCase):
    def comment_card(self, app):
        """The text field of the one comment's card, which names its words."""
        app.find(pyatspi.ROLE_LABEL, "\u201ccame in\u201d")
        return app.find(pyatspi.ROLE_TEXT, "Comment")

    def assert_on_its_words(self, app, text):
        comment = self.comment_card(app)
        wait_for(lambda: app.text(comment) == "check the tide tables", "the comment's text on its card")
        wait_for(lambda: highlighted(text, 10), "the comment's words highlighted")
        self.assertFalse(highlighted(text, 2), "words outside the comment are highlighted")
        self.assertFalse(highlighted(text, 18), "words outside the comment are highlighted")

    def test_a_comment_stays_on_its_words_through_a_page_switch_and_a_restart(self):
        home = self.new_home()
        app, directory = self.open_seeded(home, "Tide", [("One", 2)])
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        app.click(text)
        xdotool("type", "--delay", "20", "--", "The tide came in fast.")
        wait_for(lambda: app.text(text) == "The tide came in fast.", "the words")
        # "came in": after "The tide ", two words.
        app.key("Home", "ctrl+Right", "ctrl+Right", "Right", "shift+ctrl+Right", "shift+ctrl+Right")
        wait_for(lambda: text.queryText().getSelection(0) == (9, 16), "\u201ccame in\u201d selected")
        app.key("ctrl+alt+m")
        comment = self.comment_card(app)
        wait_for(lambda: comment.getState().contains(pyatspi.STATE_FOCUSED), "the card's text ready to type")
        xdotool("type", "--delay", "20", "--", "check the tide tables")
        self.assert_on_its_words(app, text)
        self.assertEqual(app.text(text), "The tide came in fast.", "the comment went into the page's words")

        # Another page and back.
        app.click(app.find(pyatspi.ROLE_LIST_ITEM, "Page 2"))
        wait_for(lambda: app.text(text) == "", "page 2")
        app.absent(pyatspi.ROLE_TEXT, "Comment")
        app.click(app.find(pyatspi.ROLE_LIST_ITEM, "Page 1"))
        wait_for(lambda: app.text(text) == "The tide came in fast.", "page 1 again")
        self.assert_on_its_words(app, text)
        self.assertEqual(app.close(), 0, app.diagnostics())
        page = read_manifest(directory)["chapters"][0]["pages"][0]
        self.assertEqual(page["content"], "The tide came in fast.\n")
        self.assertEqual([(c["start"], c["end"], c["text"], c["resolved"]) for c in page["comments"]],
                         [(9, 16, "check the tide tables", False)])

        # A restart: the comment comes from the manifest, on its words.
        app = self.start(home)
        app.window("plotloom")
        app.open_recent("Tide")
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        wait_for(lambda: app.text(text) == "The tide came in fast.", "page 1 after the restart")
        self.assert_on_its_words(app, text)

        # The side panels folded away: the card stands in the page's margin, typed into there.
        app.point_at(text)
        app.key("F9")
        app.absent(pyatspi.ROLE_SCROLL_PANE, "Comments")
        comment = self.comment_card(app)
        app.click(comment)
        wait_for(lambda: comment.getState().contains(pyatspi.STATE_FOCUSED), "the card's text, clicked")
        app.key("End")
        xdotool("type", "--delay", "20", "--", " first")
        app.key("Tab")
        wait_for(lambda: app.text(comment) == "check the tide tables first", "the comment typed in the margin")
        self.assertEqual(app.text(text), "The tide came in fast.", "typing on the card reached the page")
        self.assertEqual(app.close(), 0, app.diagnostics())
        page = read_manifest(directory)["chapters"][0]["pages"][0]
        self.assertEqual(page["content"], "The tide came in fast.\n")
        self.assertEqual([(c["start"], c["end"], c["text"]) for c in page["comments"]],
                         [(9, 16, "check the tide tables first")])

    def test_an_odt_export_shows_the_comment_on_its_words_in_a_word_processor(self):
        home = self.new_home()

        def with_comment(directory):
            manifest = read_manifest(directory)
            page = manifest["chapters"][0]["pages"][0]
            page["content"] = "The tide came in fast.\n"
            page["wordCount"] = 5
            manifest["chapters"][0]["wordCount"] = 5
            page["comments"] = [{"id": "6f1c2a4e-1111-4222-8333-444455556666", "start": 9, "end": 16,
                                 "text": "check the tide tables", "resolved": False,
                                 "createdAt": "2026-03-14T06:00:00.000"}]
            with open(os.path.join(directory, ".plotloom"), "w", encoding="utf-8") as file:
                json.dump(manifest, file)
        app, directory = self.open_seeded(home, "Tide", [("One", 1)], prepare=with_comment)
        app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Main menu"))
        app.click(app.find(None, "Export\u2026"))
        app.find(pyatspi.ROLE_FILE_CHOOSER, "Export Manuscript")
        app.click([button for button in app.find_all(pyatspi.ROLE_PUSH_BUTTON, "Export")
                   if within(app, button, pyatspi.ROLE_FILE_CHOOSER)][0])
        exported = lambda: [path for path in glob.glob(os.path.join(glob.escape(home.home), "**", "Tide.odt"),
                                                       recursive=True) if zipfile.is_zipfile(path)]
        path = wait_for(exported, "the export")[0]
        self.assertEqual(app.close(), 0, app.diagnostics())

        # LibreOffice's own reading of it: the annotation over the words, its text in it.
        with tempfile.TemporaryDirectory() as work:
            subprocess.run(["libreoffice", "-env:UserInstallation=file://" + work + "/profile", "--headless",
                            "--convert-to", "fodt", "--outdir", work, path],
                           check=False, capture_output=True, timeout=300)
            converted = os.path.join(work, "Tide.fodt")
            self.assertTrue(os.path.exists(converted), "LibreOffice could not open the export")
            body = ET.parse(converted).getroot().find(".//" + OFFICE + "text")
            paragraphs = [commented(p) for p in body if p.tag in (TEXT + "p", TEXT + "h")]
        self.assertIn("The tide [check the tide tables|came in] fast.", paragraphs)


if __name__ == "__main__":
    main()
