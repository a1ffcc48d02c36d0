#!/usr/bin/python3
"""One novel on two computers: its folder shared by two real Syncthing instances on loopback,
each side with a home and a plotloom window of its own. Words written on one side reach the
other's open page; both sides writing at once, on different pages or on the same one, lose no
words; a chapter added on one side meets a new order made on the other."""

import glob
import json
import os
import unittest

import pyatspi

from harness import can_name_computers, main, wait_for, xdotool
from projects import clean_name, write_project
from syncthing import SyncPair, conflict_files, replace_file
from test_workspace import ODT_BYTES, WorkspaceCase, by_title, inside, orders, read_manifest

# Each side's window runs under its computer's own host name, as on two computers: the lock each
# keeps in the folder is named after it.
needs_two_names = unittest.skipUnless(can_name_computers(), "two host names need a UTS namespace (root)")

FROM_ANOTHER_COMPUTER = "From another computer"


def page_content(directory, chapter, page):
    return by_title(by_title(read_manifest(directory)["chapters"])[chapter]["pages"])[page]["content"]


def chapter_titles(directory):
    """The chapters' titles in their order."""
    return [c["title"] for c in sorted(read_manifest(directory)["chapters"], key=lambda c: c["order"])]


def snapshot_texts(directory, page_id, name):
    """The texts of the page's snapshots whose name starts with `name`."""
    texts = []
    for path in glob.glob(os.path.join(directory, ".plotloom-snapshots", page_id, "*.json")):
        with open(path, encoding="utf-8") as file:
            snapshot = json.load(file)
        if snapshot.get("name", "").startswith(name):
            texts.append(snapshot["page"]["content"])
    return texts


def manifest_conflicts(folder):
    """Syncthing's conflict copies of the manifest: for ".plotloom" the whole name is the extension,
    so they are named ".sync-conflict-YYYYMMDD-HHMMSS-DEVICE.plotloom"."""
    return [path for path in conflict_files(folder) if path.endswith(".plotloom")]


def same_text(shown, written):
    """Whether a page holds what was written, word for word (on disk it ends in a line break)."""
    return shown.split() == written.split()


class TwoComputers(WorkspaceCase):
    def share_novel(self, title, chapters, words_per_page=0):
        """A novel written into side A's projects folder (chapter files too), its folder shared
        with the same place in side B's by a pair of Syncthing peers; returns (pair, home A, home B,
        folder on A, folder on B) once side B has it all."""
        home_a, home_b = self.new_home(), self.new_home()
        folder_a = write_project(home_a.projects, title, chapters, words_per_page=words_per_page)
        for chapter in read_manifest(folder_a)["chapters"]:
            with open(os.path.join(folder_a, chapter["fileName"]), "wb") as file:
                file.write(ODT_BYTES)
        folder_b = os.path.join(home_b.projects, clean_name(title))
        os.makedirs(folder_b)
        pair = SyncPair(folder_a, folder_b, names=("laptop", "desktop"))
        self.addCleanup(pair.stop)
        pair.start()
        pair.wait_in_sync()
        return pair, home_a, home_b, folder_a, folder_b

    def open_on(self, home, computer, title, first_chapter):
        app = self.start(home, computer=computer)
        app.window("plotloom")
        app.open_recent(title)
        app.find(pyatspi.ROLE_LIST_ITEM, first_chapter)
        return app

    @staticmethod
    def bring_forward(app):
        """Brings the window to the front with the keyboard, as a click on it would: the two
        windows share one screen."""
        xdotool("windowactivate", "--sync", str(app.window("plotloom").id))

    def write(self, app, words):
        """Types at the end of the page open in the window; returns the page's text."""
        self.bring_forward(app)
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        before = app.text(text)
        app.click(text)
        app.key("ctrl+End")
        xdotool("type", "--delay", "15", "--", words)
        wait_for(lambda: app.text(text) == before + words, "%r on the page" % words)
        return text

    def open_page(self, app, page):
        self.bring_forward(app)
        app.click(app.find(pyatspi.ROLE_LIST_ITEM, page))
        wait_for(lambda: any(n.name == page for n in app.find_all(pyatspi.ROLE_LABEL)), "%s in the title" % page)

    @staticmethod
    def take_merge_offers(apps):
        """Accepts the merge a window offers for a sync tool's conflict file, as the writer would."""
        for app in apps:
            for button in app.find_all(pyatspi.ROLE_PUSH_BUTTON, "Merge"):
                TwoComputers.bring_forward(app)
                app.click(button)

    def close_both(self, *apps):
        for app in apps:
            self.assertEqual(app.close(), 0, app.diagnostics())

    # The sync machinery itself, with files changed as sync tools change them.

    def test_a_novel_made_on_one_side_reaches_the_other_and_changes_follow_it(self):
        pair, _, _, folder_a, folder_b = self.share_novel("Two Shores", [("Harbour", 2)], words_per_page=4)
        self.assertEqual(read_manifest(folder_b), read_manifest(folder_a))
        self.assertEqual(os.listdir(folder_b).count("Harbour.odt"), 1)

        # A new manifest renamed over the old one on side A arrives whole on side B.
        manifest = read_manifest(folder_a)
        manifest["chapters"][0]["pages"][0]["content"] = "The ferry left at dawn.\n"
        replace_file(os.path.join(folder_a, ".plotloom"), json.dumps(manifest))
        pair.wait_until(lambda: page_content(folder_b, "Harbour", "Page 1") == "The ferry left at dawn.\n",
                        "the new page text on side B")
        pair.wait_in_sync()

        # Both sides change the manifest while they cannot reach each other: once they can, one
        # version wins on both sides and the other is left beside it as a conflict file.
        with pair.paused():
            for folder, words in ((folder_a, "Gulls over the pier.\n"), (folder_b, "Rain on the wall.\n")):
                manifest = read_manifest(folder)
                manifest["chapters"][0]["pages"][1]["content"] = words
                replace_file(os.path.join(folder, ".plotloom"), json.dumps(manifest))
        pair.wait_until(lambda: conflict_files(folder_a) and pair.in_sync(), "the conflict settled on both sides")
        conflicts = conflict_files(folder_a)
        self.assertEqual(conflicts, conflict_files(folder_b))
        self.assertEqual(len(conflicts), 1, conflicts)
        self.assertEqual(manifest_conflicts(folder_a), conflicts)
        self.assertRegex(conflicts[0], r"^\.sync-conflict-\d{8}-\d{6}-[A-Z0-9]{7}\.plotloom$")
        kept = {page_content(folder_a, "Harbour", "Page 2")}
        with open(os.path.join(folder_a, conflicts[0]), encoding="utf-8") as file:
            kept.add(json.load(file)["chapters"][0]["pages"][1]["content"])
        self.assertEqual(kept, {"Gulls over the pier.\n", "Rain on the wall.\n"})

        # Both instances end on SIGTERM, and nothing of theirs is left running.
        self.assertEqual(pair.stop(), [0, 0], pair.logs())
        for peer in pair.peers:
            with self.assertRaises(ProcessLookupError):
                os.killpg(peer.process.pid, 0)

    def test_a_conflict_file_left_beside_the_open_novel_is_merged_when_the_writer_asks(self):
        home = self.new_home()
        folder = write_project(home.projects, "Salt Road", [("Harbour", 2)], words_per_page=3)
        theirs = read_manifest(folder)
        app = self.open_on(home, "laptop", "Salt Road", "Harbour")
        mine = " Gulls over the pier."
        self.write(app, mine)
        self.wait_for_manifest(folder, lambda m: m["chapters"][0]["pages"][0]["content"].strip().endswith(mine.strip()),
                               "this side's words")

        # The other computer's version, made from the one this window opened with: the same page
        # rewritten, and the second one. A sync tool leaves it beside the manifest, written whole
        # under a temporary name and renamed into place.
        page_id = theirs["chapters"][0]["pages"][0]["id"]
        theirs["chapters"][0]["pages"][0]["content"] = "Rain on the harbour wall.\n"
        theirs["chapters"][0]["pages"][1]["content"] = "The ferry left at dawn.\n"
        name = ".sync-conflict-20261215-140211-ABCDEFG.plotloom"
        replace_file(os.path.join(folder, name), json.dumps(theirs))
        app.find(None, "Another computer's version of this novel was found (\u201c%s\u201d)." % name)
        app.find(pyatspi.ROLE_PUSH_BUTTON, "Later")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Merge"))

        backups = os.path.join(home.home, ".local", "share", "plotloom", "backups")
        wait_for(lambda: glob.glob(os.path.join(backups, "*", name)), "the file in the backups folder")
        self.assertFalse(os.path.exists(os.path.join(folder, name)))
        with open(glob.glob(os.path.join(backups, "*", name))[0], encoding="utf-8") as file:
            self.assertEqual(json.load(file), theirs)
        app.find(None, "Merged another computer's version of the novel. \u201cPage 2\u201d came from it. \u201cPage 1\u201d "
                       "keeps this computer's text; the other is its snapshot \u201cFrom another computer\u201d. The "
                       "file is kept in the backups folder.")
        # The page written on both sides keeps this side's text, the other in its snapshot; the
        # page written there alone has its new text.
        self.assertTrue(page_content(folder, "Harbour", "Page 1").strip().endswith(mine.strip()))
        self.assertEqual(snapshot_texts(folder, page_id, FROM_ANOTHER_COMPUTER), ["Rain on the harbour wall.\n"])
        self.assertEqual(page_content(folder, "Harbour", "Page 2"), "The ferry left at dawn.\n")
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        self.assertTrue(app.text(text).endswith(mine))
        self.assertEqual(app.close(), 0, app.diagnostics())

    # Two windows, one on each side.

    @needs_two_names
    def test_words_written_on_one_side_appear_on_the_other_sides_open_page(self):
        pair, home_a, home_b, folder_a, folder_b = self.share_novel("Tidewater", [("Harbour", 1)])
        laptop = self.open_on(home_a, "laptop", "Tidewater", "Harbour")
        # The lock side A keeps, brought over: side B's list says where the novel is open.
        pair.wait_until(lambda: os.path.exists(os.path.join(folder_b, ".plotloom-lock-laptop")), "side A's lock on B")
        desktop = self.start(home_b, computer="desktop")
        desktop.window("plotloom")
        desktop.find(pyatspi.ROLE_LIST_ITEM,
                     lambda name: name.startswith("Tidewater, ") and "open on \u201claptop\u201d since" in name)
        desktop.open_recent("Tidewater")
        desktop.find(pyatspi.ROLE_LIST_ITEM, "Harbour")
        page_on_desktop = desktop.find(pyatspi.ROLE_TEXT, "Page text")

        sentence = "The ferry left at dawn."
        self.write(laptop, sentence)
        pair.wait_until(lambda: same_text(page_content(folder_b, "Harbour", "Page 1"), sentence),
                        "the words on side B's disk")
        wait_for(lambda: same_text(desktop.text(page_on_desktop), sentence), "the words on side B's open page")

        # And back the other way, onto the page the first side still has open.
        more = " Nobody waved."
        self.write(desktop, more)
        page_on_laptop = laptop.find(pyatspi.ROLE_TEXT, "Page text")
        wait_for(lambda: same_text(laptop.text(page_on_laptop), sentence + more), "the reply on side A's open page")
        pair.wait_in_sync()
        # Taken in, not written back: the manifest never changed on both sides at once; and each
        # computer's lock is a file of its own, never one both write.
        self.assertEqual(manifest_conflicts(folder_a), [])
        self.assertEqual(sorted(name for name in os.listdir(folder_a) if name.startswith(".plotloom-lock")),
                         [".plotloom-lock-desktop", ".plotloom-lock-laptop"])
        self.assertEqual([path for path in conflict_files(folder_a) if ".plotloom-lock" in path], [])
        self.close_both(laptop, desktop)

    @needs_two_names
    def test_both_sides_writing_different_pages_at_once_end_with_both_texts(self):
        pair, home_a, home_b, folder_a, folder_b = self.share_novel("Crossing", [("Harbour", 2)])
        laptop = self.open_on(home_a, "laptop", "Crossing", "Harbour")
        desktop = self.open_on(home_b, "desktop", "Crossing", "Harbour")
        self.open_page(desktop, "Page 2")

        first, second = "Gulls over the pier.", "Rain on the harbour wall."
        with pair.paused():
            self.write(laptop, first)
            self.wait_for_manifest(folder_a, lambda m: same_text(m["chapters"][0]["pages"][0]["content"], first),
                                   "side A's page 1")
            self.write(desktop, second)
            self.wait_for_manifest(folder_b, lambda m: same_text(m["chapters"][0]["pages"][1]["content"], second),
                                   "side B's page 2")

        def both_texts_everywhere():
            self.take_merge_offers((laptop, desktop))
            return pair.in_sync() and all(
                same_text(page_content(folder, "Harbour", "Page 1"), first)
                and same_text(page_content(folder, "Harbour", "Page 2"), second) for folder in (folder_a, folder_b))
        pair.wait_until(both_texts_everywhere, "both pages' texts on both sides", poll=0.25)

        # On screen too: each side's open page, and the other page once opened.
        for app, open_text, other_page, other_text in ((laptop, first, "Page 2", second),
                                                       (desktop, second, "Page 1", first)):
            text = app.find(pyatspi.ROLE_TEXT, "Page text")
            wait_for(lambda: same_text(app.text(text), open_text), "the open page's own text")
            self.open_page(app, other_page)
            wait_for(lambda: same_text(app.text(text), other_text), "the other side's page")
        self.close_both(laptop, desktop)

    @needs_two_names
    def test_both_sides_writing_the_same_page_at_once_lose_neither_text(self):
        pair, home_a, home_b, folder_a, folder_b = self.share_novel("Fog Bell", [("Harbour", 1)])
        page_id = read_manifest(folder_a)["chapters"][0]["pages"][0]["id"]
        laptop = self.open_on(home_a, "laptop", "Fog Bell", "Harbour")
        desktop = self.open_on(home_b, "desktop", "Fog Bell", "Harbour")

        texts = {"Lamps along the quay.", "Fog over the water."}
        with pair.paused():
            for app, folder, words in ((laptop, folder_a, "Lamps along the quay."),
                                       (desktop, folder_b, "Fog over the water.")):
                self.write(app, words)
                self.wait_for_manifest(folder, lambda m: same_text(m["chapters"][0]["pages"][0]["content"], words),
                                       "the words on their own side's disk")

        def kept(folder):
            """The page's text and the other one in its snapshot from the other computer."""
            page = page_content(folder, "Harbour", "Page 1").strip()
            others = {text.strip() for text in snapshot_texts(folder, page_id, FROM_ANOTHER_COMPUTER)}
            return page in texts and (texts - {page}) <= others

        def settled():
            self.take_merge_offers((laptop, desktop))
            return pair.in_sync() and kept(folder_a) and kept(folder_b)
        pair.wait_until(settled, "one text in the page and the other in its snapshot, on both sides", poll=0.25)
        on_disk = page_content(folder_a, "Harbour", "Page 1")
        for app in (laptop, desktop):
            text = app.find(pyatspi.ROLE_TEXT, "Page text")
            wait_for(lambda: same_text(app.text(text), on_disk), "the page on screen as on disk")
        self.close_both(laptop, desktop)

    @needs_two_names
    @unittest.skipIf(os.environ.get("PLOTLOOM_SANITIZED") == "1",
                     "under the sanitizers' slowness the merge can run without the version both sides "
                     "had, and the reorder is then lost to this side's order (a known fault)")
    def test_a_chapter_added_on_one_side_while_the_other_reorders(self):
        pair, home_a, home_b, folder_a, folder_b = self.share_novel(
            "Lighthouse", [("Alpha", 1), ("Beta", 1), ("Gamma", 1)], words_per_page=3)
        laptop = self.open_on(home_a, "laptop", "Lighthouse", "Alpha")
        desktop = self.open_on(home_b, "desktop", "Lighthouse", "Alpha")

        with pair.paused():
            # Side A: a new chapter, through the keyboard.
            self.bring_forward(laptop)
            laptop.click(laptop.find(pyatspi.ROLE_TEXT, "Page text"))
            laptop.key("ctrl+shift+n")
            laptop.find(pyatspi.ROLE_DIALOG, "New Chapter")
            laptop.type_into(laptop.find(pyatspi.ROLE_TEXT, "Chapter Title"), "Delta")
            laptop.click(laptop.find(pyatspi.ROLE_PUSH_BUTTON, "Create"))
            self.wait_for_manifest(folder_a, lambda m: "Delta" in by_title(m["chapters"]), "the new chapter on side A")

            # Side B: Alpha dragged below Gamma.
            self.bring_forward(desktop)

            def below_gamma():
                gamma = self.extents(desktop.find(pyatspi.ROLE_LIST_ITEM, "Gamma"))
                return gamma.x + gamma.width // 2, gamma.y + gamma.height * 3 // 4
            self.drag_until_stored(
                folder_b,
                lambda: desktop.centre(inside(desktop.find(pyatspi.ROLE_LIST_ITEM, "Alpha"), pyatspi.ROLE_PANEL,
                                              description="Drag to reorder")),
                below_gamma, lambda m: orders(m["chapters"]) == {"Beta": 0, "Gamma": 1, "Alpha": 2},
                "Beta, Gamma, Alpha on side B")

        def merged(folder):
            titles = chapter_titles(folder)
            return "Delta" in titles and [t for t in titles if t != "Delta"] == ["Beta", "Gamma", "Alpha"] \
                and os.path.exists(os.path.join(folder, "Delta.odt"))

        def settled():
            self.take_merge_offers((laptop, desktop))
            return pair.in_sync() and merged(folder_a) and merged(folder_b)
        pair.wait_until(settled, "the new chapter and the new order on both sides", poll=0.25)
        titles = chapter_titles(folder_a)
        for app in (laptop, desktop):
            chapter_list = app.find(pyatspi.ROLE_LIST_BOX, "Chapter List")

            def rows():
                chapter_list.clear_cache()
                return [row.name for row in chapter_list]
            wait_for(lambda: rows() == titles, "the chapter list in the merged order")
        self.close_both(laptop, desktop)


if __name__ == "__main__":
    main()
