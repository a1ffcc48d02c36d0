#!/usr/bin/python3
"""A writer creates a novel from the welcome screen, then finds it again on the next start."""

import json
import os
import re
import uuid

import pyatspi

from harness import Case, main


class Projects(Case):
    def create_through_the_dialog(self, app, title):
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "New Project"))
        app.find(pyatspi.ROLE_DIALOG, "Create New Novel")
        app.type_into(app.find(pyatspi.ROLE_TEXT, "Novel Title"), title)
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Create"))

    def assert_editor_shows(self, app, title):
        app.absent(pyatspi.ROLE_DIALOG, "Create New Novel")
        bar_title = app.find(pyatspi.ROLE_LABEL, title)
        self.assertEqual(app.text(bar_title), title)
        app.find(pyatspi.ROLE_PUSH_BUTTON, "Settings")
        app.absent(pyatspi.ROLE_PUSH_BUTTON, "New Project")

    def test_new_project_opens_the_editor_and_writes_its_manifest(self):
        # (title typed, documents folder from the desktop's user-directory settings, directory name)
        cases = [
            ("The Long Night", None, "The Long Night"),
            ("What? A/B", None, "What_ A_B"),
            ("Salt and Iron", "Writing", "Salt and Iron"),
        ]
        for title, documents, directory_name in cases:
            with self.subTest(title=title, documents=documents):
                home = self.new_home(documents=documents)
                app = self.start(home)
                app.window("plotloom")
                self.create_through_the_dialog(app, title)
                self.assert_editor_shows(app, title)

                directory = os.path.join(home.projects, directory_name)
                with open(os.path.join(directory, ".plotloom"), encoding="utf-8") as file:
                    manifest = json.load(file)
                self.assertEqual(manifest["title"], title)
                self.assertEqual(manifest["path"], directory)
                self.assertEqual(manifest["chapters"], [])
                self.assertEqual(str(uuid.UUID(manifest["id"], version=4)), manifest["id"])
                self.assertEqual(os.listdir(home.projects), [directory_name])
                self.assertEqual(app.close(), 0, app.diagnostics())

    def test_a_second_start_lists_the_new_project_and_opens_it(self):
        home = self.new_home()
        first = self.start(home)
        first.find(pyatspi.ROLE_PUSH_BUTTON, "New Project")
        self.assertEqual(first.find_all(pyatspi.ROLE_LABEL, "Recent Projects"), [])
        self.assertEqual(first.find_all(pyatspi.ROLE_LIST_ITEM), [])
        self.create_through_the_dialog(first, "Harbour Lights")
        self.assert_editor_shows(first, "Harbour Lights")
        self.assertEqual(first.close(), 0, first.diagnostics())

        second = self.start(home)
        second.find(pyatspi.ROLE_LABEL, "Recent Projects")
        row_name = re.compile(r"^Harbour Lights, 0 chapters \u00b7 \d+m ago$")
        second.find(pyatspi.ROLE_LIST_ITEM, lambda name: bool(row_name.match(name)))
        self.assertEqual(len(second.find_all(pyatspi.ROLE_LIST_ITEM)), 1)
        # Clicked as open_recent does: a click that lands while the list is still being laid out
        # (a busy machine) is tried again.
        second.open_recent("Harbour Lights")
        self.assert_editor_shows(second, "Harbour Lights")
        self.assertEqual(second.close(), 0, second.diagnostics())

    def test_a_novel_moved_to_the_trash_from_its_row_leaves_the_list(self):
        home = self.new_home()
        first = self.start(home)
        first.find(pyatspi.ROLE_PUSH_BUTTON, "New Project")
        self.create_through_the_dialog(first, "Salt Road")
        self.assert_editor_shows(first, "Salt Road")
        first.key("ctrl+w")
        first.find(pyatspi.ROLE_PUSH_BUTTON, "New Project")
        directory = os.path.join(home.projects, "Salt Road")
        self.assertTrue(os.path.isdir(directory))

        first.click(first.find(pyatspi.ROLE_TOGGLE_BUTTON, "Options for Salt Road"))
        first.click(first.find(pyatspi.ROLE_MENU_ITEM, "Move to Trash\u2026"))
        first.find(pyatspi.ROLE_DIALOG, "Move to Trash?")
        first.click(first.find(pyatspi.ROLE_PUSH_BUTTON, "Move to Trash"))
        first.absent(pyatspi.ROLE_DIALOG, "Move to Trash?")
        first.find(None, "\u201cSalt Road\u201d is in the Trash")
        first.absent(pyatspi.ROLE_LIST_ITEM, lambda name: name.startswith("Salt Road, "))
        self.assertFalse(os.path.exists(directory))
        self.assertEqual(first.close(), 0, first.diagnostics())


if __name__ == "__main__":
    main()
