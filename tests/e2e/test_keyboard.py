#!/usr/bin/python3
"""A writer who uses the keyboard: the window takes keys as soon as it shows, dialogs open
ready for typing. Without a window manager the keys go to the window under the pointer, so the
tests point at a window before typing into it."""

import os
import time
import unittest

import pyatspi

from harness import Case, main, wait_for


class Keyboard(Case):
    def test_tab_moves_from_the_window_into_the_welcome_screen(self):
        app = self.start(self.new_home())
        app.window("plotloom")
        app.point_at(app.find(pyatspi.ROLE_LABEL, "Plotloom"))
        app.key("Tab")
        wait_for(lambda: getattr(app.focused(), "name", None) == "New Project", "New Project to take the focus",
                 timeout=30)
        app.key("Tab")
        wait_for(lambda: getattr(app.focused(), "name", None) == "Open Project", "Open Project to take the focus",
                 timeout=30)
        app.key("shift+Tab", "Return")
        app.find(pyatspi.ROLE_DIALOG, "Create New Novel")

    def test_the_new_novel_dialog_opens_ready_for_typing_and_creates_from_its_button(self):
        home = self.new_home()
        app = self.start(home)
        app.window("plotloom")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "New Project"))
        field = app.find(pyatspi.ROLE_TEXT, "Novel Title")
        wait_for(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), "the title field to have the focus")
        create = app.find(pyatspi.ROLE_PUSH_BUTTON, "Create")
        self.assertFalse(create.getState().contains(pyatspi.STATE_SENSITIVE), "an empty title cannot create")

        app.point_at(field)  # no click: the focus is already there
        app.key("Return")  # nothing to create yet
        time.sleep(0.5)
        self.assertTrue(app.find_all(pyatspi.ROLE_DIALOG, "Create New Novel"), "an empty title closed the dialog")
        app.key("N", "i", "g", "h", "t", "s", "h", "i", "f", "t")
        wait_for(lambda: app.text(field) == "Nightshift", "the typed title")
        wait_for(lambda: create.getState().contains(pyatspi.STATE_SENSITIVE), "Create to become available")
        # Enter in the field confirms no text dialog; the keyboard reaches "Create" with Tab.
        app.key("Return")
        time.sleep(0.5)
        self.assertTrue(app.find_all(pyatspi.ROLE_DIALOG, "Create New Novel"), "Enter in the field confirmed")
        app.key("Tab", "Tab")
        wait_for(lambda: create.getState().contains(pyatspi.STATE_FOCUSED), "Create to have the focus")
        app.key("Return")

        app.absent(pyatspi.ROLE_DIALOG, "Create New Novel")
        app.find(pyatspi.ROLE_PUSH_BUTTON, "Settings")
        self.assertTrue(os.path.isfile(os.path.join(home.projects, "Nightshift", ".plotloom")))


if __name__ == "__main__":
    main()
