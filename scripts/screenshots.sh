#!/usr/bin/env bash
# Screenshots of the welcome screen for the README: docs/welcome-light.png and
# docs/welcome-dark.png, taken of the real window under the private headless desktop, with a few
# sample novels in the projects folder.
#   scripts/screenshots.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if [[ "${PLOTLOOM_SCREENSHOTS_INSIDE:-}" != 1 ]]; then
  make --no-print-directory configure BUILD_DIR="$build"
  # One build at a time on this machine.
  flock /tmp/plotloom-build.lock cmake --build "$build" --target plotloom
  mkdir -p docs
  PLOTLOOM_SCREENSHOTS_INSIDE=1 exec bash scripts/run-headless.sh bash scripts/screenshots.sh "$build"
fi

/usr/bin/python3 -B - "$build/plotloom" docs <<'EOF'
import datetime, hashlib, os, subprocess, sys, time
sys.path.insert(0, "tests/e2e")
import pyatspi
from harness import App, Home, wait_for
from projects import write_project

binary, out = sys.argv[1:3]
now = datetime.datetime.now()
samples = [  # title, chapters, pages per chapter, age
    ("The Lighthouse Keeper", 12, 4, datetime.timedelta(hours=2)),
    ("Salt and Iron", 7, 3, datetime.timedelta(hours=27)),
    ("A Winter in Prague", 3, 5, datetime.timedelta(days=4)),
    ("Letters to the Harbour", 1, 2, datetime.timedelta(days=40)),
]

def settled_capture(window_id, path):
    """Captures the window until two captures in a row agree: painting has settled."""
    def capture():
        return subprocess.run(["import", "-window", str(window_id), "png:-"], check=True,
                              stdout=subprocess.PIPE).stdout
    previous = capture()
    for _ in range(20):
        time.sleep(0.3)
        current = capture()
        if hashlib.sha256(current).digest() == hashlib.sha256(previous).digest():
            break
        previous = current
    with open(path, "wb") as file:
        file.write(current)

for variant, dark in (("light", False), ("dark", True)):
    with Home(dark=dark) as home:
        for seed, (title, chapters, pages, age) in enumerate(samples):
            write_project(home.projects, title, [("Chapter %d" % (c + 1), pages) for c in range(chapters)],
                          last_modified=now - age, created_at=now - age - datetime.timedelta(days=30),
                          words_per_page=250, seed=seed)
        with App.start(binary, home) as app:
            window = app.window("plotloom")
            wait_for(lambda: len(app.find_all(pyatspi.ROLE_LIST_ITEM)) == len(samples), "the recent projects")
            # Keep the pointer off the window: no hover highlight in the picture.
            subprocess.run(["xdotool", "mousemove", "1590", "990"], check=True)
            path = os.path.join(out, "welcome-%s.png" % variant)
            settled_capture(window.id, path)
            print("wrote", path)
EOF
