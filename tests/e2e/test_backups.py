#!/usr/bin/python3
"""Backups through the real window: a novel written and closed is backed up outside its folder,
and a chapter deleted afterwards comes back in the novel restored from that backup."""

import glob
import os
import shutil
import zipfile

import pyatspi

from harness import main, wait_for, xdotool
from test_novel_tools import within
from test_workspace import WorkspaceCase, read_manifest
from projects import write_project


def archives(home):
    return sorted(glob.glob(os.path.join(home.home, ".local", "share", "plotloom", "backups", "*", "*.zip")))


def restore_from_the_welcome_screen(case, home):
    """Starts plotloom and restores the newest backup through the welcome screen's "Restore from
    Backup…"; returns the application, where the restored novel is opening."""
    app = case.start(home)
    app.window("plotloom")
    app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Main menu"))
    app.click(app.find(None, "Restore from Backup\u2026"))
    app.find(pyatspi.ROLE_DIALOG, "Restore from Backup")
    app.click([button for button in app.find_all(pyatspi.ROLE_PUSH_BUTTON, "Restore")
               if within(app, button, pyatspi.ROLE_DIALOG)][0])
    return app


class Backups(WorkspaceCase):
    def test_a_deleted_chapter_comes_back_from_the_backup_made_at_close(self):
        home = self.new_home()
        directory = write_project(home.projects, "Harbour", [("Arrival", 1), ("Storm", 1)])
        app = self.start(home)
        app.window("plotloom")
        app.open_recent("Harbour")
        app.find(pyatspi.ROLE_LIST_ITEM, "Arrival")
        self.assertEqual(archives(home), [], "a backup before anything was written")

        # Write, and close: the window goes at once, the backup follows, and the program ends.
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        app.click(text)
        xdotool("type", "--delay", "20", "--", "The boats came in at dusk.")
        self.assertEqual(app.close(), 0, app.diagnostics())
        self.assertEqual(len(archives(home)), 1, "one backup after closing a changed novel")
        with zipfile.ZipFile(archives(home)[0]) as archive:
            self.assertIn(".plotloom", archive.namelist())

        # Opened and closed unchanged: no new archive.
        app = self.start(home)
        app.window("plotloom")
        app.open_recent("Harbour")
        app.find(pyatspi.ROLE_LIST_ITEM, "Storm")
        self.assertEqual(app.close(), 0, app.diagnostics())
        self.assertEqual(len(archives(home)), 1, "no new backup for an unchanged novel")

        # Reopened, a chapter deleted, then restored from the latest backup.
        app = self.start(home)
        app.window("plotloom")
        app.open_recent("Harbour")
        self.chapter_menu(app, "Storm", "Delete")
        app.click([button for button in app.find_all(pyatspi.ROLE_PUSH_BUTTON, "Delete")
                   if within(app, button, pyatspi.ROLE_DIALOG)][0])
        app.absent(pyatspi.ROLE_LIST_ITEM, "Storm")
        wait_for(lambda: [c["title"] for c in read_manifest(directory)["chapters"]] == ["Arrival"],
                 "the chapter to go from the disk")

        app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Main menu"))
        app.click(app.find(None, "Restore from Backup\u2026"))
        app.find(pyatspi.ROLE_DIALOG, "Restore from Backup")
        restore = [button for button in app.find_all(pyatspi.ROLE_PUSH_BUTTON, "Restore")
                   if within(app, button, pyatspi.ROLE_DIALOG)]
        app.click(restore[0])
        # The restored novel opens in the window, with both chapters.
        app.find(pyatspi.ROLE_LIST_ITEM, "Storm")
        restored = [path for path in glob.glob(os.path.join(home.projects, "*"))
                    if os.path.basename(path).startswith("Harbour (restored ")]
        self.assertEqual(len(restored), 1, os.listdir(home.projects))
        manifest = read_manifest(restored[0])
        self.assertEqual([c["title"] for c in manifest["chapters"]], ["Arrival", "Storm"])
        self.assertTrue(manifest["title"].startswith("Harbour (restored "), manifest["title"])
        self.assertIn("The boats came in at dusk.", manifest["chapters"][0]["pages"][0]["content"])
        self.assertNotEqual(manifest["id"], read_manifest(directory)["id"])
        # The novel restored from stays as it was.
        self.assertEqual([c["title"] for c in read_manifest(directory)["chapters"]], ["Arrival"])

        # The restored novel's commands all work, from shortcuts and menus: its screen and editor
        # came with their own, and the ones they replaced took nothing of theirs along.
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        wait_for(lambda: "The boats came in at dusk." in app.text(text), "the restored page on screen")
        app.click(text)
        app.key("ctrl+End", "Return")
        xdotool("type", "--delay", "20", "--", "Gulls")
        wait_for(lambda: "\nGulls" in app.text(text), "the words typed in the restored novel")
        app.key("shift+Home", "ctrl+b")
        wait_for(lambda: "weight:700" in text.queryText().getAttributeRun(app.text(text).index("\nGulls") + 2, False)[0],
                 "Ctrl+B to bold the selected word")
        app.key("ctrl+n")
        app.find(pyatspi.ROLE_DIALOG, "New Page")
        app.type_into(app.find(pyatspi.ROLE_TEXT, "Page Title"), "Night")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Create"))
        app.find(pyatspi.ROLE_LIST_ITEM, "Night")
        wait_for(lambda: "Night" in [p["title"] for c in read_manifest(restored[0])["chapters"] for p in c["pages"]],
                 "Ctrl+N's page in the restored novel's manifest")
        app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Main menu"))
        app.click(app.find(None, "Export\u2026"))
        app.find(pyatspi.ROLE_FILE_CHOOSER, "Export Manuscript")
        app.click([button for button in app.find_all(pyatspi.ROLE_PUSH_BUTTON, "Export")
                   if within(app, button, pyatspi.ROLE_FILE_CHOOSER)][0])
        # Where the chooser opened: the documents folder, or the home folder of a desktop that names none.
        exported = lambda: [path for path in glob.glob(os.path.join(glob.escape(home.home), "**", "*.odt"), recursive=True)
                            if os.path.basename(path) == manifest["title"] + ".odt" and zipfile.is_zipfile(path)]
        wait_for(exported, "the export of the restored novel")
        self.assertEqual(app.close(), 0, app.diagnostics())

    def test_a_novel_whose_folder_is_gone_comes_back_from_the_welcome_screen(self):
        home = self.new_home()
        directory = write_project(home.projects, "Lighthouse", [("Keeper", 1)])
        app = self.start(home)
        app.window("plotloom")
        app.open_recent("Lighthouse")
        app.click(app.find(pyatspi.ROLE_TEXT, "Page text"))
        xdotool("type", "--delay", "20", "--", "The lamp turned all night.")
        app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Main menu"))
        app.click(app.find(None, "Back Up Now"))
        wait_for(lambda: len(archives(home)) == 1, "the backup made at once")
        app.find(None, "Backed up to the backups folder as \u201c%s\u201d" % os.path.basename(archives(home)[0]))
        app.find(pyatspi.ROLE_PUSH_BUTTON, "Show in Files")
        self.assertEqual(app.close(), 0, app.diagnostics())

        # A sync tool wipes the folder; the welcome screen still has the novel's backups.
        shutil.rmtree(directory)
        app = restore_from_the_welcome_screen(self, home)
        app.find(pyatspi.ROLE_LIST_ITEM, "Keeper")
        wait_for(lambda: "The lamp turned all night." in app.text(app.find(pyatspi.ROLE_TEXT, "Page text")),
                 "the restored page on screen")
        self.assertEqual(app.close(), 0, app.diagnostics())


if __name__ == "__main__":
    main()
