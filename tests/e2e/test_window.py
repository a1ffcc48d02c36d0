#!/usr/bin/python3
"""The window as the desktop sees it: title, size, one window per start, arguments, closing."""

from collections import Counter

import pyatspi
from Xlib import X

from harness import Case, Timeout, main, wait_for
from projects import write_project


def pixel_luminance(pixel):
    """The relative luminance (0 black, 1 white) of a B, G, R pixel."""
    def channel(value):
        c = value / 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    return 0.2126 * channel(pixel[2]) + 0.7152 * channel(pixel[1]) + 0.0722 * channel(pixel[0])


def luminance(window, x, y):
    """The relative luminance of one pixel of the window on screen."""
    return pixel_luminance(window.window.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data)  # B, G, R, X


def text_contrast(app, label):
    """The contrast, as WCAG counts it, of a label's text on screen: its commonest colour (the
    background) against the pixel that stands out from it most (the text)."""
    area = label.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    data = app.x.screen().root.get_image(area.x, area.y, area.width, area.height, X.ZPixmap, 0xFFFFFFFF).data
    pixels = Counter(bytes(data[i:i + 3]) for i in range(0, len(data), 4))
    background = pixel_luminance(pixels.most_common(1)[0][0])
    return max((max(background, shade) + 0.05) / (min(background, shade) + 0.05)
               for shade in map(pixel_luminance, pixels))


class Window(Case):
    def test_appears_titled_plotloom_at_1280_by_720_on_the_welcome_screen(self):
        app = self.start(self.new_home())
        window = app.window("plotloom")
        self.assertEqual(window.size, (1280, 720))
        # The plain title is the X window's name, which the window manager shows on its frame.
        self.assertEqual(window.window.get_wm_name(), "plotloom")
        frame = app.find(pyatspi.ROLE_FRAME, "plotloom")
        # The accessible frame is measured with the manager's decorations around the 1280 x 720.
        width, height = frame.queryComponent().getSize()
        self.assertGreaterEqual(width, 1280)
        self.assertGreaterEqual(height, 720)
        app.find(pyatspi.ROLE_LABEL, "Plotloom")
        app.find(pyatspi.ROLE_LABEL, "A clean novel writing experience")
        app.find(pyatspi.ROLE_PUSH_BUTTON, "New Project")
        app.find(pyatspi.ROLE_PUSH_BUTTON, "Open Project")

    def test_starts_in_the_look_of_the_desktops_dark_theme_setting_and_without_a_warning(self):
        # No settings portal here: GTK's own setting, as the desktop's settings.ini has it, decides.
        # libhandy's style manager, once made, would put it to its own light scheme (and warn that
        # it was on); the first frame is laid out before the window shows, which must not warn.
        for dark in (True, False):
            with self.subTest(dark=dark):
                app = self.start(self.new_home(dark=dark))
                window = app.window("plotloom")
                app.find(pyatspi.ROLE_PUSH_BUTTON, "New Project")

                def in_its_look():
                    corner = luminance(window, 8, 8)
                    return corner < 0.1 if dark else corner > 0.8
                wait_for(in_its_look, "the welcome screen in the %s look" % ("dark" if dark else "light"))
                self.assertNotRegex(app.stderr(), r"(Gtk|Gdk|GLib|GLib-GObject|Handy)-(WARNING|CRITICAL) \*\*")
                self.assertEqual(app.close(), 0, app.diagnostics())

    def test_the_welcome_screens_titles_are_legible_whatever_gtk_theme_is_forced(self):
        # A GTK theme forced from outside, of the other brightness than the application's look:
        # the screen's title and the titles in its list stay legible on the screenshot.
        for dark, forced in ((False, "Adwaita:dark"), (True, "Adwaita")):
            with self.subTest(dark=dark, forced=forced):
                home = self.new_home(dark=dark)
                write_project(home.projects, "The Harbour Lamp", [("One", 1)])
                app = self.start(home, environment={"GTK_THEME": forced})
                app.window("plotloom")
                for title in ("Plotloom", "Recent Projects", "The Harbour Lamp"):
                    label = app.find(pyatspi.ROLE_LABEL, title)
                    # Painted a moment after it is in the tree: waited for, then measured.
                    try:
                        wait_for(lambda: text_contrast(app, label) >= 4.5, "%r legible" % title, timeout=20)
                    except Timeout:
                        self.fail("%r reads at %.2f:1 under GTK_THEME=%s, 4.5:1 at the least"
                                  % (title, text_contrast(app, label), forced))
                self.assertEqual(app.close(), 0, app.diagnostics())

    def test_two_starts_give_two_windows_in_two_processes(self):
        home = self.new_home()
        first = self.start(home)
        second = self.start(home)
        self.assertNotEqual(first.pid, second.pid)
        windows = [first.window("plotloom"), second.window("plotloom")]
        self.assertNotEqual(windows[0].id, windows[1].id)
        for window in windows:
            self.assertTrue(window.mapped)
            self.assertEqual(window.size, (1280, 720))
        self.assertIsNone(first.process.poll())
        self.assertIsNone(second.process.poll())

    def test_closing_the_window_ends_the_process_with_status_0(self):
        app = self.start(self.new_home())
        app.find(pyatspi.ROLE_PUSH_BUTTON, "New Project")
        self.assertEqual(app.close(), 0, app.diagnostics())

    def test_arguments_reach_the_entry_point_without_the_program_name(self):
        cases = [
            (["a", "b"], "[a, b]"),
            ([], "[]"),
            # Options are the application's too: GLib's own option parsing never sees them.
            (["--verbose", "two words"], "[--verbose, two words]"),
        ]
        for arguments, shown in cases:
            with self.subTest(arguments=arguments):
                app = self.start(self.new_home(), arguments, {"G_MESSAGES_DEBUG": "Plotloom"})
                app.window("plotloom")
                lines = [line for line in app.stderr().splitlines() if "[App] Entry point arguments:" in line]
                self.assertEqual(len(lines), 1, app.stderr())
                self.assertTrue(lines[0].endswith("[App] Entry point arguments: " + shown), lines[0])
                self.assertEqual(app.close(), 0, app.diagnostics())

    def test_an_empty_argument_vector_gives_no_arguments(self):
        # Not even a program name: the host must not read past the end of the vector (into the
        # environment, which follows it).
        app = self.start(self.new_home(), environment={"G_MESSAGES_DEBUG": "Plotloom"}, empty_argument_vector=True)
        app.window("plotloom")
        lines = [line for line in app.stderr().splitlines() if "[App] Entry point arguments:" in line]
        self.assertEqual(len(lines), 1, app.stderr())
        self.assertTrue(lines[0].endswith("[App] Entry point arguments: []"), lines[0])
        self.assertEqual(app.close(), 0, app.diagnostics())


if __name__ == "__main__":
    main()
