#!/usr/bin/python3
"""A writer brings a book written in a word processor in from the welcome screen: the file chosen,
the preview, and the new novel open with its chapters, pages and bold words."""

import glob
import json
import os
import shutil
import subprocess
import tempfile

import pyatspi

from harness import Case, main, wait_for, xdotool

DRAFT_HTML = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Harbour</title></head><body>
<h1>Arrival</h1>
<p>The boats came in <b>at dusk</b>.</p>
<p>***</p>
<p>Night fell on the harbour.</p>
<h1>Storm</h1>
<p>Rain all night.</p>
</body></html>
"""


def docx_from_html(html, folder):
    """The HTML as LibreOffice writes it as a Word document."""
    source = os.path.join(folder, "draft.html")
    with open(source, "w", encoding="utf-8") as file:
        file.write(html)
    subprocess.run(["libreoffice", "-env:UserInstallation=file://" + folder + "/profile", "--headless",
                    "--infilter=HTML (StarWriter)", "--convert-to", "docx:MS Word 2007 XML", "--outdir", folder,
                    source], check=True, capture_output=True, timeout=300)
    docx = os.path.join(folder, "draft.docx")
    # LibreOffice exits with 0 even when it could not convert.
    if not os.path.exists(docx):
        raise AssertionError("LibreOffice made no DOCX of the draft")
    return docx


def within(node, role, name=None):
    """Whether the control lies inside a control of this role (and name)."""
    node = node.parent
    while node is not None:
        if role in (None, node.getRole()) and name in (None, node.name):
            return True
        node = node.parent
    return False


class Import(Case):
    def test_a_docx_chosen_on_the_welcome_screen_opens_as_a_new_novel_with_its_bold_words(self):
        home = self.new_home()
        # In the writer's home, typed from "~": the chooser completes the path from that short
        # folder, not from a /tmp crowded with other tests' folders (GTK's chooser leaks a few bytes
        # for every name it sorts there, which the sanitizers' run would report).
        work = os.path.join(home.home, "Drafts")
        os.makedirs(work)
        docx = docx_from_html(DRAFT_HTML, work)
        typed = "~/Drafts/" + os.path.basename(docx)
        app = self.start(home)
        app.window("plotloom")

        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Import\u2026"))
        chooser = app.find(pyatspi.ROLE_FILE_CHOOSER, "Import a Book")
        # With the keyboard in the chooser, a path typed goes to its location field.
        wait_for(lambda: app.focused() is not None and within(app.focused(), pyatspi.ROLE_FILE_CHOOSER, chooser.name),
                 "the keyboard in the chooser")
        xdotool("type", "--delay", "15", "--", typed)
        wait_for(lambda: any(app.text(field) == typed for field in app.find_all(pyatspi.ROLE_TEXT)
                             if within(field, pyatspi.ROLE_FILE_CHOOSER, chooser.name)), "the path in the chooser")
        app.key("Return")

        preview = "Import \u201cdraft.docx\u201d"
        app.find(pyatspi.ROLE_DIALOG, preview)
        importing = [button for button in app.find_all(pyatspi.ROLE_PUSH_BUTTON, "Import")
                     if within(button, pyatspi.ROLE_DIALOG, preview)]
        self.assertEqual(len(importing), 1)
        wait_for(lambda: importing[0].getState().contains(pyatspi.STATE_SENSITIVE), "the preview of the draft")
        # The preview lists the two chapters.
        tree = app.find(pyatspi.ROLE_TREE_TABLE, "Chapters and pages")
        cells = lambda: [tree.getChildAtIndex(i).name for i in range(tree.childCount)]
        wait_for(lambda: "Arrival" in cells() and "Storm" in cells(), "the chapters in the preview")
        app.click(importing[0])

        # The new novel opens: its chapters in the panel, the first one's two pages (the scene
        # separator splits it), and its page with the bold words bold.
        app.absent(pyatspi.ROLE_DIALOG, preview)
        app.find(pyatspi.ROLE_PUSH_BUTTON, "Settings")
        rows_of = lambda name: [row for row in app.find_all(pyatspi.ROLE_LIST_ITEM) if within(row, None, name)]
        wait_for(lambda: [row.name for row in rows_of("Chapter List")] == ["Arrival", "Storm"],
                 "the imported chapters in the chapter panel")
        wait_for(lambda: len(rows_of("Page List")) == 2, "two pages in Arrival")
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        wait_for(lambda: "The boats came in at dusk." in app.text(text), "the first page's text")
        at = app.text(text).index("at dusk") + 2
        wait_for(lambda: "weight:700" in text.queryText().getAttributeRun(at, False)[0], "the bold words bold")
        plain = app.text(text).index("boats") + 1
        self.assertNotIn("weight:700", text.queryText().getAttributeRun(plain, False)[0])

        # On disk: one new folder in the projects folder, with the chapters in its manifest.
        manifests = glob.glob(os.path.join(glob.escape(home.projects), "*", ".plotloom"))
        self.assertEqual(len(manifests), 1, manifests)
        with open(manifests[0], encoding="utf-8") as file:
            manifest = json.load(file)
        self.assertEqual([chapter["title"] for chapter in manifest["chapters"]], ["Arrival", "Storm"])
        self.assertEqual(app.close(), 0, app.diagnostics())


if __name__ == "__main__":
    main()
