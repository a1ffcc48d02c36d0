#!/usr/bin/python3
"""The page a writer works on: misspelt words marked and mended from the context menu, focus mode
in and out, and every control within reach on a small screen."""

import subprocess

import pyatspi

from harness import Timeout, main, wait_for, xdotool
from test_workspace import WorkspaceCase

# The page's controls on the toolbar, and those behind "More formatting".
TOOLBAR = ["Undo", "Redo", "Heading", "Bold", "Italic", "Underline", "Strikethrough", "Numbered list",
           "Bulleted list", "Block quote", "Search", "Focus mode", "More formatting"]
MORE = ["Font family", "Font size", "Inline code", "Subscript", "Superscript", "Text colour", "Background colour",
        "Clear formatting", "Align left", "Align centre", "Align right", "Justify", "Check list", "Increase indent",
        "Decrease indent", "Cut", "Copy", "Paste"]


def marked(text, word):
    """Whether the word in the page is underlined as misspelt."""
    content = text.queryText().getText(0, -1)
    attributes, start, end = text.queryText().getAttributeRun(content.index(word) + 1, False)
    return "underline:single" in attributes


def named(app, name):
    return app.find(None, lambda n: n == name)


class WritingPage(WorkspaceCase):
    @staticmethod
    def spelling_menu(app, text, word):
        """Right-clicks the word: its context menu opens with the suggestions at the top."""
        x, y, width, height = text.queryText().getCharacterExtents(app.text(text).index(word) + 1,
                                                                   pyatspi.DESKTOP_COORDS)
        xdotool("mousemove", "--sync", str(x + 1), str(y + height // 2), "click", "3")
        app.find(pyatspi.ROLE_MENU_ITEM, "Cut")
        assert not app.find_all(pyatspi.ROLE_MENU, "Spelling Suggestions\u2026"), "the suggestions are in a submenu"

    def test_misspelt_words_are_marked_and_mended_from_the_context_menu(self):
        home = self.new_home()
        app, directory = self.open_seeded(home, "Spelling", [("One", 1)])
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        app.click(text)
        xdotool("type", "--delay", "20", "--", "The harbor was qiet and Elsmere slept. ")
        wait_for(lambda: marked(text, "qiet"), "the misspelt word to be marked")
        self.assertFalse(marked(text, "harbor"), "a correct word is marked")

        # Right-click on the word: its suggestions, and taking one mends it.
        self.spelling_menu(app, text, "qiet")
        app.click(app.find(pyatspi.ROLE_MENU_ITEM, "quiet"))
        wait_for(lambda: app.text(text) == "The harbor was quiet and Elsmere slept. ", "the suggestion to replace the word")
        wait_for(lambda: not marked(text, "quiet"), "the mended word to lose its mark")

        # A name the dictionary does not know, added to it: no longer marked.
        self.assertTrue(marked(text, "Elsmere"))
        self.spelling_menu(app, text, "Elsmere")
        app.click(app.find(pyatspi.ROLE_MENU_ITEM, "Add to Dictionary"))
        wait_for(lambda: not marked(text, "Elsmere"), "the added word to lose its mark")
        self.assertEqual(app.close(), 0, app.diagnostics())

    def test_focus_mode_leaves_only_the_page_and_escape_brings_the_rest_back(self):
        home = self.new_home()
        app, directory = self.open_seeded(home, "Focus", [("One", 2)])
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        app.click(text)
        xdotool("type", "--delay", "20", "--", "Three words here")
        for enter in (lambda: app.key("F11"), lambda: app.click(named(app, "Focus mode"))):
            enter()
            app.absent(pyatspi.ROLE_LIST_ITEM, "Page 2")
            app.absent(None, "Formatting")
            app.absent(pyatspi.ROLE_PUSH_BUTTON, "Settings")
            app.find(pyatspi.ROLE_LABEL, "3 words")
            # Typing goes on in focus mode.
            xdotool("type", "--delay", "20", "--", " more")
            wait_for(lambda: app.text(text) == "Three words here more", "typing in focus mode")
            app.key("Escape")
            app.find(pyatspi.ROLE_LIST_ITEM, "Page 2")
            app.find(None, "Formatting")
            app.click(text)
            app.key("ctrl+End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace")
            wait_for(lambda: app.text(text) == "Three words here", "the words taken back")
        self.assertEqual(app.close(), 0, app.diagnostics())

    def test_every_control_is_within_reach_at_800_by_600_and_the_window_narrows_to_640(self):
        home = self.new_home()
        app, directory = self.open_seeded(home, "Small", [("One", 2), ("Two", 1)])
        window = app.window("plotloom")
        # At 1280 pixels, with both side panels, the toolbar is one row.
        self.assertEqual(window.size, (1280, 720))
        rows = {named(app, name).queryComponent().getExtents(pyatspi.WINDOW_COORDS).y for name in TOOLBAR}
        self.assertEqual(len(rows), 1, "the toolbar takes %d rows at 1280 pixels" % len(rows))
        subprocess.run(["xdotool", "windowsize", str(window.id), "800", "600"], check=True)
        wait_for(lambda: app.window("plotloom").size == (800, 600), "the window at 800 x 600")

        def within_window(node):
            x, y, w, h = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            return w > 0 and h > 0 and x >= 0 and y >= 0 and x + w <= 800 and y + h <= 600

        # The toolbar wraps once the new width is laid out, which a busy machine does a moment
        # after the window has its size: each control is waited for where the writer reaches it.
        for name in TOOLBAR + ["Side panels", "Main menu", "Settings", "Page text"]:
            node = wait_for(lambda: next(iter(app.find_all(name=name)), None), name)
            try:
                wait_for(lambda: within_window(node), "%s within the window" % name)
            except Timeout:
                self.fail("%s is out of reach" % name)
        app.click(named(app, "More formatting"))
        for name in MORE:
            node = wait_for(lambda: next(iter(app.find_all(name=name)), None), name)
            x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            self.assertTrue(w > 0 and h > 0 and x + w <= 1600 and y + h <= 1000, "%s is out of reach" % name)
        app.key("Escape")
        app.absent(None, "Cut")

        # The panels folded away for the page; the toggle brings them, and picking a page the page.
        app.absent(pyatspi.ROLE_LIST_ITEM, "Page 2")
        app.click(named(app, "Side panels"))
        app.click(app.find(pyatspi.ROLE_LIST_ITEM, "Page 2"))
        app.absent(pyatspi.ROLE_LIST_ITEM, "Page 2")
        wait_for(lambda: any(n.name == "Page 2" for n in app.find_all(pyatspi.ROLE_LABEL)), "page 2 in the title")

        # Narrower still: the window follows down to 640 pixels.
        subprocess.run(["xdotool", "windowsize", str(window.id), "640", "480"], check=True)
        wait_for(lambda: app.window("plotloom").size == (640, 480), "the window at 640 x 480")
        self.assertEqual(app.close(), 0, app.diagnostics())


if __name__ == "__main__":
    main()
