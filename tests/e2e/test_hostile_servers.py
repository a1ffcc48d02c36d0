#!/usr/bin/python3
"""A writer types on while the completion endpoint misbehaves: it drips its answer past the time
limit, floods a gigabyte, sends bytes that are not UTF-8, hangs up mid-answer, redirects in a
loop, breaks its answer or reports an error in it. Typing never waits for it, the process's memory
stays bounded, and every request ends with no suggestion and its "[AI] " error line. All of it
twice: with answers streamed (server-sent events, as the request asks) and with whole answers."""

import collections
import contextlib
import json
import os
import select
import socket
import socketserver
import sys
import threading

import pyatspi

from completion_server import store_ai_settings
from harness import Case, main, wait_for, xdotool
from projects import write_project

GIB = 1024 ** 3
MIB = 1024 ** 2
BAIT = "zebra"  # the word every hostile answer offers: it must never reach the page
ANSWER = json.dumps({"choices": [{"message": {"role": "assistant", "content": BAIT}}]}).encode()
END_LINE = "[AI] ========== getCompletion END (null) =========="


class Exchange:
    """One connection to the server: what was asked, how much went back, who ended it."""

    def __init__(self, method, path, keyword, stream):
        self.method, self.path, self.keyword = method, path, keyword
        self.stream = stream  # the request asked for server-sent events
        self.sent = 0
        self.open = True
        self.client_left = False  # the client closed the connection before the server was done
        self.started = threading.Event()  # the hostile part of the answer is under way
        self.gate = threading.Event()  # set by the test to let a held answer go on


class HostileServer(socketserver.ThreadingTCPServer):
    """Plays the answer named by the last word of the text sent for completion; any other word
    gets a plain 503. Paths under /hop/ redirect to each other for ever."""

    daemon_threads = True

    def __init__(self):
        self.lock = threading.Lock()
        self.exchanges = []
        super().__init__(("127.0.0.1", 0), HostileHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def url(self):
        return "http://127.0.0.1:%d/v1" % self.server_address[1]

    def completions(self):
        with self.lock:
            return [e for e in self.exchanges if e.path == "/v1/chat/completions"]

    def hops(self):
        with self.lock:
            return [e for e in self.exchanges if e.path.startswith("/hop/")]

    def exchange(self, keyword):
        """Waits for the request that ends in `keyword` and for its answer to get under way."""
        def found():
            matching = [e for e in self.completions() if e.keyword == keyword]
            return matching[0] if matching and matching[0].started.is_set() else None
        return wait_for(found, "the request ending in %r to reach the server" % keyword)

    def stop(self):
        with self.lock:
            for exchange in self.exchanges:
                exchange.gate.set()
        self.shutdown()
        self.server_close()


class ClientLeft(Exception):
    pass


class HostileHandler(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.settimeout(120)
        try:
            method, path, body = self.read_request()
        except (OSError, ValueError):
            return
        keyword = None
        stream = False
        if path == "/v1/chat/completions" and body:
            request = json.loads(body)
            words = request["messages"][-1]["content"].split()
            keyword = words[-1] if words else None
            stream = request.get("stream") is True
        self.exchange = Exchange(method, path, keyword, stream)
        with self.server.lock:
            self.server.exchanges.append(self.exchange)
        if path.startswith("/hop/"):
            play = self.play_hop
        elif keyword in expected_errors(stream) and keyword is not None:
            play = getattr(self, "play_" + keyword)
        else:
            play = self.play_busy
        try:
            play()
        except (ClientLeft, BrokenPipeError, ConnectionResetError):
            self.exchange.client_left = True
        finally:
            self.exchange.started.set()
            self.exchange.open = False
            try:
                self.request.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                raise ValueError("no request")
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, path, _ = lines[0].split(" ", 2)
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value)
        while len(body) < length:
            chunk = self.request.recv(65536)
            if not chunk:
                raise ValueError("short body")
            body += chunk
        return method, path, body

    # Sending, and noticing that the client has gone

    def send(self, data):
        self.request.sendall(data)
        self.exchange.sent += len(data)

    def head(self, status, headers):
        lines = ["HTTP/1.1 %s" % status, *("%s: %s" % pair for pair in headers), "Connection: close", "", ""]
        return "\r\n".join(lines).encode("latin-1")

    def client_gone(self, timeout):
        """Waits up to `timeout` seconds; True once the client has closed its end."""
        readable, _, _ = select.select([self.request], [], [], timeout)
        if not readable:
            return False
        try:
            return self.request.recv(1, socket.MSG_PEEK) == b""
        except (ConnectionResetError, BrokenPipeError):
            return True

    def hold(self):
        """Keeps the answer where it is until the test lets it go on."""
        self.exchange.started.set()
        while not self.exchange.gate.is_set():
            if self.client_gone(0.05):
                raise ClientLeft()

    def drip(self, data):
        """One byte a second, for longer than the client's time limit."""
        for index in range(len(data)):
            self.send(data[index:index + 1])
            self.exchange.started.set()
            if self.client_gone(1.0):
                raise ClientLeft()

    # The answers. Those about the body have a streamed form, played when the request asks
    # to stream: the same fault in server-sent events. None of them offers a whole word.

    def play_drip(self):
        """The head at once, then the body one byte a second."""
        if self.exchange.stream:
            self.send(self.head("200 OK", [("Content-Type", "text/event-stream")]))
            self.drip(event(BAIT + " ran"))
            return
        body = ANSWER.ljust(100)
        self.send(self.head("200 OK", [("Content-Type", "application/json"), ("Content-Length", len(body))]))
        self.drip(body)

    def play_trickle(self):
        """The whole answer, status line first, one byte a second."""
        self.drip(self.head("200 OK", [("Content-Type", "application/json"), ("Content-Length", len(ANSWER))])
                  + ANSWER)

    def flood(self, headers, frame):
        """A valid answer followed by white space up to a gigabyte: half a megabyte of it, a
        pause until the test lets it go on, then the rest as fast as the client takes it.
        Streamed: an event of white space, then comment lines."""
        if self.exchange.stream:
            self.send(self.head("200 OK", [("Content-Type", "text/event-stream"), *headers]))
            first = event(" ")
            line = b":" + b" " * 1022 + b"\n"
            block = line * (MIB // len(line)) + b"\n" * (MIB % len(line))
        else:
            self.send(self.head("200 OK", [("Content-Type", "application/json"), *headers]))
            first = ANSWER
            block = b" " * MIB
        self.send(frame(first))
        total = len(first)
        self.send(frame(block[:MIB // 2]))
        total += MIB // 2
        self.hold()
        while total < GIB:
            piece = block[:min(MIB, GIB - total)]
            self.send(frame(piece))
            total += len(piece)
        self.send(frame(b""))

    def play_floodlength(self):
        self.flood([("Content-Length", GIB)], lambda data: data)

    def play_floodchunked(self):
        self.flood([("Transfer-Encoding", "chunked")], lambda data: b"%x\r\n%s\r\n" % (len(data), data))

    def play_floodraw(self):
        # Neither a length nor chunks: the body ends when the connection does.
        self.flood([], lambda data: data)

    def play_garbled(self):
        whole = event(BAIT + " ran") if self.exchange.stream else ANSWER
        body = whole.replace(BAIT.encode(), BAIT.encode() + b"\xff\xfe caf\xe9 \xed\xa0\x80")
        kind = "text/event-stream" if self.exchange.stream else "application/json"
        self.send(self.head("200 OK", [("Content-Type", kind + "; charset=utf-8"),
                                       ("X-Note", "caf\xe9"), ("Content-Length", len(body))]) + body)
        self.exchange.started.set()

    def play_cutoff(self):
        """Promises 4096 bytes, sends a quarter of them, waits, and hangs up."""
        if self.exchange.stream:
            body = (event(" ") * 100)[:4096]
            kind = "text/event-stream"
        else:
            body = ANSWER.ljust(4096)
            kind = "application/json"
        self.send(self.head("200 OK", [("Content-Type", kind), ("Content-Length", len(body))]))
        self.send(body[:1024])
        self.hold()

    def play_brokenevent(self):
        """An answer cut off inside its JSON: streamed, an event that is not JSON, with the
        connection kept open after it."""
        if self.exchange.stream:
            self.send(self.head("200 OK", [("Content-Type", "text/event-stream")]))
            self.send(b'data: {"choices":[{"delta":{"content":"' + BAIT.encode() + b'\n\n')
            self.hold()
            return
        body = b'{"choices":[{"message":{"content":"' + BAIT.encode()
        self.send(self.head("200 OK", [("Content-Type", "application/json"), ("Content-Length", len(body))]) + body)
        self.exchange.started.set()

    def play_errorevent(self):
        """A successful status whose answer is an error: streamed, an error event, with the
        connection kept open after it."""
        error = {"error": {"message": "model overloaded", "type": "server_error"}}
        if self.exchange.stream:
            self.send(self.head("200 OK", [("Content-Type", "text/event-stream")]))
            self.send(event(" ") + b"data: " + json.dumps(error).encode() + b"\n\n")
            self.hold()
            return
        body = json.dumps(error).encode()
        self.send(self.head("200 OK", [("Content-Type", "application/json"), ("Content-Length", len(body))]) + body)
        self.exchange.started.set()

    def redirect(self, status, location):
        self.send(self.head(status, [("Location", location), ("Content-Type", "application/json"),
                                     ("Content-Length", len(ANSWER))]) + ANSWER)
        self.exchange.started.set()

    def play_loopself(self):
        self.redirect("307 Temporary Redirect", self.exchange.path)

    def play_looppair(self):
        self.redirect("302 Found", "/hop/a")

    def play_hop(self):
        self.redirect("302 Found", "/hop/b" if self.exchange.path == "/hop/a" else "/hop/a")

    def play_busy(self):
        body = b'{"error":{"message":"busy"}}'
        self.send(self.head("503 Service Unavailable", [("Content-Type", "application/json"),
                                                        ("Content-Length", len(body))]) + body)
        self.exchange.started.set()


def event(content):
    """One server-sent event carrying `content` as a chat-completion delta."""
    return b"data: " + json.dumps({"choices": [{"index": 0, "delta": {"content": content}}]}).encode() + b"\n\n"


# The error line each answer ends with, by the last word of the text; an expected line ending in
# a blank is a prefix.
TOO_LARGE = "[AI] ERROR: HTTP client error: The response body is larger than 1 MiB"
EXPECTED_ERROR = {
    "drip": "[AI] ERROR: Request timeout: No complete answer within 30 seconds",
    "trickle": "[AI] ERROR: Request timeout: No complete answer within 30 seconds",
    "floodlength": TOO_LARGE,
    "floodchunked": TOO_LARGE,
    "floodraw": TOO_LARGE,
    "garbled": "[AI] ERROR: JSON parse failed: The response body is not valid UTF-8",
    "cutoff": "[AI] ERROR: HTTP client error: Reading the answer of ",
    "brokenevent": "[AI] ERROR: JSON parse failed: the answer is not valid JSON: ",
    "errorevent": "[AI] ERROR: No choices in response",
    "loopself": "[AI] ERROR: HTTP 307",
    "looppair": "[AI] ERROR: HTTP 302",
    None: "[AI] ERROR: HTTP 503",
}
EXPECTED_STREAMED_ERROR = dict(EXPECTED_ERROR, **{
    "brokenevent": "[AI] ERROR: JSON parse failed: a streamed event is not valid JSON: ",
    "errorevent": "[AI] ERROR: Unexpected: The endpoint reported an error: model overloaded",
})


def expected_errors(stream):
    return EXPECTED_STREAMED_ERROR if stream else EXPECTED_ERROR


def ai_lines(text):
    """The "[AI] " lines of the diagnostic log, without GLib's prefix."""
    return [line[line.index("[AI] "):] for line in text.splitlines() if "[AI] " in line]


def error_kind(line, expected_lines):
    """The expected error line that `line` is an instance of, or the line itself."""
    for expected in expected_lines.values():
        if line == expected or (expected.endswith(" ") and line.startswith(expected)):
            return expected
    return line


def endings(lines):
    """The error line of every completion that ended in none, in order. The error, its detail
    lines and the end line are written in one go, so nothing comes between them."""
    found = []
    for index, line in enumerate(lines):
        if line != END_LINE:
            continue
        back = index - 1
        while back >= 0 and lines[back].startswith(("[AI] Stack: ", "[AI] ERROR body: ")):
            back -= 1
        found.append(lines[back] if back >= 0 else None)
    return found


def memory(pid):
    """VmRSS and VmHWM of a process, in bytes."""
    values = {}
    with open("/proc/%d/status" % pid) as file:
        for line in file:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                values[name] = int(value.split()[0]) * 1024
    return values


class HostileServers(Case):
    def start_writing(self, stream):
        self.stream = stream
        self.expected = expected_errors(stream)
        self.server = HostileServer()
        self.addCleanup(self.server.stop)
        home = self.new_home()
        write_project(home.projects, "Weather", chapters=[("Storm", 1)])
        store_ai_settings(home, self.server.url, stream=stream)

        self.app = self.start(home, environment={"G_MESSAGES_DEBUG": "Plotloom"})
        self.app.open_recent("Weather")
        self.editor = self.app.find(pyatspi.ROLE_TEXT, "Page text")
        wait_for(lambda: "[AI] Loaded: enabled=true, url=" + self.server.url in self.app.stderr(),
                 "the stored settings to be loaded")
        self.app.click(self.editor)
        self.typed = ""

    def type(self, text):
        """Types as the writer does and waits until the page shows everything typed so far."""
        xdotool("type", "--delay", "15", "--", text)
        self.typed += text
        wait_for(lambda: self.app.text(self.editor) == self.typed, "the page to read %r" % self.typed)

    def ask(self, keyword):
        """Ends a word with a space, which sends the text for completion after the pause."""
        self.type(("" if self.typed.endswith(" ") or not self.typed else " ") + keyword + " ")
        return self.server.exchange(keyword)

    def log_lines(self):
        return ai_lines(self.app.stderr())

    def wait_for_endings(self, keyword, count):
        expected = self.expected[keyword]
        wait_for(lambda: sum(error_kind(e, self.expected) == expected for e in endings(self.log_lines())) >= count,
                 "%d completions to end with %r" % (count, expected), timeout=60)

    @contextlib.contextmanager
    def watching_memory(self, label, bound=None):
        """Reports the process's memory over a case; `bound`: how much its peak may grow."""
        before = memory(self.app.pid)
        yield
        after = memory(self.app.pid)
        sys.stderr.write("\n  %s: VmRSS %.1f -> %.1f MB, VmHWM %.1f -> %.1f MB" % (
            label, before["VmRSS"] / MIB, after["VmRSS"] / MIB, before["VmHWM"] / MIB, after["VmHWM"] / MIB))
        if bound is not None:
            self.assertLess(after["VmHWM"] - before["VmHWM"], bound, label)

    def test_typing_goes_on_and_every_request_ends_in_none(self):
        self.start_writing(stream=False)
        self.run_all()

    def test_typing_goes_on_and_every_streamed_request_ends_in_none(self):
        self.start_writing(stream=True)
        self.run_all()

    def run_all(self):
        with self.watching_memory("the whole run"):
            self.run_cases()
        sys.stderr.write("\n")
        self.assertEqual(self.app.close(), 0, self.app.diagnostics())

    def run_cases(self):
        # Two answers that crawl past the time limit, at once: one in its body, one in its head.
        with self.watching_memory("drip and trickle"):
            drip = self.ask("drip")
            trickle = self.ask("trickle")
            self.type("rain fell on")
            self.assertTrue(drip.open and trickle.open,
                            "the slow answers had ended before the words typed meanwhile reached the page")
            for exchange in (drip, trickle):
                wait_for(lambda: not exchange.open, "the client to give up the slow answer", timeout=60)
                self.assertTrue(exchange.client_left, "the server, not the client, ended the slow answer")
            self.wait_for_endings("drip", 2)

        # A gigabyte: announced by its length, in chunks, and unframed up to the end of the connection.
        for keyword in ("floodlength", "floodchunked", "floodraw"):
            with self.watching_memory(keyword, bound=100 * MIB):
                flood = self.ask(keyword)
                # A gigabyte announced by its length is refused at its head: no time to type in.
                if keyword != "floodlength":
                    self.type("the roof held")
                    self.assertTrue(flood.open,
                                    "the flood had ended before the words typed meanwhile reached the page")
                    flood.gate.set()
                wait_for(lambda: not flood.open, "the client to stop reading the flood", timeout=60)
                self.assertTrue(flood.client_left, keyword)
                self.assertLess(flood.sent, 64 * MIB, keyword)
                self.wait_for_endings(keyword, 1)

        # Not UTF-8 under a UTF-8 charset, in the body and in a header.
        with self.watching_memory("garbled"):
            self.ask("garbled")
            self.wait_for_endings("garbled", 1)

        # Hung up a quarter of the way through a promised body.
        with self.watching_memory("cutoff"):
            cutoff = self.ask("cutoff")
            self.type("then thunder")
            self.assertTrue(cutoff.open,
                            "the half answer had ended before the words typed meanwhile reached the page")
            cutoff.gate.set()
            wait_for(lambda: not cutoff.open, "the server to hang up")
            self.assertFalse(cutoff.client_left)
            self.wait_for_endings("cutoff", 1)

        # An answer broken off inside its JSON, and one that reports an error: a stream is
        # closed at once, not left to the server.
        for keyword in ("brokenevent", "errorevent"):
            with self.watching_memory(keyword):
                broken = self.ask(keyword)
                if self.stream:
                    wait_for(lambda: not broken.open, "the client to close the stream")
                    self.assertTrue(broken.client_left, keyword)
                self.wait_for_endings(keyword, 1)

        # Redirects in a loop: to the same address, and between two paths.
        for keyword in ("loopself", "looppair"):
            with self.watching_memory(keyword):
                self.ask(keyword)
                self.wait_for_endings(keyword, 1)
        self.assertEqual([e.keyword for e in self.server.completions() if e.keyword.startswith("loop")],
                         ["loopself", "looppair"], "a redirect was followed")
        self.assertEqual(self.server.hops(), [], "a redirect was followed")

        # Every request the server saw ended in none with its own error line, and no other
        # request was sent.
        def settled():
            lines = self.log_lines()
            return lines.count("[AI] Sending POST...") == len(endings(lines)) == len(self.server.completions())
        wait_for(settled, "every request sent to have ended", timeout=60)
        lines = self.log_lines()
        kinds = collections.Counter(error_kind(e, self.expected) for e in endings(lines))
        for kind, count in sorted(kinds.items()):
            sys.stderr.write("\n  %d x %s" % (count, kind))
        self.assertEqual(kinds, collections.Counter(self.expected[e.keyword if e.keyword in self.expected else None]
                                                    for e in self.server.completions()))
        self.assertEqual({e.stream for e in self.server.completions()}, {self.stream})
        for index, line in enumerate(lines):
            if line in ("[AI] ERROR: HTTP 307", "[AI] ERROR: HTTP 302"):
                self.assertTrue(lines[index + 1].startswith("[AI] ERROR body: {"), lines[index + 1])
        self.assertFalse([line for line in lines if line.startswith("[AI] Processed completion")])
        self.assertNotIn("[Editor] Got suggestion", self.app.stderr())
        self.assertNotIn("[Editor]", self.app.stdout())
        self.assertEqual(self.app.find_all(pyatspi.ROLE_LABEL, lambda name: BAIT in name), [])
        self.assertEqual(self.app.text(self.editor), self.typed)


if __name__ == "__main__":
    main()
