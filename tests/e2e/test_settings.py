#!/usr/bin/python3
"""A writer switches suggestions on against a local chat-completions server, tests and saves the
connection, then takes a suggested word with Tab: the word reaches the manifest and the key
stays in the keyring. Settings typed and not saved are asked about when the screen is left, and
the wheel scrolls the page past its sliders."""

import json
import os
import subprocess

import pyatspi

from completion_server import CompletionServer
from harness import Case, main, wait_for, xdotool
from projects import write_project

KEY = "sk-e2e-secret-4711"
QUESTION = "Save Changes to the AI Settings?"


class Settings(Case):
    def test_switch_on_test_save_and_take_a_suggestion(self):
        server = CompletionServer("time")
        self.addCleanup(server.shutdown)
        home = self.new_home()
        directory = write_project(home.projects, "Fairy Tale", chapters=[("Beginning", 1)])

        app = self.start(home)
        app.open_recent("Fairy Tale")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Settings"))

        app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Enable AI Autocompletion"))
        app.type_into(app.find(pyatspi.ROLE_TEXT, "API URL"), server.url)
        model = app.find(pyatspi.ROLE_TEXT, "Model")
        app.click(model)
        xdotool("key", "ctrl+a", "BackSpace")
        app.type_into(model, "tiny-model")
        key_field = app.find(pyatspi.ROLE_PASSWORD_TEXT, "API Key")
        app.click(key_field)
        xdotool("type", "--delay", "15", "--", KEY)

        app.click(app.scroll_to(pyatspi.ROLE_PUSH_BUTTON, "Test Connection", over=key_field))
        app.find(pyatspi.ROLE_LABEL, "Connection successful!")
        self.assertEqual(server.requests[-1]["headers"].get("Authorization"), "Bearer " + KEY)
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Save Settings"))
        app.find(pyatspi.ROLE_NOTIFICATION, "Settings saved")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Back"))

        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        app.click(text)
        xdotool("type", "--delay", "20", "--", "Once upon a ")
        app.find(pyatspi.ROLE_LABEL, "time")  # the ghost text at the caret
        completion = next(r for r in server.requests if r["body"]["messages"][-1]["content"] == "Once upon a ")
        self.assertEqual(completion["path"], "/v1/chat/completions")
        self.assertEqual(completion["body"]["model"], "tiny-model")
        app.key("Tab")
        wait_for(lambda: app.text(text) == "Once upon a time", "the word taken into the page")

        def saved_content():
            with open(os.path.join(directory, ".plotloom"), encoding="utf-8") as file:
                return json.load(file)["chapters"][0]["pages"][0]["content"]

        wait_for(lambda: saved_content() == "Once upon a time\n", "the autosave", timeout=60)
        self.assertEqual(app.close(), 0, app.diagnostics())

        # The key is in the keyring, and in no file of the profile.
        found = subprocess.run(["secret-tool", "lookup", "purpose", "ai-completion-api-key"],
                               capture_output=True, text=True, timeout=20)
        self.assertEqual(found.stdout, KEY)
        for folder, _, files in os.walk(home.home):
            for name in files:
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, "rb") as file:
                    self.assertNotIn(KEY.encode(), file.read(), path)
        subprocess.run(["secret-tool", "clear", "purpose", "ai-completion-api-key"], timeout=20)

    def test_typed_settings_are_asked_about_when_leaving(self):
        home = self.new_home()
        write_project(home.projects, "Fairy Tale", chapters=[("Beginning", 1)])
        url = "http://127.0.0.1:9/v1"
        app = self.start(home)
        app.open_recent("Fairy Tale")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Settings"))
        app.type_into(app.find(pyatspi.ROLE_TEXT, "API URL"), url)

        # Back asks; "Cancel" stays, with what was typed.
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Back"))
        app.find(pyatspi.ROLE_DIALOG, QUESTION)
        for label in ("Save", "Discard"):
            app.find(pyatspi.ROLE_PUSH_BUTTON, label)
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Cancel"))
        app.absent(pyatspi.ROLE_DIALOG, QUESTION)
        self.assertEqual(app.text(app.find(pyatspi.ROLE_TEXT, "API URL")), url)

        # Escape asks too; "Discard" goes back to the page and keeps nothing.
        app.key("Escape")
        app.find(pyatspi.ROLE_DIALOG, QUESTION)
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Discard"))
        app.find(pyatspi.ROLE_TEXT, "Page text")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Settings"))
        field = app.find(pyatspi.ROLE_TEXT, "API URL")
        wait_for(lambda: app.text(field) == "", "the saved, empty URL")

        # Typed again and the window closed: asked once more, and "Save" keeps it as it closes.
        app.type_into(field, url)
        app.window().close()
        app.find(pyatspi.ROLE_DIALOG, QUESTION)
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Save"))
        self.assertEqual(app.wait_exit(), 0, app.diagnostics())
        with open(os.path.join(home.config, "plotloom", "preferences.ini"), encoding="utf-8") as file:
            self.assertIn(url, file.read())

    def test_the_wheel_scrolls_the_page_past_a_slider(self):
        home = self.new_home()
        write_project(home.projects, "Fairy Tale", chapters=[("Beginning", 1)])
        app = self.start(home)
        app.open_recent("Fairy Tale")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Settings"))
        slider = app.find(pyatspi.ROLE_SLIDER, "Pause before suggesting")
        top = slider.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y
        app.point_at(slider)
        xdotool("click", "--repeat", "3", "--delay", "50", "5")
        wait_for(lambda: slider.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y < top, "the page to scroll")
        app.find(pyatspi.ROLE_LABEL, "Pause before suggesting: 500 ms", showing=False)
        self.assertEqual(app.close(), 0, app.diagnostics())


if __name__ == "__main__":
    main()
