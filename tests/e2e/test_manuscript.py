#!/usr/bin/python3
"""What the writer sees is what is kept: formatting comes back after a page switch and a restart,
and the chapter's file in the novel's folder holds the chapter."""

import glob
import json
import os
import subprocess
import tempfile
import zipfile

import pyatspi

from harness import main, wait_for, xdotool
from test_novel_tools import within
from test_workspace import WorkspaceCase, read_manifest


def bold_at(text, offset):
    attributes, start, end = text.queryText().getAttributeRun(offset, False)
    return "weight:700" in attributes


class Manuscript(WorkspaceCase):
    def test_formatting_survives_a_page_switch_and_a_restart(self):
        home = self.new_home()
        app, directory = self.open_seeded(home, "Ink", [("One", 2)])
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        self.type_then_bold(app, text, "plain ", "strong")
        self.assertTrue(bold_at(text, 8))

        # Another page and back: the page shows its formatting again.
        app.click(app.find(pyatspi.ROLE_LIST_ITEM, "Page 2"))
        wait_for(lambda: app.text(text) == "", "page 2")
        app.click(app.find(pyatspi.ROLE_LIST_ITEM, "Page 1"))
        wait_for(lambda: app.text(text) == "plain strong", "page 1 again")
        self.assertTrue(bold_at(text, 8), "the bold words lost their format on a page switch")
        self.assertFalse(bold_at(text, 2), "the plain words became bold")
        self.assertEqual(app.close(), 0, app.diagnostics())
        page = read_manifest(directory)["chapters"][0]["pages"][0]
        self.assertEqual(page["content"], "plain strong\n")
        self.assertEqual(page["formatting"], [{"insert": "plain "}, {"insert": "strong", "attributes": {"bold": True}},
                                              {"insert": "\n"}])

        # Closing wrote the chapter's file: its text, the bold run with a bold style, and a word
        # processor reads it.
        chapter = os.path.join(directory, read_manifest(directory)["chapters"][0]["fileName"])
        with zipfile.ZipFile(chapter) as package:
            content = package.read("content.xml").decode("utf-8")
        self.assertIn('<text:p>plain <text:span text:style-name="T1">strong</text:span></text:p>', content)
        self.assertIn('<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"',
                      content)
        with tempfile.TemporaryDirectory() as work:
            subprocess.run(["libreoffice", "-env:UserInstallation=file://" + work + "/profile", "--headless",
                            "--convert-to", "txt:Text", "--outdir", work, chapter],
                           check=False, capture_output=True, timeout=300)
            converted = os.path.join(work, os.path.splitext(os.path.basename(chapter))[0] + ".txt")
            with open(converted, encoding="utf-8-sig") as file:
                self.assertEqual(file.read().replace("\r", "").split("\n")[0], "plain strong")

        # A restart: the formatting comes from the manifest.
        app = self.start(home)
        app.window("plotloom")
        app.open_recent("Ink")
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        wait_for(lambda: app.text(text) == "plain strong", "page 1 after the restart")
        self.assertTrue(bold_at(text, 8), "the bold words lost their format on a restart")
        self.assertEqual(app.close(), 0, app.diagnostics())


    def test_keyboard_shortcuts_do_their_jobs(self):
        home = self.new_home()
        app, directory = self.open_seeded(home, "Keys", [("One", 2)])
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        app.click(text)
        xdotool("type", "--delay", "20", "--", "Some words")
        wait_for(lambda: app.text(text) == "Some words", "the words")
        app.key("Home", "shift+ctrl+Right")  # selects "Some"
        app.key("ctrl+b")
        wait_for(lambda: bold_at(text, 1), "Ctrl+B to make the selection bold")
        app.key("ctrl+z")
        wait_for(lambda: not bold_at(text, 1), "Ctrl+Z to undo it")
        app.key("ctrl+shift+z")
        wait_for(lambda: bold_at(text, 1), "Ctrl+Shift+Z to redo it")
        app.key("ctrl+z", "ctrl+y")
        wait_for(lambda: bold_at(text, 1), "Ctrl+Y to redo it")

        app.key("ctrl+Next")
        wait_for(lambda: app.text(text) == "", "Ctrl+Page Down to show page 2")
        app.key("ctrl+Prior")
        wait_for(lambda: app.text(text) == "Some words", "Ctrl+Page Up to show page 1 again")

        app.key("ctrl+question")
        app.window("Keyboard Shortcuts")
        app.key("Escape")
        app.absent(pyatspi.ROLE_FRAME, "Keyboard Shortcuts")

        # Ctrl+O: another window, on the welcome screen; this one keeps its novel.
        app.click(text)
        first = {w.id for w in app.windows() if w.mapped and w.title == "plotloom"}
        app.key("ctrl+o")
        second = wait_for(lambda: next((w for w in app.windows() if w.mapped and w.title == "plotloom"
                                        and w.id not in first), None), "a second window")
        self.assertEqual(app.text(text), "Some words")
        second.close()
        wait_for(lambda: second.id not in {w.id for w in app.windows() if w.mapped}, "the second window to close")
        # Ctrl+Q closes the window, after saving.
        app.click(text)
        app.key("ctrl+q")
        self.assertEqual(app.wait_exit(), 0, app.diagnostics())
        self.assertEqual(read_manifest(directory)["chapters"][0]["pages"][0]["content"], "Some words\n")

    # The export chooser keeps its choices as a preset of the novel, beside its manifest, and the
    # export goes out as they say.
    def test_export_choices_saved_as_a_preset(self):
        home = self.new_home()
        app, directory = self.open_seeded(home, "Ink", [("One", 1), ("Two", 1)])
        with open(os.path.join(directory, ".plotloom"), "rb") as file:
            manifest = file.read()
        chapters = json.loads(manifest)["chapters"]
        app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Main menu"))
        app.click(app.find(None, "Export\u2026"))
        app.find(pyatspi.ROLE_FILE_CHOOSER, "Export Manuscript")
        app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Chapters"))
        app.click(app.find(pyatspi.ROLE_CHECK_BOX, "One"))
        app.key("Escape")  # the popover only
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Save as Preset\u2026"))
        app.find(pyatspi.ROLE_DIALOG, "Save as Preset")
        app.type_into(app.find(pyatspi.ROLE_TEXT, "Preset Name"), "Two only")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Save"))
        presets_file = os.path.join(directory, ".plotloom-export-presets")

        def kept():
            if not os.path.exists(presets_file):
                return None
            with open(presets_file, encoding="utf-8") as file:
                return json.load(file)["presets"]
        presets = wait_for(kept, "the preset in the novel's folder")
        self.assertEqual([(p["name"], p["format"], p["chapters"]) for p in presets],
                         [("Two only", "odt", [chapters[1]["id"]])])
        app.click([button for button in app.find_all(pyatspi.ROLE_PUSH_BUTTON, "Export")
                   if within(app, button, pyatspi.ROLE_FILE_CHOOSER)][0])
        exported = lambda: [path for path in glob.glob(os.path.join(glob.escape(home.home), "**", "Ink.odt"), recursive=True)
                            if zipfile.is_zipfile(path)]
        path = wait_for(exported, "the export")[0]
        with zipfile.ZipFile(path) as package:
            content = package.read("content.xml").decode("utf-8")
        self.assertIn(">Two</text:h>", content)
        self.assertNotIn(">One</text:h>", content)
        self.assertEqual(app.close(), 0, app.diagnostics())
        with open(os.path.join(directory, ".plotloom"), "rb") as file:
            self.assertEqual(file.read(), manifest, "the manifest was changed")


if __name__ == "__main__":
    main()
