#!/usr/bin/python3
"""A writer adds a chapter, writes on its first page and closes the window at once: no word is lost."""

import json
import os

import pyatspi

from harness import Case, main, wait_for, xdotool


class Workspace(Case):
    def test_words_typed_just_before_closing_reach_the_disk(self):
        home = self.new_home()
        app = self.start(home)
        app.window("plotloom")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "New Project"))
        app.type_into(app.find(pyatspi.ROLE_TEXT, "Novel Title"), "Last Words")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Create"))

        # An empty novel: the work area offers the first chapter.
        app.find(pyatspi.ROLE_LABEL, "No chapters yet")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Create Chapter"))
        app.find(pyatspi.ROLE_DIALOG, "New Chapter")
        app.type_into(app.find(pyatspi.ROLE_TEXT, "Chapter Title"), "Opening")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Create"))
        app.absent(pyatspi.ROLE_DIALOG, "New Chapter")

        # The new chapter opens its first page in the editor.
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        app.click(text)
        xdotool("type", "--delay", "10", "--", "It was a dark night")
        wait_for(lambda: app.text(text).startswith("It was a dark night"), "the typed words in the editor")
        self.assertEqual(app.close(), 0, app.diagnostics())

        manifest_path = os.path.join(home.projects, "Last Words", ".plotloom")
        with open(manifest_path, encoding="utf-8") as file:
            manifest = json.load(file)
        chapter = manifest["chapters"][0]
        self.assertEqual(chapter["title"], "Opening")
        self.assertEqual(chapter["pages"][0]["content"], "It was a dark night\n")
        self.assertEqual(chapter["pages"][0]["wordCount"], 5)
        self.assertTrue(os.path.exists(os.path.join(home.projects, "Last Words", "Opening.odt")))


if __name__ == "__main__":
    main()
