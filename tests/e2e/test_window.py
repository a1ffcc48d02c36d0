#!/usr/bin/python3
"""The window as the desktop sees it: title, size, one window per start, arguments, closing."""

import pyatspi
from Xlib import X

from harness import Case, main, wait_for


def luminance(window, x, y):
    """The relative luminance (0 black, 1 white) of one pixel of the window on screen."""
    pixel = window.window.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data  # B, G, R, X

    def channel(value):
        c = value / 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    return 0.2126 * channel(pixel[2]) + 0.7152 * channel(pixel[1]) + 0.0722 * channel(pixel[0])


class Window(Case):
    def test_appears_titled_plotloom_at_1280_by_720_on_the_welcome_screen(self):
        app = self.start(self.new_home())
        window = app.window("plotloom")
        self.assertEqual(window.size, (1280, 720))
        # Without a window manager there is no header bar: the plain title is the X window's name.
        self.assertEqual(window.window.get_wm_name(), "plotloom")
        frame = app.find(pyatspi.ROLE_FRAME, "plotloom")
        self.assertEqual(frame.queryComponent().getSize(), (1280, 720))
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
