#!/usr/bin/python3
"""Pause to ghost: in the real plotloom window, the time from typing the space after a word to the
suggested word on screen as ghost text at the caret, the 500 ms pause included. The endpoint is a
server on 127.0.0.1 whose model sends its first token 100 ms after the request and then 20 tokens
a second, a sentence of 20 tokens in all (a model that says more than the one word it is asked
for). Measured with "Stream answers" on and off, GHOST_RUNS samples each (10 by default), medians.

The space is a key press through the X server (XTest); "on screen" is the first change of the
pixels to the right of the caret, polled from the X server every 2 ms, and the ghost label is then
checked through AT-SPI. Runs inside the private headless desktop:

    bash scripts/run-headless.sh /usr/bin/python3 -B bench/pause_to_ghost_bench.py [--binary build/plotloom]
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

import pyatspi  # noqa: E402
from Xlib import X, XK, display as xdisplay  # noqa: E402
from Xlib.ext import xtest  # noqa: E402

from completion_server import CompletionServer, store_ai_settings  # noqa: E402
from harness import App, Home, wait_for, xdotool  # noqa: E402
from projects import write_project  # noqa: E402

FIRST_TOKEN = 0.100  # seconds from the request to the first token
INTERVAL = 0.050  # then 20 tokens a second
TOKENS = ["lantern", " glowed", " softly", " in", " the", " window", " of", " the", " old", " house", " by",
          " the", " river", " where", " the", " night", " was", " long", " and", " still"]
WORD = TOKENS[0]
PAUSE = 0.500  # the client's wait after the last space
POLL = 0.002
REGION_WIDTH = 120  # pixels right of the caret where the ghost's letters fall


class Writer:
    """One plotloom with a page open and the keyboard in it."""

    def __init__(self, binary, server_url, stream):
        self.home = Home()
        write_project(self.home.projects, "Bench", chapters=[("One", 1)])
        store_ai_settings(self.home, server_url, stream=stream)
        self.app = App.start(binary, self.home)
        self.app.open_recent("Bench")
        self.page = self.app.find(pyatspi.ROLE_TEXT, "Page text")
        self.app.click(self.page)
        wait_for(lambda: self.page.getState().contains(pyatspi.STATE_FOCUSED), "the page to take the keyboard")
        self.typed = ""
        self.x = xdisplay.Display()
        self.root = self.x.screen().root
        self.space = self.x.keysym_to_keycode(XK.string_to_keysym("space"))

    def close(self):
        self.app.kill()
        self.x.close()
        self.home.cleanup()

    def ghosts(self):
        return self.app.find_all(pyatspi.ROLE_LABEL, WORD)

    def type(self, text):
        xdotool("type", "--delay", "15", "--", text)
        self.typed += text
        self.wait_for_text()

    def wait_for_text(self):
        try:
            wait_for(lambda: self.app.text(self.page) == self.typed, "the page to read %r" % self.typed, timeout=15)
        except AssertionError as error:
            raise AssertionError("%s; it reads %r" % (error, self.app.text(self.page)))

    def region(self):
        """The strip right of the last character typed, on its line, where the ghost's letters
        will fall (clear of the caret, which moves one space to the right)."""
        text = self.page.queryText()
        x, y, width, height = text.getCharacterExtents(text.caretOffset - 1, pyatspi.DESKTOP_COORDS)
        return x + width + 14, y, REGION_WIDTH, height

    def pixels(self, region):
        x, y, width, height = region
        return self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data

    def sample(self, number):
        """Starts a new line with a word, then times its space to the ghost. Milliseconds."""
        if self.typed:
            xdotool("key", "Return")
            self.typed += "\n"
        self.type("Night%d" % number)
        wait_for(lambda: not self.ghosts(), "the last ghost to go")
        region = self.region()
        before = self.pixels(region)
        start = time.monotonic()
        xtest.fake_input(self.x, X.KeyPress, self.space)
        xtest.fake_input(self.x, X.KeyRelease, self.space)
        self.x.sync()
        while self.pixels(region) == before:
            if time.monotonic() - start > 30:
                raise AssertionError("no ghost within 30 s")
            time.sleep(POLL)
        shown = time.monotonic()
        self.typed += " "
        wait_for(lambda: self.ghosts(), "the ghost %r at the caret" % WORD)
        self.wait_for_text()
        return (shown - start) * 1000


def measure(binary, stream, runs):
    server = CompletionServer(WORD, delay=FIRST_TOKEN, tokens=TOKENS, interval=INTERVAL)
    writer = Writer(binary, server.url, stream)
    try:
        writer.sample(0)  # untimed: the settings load, the first connection opens
        times = [writer.sample(number) for number in range(1, runs + 1)]
        asked = [request["body"].get("stream") for request in server.requests]
        assert asked == [stream] * (runs + 1), "requests asked to stream: %r" % asked
        if stream:
            wait_for(lambda: server.streams_left >= runs + 1, "the server to see every stream closed early")
        return times
    finally:
        writer.close()
        server.shutdown()
        server.server_close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.path.join(os.path.dirname(HERE), "build", "plotloom"))
    parser.add_argument("--runs", type=int, default=int(os.environ.get("GHOST_RUNS", "10")))
    arguments = parser.parse_args()
    if os.environ.get("PLOTLOOM_PRIVATE_DESKTOP") != "1" or not os.environ.get("DISPLAY"):
        sys.exit("run inside scripts/run-headless.sh")

    results = {stream: measure(arguments.binary, stream, arguments.runs) for stream in (True, False)}
    # What the pause and the server take before the client has its word: streamed, the first
    # word is whole when the second token brings the blank after it; whole, when the last
    # token is generated.
    floor = {True: PAUSE + FIRST_TOKEN + INTERVAL, False: PAUSE + FIRST_TOKEN + INTERVAL * (len(TOKENS) - 1)}
    print("Pause to ghost in the real window under Xvfb, %d runs each (milliseconds): from the space to"
          % arguments.runs)
    print("the ghost word on screen; first token 100 ms after the request, then 20 tokens a second.")
    print("%-22s %8s %12s %22s" % ("", "median", "range", "pause + server alone"))
    for stream, label in ((True, "streaming on"), (False, "streaming off")):
        times = results[stream]
        print("%-22s %8.0f %12s %22.0f" % (label, statistics.median(times),
                                          "%.0f-%.0f" % (min(times), max(times)), floor[stream] * 1000))
    # The floor is the pause and the server; the application may add 10 ms of its own.
    target = floor[True] * 1000 + 10
    print("target with streaming: at most %.0f" % target)
    goals = os.environ.get("PLOTLOOM_BENCH_GOALS")
    if goals:
        figure = statistics.median(results[True])
        with open(goals, "a", encoding="utf-8") as out:
            out.write("pause_to_ghost_bench.py\tpause to ghost in the real window, streamed (pause and server: %.0f ms)"
                      "\t\u2264 %.0f ms\t%.0f ms\t%s\n" % (floor[True] * 1000, target, figure,
                                                        "yes" if figure <= target else "NO"))


if __name__ == "__main__":
    main()
