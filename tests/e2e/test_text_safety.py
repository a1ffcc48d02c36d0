#!/usr/bin/python3
"""Ordinary use never costs the writer a word: keys on a fresh confirmation, typing after a toolbar
click, a page the text view cannot hold as stored, suggestions that arrive late or elsewhere, a
novel that cannot be created, and a close request at any moment."""

import datetime
import json
import os

import pyatspi

from completion_server import CompletionServer, store_ai_settings
from harness import Timeout, main, repeats, wait_for, xdotool
from projects import write_project
from test_workspace import WorkspaceCase, read_manifest


def all_inside(node, role, name):
    """The showing descendants of `node` (a window) with this role and name; `name` may be a
    callable that tests the name."""
    node.clear_cache()
    found, stack = [], [node]
    while stack:
        current = stack.pop()
        if current is None or (current is not node and not current.getState().contains(pyatspi.STATE_SHOWING)):
            continue
        if current is not node and current.getRole() == role \
                and (name(current.name) if callable(name) else current.name == name):
            found.append(current)
        stack.extend(current.getChildAtIndex(i) for i in range(current.childCount))
    return found


def manifest_bytes(directory):
    with open(os.path.join(directory, ".plotloom"), "rb") as file:
        return file.read()


class TextSafety(WorkspaceCase):
    def open_from_list(self, app, title):
        app.window("plotloom")
        app.open_recent(title)
        return app.find(pyatspi.ROLE_TEXT, "Page text")

    def test_keys_on_a_fresh_confirmation_never_delete(self):
        home = self.new_home()
        app, directory = self.open_seeded(home, "Harbour", [("Alpha", 2), ("Beta", 1)], words_per_page=3)
        before = manifest_bytes(directory)
        for key in ("Return", "space", "Escape"):
            for open_menu, title in ((lambda: self.chapter_menu(app, "Beta", "Delete"), "Delete Chapter"),
                                     (lambda: self.page_menu(app, "Page 2", "Delete"), "Delete Page")):
                open_menu()
                app.find(pyatspi.ROLE_DIALOG, title)
                cancel = app.find(pyatspi.ROLE_PUSH_BUTTON, "Cancel")
                wait_for(lambda: cancel.getState().contains(pyatspi.STATE_FOCUSED),
                         "Cancel to have the keyboard in %r" % title)
                app.point_at(cancel)  # the keys go to the window under the pointer
                app.key(key)
                app.absent(pyatspi.ROLE_DIALOG, title)
        app.find(pyatspi.ROLE_LIST_ITEM, "Beta")
        app.find(pyatspi.ROLE_LIST_ITEM, "Page 2")
        self.assertEqual(app.close(), 0, app.diagnostics())
        self.assertEqual(manifest_bytes(directory), before, "a key deleted something")

    def test_typing_after_a_toolbar_click_lands_in_the_page_with_its_format(self):
        home = self.new_home()
        app, directory = self.open_seeded(home, "Ink", [("One", 1)])
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        self.type_then_bold(app, text, "plain ", "strong words")
        attributes, start, end = text.queryText().getAttributeRun(8, False)
        self.assertIn("weight:700", attributes, "the words typed after Bold are not bold")
        self.assertEqual(getattr(app.focused(), "name", None), "Page text")
        self.wait_for_manifest(directory, lambda m: m["chapters"][0]["pages"][0]["content"] == "plain strong words\n",
                               "the words saved")
        self.assertEqual(app.close(), 0, app.diagnostics())

    def test_a_page_the_view_cannot_hold_keeps_its_words_and_looking_writes_nothing(self):
        home = self.new_home()
        three_days_ago = datetime.datetime.now() - datetime.timedelta(days=3, hours=1)
        directory = write_project(home.projects, "Signal", [("One", 2)], last_modified=three_days_ago)
        manifest = read_manifest(directory)
        manifest["chapters"][0]["pages"][0]["content"] = "Before\u0000after and more"
        manifest["chapters"][0]["pages"][0]["wordCount"] = 3
        with open(os.path.join(directory, ".plotloom"), "w", encoding="utf-8") as file:
            json.dump(manifest, file, ensure_ascii=False, separators=(",", ":"))
        before = manifest_bytes(directory)

        app = self.start(home)
        text = self.open_from_list(app, "Signal")
        wait_for(lambda: app.text(text) == "Before\u2400after and more", "the page shown with the symbol for NUL")
        # Looking around: the caret moves, the other page and back.
        app.click(text)
        app.key("End", "Left", "Left", "shift+Home")
        app.click(app.find(pyatspi.ROLE_LIST_ITEM, "Page 2"))
        wait_for(lambda: app.text(text) == "", "page 2")
        app.click(app.find(pyatspi.ROLE_LIST_ITEM, "Page 1"))
        wait_for(lambda: app.text(text) == "Before\u2400after and more", "page 1 again")
        self.assertEqual(app.close(), 0, app.diagnostics())
        self.assertEqual(manifest_bytes(directory), before, "looking wrote the manifest")

        # The recent list still tells when the novel was last changed.
        app = self.start(home)
        app.window("plotloom")
        app.find(pyatspi.ROLE_LIST_ITEM, "Signal, 1 chapters \u00b7 3 days ago")
        self.assertEqual(app.close(), 0, app.diagnostics())

    def test_a_suggestion_lands_only_where_it_was_asked_for(self):
        server = CompletionServer("calm", delay=2.0)
        self.addCleanup(server.shutdown)
        home = self.new_home()
        directory = write_project(home.projects, "Sea", [("One", 2)])
        store_ai_settings(home, server.url)
        app = self.start(home, environment={"G_MESSAGES_DEBUG": "Plotloom"})
        text = self.open_from_list(app, "Sea")
        wait_for(lambda: "[AI] Loaded: enabled=true" in app.stderr(), "the stored settings to be loaded")

        # Asked on page 1; the answer comes once the writer is on page 2.
        app.click(text)
        xdotool("type", "--delay", "20", "--", "The sea was ")
        wait_for(lambda: server.texts() == ["The sea was "], "the request for page 1")
        app.click(app.find(pyatspi.ROLE_LIST_ITEM, "Page 2"))
        wait_for(lambda: app.text(text) == "", "page 2")
        wait_for(lambda: '[Editor] Got suggestion: "calm"' in app.stderr(), "the late word")
        self.assertEqual(app.find_all(pyatspi.ROLE_LABEL, "calm"), [], "the word asked for on page 1 shows on page 2")

        # On page 2: the ghost shows, a letter that does not begin it drops it, Right Arrow adds nothing.
        app.click(text)
        xdotool("type", "--delay", "20", "--", "Waves ")
        app.find(pyatspi.ROLE_LABEL, "calm")
        xdotool("type", "--", "l")
        app.absent(pyatspi.ROLE_LABEL, "calm")
        app.key("Right")
        xdotool("type", "--", "x")
        wait_for(lambda: app.text(text) == "Waves lx", "the page to read what was typed, nothing more")
        self.assertEqual(app.close(), 0, app.diagnostics())
        pages = read_manifest(directory)["chapters"][0]["pages"]
        self.assertEqual([page["content"] for page in pages], ["The sea was \n", "Waves lx\n"])

    def test_two_windows_typing_at_once_each_get_their_own_suggestion(self):
        server = CompletionServer("calm")
        self.addCleanup(server.shutdown)
        home = self.new_home()
        write_project(home.projects, "Sea", [("One", 1)])
        write_project(home.projects, "Lake", [("One", 1)])
        store_ai_settings(home, server.url)
        app = self.start(home, environment={"G_MESSAGES_DEBUG": "Plotloom"})
        self.open_from_list(app, "Sea")
        wait_for(lambda: "[AI] Loaded: enabled=true" in app.stderr(), "the stored settings to be loaded")
        first = app.window("plotloom")
        app.click(app.find(pyatspi.ROLE_TEXT, "Page text"))
        app.key("ctrl+o")
        second = wait_for(lambda: next((w for w in app.windows() if w.mapped and w.title == "plotloom"
                                        and w.id != first.id), None), "a second window")
        # Side by side (there is no window manager to place them).
        for window, x in ((first, 0), (second, 800)):
            xdotool("windowsize", "--sync", str(window.id), "790", "900")
            xdotool("windowmove", "--sync", str(window.id), str(x), "0")
        frames = lambda: [node for node in app.find_all(pyatspi.ROLE_FRAME) if node.name == "plotloom"]
        wait_for(lambda: len(frames()) == 2, "both windows in the accessibility tree")
        left, right = sorted(frames(), key=lambda frame: app.centre(frame)[0])
        lake_row = lambda: next(iter(all_inside(right, pyatspi.ROLE_LIST_ITEM, lambda name: name.startswith("Lake, "))),
                                None)
        app.click(wait_for(lake_row, "the novel Lake in the second window"))
        # A click that lands while the list is still being laid out (a busy machine) is tried again.
        for _ in range(4):
            try:
                wait_for(lambda: all_inside(right, pyatspi.ROLE_TEXT, "Page text"), "the page of Lake", timeout=15)
                break
            except Timeout:
                if lake_row() is not None:
                    app.click(lake_row())
        pages = {}
        for frame, words in ((left, "The sea was"), (right, "The lake was")):
            pages[frame] = wait_for(lambda: next(iter(all_inside(frame, pyatspi.ROLE_TEXT, "Page text")), None),
                                    "the page of %r" % words)
            app.click(pages[frame])
            xdotool("type", "--delay", "20", "--", words)
            wait_for(lambda: app.text(pages[frame]) == words, "%r in its window" % words)
        # A space in each window, well within half a second: one xdotool run, no lookups between.
        (x1, y1), (x2, y2) = app.centre(pages[left]), app.centre(pages[right])
        xdotool("mousemove", "--sync", str(x1), str(y1), "click", "1", "key", "ctrl+End", "space",
                "mousemove", "--sync", str(x2), str(y2), "click", "1", "key", "ctrl+End", "space")
        for frame in (left, right):
            wait_for(lambda: all_inside(frame, pyatspi.ROLE_LABEL, "calm"), "the suggestion in each window")
        # (A space typed earlier asked too; its word was dropped when it came.)
        self.assertTrue({"The lake was ", "The sea was "} <= set(server.texts()), server.texts())
        second.close()
        wait_for(lambda: second.id not in {w.id for w in app.windows() if w.mapped}, "the second window to close")
        self.assertEqual(app.close(), 0, app.diagnostics())

    def test_a_novel_that_cannot_be_created_says_why(self):
        home = self.new_home()
        with open(home.documents, "w") as file:  # the documents folder is a file: no projects folder
            file.write("not a folder")
        app = self.start(home)
        app.window("plotloom")
        self.create_novel(app, "Nowhere")
        app.find(pyatspi.ROLE_NOTIFICATION, lambda name: name.startswith("Could not create the novel: "))
        app.find(pyatspi.ROLE_PUSH_BUTTON, "New Project")
        self.assertEqual(app.close(), 0, app.diagnostics())

    def test_a_close_right_after_the_workspace_appears_always_closes(self):
        for run in range(repeats(20)):
            home = self.new_home()
            app = self.start(home)
            app.window("plotloom")
            self.create_novel(app, "Quick %d" % run)
            app.find(pyatspi.ROLE_LABEL, "No chapters yet")
            self.assertEqual(app.close(), 0, "run %d\n%s" % (run, app.diagnostics()))

    def test_a_close_while_a_dialog_or_menu_is_open_closes(self):
        # GTK drops a close request for a window while a modal dialog or a menu holds the grab.
        home = self.new_home()
        app = self.start(home)
        app.window("plotloom")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "New Project"))
        app.type_into(app.find(pyatspi.ROLE_TEXT, "Novel Title"), "Unsaid")
        self.assertEqual(app.close(), 0, app.diagnostics())
        self.assertFalse(os.path.exists(os.path.join(home.projects, "Unsaid")), "the dialog was confirmed")

        # In the workspace, with words still waiting for their save.
        app, directory = self.open_seeded(self.new_home(), "Open Door", [("One", 1)])
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        app.click(text)
        xdotool("type", "--delay", "20", "--", "last words")
        wait_for(lambda: app.text(text) == "last words", "the words in the page")
        self.chapter_menu(app, "One", "Rename")
        app.find(pyatspi.ROLE_DIALOG, "Rename Chapter")
        self.assertEqual(app.close(), 0, app.diagnostics())
        manifest = read_manifest(directory)
        self.assertEqual(manifest["chapters"][0]["title"], "One")
        self.assertEqual(manifest["chapters"][0]["pages"][0]["content"], "last words\n")

        # With a menu open (it holds a grab too).
        app, directory = self.open_seeded(self.new_home(), "Open Menu", [("One", 1)])
        x, y = app.centre(app.find(pyatspi.ROLE_LIST_ITEM, "Page 1"))
        xdotool("mousemove", "--sync", str(x), str(y), "click", "3")
        app.find(pyatspi.ROLE_MENU_ITEM, "Delete")
        self.assertEqual(app.close(), 0, app.diagnostics())


if __name__ == "__main__":
    main()
