#!/usr/bin/python3
"""The tools a novelist uses on the whole book: find and replace in every chapter, snapshots of a
page and deleted pages brought back, and word targets that follow the typing."""

import glob
import json
import os

import pyatspi

from harness import Timeout, main, wait_for, xdotool
from test_workspace import WorkspaceCase, read_manifest


def contents_on_disk(directory):
    """Each page's text on disk, by page title within chapter title."""
    return {(chapter["title"], page["title"]): page["content"]
            for chapter in read_manifest(directory)["chapters"] for page in chapter["pages"]}


def snapshots_on_disk(directory, page_id):
    return sorted(glob.glob(os.path.join(directory, ".plotloom-snapshots", page_id, "*.json")))


def page_id(directory, chapter_title, page_title):
    for chapter in read_manifest(directory)["chapters"]:
        for page in chapter["pages"]:
            if chapter["title"] == chapter_title and page["title"] == page_title:
                return page["id"]
    raise AssertionError("no page %r in %r" % (page_title, chapter_title))


def within(app, node, role):
    """Whether the control lies in a window of this role (a dialog, say)."""
    while node is not None:
        if node.getRole() == role:
            return True
        node = node.parent
    return False


class NovelTools(WorkspaceCase):
    def test_a_word_in_two_chapters_is_found_in_both_and_replaced_everywhere(self):
        home = self.new_home()
        app, directory = self.open_written(home, "Harbours", [
            ("Arrival", ["The harbour was quiet.\n", "Nothing here.\n"]),
            ("Departure", ["They left the Harbour at dawn.\n"]),
        ])
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        app.point_at(text)
        app.key("ctrl+shift+f")
        field = app.find(None, "Search the novel")
        wait_for(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), "the search field to take the keyboard")
        xdotool("type", "--delay", "20", "--", "harbour")
        # Listed under both chapters, each with its page and the words around the match.
        app.find(pyatspi.ROLE_TABLE_CELL, "Arrival")
        app.find(pyatspi.ROLE_TABLE_CELL, "Departure")
        app.find(pyatspi.ROLE_TABLE_CELL, "The harbour was quiet.")
        app.find(pyatspi.ROLE_TABLE_CELL, "They left the Harbour at dawn.")
        app.find(pyatspi.ROLE_LABEL, "2 matches in 2 pages")

        # A result opens its page. A click that lands while the search of the last letters still
        # replaces the list (a busy machine) finds no row, and is tried again.
        for attempt in range(4):
            app.click(app.find(pyatspi.ROLE_TABLE_CELL, "They left the Harbour at dawn."))
            try:
                wait_for(lambda: app.text(text) == "They left the Harbour at dawn.", "the match's page to open",
                         timeout=15)
                break
            except Timeout:
                if attempt == 3:
                    raise

        # Replace All: asked first with the counts, then both pages change on disk, each kept first.
        app.type_into(app.find(None, "Replace with"), "port")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Replace All"))
        app.find(pyatspi.ROLE_LABEL, lambda name: "2 matches in 2 pages" in name and "Replace" in name)
        confirm = [button for button in app.find_all(pyatspi.ROLE_PUSH_BUTTON, "Replace All")
                   if within(app, button, pyatspi.ROLE_DIALOG)]
        self.assertEqual(len(confirm), 1)
        app.click(confirm[0])
        wait_for(lambda: contents_on_disk(directory) == {
            ("Arrival", "Page 1"): "The port was quiet.\n",
            ("Arrival", "Page 2"): "Nothing here.\n",
            ("Departure", "Page 1"): "They left the port at dawn.\n",
        }, "both pages to change on disk")
        for chapter in ("Arrival", "Departure"):
            self.assertEqual(len(snapshots_on_disk(directory, page_id(directory, chapter, "Page 1"))), 1, chapter)
        self.assertEqual(snapshots_on_disk(directory, page_id(directory, "Arrival", "Page 2")), [])
        wait_for(lambda: app.text(text) == "They left the port at dawn.", "the page on screen to change")
        self.assertEqual(app.close(), 0, app.diagnostics())

    def test_a_restored_snapshot_brings_the_old_text_back_on_screen_and_on_disk(self):
        home = self.new_home()
        app, directory = self.open_written(home, "Drafts", [("One", ["The first draft of the scene.\n"])])
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        the_page = page_id(directory, "One", "Page 1")
        app.click(text)
        app.key("ctrl+shift+s")
        app.find(pyatspi.ROLE_PUSH_BUTTON, "Take Snapshot")
        wait_for(lambda: len(snapshots_on_disk(directory, the_page)) == 1, "the snapshot on disk")
        row = app.find(pyatspi.ROLE_LIST_ITEM, "Snapshot")

        # A bold rewrite, on disk.
        app.click(text)
        app.key("ctrl+a")
        xdotool("type", "--delay", "20", "--", "A bold rewrite.")
        wait_for(lambda: contents_on_disk(directory)[("One", "Page 1")] == "A bold rewrite.\n", "the rewrite on disk")

        # The snapshot compared and restored: the old text is back, and the rewrite was kept first.
        app.click(row)
        app.find(None, "Differences")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Restore"))
        wait_for(lambda: app.text(app.find(pyatspi.ROLE_TEXT, "Page text")) == "The first draft of the scene.",
                 "the old text on screen")
        wait_for(lambda: contents_on_disk(directory)[("One", "Page 1")] == "The first draft of the scene.\n",
                 "the old text on disk")
        wait_for(lambda: len(snapshots_on_disk(directory, the_page)) == 2, "the rewrite kept before the restore")
        self.assertEqual(app.close(), 0, app.diagnostics())

    def test_a_deleted_page_comes_back_from_deleted_pages(self):
        home = self.new_home()
        app, directory = self.open_written(home, "Losses", [("One", ["Keep me.\n", "Bring me back.\n"])])
        row = app.find(pyatspi.ROLE_LIST_ITEM, "Page 2")
        x, y = app.centre(row)
        xdotool("mousemove", "--sync", str(x), str(y), "click", "3")
        app.click(app.find(pyatspi.ROLE_MENU_ITEM, "Delete"))
        confirm = [button for button in app.find_all(pyatspi.ROLE_PUSH_BUTTON, "Delete")
                   if within(app, button, pyatspi.ROLE_DIALOG)]
        self.assertEqual(len(confirm), 1)
        app.click(confirm[0])
        app.absent(pyatspi.ROLE_LIST_ITEM, "Page 2")
        wait_for(lambda: ("One", "Page 2") not in contents_on_disk(directory), "the page to go from the disk")

        app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Main menu"))
        app.click(app.find(None, "Deleted Pages\u2026"))
        app.find(pyatspi.ROLE_LIST_ITEM, "Page 2")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Restore"))
        app.find(pyatspi.ROLE_LIST_ITEM, "Page 2")
        wait_for(lambda: contents_on_disk(directory).get(("One", "Page 2")) == "Bring me back.\n",
                 "the page back on disk")
        wait_for(lambda: app.text(app.find(pyatspi.ROLE_TEXT, "Page text")) == "Bring me back.", "the page on screen")
        self.assertEqual(app.close(), 0, app.diagnostics())

    def test_a_target_shows_progress_that_follows_the_typing(self):
        home = self.new_home()
        app, directory = self.open_written(home, "Goals", [("One", ["Two words\n"])])
        app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Novel Options"))
        app.click(app.find(None, "Word Targets\u2026"))
        for field, value in (("Novel target", "100"), ("Daily target", "10")):
            node = app.find(pyatspi.ROLE_SPIN_BUTTON, field)
            app.click(node)
            app.key("ctrl+a")
            xdotool("type", "--delay", "20", "--", value)
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Set"))
        novel = app.find(pyatspi.ROLE_LEVEL_BAR, "Novel target")
        wait_for(lambda: "2 of 100 words" in novel.description, "the novel's progress")
        today = app.find(pyatspi.ROLE_LEVEL_BAR, "Today's target")
        wait_for(lambda: "0 of 10 words" in today.description, "today's progress")

        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        app.click(text)
        app.key("ctrl+End")
        xdotool("type", "--delay", "30", "--", " and three more")
        wait_for(lambda: "3 of 10 words" in today.description, "today's progress to follow the typing")
        wait_for(lambda: "5 of 100 words" in novel.description, "the novel's progress to follow the typing")
        self.assertEqual(app.close(), 0, app.diagnostics())
        stats = json.load(open(os.path.join(directory, ".plotloom-stats"), encoding="utf-8"))
        self.assertEqual(stats["targets"], {"novel": 100, "daily": 10})
        self.assertEqual(sum(stats["days"].values()), 3)


if __name__ == "__main__":
    main()
