"""Two computers on one machine: two Syncthing instances on 127.0.0.1 sharing one folder.

Each peer has a home of its own (keys, config, database), its REST API on a loopback port with an
API key and the sync protocol on a loopback port of its own; A dials B at B's static address;
discovery, relays, NAT traversal, upgrades, crash and usage reporting are off, so nothing leaves
the machine. Every wait is for the peers' own events (their REST event streams, read by a thread
each), never for a guessed time.

    with SyncPair(folder_on_a, folder_on_b) as pair:
        pair.wait_in_sync()
        ... change folder_on_a ...
        pair.wait_until(lambda: ..., "the change on side B")
"""

import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ElementTree

SYNCTHING = "syncthing"
FOLDER_ID = "novel"
DEFAULT_TIMEOUT = 120.0  # generous: hashing and pulling slow down when every core is busy
STOP_GRACE = 20.0

# What may change a folder's state or content; every one of them wakes the waits.
EVENTS = ",".join([
    "StateChanged", "FolderSummary", "FolderCompletion", "ItemStarted", "ItemFinished", "LocalIndexUpdated",
    "RemoteIndexUpdated", "LocalChangeDetected", "RemoteChangeDetected", "DeviceConnected", "DeviceDisconnected",
    "FolderErrors", "FolderPaused", "FolderResumed", "FolderScanProgress", "ConfigSaved",
])

def _own_file(name):
    """Syncthing's own files in a shared folder: its marker, and a file still being pulled."""
    return name == ".stfolder" or name == ".stignore" or (name.startswith(".syncthing.") and name.endswith(".tmp")) \
        or (name.startswith("~syncthing~") and name.endswith(".tmp"))


# Log lines of every start, which say nothing about a failure.
_LOG_NOISE = ("database migration", "performance is", "HTTPS certificate", "Compacting database",
              "deadlock detector", "send rate is unlimited", "should not run as a privileged")


class SyncthingError(AssertionError):
    pass


class Timeout(AssertionError):
    pass


def free_ports(count):
    """`count` distinct loopback ports free right now (held together while they are chosen)."""
    sockets = []
    try:
        for _ in range(count):
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.bind(("127.0.0.1", 0))
            sockets.append(sock)
        return [sock.getsockname()[1] for sock in sockets]
    finally:
        for sock in sockets:
            sock.close()


def folder_tree(folder):
    """{relative path: bytes, or None for a folder} of everything in the folder but Syncthing's own
    files; None when something vanished while it was read (a rename under way)."""
    tree = {}
    try:
        for directory, folders, files in os.walk(folder):
            folders[:] = [name for name in folders if not _own_file(name)]
            relative = os.path.relpath(directory, folder)
            for name in folders:
                tree[os.path.normpath(os.path.join(relative, name))] = None
            for name in files:
                if _own_file(name):
                    continue
                with open(os.path.join(directory, name), "rb") as file:
                    tree[os.path.normpath(os.path.join(relative, name))] = file.read()
    except FileNotFoundError:
        return None
    return tree


def conflict_files(folder):
    """Relative paths of the conflict copies Syncthing left in the folder
    (NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.EXT)."""
    tree = folder_tree(folder) or {}
    return sorted(path for path, content in tree.items() if content is not None and ".sync-conflict-" in path)


def replace_file(path, content):
    """Writes `content` over `path` as sync tools do: into a temporary file beside it, renamed over
    the original once whole."""
    directory, name = os.path.split(path)
    temporary = os.path.join(directory, ".%s.%s.tmp" % (name, secrets.token_hex(4)))
    with open(temporary, "wb") as file:
        file.write(content.encode("utf-8") if isinstance(content, str) else content)
        file.flush()
        os.fsync(file.fileno())
    os.replace(temporary, path)


class Peer:
    """One Syncthing instance: its home, ports, API key, device id and process."""

    def __init__(self, name, home, folder):
        self.name = name
        self.home = home
        self.folder = os.path.abspath(folder)
        self.choose_ports()
        self.api_key = secrets.token_urlsafe(24)
        self.device_id = None
        self.process = None
        self.log_path = os.path.join(home, "syncthing.log")
        self._config = None

    def choose_ports(self):
        self.gui_port, self.listen_port = free_ports(2)

    @property
    def address(self):
        return "tcp://127.0.0.1:%d" % self.listen_port

    def environment(self):
        environment = dict(os.environ)
        # STHASHING named: no benchmark of the hashing packages at every start.
        environment.update({"HOME": self.home, "STNOUPGRADE": "1", "STNORESTART": "1", "STNODEFAULTFOLDER": "1",
                            "STHASHING": "standard"})
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            environment.pop(name, None)  # the REST API is on loopback
        return environment

    def generate(self):
        """Makes the keys and a first config, and reads the device id from it."""
        os.makedirs(self.home, exist_ok=True)
        result = subprocess.run([SYNCTHING, "generate", "--home=" + self.home, "--no-default-folder"],
                                env=self.environment(), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=DEFAULT_TIMEOUT)
        if result.returncode != 0:
            raise SyncthingError("syncthing generate failed for %s (%d):\n%s%s"
                                 % (self.name, result.returncode, result.stdout, result.stderr))
        self._config = ElementTree.parse(os.path.join(self.home, "config.xml"))
        self.device_id = self._config.getroot().find("device").get("id")

    def configure(self, other, dials):
        """Rewrites the generated config: loopback only, nothing reported or fetched, the shared
        folder watched closely, and the other peer at its static address when this one `dials`.
        Only one of the two dials: two peers dialling each other at the same moment can each wait
        out the other's greeting (20 s) before either connection is used."""
        root = self._config.getroot()
        for element in root.findall("device") + root.findall("folder"):
            root.remove(element)
        defaults = root.find("defaults")
        for index, peer in enumerate((self, other)):
            device = _copy(defaults.find("device"))
            device.set("id", peer.device_id)
            device.set("name", peer.name)
            # Without discovery, "dynamic" means: never dialled, taken when it calls.
            device.find("address").text = peer.address if peer is self or dials else "dynamic"
            root.insert(index, device)

        folder = _copy(defaults.find("folder"))
        folder.attrib.update({"id": FOLDER_ID, "label": FOLDER_ID, "path": self.folder, "type": "sendreceive",
                              "rescanIntervalS": "5", "fsWatcherEnabled": "true", "fsWatcherDelayS": "1"})
        for device in folder.findall("device"):
            folder.remove(device)
        for peer in (self, other):
            device = ElementTree.SubElement(folder, "device", {"id": peer.device_id, "introducedBy": ""})
            ElementTree.SubElement(device, "encryptionPassword")
        folder.find("minDiskFree").text = "0"
        root.insert(2, folder)

        gui = root.find("gui")
        gui.set("enabled", "true")
        gui.set("tls", "false")
        gui.find("address").text = "127.0.0.1:%d" % self.gui_port
        gui.find("apikey").text = self.api_key

        _set_options(root.find("options"), {
            "listenAddress": self.address,
            "globalAnnounceEnabled": "false",
            "localAnnounceEnabled": "false",
            "relaysEnabled": "false",
            "natEnabled": "false",
            "stunKeepaliveStartS": "0",
            "stunKeepaliveMinS": "0",
            "startBrowser": "false",
            "urAccepted": "-1",
            "urSeen": "3",
            "autoUpgradeIntervalH": "0",
            "crashReportingEnabled": "false",
            "announceLANAddresses": "false",
            "reconnectionIntervalS": "1",
            "setLowPriority": "false",
            "minHomeDiskFree": "0",
        })
        self._config.write(os.path.join(self.home, "config.xml"), encoding="utf-8", xml_declaration=False)

    def start(self):
        os.makedirs(self.folder, exist_ok=True)
        with open(self.log_path, "ab") as log:
            self.process = subprocess.Popen(
                [SYNCTHING, "serve", "--home=" + self.home, "--no-browser", "--no-restart", "--no-upgrade",
                 "--logflags=3"],
                env=self.environment(), cwd=self.home, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                start_new_session=True)

    def log(self, lines=40):
        """The end of the instance's log, without the lines every start writes."""
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as file:
                kept = [line for line in file if not any(noise in line for noise in _LOG_NOISE)]
        except FileNotFoundError:
            return ""
        return "".join(kept[-lines:])

    def describe(self):
        """The folder as this peer sees it and as it is on disk, for a failing test to show."""
        try:
            status = self.folder_status()
            state = "%s, %d items to pull" % (status["state"] or "paused", status["needTotalItems"])
        except Exception as error:
            state = "status unknown (%r)" % error
        tree = folder_tree(self.folder) or {}
        files = ", ".join("%s (%d bytes)" % (path, len(content)) for path, content in sorted(tree.items())
                          if content is not None)
        return "%s: %s; %s" % (self.name, state, files or "no files")

    def check_running(self):
        if self.process is None or self.process.poll() is not None:
            raise SyncthingError("syncthing of %s ended (status %r):\n%s"
                                 % (self.name, self.process and self.process.returncode, self.log()))

    def request(self, method, path, body=None, limit=30.0, **parameters):
        """One REST call; `limit` bounds the whole exchange, `parameters` go into the query."""
        url = "http://127.0.0.1:%d%s" % (self.gui_port, path)
        if parameters:
            url += "?" + urllib.parse.urlencode(parameters)
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(url, data=data, method=method, headers={
            "X-API-Key": self.api_key, "Content-Type": "application/json"})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(request, timeout=limit) as response:
            text = response.read().decode("utf-8")
        return json.loads(text) if text.strip() else None

    def get(self, path, limit=30.0, **parameters):
        return self.request("GET", path, limit=limit, **parameters)

    def wait_for_api(self, timeout=DEFAULT_TIMEOUT):
        """Waits until the REST API answers. Before it listens there is nothing to hear from it:
        the connection is tried again at a short interval until it is taken."""
        deadline = time.monotonic() + timeout
        while True:
            self.check_running()
            try:
                return self.get("/rest/system/ping", limit=5)
            except (urllib.error.URLError, ConnectionError, OSError):
                if time.monotonic() >= deadline:
                    raise SyncthingError("the REST API of %s did not answer within %.0f s:\n%s"
                                         % (self.name, timeout, self.log()))
                time.sleep(0.05)

    def folder_status(self):
        return self.get("/rest/db/status", folder=FOLDER_ID)

    def completion(self, device_id):
        """How complete `device_id`'s copy of the folder is, as this peer knows it."""
        return self.get("/rest/db/completion", folder=FOLDER_ID, device=device_id)

    def connected_to(self, device_id):
        connection = self.get("/rest/system/connections")["connections"].get(device_id, {})
        return bool(connection.get("connected"))

    def set_folder_paused(self, paused):
        self.request("PATCH", "/rest/config/folders/" + FOLDER_ID, body={"paused": paused})

    def folder_paused(self):
        # A paused folder's status has no state at all.
        return self.get("/rest/config/folders/" + FOLDER_ID)["paused"] \
            and self.folder_status()["state"] in ("", "paused")

    def terminate(self):
        if self.process is not None and self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass

    def stop(self):
        """SIGTERM, then SIGKILL after a grace period; then anything left in its process group."""
        if self.process is None:
            return None
        for sig, grace in ((signal.SIGTERM, STOP_GRACE), (signal.SIGKILL, STOP_GRACE)):
            if self.process.poll() is not None:
                break
            try:
                os.killpg(self.process.pid, sig)
            except ProcessLookupError:
                break
            try:
                self.process.wait(grace)
            except subprocess.TimeoutExpired:
                continue
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        return self.process.wait()


def _copy(element):
    return ElementTree.fromstring(ElementTree.tostring(element))


def _set_options(options, values):
    for name, value in values.items():
        element = options.find(name)
        if element is None:
            element = ElementTree.SubElement(options, name)
        element.text = value


class _EventFeed(threading.Thread):
    """Reads one peer's event stream (long polls) and tells the pair of every batch."""

    def __init__(self, peer, pair):
        super().__init__(name="syncthing events of " + peer.name, daemon=True)
        self.peer = peer
        self.pair = pair
        self.last_id = 0
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            try:
                # The server answers at the first event after `since`, or empty after `timeout` s.
                batch = self.peer.get("/rest/events", limit=40.0, since=self.last_id, events=EVENTS, timeout=10)
            except Exception:  # the instance stopping, or gone, or a slow answer
                if self.stopping.is_set() or self.peer.process.poll() is not None:
                    break
                self.pair._wake()
                if self.stopping.wait(0.2):
                    break
                continue
            if batch:
                self.last_id = batch[-1]["id"]
            self.pair._wake()
        self.pair._wake()


class SyncPair:
    """Two peers, A and B, sharing one folder (`folder_a` on A, `folder_b` on B). Entering starts
    both and waits until they are connected; leaving stops both, whatever happened meanwhile."""

    def __init__(self, folder_a, folder_b, names=("A", "B"), root=None):
        self._own_root = root is None
        self.root = root or tempfile.mkdtemp(prefix="plotloom-syncthing-")
        self.a = Peer(names[0], os.path.join(self.root, "peer-a"), folder_a)
        self.b = Peer(names[1], os.path.join(self.root, "peer-b"), folder_b)
        self.peers = (self.a, self.b)
        self._changed = threading.Condition()
        self._wakes = 0
        self._feeds = []
        self.exit_statuses = None

    def other(self, peer):
        return self.b if peer is self.a else self.a

    # Lifetime

    def start(self):
        try:
            for peer in self.peers:
                peer.generate()
            for attempt in range(3):
                self.a.configure(self.b, dials=True)
                self.b.configure(self.a, dials=False)
                try:
                    # The one called first, listening before the other dials: a refused first dial
                    # is tried again only seconds later.
                    for peer in (self.b, self.a):
                        peer.start()
                        peer.wait_for_api()
                    break
                except SyncthingError:
                    # A port chosen free was taken meanwhile by someone else: other ones.
                    if attempt == 2 or not any("address already in use" in peer.log() for peer in self.peers):
                        raise
                    for peer in self.peers:
                        peer.stop()
                        peer.choose_ports()
            for peer in self.peers:
                feed = _EventFeed(peer, self)
                self._feeds.append(feed)
                feed.start()
            self.wait_until(self.connected, "the two peers to connect")
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        """Stops both instances (even when one never started) and their event threads; returns
        their exit statuses."""
        for feed in self._feeds:
            feed.stopping.set()
        for peer in self.peers:
            peer.terminate()  # both at once: each takes a moment to shut down
        statuses = [peer.stop() for peer in self.peers]
        for feed in self._feeds:
            feed.join(STOP_GRACE)
        self._feeds = []
        if self.exit_statuses is None:
            self.exit_statuses = statuses
        if self._own_root:
            shutil.rmtree(self.root, ignore_errors=True)
        return statuses

    def __enter__(self):
        return self.start()

    def __exit__(self, *exception):
        self.stop()

    def logs(self):
        return "".join("--- %s\n--- syncthing log of %s:\n%s" % (peer.describe(), peer.name, peer.log())
                       for peer in self.peers)

    # Waiting

    def _wake(self):
        with self._changed:
            self._wakes += 1
            self._changed.notify_all()

    def wait_until(self, condition, what, timeout=DEFAULT_TIMEOUT, poll=None):
        """Evaluates `condition` now and after every event of either peer until it returns
        something truthy, and returns that. A file missing or half read counts as "not yet". Fails
        at once when an instance ends. `poll`: also every so many seconds, for a condition that
        looks at what a window shows too (a window tells no peer when it changes)."""
        deadline = time.monotonic() + timeout
        last_error = None
        while True:
            with self._changed:
                seen = self._wakes
            for peer in self.peers:
                peer.check_running()
            try:
                result = condition()
            except (OSError, ValueError, KeyError) as error:
                result, last_error = None, error
            if result:
                return result
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                detail = " (last error: %r)" % last_error if last_error else ""
                raise Timeout("timed out after %.0f s waiting for %s%s\n%s" % (timeout, what, detail, self.logs()))
            with self._changed:
                self._changed.wait_for(lambda: self._wakes != seen, min(remaining, poll or remaining))

    def connected(self):
        return self.a.connected_to(self.b.device_id) and self.b.connected_to(self.a.device_id)

    def in_sync(self):
        """Both peers idle with nothing to pull, each knowing the other complete, and the two
        folders the same on disk."""
        for peer in self.peers:
            status = peer.folder_status()
            if status["state"] != "idle" or status["needTotalItems"] or status["needBytes"] \
                    or status.get("pullErrors"):
                return False
            completion = peer.completion(self.other(peer).device_id)
            if completion["completion"] < 100 or completion["needBytes"] or completion["needItems"] \
                    or completion["needDeletes"]:
                return False
        tree = folder_tree(self.a.folder)
        return tree is not None and tree == folder_tree(self.b.folder)

    def wait_in_sync(self, timeout=DEFAULT_TIMEOUT):
        """Waits until the folder settles the same on both sides."""
        return self.wait_until(self.in_sync, "the folder to be the same on both sides", timeout)

    def paused(self):
        """A context in which neither peer syncs: changes made meanwhile on both sides meet only
        when it ends, as those of two computers that were offline."""
        return _Paused(self)


class _Paused:
    def __init__(self, pair):
        self.pair = pair

    def __enter__(self):
        for peer in self.pair.peers:
            peer.set_folder_paused(True)
        self.pair.wait_until(lambda: all(p.folder_paused() for p in self.pair.peers),
                             "the folder to pause on both sides")
        return self.pair

    def __exit__(self, *exception):
        for peer in self.pair.peers:
            peer.set_folder_paused(False)
