"""End-to-end harness: starts the real plotloom with a private home and drives it as a user would.

Runs inside the private headless desktop of scripts/run-headless.sh (Xvfb, a D-Bus session with
the accessibility bus). Each `Home` is a fresh temporary folder holding HOME and the XDG
directories; each `App` is one plotloom process in its own process group, found in the AT-SPI
registry by its process id and in the X server by its `_NET_WM_PID`.

    with Home() as home, App.start(binary, home) as app:
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "New Project"))
        ...
        assert app.close() == 0
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

import pyatspi
from leak_checker import check_exit, run_tests
from Xlib import X, Xatom, display as xdisplay

warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(os.path.dirname(HERE))
DEFAULT_TIMEOUT = 90.0  # generous: both cores may be busy with a build or another test run

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests

# Under the sanitizers (make test-sanitize) a start of the application costs seconds: a race that
# a test repeats many times is repeated a few times there, for the memory checks of its path.
SANITIZED = os.environ.get("PLOTLOOM_SANITIZED") == "1"


def repeats(count, sanitized=3):
    """How many times to repeat a step that looks for a race: `count`, or `sanitized` under the
    sanitizers."""
    return sanitized if SANITIZED else count


class Timeout(AssertionError):
    pass


class Exited(AssertionError):
    """The application ended while a test was still waiting on it."""


def wait_for(condition, what, timeout=DEFAULT_TIMEOUT, interval=0.05):
    """Polls `condition` until it returns something truthy and returns that; AT-SPI errors while
    the tree is changing count as "not yet"."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            result = condition()
            if result:
                return result
        except Exited:
            raise
        except Exception as error:  # objects vanish while screens change
            last_error = error
        if time.monotonic() >= deadline:
            detail = " (last error: %r)" % last_error if last_error else ""
            raise Timeout("timed out after %.0f s waiting for %s%s" % (timeout, what, detail))
        time.sleep(interval)


class Home:
    """A fresh temporary folder with HOME, the XDG directories and GTK settings of its own."""

    def __init__(self, documents=None, dark=False):
        self.root = tempfile.mkdtemp(prefix="plotloom-e2e-")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        self.runtime = os.path.join(self.root, "runtime")
        for path in (self.config, os.path.join(self.home, ".cache"), os.path.join(self.home, ".local", "share"),
                     os.path.join(self.home, ".local", "state"), self.runtime):
            os.makedirs(path)
        os.chmod(self.runtime, 0o700)
        self.documents = os.path.join(self.home, "Documents")
        if documents is not None:
            # The desktop's user-directory settings, as xdg-user-dirs writes them.
            self.documents = os.path.join(self.home, documents)
            with open(os.path.join(self.config, "user-dirs.dirs"), "w") as file:
                file.write('XDG_DOCUMENTS_DIR="$HOME/%s"\n' % documents)
        self.set_gtk_settings(dark=dark)

    @property
    def projects(self):
        """The default projects folder."""
        return os.path.join(self.documents, "Plotloom")

    def set_gtk_settings(self, dark=False):
        os.makedirs(os.path.join(self.config, "gtk-3.0"), exist_ok=True)
        with open(os.path.join(self.config, "gtk-3.0", "settings.ini"), "w") as file:
            file.write("[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n"
                       "gtk-application-prefer-dark-theme=%s\n" % ("true" if dark else "false"))

    def environment(self, extra=None):
        environment = dict(os.environ)
        environment.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_RUNTIME_DIR": self.runtime,
        })
        environment.pop("G_MESSAGES_DEBUG", None)
        environment.update(extra or {})
        return environment

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.cleanup()


class Window:
    """A top-level X window of the application."""

    def __init__(self, app, window):
        self._app = app
        self.window = window
        self.id = window.id

    @property
    def title(self):
        name = self.window.get_full_property(self._app.atom("_NET_WM_NAME"), self._app.atom("UTF8_STRING"))
        if name:
            return name.value.decode("utf-8")
        name = self.window.get_wm_name()
        return name.decode("latin-1") if isinstance(name, bytes) else name

    @property
    def mapped(self):
        return self.window.get_attributes().map_state == X.IsViewable

    @property
    def size(self):
        geometry = self.window.get_geometry()
        return geometry.width, geometry.height

    def close(self):
        """Asks the window to close, as a window manager's close button does."""
        protocols = self._app.atom("WM_PROTOCOLS")
        event = xdisplay.event.ClientMessage(
            window=self.window, client_type=protocols,
            data=(32, [self._app.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        self.window.send_event(event, event_mask=X.NoEventMask)
        self._app.x.flush()


class App:
    """One plotloom process with a private home, driven through AT-SPI, the pointer and keys."""

    def __init__(self, process, home, output_folder):
        self.process = process
        self.pid = process.pid
        self.home = home
        self._stdout_path = os.path.join(output_folder, "stdout")
        self._stderr_path = os.path.join(output_folder, "stderr")
        self.x = xdisplay.Display()
        self._atoms = {}
        self._accessible = None

    @classmethod
    def start(cls, binary, home, arguments=(), environment=None, empty_argument_vector=False, computer=None):
        """Starts `binary` in its own process group; output goes to files (never pipes: helpers
        such as at-spi2-registryd may hold a pipe open). `empty_argument_vector`: started with
        no arguments at all, not even a program name, as a careless launcher may. `computer`:
        the host name the program sees (see `as_computer`)."""
        output_folder = tempfile.mkdtemp(prefix="run-", dir=home.root)
        path = os.path.abspath(binary)
        variables = home.environment(environment)
        command = [path, *arguments]
        if computer is not None:
            command = as_computer(computer, command, variables, home.root)
        exec_without_arguments = None
        if empty_argument_vector:
            def exec_without_arguments():
                libc = ctypes.CDLL(None, use_errno=True)
                argv = (ctypes.c_char_p * 1)(None)
                pairs = [("%s=%s" % item).encode() for item in variables.items()]
                envp = (ctypes.c_char_p * (len(pairs) + 1))(*pairs, None)
                libc.execve(path.encode(), argv, envp)
                os._exit(127)
        with open(os.path.join(output_folder, "stdout"), "wb") as out, \
                open(os.path.join(output_folder, "stderr"), "wb") as err:
            process = subprocess.Popen(command, env=variables, cwd=home.home, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err, start_new_session=True,
                                       preexec_fn=exec_without_arguments)
        return cls(process, home, output_folder)

    # Output and lifetime

    def stdout(self):
        with open(self._stdout_path, encoding="utf-8", errors="replace") as file:
            return file.read()

    def stderr(self):
        with open(self._stderr_path, encoding="utf-8", errors="replace") as file:
            return file.read()

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """The exit status; under the sanitizers, `TracerCrashed` when the leak checker's own
        tracer crashed at the exit (the test is then run once more)."""
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout("plotloom (pid %d) did not exit within %.0f s" % (self.pid, timeout))
        check_exit("plotloom (pid %d)" % self.pid, status, self.stderr())
        return status

    def close(self, timeout=DEFAULT_TIMEOUT):
        """Closes the main window politely (WM_DELETE_WINDOW) and returns the exit status."""
        self.window().close()
        return self.wait_exit(timeout)

    def kill(self):
        """Ends the process group: politely first, then for good."""
        for sig, grace in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                break
            try:
                self.process.wait(grace)
                break
            except subprocess.TimeoutExpired:
                continue
        try:
            os.killpg(self.pid, signal.SIGKILL)  # anything the app left behind in its group
        except ProcessLookupError:
            pass
        self.x.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.kill()

    def diagnostics(self):
        """What a failing test prints to explain itself."""
        return "exit status: %r\n--- stderr of plotloom:\n%s" % (self.process.poll(), self.stderr())

    # X windows

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self.x.intern_atom(name)
        return self._atoms[name]

    def windows(self):
        """The application's top-level X windows (mapped or not). A window manager puts each
        window it manages into a frame of its own, a child of the root window."""
        found = []

        def visit(window, depth):
            try:
                owner = window.get_full_property(self.atom("_NET_WM_PID"), Xatom.CARDINAL)
            except Exception:
                return  # gone meanwhile
            if owner and owner.value:
                if owner.value[0] == self.pid:
                    found.append(Window(self, window))
                return
            if depth < 2:
                try:
                    children = window.query_tree().children
                except Exception:
                    return
                for child in children:
                    visit(child, depth + 1)

        for window in self.x.screen().root.query_tree().children:
            visit(window, 0)
        return found

    def window(self, title="plotloom", timeout=DEFAULT_TIMEOUT):
        """Waits for the mapped top-level window with this title."""
        def mapped_window():
            self._check_running()
            return next((w for w in self.windows() if w.mapped and w.title == title), None)
        return wait_for(mapped_window, "the mapped window %r of pid %d" % (title, self.pid), timeout)

    # Accessibility tree

    def _check_running(self):
        if self.process.poll() is not None:
            raise Exited("plotloom exited early\n" + self.diagnostics())

    def accessible(self, timeout=DEFAULT_TIMEOUT):
        """The application's node in the AT-SPI registry, found by process id."""
        if self._accessible is None:
            def registered():
                self._check_running()
                desktop = pyatspi.Registry.getDesktop(0)
                for index in range(desktop.childCount):
                    node = desktop.getChildAtIndex(index)
                    if node is not None and node.get_process_id() == self.pid:
                        return node
                return None
            self._accessible = wait_for(registered, "pid %d in the accessibility registry" % self.pid, timeout)
        return self._accessible

    def find_all(self, role=None, name=None, showing=True):
        """Every control with this role (any role when None) and name (any name when None) right
        now; `name` may be a callable that tests the name."""
        root = self.accessible()
        root.clear_cache()

        def matches(node):
            if node is None or (role is not None and node.getRole() != role):
                return False
            if name is not None and not (name(node.name) if callable(name) else node.name == name):
                return False
            return not showing or node.getState().contains(pyatspi.STATE_SHOWING)
        found = []
        stack = [root]
        # A node may be reached twice: a combo box's open list is its child and a window of its own.
        seen = {}
        while stack:
            node = stack.pop()
            if node is not None:
                if id(node) in seen:
                    continue
                seen[id(node)] = node
            if matches(node):
                found.append(node)
            # Hidden subtrees hold nothing showing.
            if showing and node is not root and not node.getState().contains(pyatspi.STATE_SHOWING):
                continue
            stack.extend(reversed([node.getChildAtIndex(i) for i in range(node.childCount)]))
        return found

    def find(self, role, name=None, showing=True, timeout=DEFAULT_TIMEOUT):
        """Waits for exactly one control with this role and name."""
        def single():
            self._check_running()
            found = self.find_all(role, name, showing)
            if len(found) > 1:
                raise AssertionError("%d controls match %s %r" % (len(found), _role_name(role), name))
            return found[0] if found else None
        return wait_for(single, "%s %r" % (_role_name(role), name), timeout)

    def absent(self, role, name=None, timeout=DEFAULT_TIMEOUT):
        """Waits until no showing control has this role and name."""
        wait_for(lambda: not self.find_all(role, name), "%s %r to go" % (_role_name(role), name),
                 timeout)

    @staticmethod
    def text(node):
        """The text a label, field or row shows (its accessible name when it has no text)."""
        try:
            return node.queryText().getText(0, -1)
        except NotImplementedError:
            return node.name

    # Acting as a user

    @staticmethod
    def centre(node):
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if extents.width <= 0 or extents.height <= 0:
            raise AssertionError("%r has no area on screen" % node.name)
        return extents.x + extents.width // 2, extents.y + extents.height // 2

    def _on_top_at(self, x, y):
        """Whether the window on top at this point of the screen is one of the application's:
        a window shown is drawn only once the window manager has framed and mapped it."""
        for frame in reversed(self.x.screen().root.query_tree().children):  # topmost first
            try:
                attributes = frame.get_attributes()
                geometry = frame.get_geometry()
            except Exception:
                continue  # gone meanwhile
            if attributes.map_state != X.IsViewable or attributes.win_class == X.InputOnly:
                continue
            if not (geometry.x <= x < geometry.x + geometry.width and geometry.y <= y < geometry.y + geometry.height):
                continue
            return any(w.window.id == frame.id or self._inside(w.window, frame) for w in self.windows())
        return False

    @staticmethod
    def _inside(window, frame):
        try:
            parent = window.query_tree().parent
        except Exception:
            return False
        return parent is not None and parent.id == frame.id

    def click(self, node):
        """Moves the pointer to the middle of the control and clicks there, once the control's
        window is on screen there. Where it is is asked once the window is there: a window the
        window manager has yet to place reports where it was made, not where it will be shown."""
        def placed():
            x, y = self.centre(node)
            return (x, y) if self._on_top_at(x, y) and self.centre(node) == (x, y) else None
        x, y = wait_for(placed, "the window of %r on screen where %r is" % (node.name, node.name))
        xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

    def click_at(self, x, y, what="what is drawn there"):
        """Clicks at this point of the screen once a window of the application is on top there."""
        wait_for(lambda: self._on_top_at(x, y), "the window of %s on screen at %d, %d" % (what, x, y))
        xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

    def activate(self, node):
        """Runs the control's default action (a click without the pointer)."""
        node.queryAction().doAction(0)

    def type_into(self, field, text):
        """Clicks into a text field and types: the click gives the window and the field the
        keyboard."""
        self.click(field)
        wait_for(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), "%r to take the focus" % field.name)
        xdotool("type", "--delay", "15", "--", text)
        wait_for(lambda: self.text(field) == text, "%r to read %r" % (field.name, text))

    def open_recent(self, title, attempts=4):
        """Opens a novel from the welcome screen's recent list and waits for the workspace. A
        click that lands while the list is still being laid out (a busy machine) is tried again."""
        def is_row(name):
            return name.startswith(title + ", ")

        def workspace():
            return self.find_all(pyatspi.ROLE_PUSH_BUTTON, "Settings")
        self.click(self.find(pyatspi.ROLE_LIST_ITEM, is_row))
        for _ in range(attempts):
            try:
                return wait_for(workspace, "the workspace of %r" % title, timeout=15)
            except Timeout:
                rows = self.find_all(pyatspi.ROLE_LIST_ITEM, is_row)
                if not rows:
                    break  # the click was taken; the workspace is on its way
                self.click(rows[0])
        return wait_for(workspace, "the workspace of %r" % title)

    def scroll_to(self, role, name, over, turns=40):
        """Turns the wheel over `over`, a control of a scrolled page, until exactly one control with
        this role and name is on screen whole, as a writer scrolls to what lies below the edge."""
        def whole(node):
            if not node.getState().contains(pyatspi.STATE_SHOWING):
                return False
            frame = node
            while frame is not None and frame.getRole() != pyatspi.ROLE_FRAME:
                frame = frame.parent
            inner = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            outer = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) if frame else inner
            return inner.height > 0 and outer.y <= inner.y and inner.y + inner.height <= outer.y + outer.height
        self.point_at(over)
        for _ in range(turns):
            found = self.find_all(role, name, showing=False)
            if len(found) == 1 and whole(found[0]):
                return found[0]
            xdotool("click", "5")
            time.sleep(0.05)
        raise AssertionError("%s %r not scrolled into view" % (_role_name(role), name))

    def point_at(self, node):
        """Moves the pointer over a control without clicking: the keyboard then goes to its window."""
        x, y = self.centre(node)
        xdotool("mousemove", "--sync", str(x), str(y))

    def focused(self):
        """The control that has the keyboard focus, or None."""
        return next((node for node in self.find_all() if node.getState().contains(pyatspi.STATE_FOCUSED)), None)

    def key(self, *keys):
        xdotool("key", "--", *keys)


def can_name_computers():
    """Whether `as_computer` works here: a UTS namespace of its own needs root."""
    try:
        return subprocess.run(["unshare", "--uts", "--", "hostname", "other"], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=DEFAULT_TIMEOUT).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def as_computer(name, command, variables, folder):
    """`command` run as on a computer named `name`: in a UTS namespace of its own with that host
    name (unshare and the shell exec in turn, so the process id stays the program's). The X
    server's cookie is filed under the real host name: a copy of it for any host lets the program
    reach the display."""
    cookies = os.environ.get("XAUTHORITY")
    if cookies:
        copy = os.path.join(folder, "Xauthority-" + name)
        listed = subprocess.run(["xauth", "-f", cookies, "nlist", os.environ["DISPLAY"]], check=True,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=DEFAULT_TIMEOUT)
        # The first field of each entry is its address family: ffff is any.
        wildcard = "".join("ffff" + line[4:] + "\n" for line in listed.stdout.splitlines() if line.strip())
        subprocess.run(["xauth", "-f", copy, "nmerge", "-"], input=wildcard, check=True, capture_output=True,
                       text=True, timeout=DEFAULT_TIMEOUT)
        variables["XAUTHORITY"] = copy
    return ["unshare", "--uts", "--", "/bin/sh", "-c", 'hostname "$0" && exec "$@"', name, *command]


def _role_name(role):
    return str(role).removeprefix("ROLE_").replace("_", " ").lower()


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, stdin=subprocess.DEVNULL, timeout=DEFAULT_TIMEOUT)


class Case(unittest.TestCase):
    """A test case with the plotloom binary at hand and helpers that clean up after themselves."""

    binary = None

    def new_home(self, **options):
        home = Home(**options)
        self.addCleanup(home.cleanup)
        return home

    def start(self, home, arguments=(), environment=None, empty_argument_vector=False, computer=None):
        app = App.start(self.binary, home, arguments, environment, empty_argument_vector, computer)
        self.addCleanup(app.kill)
        self.addCleanup(self._explain_failure, app)
        return app

    def _explain_failure(self, app):
        # unittest resets its outcome's success flag for every cleanup: ask its result instead.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is not None and any(test is self for test, _ in result.failures + result.errors):
            sys.stderr.write("\n[pid %d] %s\n" % (app.pid, app.diagnostics()))


def main():
    """Runs the test module: `--binary PATH` names the plotloom executable (default:
    build/plotloom). Outside the private headless desktop the tests skip, so that they never
    open windows on a developer's own screen."""
    arguments = sys.argv[1:]
    binary = os.path.join(REPOSITORY, "build", "plotloom")
    if "--binary" in arguments:
        index = arguments.index("--binary")
        binary = os.path.abspath(arguments[index + 1])
        del arguments[index:index + 2]
    if os.environ.get("PLOTLOOM_PRIVATE_DESKTOP") != "1" or not os.environ.get("DISPLAY"):
        print("skipped: run inside scripts/run-headless.sh")
        sys.exit(SKIP)
    Case.binary = binary
    # warnings=False keeps the filter above: pyatspi's own deprecation warnings are noise here.
    run_tests([sys.argv[0], *arguments], verbosity=2, warnings=False)
