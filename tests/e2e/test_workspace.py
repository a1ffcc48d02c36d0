#!/usr/bin/python3
"""The writing workspace driven as a writer would: chapters and pages created, written, dragged into
a new order, renamed and deleted, and every change found on disk."""

import json
import os
import re
import socket
import time

import pyatspi

from harness import Case, Timeout, main, wait_for, xdotool
from projects import write_project

ODT_BYTES = b"chapter file stand-in"  # the workspace only renames or removes a chapter's file


def read_manifest(directory):
    with open(os.path.join(directory, ".plotloom"), encoding="utf-8") as file:
        return json.load(file)


def by_title(records):
    return {record["title"]: record for record in records}


def orders(records):
    """{title: order} of chapters or pages."""
    return {record["title"]: record["order"] for record in records}


def inside(node, role, name=None, description=None):
    """The first descendant of `node` with this role, name and description (None: any)."""
    stack = [node]
    while stack:
        current = stack.pop()
        if current is not node and current.getRole() == role and name in (None, current.name) \
                and description in (None, current.description):
            return current
        stack.extend(current.getChildAtIndex(i) for i in range(current.childCount))
    raise AssertionError("no %s named %r inside %r" % (role, name, node.name))


class WorkspaceCase(Case):
    def wait_for_manifest(self, directory, condition, what, timeout=None):
        """Polls the manifest on disk until `condition(manifest)` holds and returns it."""
        def matching():
            manifest = read_manifest(directory)
            return manifest if condition(manifest) else None
        if timeout is None:
            return wait_for(matching, "the manifest to show " + what)
        return wait_for(matching, "the manifest to show " + what, timeout=timeout)

    @staticmethod
    def type_then_bold(app, text, plain, strong):
        """Types `plain` into the page, clicks Bold on the toolbar and types `strong`. Returns
        the offset of the first bold character."""
        app.click(text)
        xdotool("type", "--delay", "20", "--", plain)
        wait_for(lambda: app.text(text) == plain, "the first words")
        app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Bold"))
        xdotool("type", "--delay", "20", "--", strong)
        wait_for(lambda: app.text(text) == plain + strong, "the words typed after Bold, in the page")
        return len(plain)

    @staticmethod
    def create_novel(app, title):
        """A new novel from the welcome screen."""
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "New Project"))
        app.type_into(app.find(pyatspi.ROLE_TEXT, "Novel Title"), title)
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Create"))

    @staticmethod
    def create_first_chapter(app, title):
        """The first chapter, through the empty novel's "Create Chapter" button."""
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Create Chapter"))
        app.find(pyatspi.ROLE_DIALOG, "New Chapter")
        app.type_into(app.find(pyatspi.ROLE_TEXT, "Chapter Title"), title)
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Create"))
        app.absent(pyatspi.ROLE_DIALOG, "New Chapter")

    def open_seeded(self, home, title, chapters, words_per_page=0, prepare=None):
        """Writes a novel and its chapter files to disk (`prepare(directory)` adds to it
        first), starts plotloom and opens it from the recent list. Returns the running app and the
        novel's directory."""
        directory = write_project(home.projects, title, chapters, words_per_page=words_per_page)
        if prepare:
            prepare(directory)
        for chapter in read_manifest(directory)["chapters"]:
            with open(os.path.join(directory, chapter["fileName"]), "wb") as file:
                file.write(ODT_BYTES)
        app = self.start(home)
        app.window("plotloom")
        app.open_recent(title)
        app.find(pyatspi.ROLE_LIST_ITEM, chapters[0][0])
        return app, directory

    def open_written(self, home, title, chapters, environment=None):
        """A novel whose pages hold the given texts: [(chapter title, [page text, ...]), ...],
        opened in a new plotloom (with `environment` added to its own)."""
        directory = write_project(home.projects, title, [(name, len(texts)) for name, texts in chapters])
        manifest = read_manifest(directory)
        for chapter, (_, texts) in zip(manifest["chapters"], chapters):
            for page, text in zip(chapter["pages"], texts):
                page["content"] = text
                page["wordCount"] = len(text.split())
            chapter["wordCount"] = sum(page["wordCount"] for page in chapter["pages"])
            with open(os.path.join(directory, chapter["fileName"]), "wb") as file:
                file.write(ODT_BYTES)
        with open(os.path.join(directory, ".plotloom"), "w", encoding="utf-8") as file:
            json.dump(manifest, file, ensure_ascii=False, separators=(",", ":"))
        app = self.start(home, environment=environment)
        app.window("plotloom")
        app.open_recent(title)
        app.find(pyatspi.ROLE_LIST_ITEM, chapters[0][0])
        return app, directory

    @staticmethod
    def retitle(app, field, title):
        """Replaces the text a dialog's field opened with."""
        app.click(field)
        wait_for(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), "%r to take the focus" % field.name)
        app.key("ctrl+a")
        xdotool("type", "--delay", "15", "--", title)
        wait_for(lambda: app.text(field) == title, "%r to read %r" % (field.name, title))

    @staticmethod
    def drag(start, end, steps=10):
        """Presses at `start`, moves to `end` in steps and releases there after a short pause:
        GTK cancels a drop released before the target has answered the last move."""
        (x0, y0), (x1, y1) = start, end
        xdotool("mousemove", "--sync", str(x0), str(y0))
        xdotool("mousedown", "1")
        for step in range(1, steps + 1):
            xdotool("mousemove", "--sync", str(x0 + (x1 - x0) * step // steps), str(y0 + (y1 - y0) * step // steps))
        time.sleep(0.3)
        xdotool("mouseup", "1")

    def drag_until_stored(self, directory, start, end, condition, what, attempts=3):
        """Drags from `start()` to `end()` (found afresh each time) until the manifest shows what
        the drop does. GTK cancels a drop released before the target answered the last move, which
        a busy machine makes likely; a cancelled drop changes nothing, and the same drag again
        after one that did land changes nothing more."""
        for attempt in range(attempts):
            self.drag(start(), end())
            try:
                return self.wait_for_manifest(directory, condition, what, timeout=20)
            except Timeout:
                if attempt == attempts - 1:
                    raise

    @staticmethod
    def chapter_menu(app, chapter, item):
        app.click(inside(app.find(pyatspi.ROLE_LIST_ITEM, chapter), pyatspi.ROLE_TOGGLE_BUTTON, "Chapter Options"))
        app.click(app.find(pyatspi.ROLE_MENU_ITEM, item))

    @staticmethod
    def page_menu(app, page, item):
        x, y = app.centre(app.find(pyatspi.ROLE_LIST_ITEM, page))
        xdotool("mousemove", "--sync", str(x), str(y), "click", "3")
        app.click(app.find(pyatspi.ROLE_MENU_ITEM, item))

    @staticmethod
    def extents(node):
        return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


class Workspace(WorkspaceCase):
    def test_words_typed_just_before_closing_reach_the_disk(self):
        home = self.new_home()
        app = self.start(home)
        app.window("plotloom")
        self.create_novel(app, "Last Words")

        # An empty novel: the work area offers the first chapter.
        app.find(pyatspi.ROLE_LABEL, "No chapters yet")
        self.create_first_chapter(app, "Opening")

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

    def test_a_paragraph_typed_on_a_new_page_is_autosaved_with_its_word_counts(self):
        home = self.new_home()
        app = self.start(home)
        app.window("plotloom")
        self.create_novel(app, "Quayside")
        self.create_first_chapter(app, "Arrivals")

        # A few words on the chapter's first page, then straight to a new page: they must follow.
        editor = app.find(pyatspi.ROLE_TEXT, "Page text")
        app.click(editor)
        xdotool("type", "--delay", "10", "--", "Lamps along the quay")
        wait_for(lambda: app.text(editor).startswith("Lamps along the quay"), "the first words in the editor")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "New Page"))
        app.find(pyatspi.ROLE_DIALOG, "New Page")
        app.type_into(app.find(pyatspi.ROLE_TEXT, "Page Title"), "The Ferry")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Create"))
        app.absent(pyatspi.ROLE_DIALOG, "New Page")
        app.find(pyatspi.ROLE_LIST_ITEM, "The Ferry")
        wait_for(lambda: app.text(editor).strip() == "", "the new page's empty text in the editor")

        paragraph = "The ferry came in late, and nobody on the pier said a word about the storm."
        app.click(editor)
        xdotool("type", "--delay", "10", "--", paragraph)
        wait_for(lambda: app.text(editor).startswith(paragraph), "the paragraph in the editor")

        # The autosave, with the window still open.
        directory = os.path.join(home.projects, "Quayside")
        manifest = self.wait_for_manifest(
            directory,
            lambda m: by_title(m["chapters"][0]["pages"]).get("The Ferry", {}).get("content") == paragraph + "\n",
            "the paragraph on its page")
        self.assertEqual(len(manifest["chapters"]), 1)
        chapter = manifest["chapters"][0]
        self.assertEqual(chapter["title"], "Arrivals")
        pages = by_title(chapter["pages"])
        self.assertEqual(sorted(pages), ["Page 1", "The Ferry"])
        self.assertEqual(pages["Page 1"]["content"], "Lamps along the quay\n")
        self.assertEqual(pages["Page 1"]["wordCount"], 4)
        self.assertEqual(pages["The Ferry"]["wordCount"], 16)
        self.assertEqual(orders(chapter["pages"]), {"Page 1": 0, "The Ferry": 1})
        self.assertEqual(chapter["wordCount"], 20)
        wait_for(lambda: app.find(pyatspi.ROLE_LIST_ITEM, "Arrivals").description == "20 words",
                 "the chapter row to count 20 words")
        self.assertEqual(app.close(), 0, app.diagnostics())


    def test_the_first_sentence_lands_after_each_way_of_creating_and_close_novel_returns_to_the_list(self):
        home = self.new_home()
        app = self.start(home)
        app.window("plotloom")
        self.create_novel(app, "Salt Road")

        def create(how, dialog, field, title):
            if how.startswith("ctrl+"):
                app.key(how)
            else:
                app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, how))
            app.find(pyatspi.ROLE_DIALOG, dialog)
            app.type_into(app.find(pyatspi.ROLE_TEXT, field), title)
            app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Create"))
            app.absent(pyatspi.ROLE_DIALOG, dialog)

        # Each way of creating, then a sentence typed at once, without a click on the page first:
        # it lands on the new page (before, a space pressed the button again or went nowhere).
        ways = [
            ("Create Chapter", "New Chapter", "Chapter Title", "Harbour", "The boats came in."),
            ("New Page", "New Page", "Page Title", "Dusk", "Gulls rose over the pier."),
            ("ctrl+n", "New Page", "Page Title", "Night", "Nobody spoke."),
            ("ctrl+shift+n", "New Chapter", "Chapter Title", "Storm", "Then the wind."),
        ]
        for how, dialog, field, title, sentence in ways:
            with self.subTest(how=how):
                create(how, dialog, field, title)
                text = app.find(pyatspi.ROLE_TEXT, "Page text")
                wait_for(lambda: text.getState().contains(pyatspi.STATE_FOCUSED), "the keyboard on the new page")
                xdotool("type", "--delay", "15", "--", sentence)
                wait_for(lambda: app.text(text) == sentence, "%r on the new page" % sentence)
                self.assertEqual(app.find_all(pyatspi.ROLE_DIALOG), [], "a dialog opened while typing")

        # Close Novel: the words saved, and the window shows the list of novels again.
        app.key("ctrl+w")
        app.find(pyatspi.ROLE_PUSH_BUTTON, "New Project")
        app.find(pyatspi.ROLE_LIST_ITEM, lambda name: name.startswith("Salt Road, 2 chapters"))
        manifest = read_manifest(os.path.join(home.projects, "Salt Road"))
        typed = {(chapter["title"], page["title"]): page["content"]
                 for chapter in manifest["chapters"] for page in chapter["pages"]}
        self.assertEqual(typed, {("Harbour", "Page 1"): "The boats came in.\n",
                                 ("Harbour", "Dusk"): "Gulls rose over the pier.\n",
                                 ("Harbour", "Night"): "Nobody spoke.\n",
                                 ("Storm", "Page 1"): "Then the wind.\n"})
        # And opens again from there.
        app.open_recent("Salt Road")
        self.assertEqual(app.close(), 0, app.diagnostics())


class TwoWindows(WorkspaceCase):
    def test_two_windows_on_one_novel_see_each_others_words_and_never_overwrite_them(self):
        """Two plotloom processes with the same novel open: what one saves appears in the other's
        open page, and the other writes on from there; neither fork nor loss."""
        home = self.new_home()
        first, directory = self.open_seeded(home, "Shared", [("One", 1)])
        first_window = first.window("plotloom")
        first_editor = first.find(pyatspi.ROLE_TEXT, "Page text")
        first.click(first_editor)
        xdotool("type", "--delay", "10", "--", "alpha")
        self.wait_for_manifest(directory, lambda m: m["chapters"][0]["pages"][0]["content"] == "alpha\n",
                               "the first window's words")

        # The second window opens the novel as the first left it and writes on.
        second = self.start(home)
        second.window("plotloom")
        second.open_recent("Shared")
        second_editor = second.find(pyatspi.ROLE_TEXT, "Page text")
        wait_for(lambda: second.text(second_editor).startswith("alpha"), "the saved words in the second window")
        second.click(second_editor)
        second.key("ctrl+End")
        xdotool("type", "--delay", "10", "--", " beta")
        self.wait_for_manifest(directory, lambda m: m["chapters"][0]["pages"][0]["content"] == "alpha beta\n",
                               "the second window's words")

        # The first window shows them without being asked, and its writing goes on after them.
        wait_for(lambda: first.text(first_editor).startswith("alpha beta"), "the second window's words in the first")
        # The window manager brings it to the front and gives it the keyboard, as a click on it would.
        xdotool("windowactivate", "--sync", str(first_window.id))
        first.click(first_editor)
        first.key("ctrl+End")
        xdotool("type", "--delay", "10", "--", " gamma")
        self.wait_for_manifest(directory,
                               lambda m: m["chapters"][0]["pages"][0]["content"] == "alpha beta gamma\n",
                               "both windows' words")
        wait_for(lambda: second.text(second_editor).startswith("alpha beta gamma"),
                 "the first window's words in the second")
        self.assertFalse(os.path.exists(directory + " (conflict copy)"))
        self.assertEqual(first.close(), 0, first.diagnostics())
        self.assertEqual(second.close(), 0, second.diagnostics())

class Reordering(WorkspaceCase):
    def test_dragging_a_chapter_and_a_page_writes_the_new_order(self):
        home = self.new_home()
        app, directory = self.open_seeded(home, "Tide Tables", [("Alpha", 3), ("Beta", 1), ("Gamma", 1)],
                                          words_per_page=3)

        # Alpha by its handle to below Gamma: Beta, Gamma, Alpha.
        def below_gamma():
            gamma = self.extents(app.find(pyatspi.ROLE_LIST_ITEM, "Gamma"))
            return gamma.x + gamma.width // 2, gamma.y + gamma.height * 3 // 4
        manifest = self.drag_until_stored(
            directory,
            lambda: app.centre(inside(app.find(pyatspi.ROLE_LIST_ITEM, "Alpha"), pyatspi.ROLE_PANEL,
                                      description="Drag to reorder")),
            below_gamma, lambda m: orders(m["chapters"]) == {"Beta": 0, "Gamma": 1, "Alpha": 2}, "Beta, Gamma, Alpha")
        self.assertEqual([len(c["pages"]) for c in manifest["chapters"]], [1, 1, 3])
        chapter_list = app.find(pyatspi.ROLE_LIST_BOX, "Chapter List")

        def chapter_rows():
            chapter_list.clear_cache()
            return [row.name for row in chapter_list]
        wait_for(lambda: chapter_rows() == ["Beta", "Gamma", "Alpha"], "the chapter list in its new order")

        # Alpha is still open: its Page 3, grabbed anywhere on the row, to above Page 1.
        def above_page_1():
            page_1 = self.extents(app.find(pyatspi.ROLE_LIST_ITEM, "Page 1"))
            return page_1.x + page_1.width // 2, page_1.y + page_1.height // 4
        manifest = self.drag_until_stored(
            directory, lambda: app.centre(app.find(pyatspi.ROLE_LIST_ITEM, "Page 3")), above_page_1,
            lambda m: orders(by_title(m["chapters"])["Alpha"]["pages"]) == {"Page 3": 0, "Page 1": 1, "Page 2": 2},
            "Alpha's pages as Page 3, Page 1, Page 2")
        self.assertEqual(orders(manifest["chapters"]), {"Beta": 0, "Gamma": 1, "Alpha": 2})
        self.assertEqual(by_title(manifest["chapters"])["Alpha"]["wordCount"], 9)
        self.assertEqual(app.close(), 0, app.diagnostics())


class RenamingAndDeleting(WorkspaceCase):
    def test_chapters_and_pages_renamed_and_deleted_through_their_menus(self):
        home = self.new_home()
        app, directory = self.open_seeded(home, "Ledger", [("Alpha", 3), ("Beta", 1), ("Gamma", 2)],
                                          words_per_page=5)

        # A new title with characters a file name cannot hold: the chapter file follows it.
        self.chapter_menu(app, "Alpha", "Rename")
        app.find(pyatspi.ROLE_DIALOG, "Rename Chapter")
        self.retitle(app, app.find(pyatspi.ROLE_TEXT, "Chapter Title"), "Why? Because")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Rename"))
        app.absent(pyatspi.ROLE_DIALOG, "Rename Chapter")
        manifest = self.wait_for_manifest(directory, lambda m: "Why? Because" in by_title(m["chapters"]),
                                          "the new chapter title")
        renamed = by_title(manifest["chapters"])["Why? Because"]
        self.assertEqual(renamed["fileName"], "Why_ Because.odt")
        self.assertEqual((renamed["order"], len(renamed["pages"])), (0, 3))
        self.assertFalse(os.path.exists(os.path.join(directory, "Alpha.odt")))
        with open(os.path.join(directory, "Why_ Because.odt"), "rb") as file:
            self.assertEqual(file.read(), ODT_BYTES, "the chapter file was not moved")

        # Cancel keeps Gamma; deleting Beta removes its file and closes the gap in the order.
        self.chapter_menu(app, "Gamma", "Delete")
        app.find(pyatspi.ROLE_DIALOG, "Delete Chapter")
        app.find(pyatspi.ROLE_LABEL, 'Are you sure you want to delete "Gamma"? Its pages can be brought back from '
                 '\u201cDeleted Pages\u2026\u201d in the novel\u2019s menu.')
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Cancel"))
        app.absent(pyatspi.ROLE_DIALOG, "Delete Chapter")
        self.chapter_menu(app, "Beta", "Delete")
        app.find(pyatspi.ROLE_DIALOG, "Delete Chapter")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Delete"))
        app.absent(pyatspi.ROLE_DIALOG, "Delete Chapter")
        manifest = self.wait_for_manifest(directory, lambda m: "Beta" not in by_title(m["chapters"]), "Beta gone")
        self.assertEqual(orders(manifest["chapters"]), {"Why? Because": 0, "Gamma": 1})
        self.assertFalse(os.path.exists(os.path.join(directory, "Beta.odt")))
        self.assertTrue(os.path.exists(os.path.join(directory, "Gamma.odt")))

        # The renamed chapter is still open; its pages through their right-click menu.
        self.page_menu(app, "Page 2", "Rename")
        app.find(pyatspi.ROLE_DIALOG, "Rename Page")
        self.retitle(app, app.find(pyatspi.ROLE_TEXT, "Page Title"), "Interlude")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Rename"))
        app.absent(pyatspi.ROLE_DIALOG, "Rename Page")
        self.wait_for_manifest(
            directory, lambda m: "Interlude" in by_title(by_title(m["chapters"])["Why? Because"]["pages"]),
            "the new page title")

        self.page_menu(app, "Page 1", "Delete")
        app.find(pyatspi.ROLE_DIALOG, "Delete Page")
        app.find(pyatspi.ROLE_LABEL, 'Are you sure you want to delete "Page 1"?')
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Delete"))
        app.absent(pyatspi.ROLE_DIALOG, "Delete Page")
        manifest = self.wait_for_manifest(
            directory, lambda m: "Page 1" not in by_title(by_title(m["chapters"])["Why? Because"]["pages"]),
            "Page 1 gone")
        chapter = by_title(manifest["chapters"])["Why? Because"]
        self.assertEqual(orders(chapter["pages"]), {"Interlude": 0, "Page 3": 1})
        self.assertEqual(chapter["wordCount"], 10)
        # The deleted pages' text is kept beside the manifest, for "Deleted Pages"; the lock says
        # where the novel is open while it is, and goes when it closes.
        lock = ".plotloom-lock-" + re.sub(r"[^A-Za-z0-9._-]", "_", socket.gethostname()[:64])
        self.assertEqual(sorted(os.listdir(directory)),
                         sorted([".plotloom", ".plotloom-snapshots", lock, "Gamma.odt", "Why_ Because.odt"]))
        self.assertEqual(app.close(), 0, app.diagnostics())
        self.assertNotIn(lock, os.listdir(directory))



class SplitView(WorkspaceCase):
    @staticmethod
    def page_texts(app, count):
        """The pages' text fields once `count` show, left to right (top to bottom when narrow)."""
        def shown():
            found = app.find_all(pyatspi.ROLE_TEXT, "Page text")
            return found if len(found) == count else None
        found = wait_for(shown, "%d pages on screen" % count)
        return sorted(found, key=lambda node: (WorkspaceCase.extents(node).x, WorkspaceCase.extents(node).y))

    def type_in(self, app, text, words):
        before = app.text(text)
        app.click(text)
        wait_for(lambda: text.getState().contains(pyatspi.STATE_FOCUSED), "the page to take the keyboard")
        app.key("ctrl+End")
        xdotool("type", "--delay", "15", "--", words)
        wait_for(lambda: app.text(text) == before + words, "%r on its page" % words)

    def test_two_pages_typed_in_turn_are_both_on_disk_and_the_page_beside_comes_back(self):
        home = self.new_home()
        app, directory = self.open_written(home, "Tides", [("Harbour", ["", ""])])
        keys = sorted(read_manifest(directory)["chapters"][0]["pages"][0])
        self.page_menu(app, "Page 2", "Open Beside")
        left, right = self.page_texts(app, 2)

        self.type_in(app, left, "The tide turned.")
        self.type_in(app, right, "Check the tide tables.")
        self.type_in(app, left, " Gulls rose.")
        self.type_in(app, right, " Too slow?")
        manifest = self.wait_for_manifest(
            directory,
            lambda m: [page["content"] for page in m["chapters"][0]["pages"]] ==
            ["The tide turned. Gulls rose.\n", "Check the tide tables. Too slow?\n"],
            "both pages' words")
        pages = by_title(manifest["chapters"][0]["pages"])
        self.assertEqual((pages["Page 1"]["wordCount"], pages["Page 2"]["wordCount"]), (5, 6))
        self.assertEqual(manifest["chapters"][0]["wordCount"], 11)
        self.assertEqual(sorted(pages["Page 2"]), keys, "the manifest holds nothing of the page beside")
        self.assertEqual(app.close(), 0, app.diagnostics())

        # Started again: the page beside is there, with its words.
        app = self.start(home)
        app.window("plotloom")
        app.open_recent("Tides")
        left, right = self.page_texts(app, 2)
        self.assertEqual(app.text(left), "The tide turned. Gulls rose.")
        self.assertEqual(app.text(right), "Check the tide tables. Too slow?")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Close the Page Beside"))
        (text,) = self.page_texts(app, 1)

        # Its shortcut: the page being written beside itself, one document on both sides.
        app.click(text)
        app.key("ctrl+shift+b")
        left, right = self.page_texts(app, 2)
        self.type_in(app, right, " At last.")
        wait_for(lambda: app.text(left) == "The tide turned. Gulls rose. At last.", "the words on the other side")
        app.key("ctrl+shift+b")
        self.page_texts(app, 1)
        self.assertEqual(app.close(), 0, app.diagnostics())
        pages = read_manifest(directory)["chapters"][0]["pages"]
        self.assertEqual(pages[0]["content"], "The tide turned. Gulls rose. At last.\n")


if __name__ == "__main__":
    main()
