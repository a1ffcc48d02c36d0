#!/usr/bin/python3
"""Story notes as a writer keeps them: an entry made in the panel beside the page goes with the
suggestions whose text names it, and with no other; it lives beside the manifest, never in it,
and comes back after a restart and from a backup; its name in the page shows its card and opens
it, and its form lists the pages that mention it, each a way back to the first mention."""

import json
import os
import re
import zipfile

import pyatspi

from completion_server import CompletionServer, store_ai_settings
from harness import Timeout, main, wait_for, xdotool
from test_backups import archives, restore_from_the_welcome_screen
from test_workspace import WorkspaceCase

NAME = "Maren"
OTHER_NAME = "Mare"
SUMMARY = "the keeper's daughter, afraid of boats"
NOTES_FILE = ".plotloom-story-notes"

# What a suggestion request is without story notes, byte for byte as the completion client
# writes it, and the message the entry adds before the page's text.
INSTRUCTION = ("You are a text completion engine. Continue the text by adding exactly ONE word only. Add the word "
               "you think makes the most sense with the context. Do not write sentences, explanations, or "
               "conversational responses. Only output the single next word that naturally continues the text. "
               "Be sure to not use words that would make the sentence grammatically or logically incorrect or "
               "sound unnatural.")
NOTES_MESSAGE = ("Story notes (who and what the text may name), to help choose the next word:\n"
                 "Character: Maren (also called Mare): the keeper's daughter, afraid of boats")


def request_body(text, notes=None):
    """The body of a request that continues `text` under the settings store_ai_settings writes."""
    def message(role, content):
        return '{"role":"%s","content":%s}' % (role, json.dumps(content, ensure_ascii=False))
    messages = [message("system", INSTRUCTION)]
    if notes is not None:
        messages.append(message("system", notes))
    messages.append(message("user", text))
    return ('{"model":"m","messages":[%s],"max_tokens":50,"temperature":0.7,"stream":true}'
            % ",".join(messages)).encode("utf-8")


def story_notes_on_disk(directory):
    """The entries of the notes file beside the manifest, or None when there is none."""
    path = os.path.join(directory, NOTES_FILE)
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as file:
        return json.load(file)["entries"]


def as_made(entries):
    return [(e["name"], e.get("alsoCalled", []), e.get("summary", "")) for e in entries or []]


def card_windows(app):
    """The popups of the application on screen: a tooltip is a window of its own that no window
    manager frames. GTK 3 leaves tooltip windows out of the accessibility tree, so the card is
    found as a window of the process."""
    return [w for w in app.windows() if w.mapped and w.window.get_attributes().override_redirect]


def character_box(text, offset):
    return text.queryText().getCharacterExtents(offset, pyatspi.DESKTOP_COORDS)


def point_at_character(text, offset):
    x, y, width, height = character_box(text, offset)
    xdotool("mousemove", "--sync", str(x + width // 2), str(y + height // 2))


def line_centre(lines, index):
    """Where a line of a list is drawn. Found from the list's place and the lines' heights: in a
    scrolled form, GTK 3 tells the accessibility tree that the rows of a list (which has a window
    of its own) are off screen, without a place, once the form is scrolled past their offset in
    the list."""
    top = lines.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    heights = [lines.getChildAtIndex(i).queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height
               for i in range(index + 1)]
    return top.x + top.width // 2, top.y + sum(heights[:-1]) + heights[-1] // 2


class StoryNotes(WorkspaceCase):
    def make_entry(self, app, directory):
        """Opens the panel, makes an entry with "New Entry" and types it into the form; returns the
        entry's id once the notes file holds it as typed."""
        app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Story Notes"))
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "New Entry"))
        name = app.find(pyatspi.ROLE_TEXT, "Name")
        wait_for(lambda: name.getState().contains(pyatspi.STATE_FOCUSED), "the new entry's name to take the keyboard")
        for field, text in (("Name", NAME), ("Also called", OTHER_NAME), ("Summary", SUMMARY)):
            app.type_into(app.find(pyatspi.ROLE_TEXT, field), text)
        entries = wait_for(lambda: as_made(story_notes_on_disk(directory)) == [(NAME, [OTHER_NAME], SUMMARY)]
                           and story_notes_on_disk(directory), "the entry as typed in the notes file")
        return entries[0]["id"]

    @staticmethod
    def rows(app, list_name, showing=True):
        """The rows of a list of the panel, as (name, what it says of it): the entries of "Story
        Notes Entries", the lines of the open entry's "Mentioned in". None while the list is not
        on screen (`showing` False: while it is not in the window)."""
        lists = app.find_all(pyatspi.ROLE_LIST_BOX, list_name, showing=showing)
        if len(lists) != 1:
            return None
        rows = (lists[0].getChildAtIndex(i) for i in range(lists[0].childCount))
        return [(row.name, row.description) for row in rows]

    def wait_for_listed(self, app, what):
        wait_for(lambda: self.rows(app, "Story Notes Entries") == [(NAME, "Character \u00b7 " + SUMMARY)],
                 "the entry in the list of %s" % what)

    @staticmethod
    def type_and_ask(app, text, server, words):
        """Types `words`, ending in a space, into the empty page: the request that continues
        them once the pause is over."""
        app.click(text)
        xdotool("type", "--delay", "15", "--", words)
        wait_for(lambda: app.text(text) == words, "the page to read %r" % words)
        return wait_for(lambda: next((r for r in server.requests if r["body"]["messages"][-1]["content"] == words),
                                     None), "the request for %r" % words)

    def test_an_entry_made_in_the_panel_goes_with_the_requests_that_name_it_and_never_into_the_manifest(self):
        server = CompletionServer("sea")
        self.addCleanup(server.shutdown)
        home = self.new_home()
        store_ai_settings(home, server.url, stream=True)
        app, directory = self.open_written(home, "Lighthouse", [("Harbour", [""]), ("Town", [""])],
                                           environment={"G_MESSAGES_DEBUG": "Plotloom"})
        wait_for(lambda: "[AI] Loaded: enabled=true, url=" + server.url in app.stderr(), "the stored settings")
        entry_id = self.make_entry(app, directory)

        # A text that names her: her line goes with it, as one more system message before the text.
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        naming = "Maren looked at the "
        request = self.type_and_ask(app, text, server, naming)
        self.assertEqual([m["role"] for m in request["body"]["messages"]], ["system", "system", "user"])
        self.assertEqual(request["body"]["messages"][1]["content"], NOTES_MESSAGE)
        self.assertEqual(request["raw"], request_body(naming, NOTES_MESSAGE))
        app.find(pyatspi.ROLE_LABEL, "sea")  # the answer offered at the caret

        # A page that names nobody: the request is exactly the one without story notes.
        app.click(app.find(pyatspi.ROLE_LIST_ITEM, "Town"))
        wait_for(lambda: app.text(text) == "", "the empty page of the next chapter")
        plain = "The lamp burned low "
        request = self.type_and_ask(app, text, server, plain)
        self.assertEqual(request["raw"], request_body(plain))
        app.find(pyatspi.ROLE_LABEL, "sea")
        # Every request on the way (one per pause after a space, however the typing fell) is one
        # of the two: with her line when its text names her, as before when it does not.
        for each in server.requests:
            sent = each["body"]["messages"][-1]["content"]
            self.assertEqual(each["raw"], request_body(sent, NOTES_MESSAGE if NAME in sent else None), sent)
        # The log says how much went, never what.
        log = app.stderr()
        carrying = sum(NAME in r["body"]["messages"][-1]["content"] for r in server.requests)
        self.assertEqual(log.count("[AI] Story notes: 1 entry, %d characters" % len(NOTES_MESSAGE)), carrying)
        self.assertNotIn("afraid of boats", log)
        self.assertEqual(app.close(), 0, app.diagnostics())

        # The manifest holds the pages' words and none of the entry's; the notes file holds it.
        with open(os.path.join(directory, ".plotloom"), encoding="utf-8") as file:
            manifest = file.read()
        self.assertEqual([p["content"] for c in json.loads(manifest)["chapters"] for p in c["pages"]],
                         [naming + "\n", plain + "\n"])
        for word in (entry_id, "keeper", "daughter", "afraid of boats", "alsoCalled", "summary"):
            self.assertNotIn(word, manifest)
        self.assertIsNone(re.search(r"\bMare\b", manifest), manifest)
        self.assertEqual(as_made(story_notes_on_disk(directory)), [(NAME, [OTHER_NAME], SUMMARY)])
        with open(os.path.join(directory, NOTES_FILE), encoding="utf-8") as file:
            self.assertIn("afraid of boats", file.read())

    def test_the_name_in_the_page_shows_the_card_and_opens_the_entry_that_lists_its_pages(self):
        home = self.new_home()
        stormy = "The boat left without Mare. Mare's father watched."
        app, directory = self.open_written(home, "Lighthouse", [
            ("Harbour", ["Maren looked at the sea.\n"]),
            ("Town", ["The lamp burned low.\n"]),
            ("Storm", [stormy + "\n"]),
        ])
        self.make_entry(app, directory)
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Back to Story Notes"))
        self.wait_for_listed(app, "the novel")

        # Ctrl+click on her name: her form beside the page, the keyboard still on the page.
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        x, y, width, height = character_box(text, 2)
        xdotool("mousemove", "--sync", str(x + width // 2), str(y + height // 2),
                "keydown", "ctrl", "click", "1", "keyup", "ctrl")
        name = app.find(pyatspi.ROLE_TEXT, "Name")
        wait_for(lambda: app.text(name) == NAME, "her entry's form")
        wait_for(lambda: text.getState().contains(pyatspi.STATE_FOCUSED), "the keyboard on the page")

        # Where she is mentioned, by either name, in the novel's order; the page that names
        # nobody is not there.
        wait_for(lambda: self.rows(app, "Mentioned in", showing=False) == [("Page 1", "Harbour \u00b7 1 mention"),
                                                                    ("Page 1", "Storm \u00b7 2 mentions")],
                 "the pages that mention her")
        lines = app.scroll_to(pyatspi.ROLE_LIST_BOX, "Mentioned in", over=name)

        # A line brings its page back with the first mention selected.
        for index, page, first, length in ((1, stormy, stormy.index("Mare"), 4), (0, "Maren looked at the sea.", 0, 5)):
            app.click_at(*line_centre(lines, index), what="line %d of \u201cMentioned in\u201d" % index)
            wait_for(lambda: app.text(text) == page, "the page of line %d" % index)
            wait_for(lambda: text.queryText().getNSelections() == 1
                     and tuple(text.queryText().getSelection(0)) == (first, first + length),
                     "the first mention selected in %r" % page)
            wait_for(lambda: text.getState().contains(pyatspi.STATE_FOCUSED), "the keyboard on the page")

        # Over her name the pointer brings her card, over a word that names nobody nothing. A
        # hover that lands while the page is still laid out is tried again.
        x, y, width, height = character_box(text, 0)
        for attempt in range(3):
            point_at_character(text, app.text(text).index("sea") + 1)
            wait_for(lambda: not card_windows(app), "no card over a word that names nobody")
            point_at_character(text, 2)
            try:
                card = wait_for(lambda: next(iter(card_windows(app)), None), "the card over her name", timeout=15)
                break
            except Timeout:
                if attempt == 2:
                    raise
        # Where the card is: beside her name, below its top.
        geometry = card.window.get_geometry()
        last_x, _, last_width, _ = character_box(text, len(NAME) - 1)
        self.assertTrue(geometry.x < last_x + last_width and x < geometry.x + geometry.width
                        and y <= geometry.y <= y + 4 * height,
                        "the card at %d, %d (%d x %d), her name at %d, %d" % (
                            geometry.x, geometry.y, geometry.width, geometry.height, x, y))
        point_at_character(text, app.text(text).index("looked") + 2)
        wait_for(lambda: not card_windows(app), "the card to go once the pointer leaves her name")
        self.assertEqual(app.close(), 0, app.diagnostics())
        # Scrolling the form down to "Mentioned in" passed the kind under the pointer.
        self.assertEqual([e["kind"] for e in story_notes_on_disk(directory)], ["character"])

    def test_the_entry_comes_back_after_a_restart_and_from_a_backup(self):
        home = self.new_home()
        app, directory = self.open_written(home, "Lighthouse", [("Harbour", ["Maren looked at the sea.\n"])])
        self.make_entry(app, directory)
        self.assertEqual(app.close(), 0, app.diagnostics())
        self.assertEqual(len(archives(home)), 1, "no backup at close of a novel whose story notes changed")

        # Started again: the panel lists the entry, and its form holds what was typed.
        app = self.start(home)
        app.window("plotloom")
        app.open_recent("Lighthouse")
        app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Story Notes"))
        self.wait_for_listed(app, "the novel")
        app.click(app.find(pyatspi.ROLE_LIST_ITEM, NAME))
        for field, typed in (("Name", NAME), ("Also called", OTHER_NAME), ("Summary", SUMMARY)):
            node = app.find(pyatspi.ROLE_TEXT, field)
            wait_for(lambda: app.text(node) == typed, "%s to read %r" % (field, typed))

        # A note added, and backed up now: the new archive has it.
        notes = "Born in the storm of '09."
        app.type_into(app.find(pyatspi.ROLE_TEXT, "Notes"), notes)
        wait_for(lambda: [e.get("notes") for e in story_notes_on_disk(directory)] == [notes], "the note on disk")
        app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Main menu"))
        app.click(app.find(None, "Back Up Now"))
        wait_for(lambda: len(archives(home)) == 2, "the backup made at once")
        newest = max(archives(home), key=os.path.getmtime)
        app.find(None, "Backed up to the backups folder as \u201c%s\u201d" % os.path.basename(newest))
        with zipfile.ZipFile(newest) as archive:
            self.assertIn(notes, archive.read(NOTES_FILE).decode("utf-8"))
        self.assertEqual(app.close(), 0, app.diagnostics())

        # Restored from the welcome screen: the copy's panel lists the entry, with the note.
        app = restore_from_the_welcome_screen(self, home)
        app.find(pyatspi.ROLE_LIST_ITEM, "Harbour")
        restored = [os.path.join(home.projects, name) for name in os.listdir(home.projects)
                    if name.startswith("Lighthouse (restored ")]
        self.assertEqual(len(restored), 1, os.listdir(home.projects))
        app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Story Notes"))
        self.wait_for_listed(app, "the restored novel")
        app.click(app.find(pyatspi.ROLE_LIST_ITEM, NAME))
        node = app.find(pyatspi.ROLE_TEXT, "Notes")
        wait_for(lambda: app.text(node) == notes, "the restored entry's note")
        self.assertEqual(as_made(story_notes_on_disk(restored[0])), [(NAME, [OTHER_NAME], SUMMARY)])
        with open(os.path.join(restored[0], ".plotloom"), encoding="utf-8") as file:
            self.assertNotIn("afraid of boats", file.read())
        self.assertEqual(app.close(), 0, app.diagnostics())


if __name__ == "__main__":
    main()
