#!/usr/bin/env bash
# Screenshots for the README and the AppStream metadata, taken of the real window under the
# private headless desktop: the welcome screen with a few sample novels (docs/welcome-light.png,
# docs/welcome-dark.png), the workspace on a page of prose (docs/workspace-light.png,
# docs/workspace-dark.png), the settings screen (docs/settings.png), focus mode
# (docs/focus-mode.png), the outline (docs/outline.png), the corkboard (docs/corkboard.png), the
# timeline (docs/timeline.png), a second page beside the first (docs/split-view.png) and
# comments beside their words (docs/comments.png).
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
import datetime, hashlib, json, os, subprocess, sys, time
sys.path.insert(0, "tests/e2e")
import pyatspi
from harness import App, Home, wait_for, xdotool
from projects import date_time_text, write_project, write_story_notes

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

PAGE = """The harbor was quiet that evening. The last of the fishing boats had come in an hour before dusk, and the men had carried their catch up the slipway in silence, as if the sea had told them something they did not want to repeat.
Maren watched them from the window of the lighthouse kitchen. She had been watching the water for three days now, since the letter came, and she had begun to think that the watching itself was a kind of promise: that as long as she kept her eyes on the horizon, the boat could not be lost.
Her father would have laughed at that. He had kept the light for forty years and never once believed that looking changed what the sea would do. "The lamp is for them," he used to say, "not for us. We only keep it lit."
She turned the letter over in her hands. The paper had gone soft at the folds. Tomorow, it said. On the evening tide.
Below, the harbor master lit the lamps along the quay, one after another, and the water took each light and broke it into pieces.
"""

def seed_workspace(projects, title, comments=()):
    directory = write_project(projects, title, [("The Harbor", 3), ("Letters", 2), ("The Evening Tide", 2),
                                                ("Salt", 1), ("What the Sea Said", 2)],
                              words_per_page=300, seed=9)
    manifest_path = os.path.join(directory, ".plotloom")
    with open(manifest_path, encoding="utf-8") as file:
        manifest = json.load(file)
    page = manifest["chapters"][0]["pages"][0]
    page["title"], page["content"], page["wordCount"] = "Evening", PAGE, len(PAGE.split())
    if comments:  # (words, comment, resolved); the page is ASCII: characters are bytes
        page["comments"] = [{"id": "00000000-0000-4000-8000-%012d" % n, "start": PAGE.index(words),
                             "end": PAGE.index(words) + len(words), "text": text, "resolved": resolved,
                             "createdAt": date_time_text(now)}
                            for n, (words, text, resolved) in enumerate(comments)]
    # Something planned for each page, for the outline, the corkboard and the timeline: two
    # points of view, a few days and nights of story time, and one page not placed yet.
    maren, jonas = write_story_notes(directory, [("character", "Maren", "the keeper's daughter"),
                                                 ("character", "Jonas", "the harbour master")])
    plans = [  # title, synopsis, status, point of view, story time
        ("Evening", "Maren waits for the boat", "final", maren, "1887-10-03 18:00"),
        ("The Letter", "The letter arrives, three days late", "final", maren, "1887-10-03 21:00"),
        ("Warning", "The harbour master's warning", "final", jonas, "1887-10-04 07:00"),
        ("Glass Falling", "A storm on the evening tide", "revised", jonas, "1887-10-04 16:00"),
        ("The Lamp", "The lamp fails at midnight", "revised", maren, "1887-10-05 00:30"),
        ("Rowing Out", "Maren rows out alone", "revised", maren, "1887-10-05 05:00"),
        ("Salt", "Salt on the glass; Jonas rings the bell", "first-draft", jonas, "1887-10-05 09:00"),
        ("Undertow", "What the sea said", "first-draft", None, None),
        ("The Boat", "The boat comes in", "first-draft", jonas, "1887-10-06 14:00"),
        ("Morning", "Morning, and the letter burned", "to-do", maren, "1887-10-07 06:00"),
    ]
    number = 0
    for chapter in manifest["chapters"]:
        for each in chapter["pages"]:
            title, synopsis, status, pov, time = plans[number % len(plans)]
            each["title"] = title
            each["details"] = {"synopsis": synopsis, "status": status}
            if pov:
                each["details"]["pointOfView"] = pov
            if time:
                each["details"]["storyTime"] = time
            number += 1
    manifest["chapters"][0]["wordCount"] = sum(p["wordCount"] for p in manifest["chapters"][0]["pages"])
    with open(manifest_path, "w", encoding="utf-8") as file:
        json.dump(manifest, file)

def open_workspace(app, title):
    window = app.window("plotloom")
    app.open_recent(title)
    text = app.find(pyatspi.ROLE_TEXT, "Page text")
    wait_for(lambda: app.text(text).startswith("The harbor"), "the page")
    subprocess.run(["xdotool", "mousemove", "1590", "990"], check=True)
    return window, text

with Home() as home:
    seed_workspace(home.projects, "The Lighthouse Keeper", comments=[
        ("the letter came", "Which day? Check against chapter 2", False),
        ("Tomorow", "Misspelt on purpose: she copies it", False),
        ("the water took each light", "Too pretty? Keep for now", True)])
    with App.start(binary, home) as app:
        window, text = open_workspace(app, "The Lighthouse Keeper")
        # The side panels folded away: room for the cards in the page's margin.
        app.point_at(text)
        app.key("F9")
        app.absent(pyatspi.ROLE_SCROLL_PANE, "Comments")
        app.find(pyatspi.ROLE_LABEL, "\u201cthe letter came\u201d")
        subprocess.run(["xdotool", "mousemove", "1590", "990"], check=True)
        path = os.path.join(out, "comments.png")
        settled_capture(window.id, path)
        print("wrote", path)

for variant, dark in (("light", False), ("dark", True)):
    with Home(dark=dark) as home:
        seed_workspace(home.projects, "The Lighthouse Keeper")
        with App.start(binary, home) as app:
            window, text = open_workspace(app, "The Lighthouse Keeper")
            path = os.path.join(out, "workspace-%s.png" % variant)
            settled_capture(window.id, path)
            print("wrote", path)
            if dark:
                continue
            # Without a window manager the keys go to the window under the pointer.
            app.point_at(text)
            app.key("F11")
            app.absent(pyatspi.ROLE_PUSH_BUTTON, "Settings")
            subprocess.run(["xdotool", "mousemove", "1590", "990"], check=True)
            path = os.path.join(out, "focus-mode.png")
            settled_capture(window.id, path)
            print("wrote", path)
            app.point_at(text)
            app.key("Escape")
            app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Outline"))
            app.find(pyatspi.ROLE_TREE_TABLE, "Outline")
            subprocess.run(["xdotool", "mousemove", "1590", "990"], check=True)
            path = os.path.join(out, "outline.png")
            settled_capture(window.id, path)
            print("wrote", path)
            app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Corkboard"))
            app.find(pyatspi.ROLE_LIST_ITEM, "Evening")
            subprocess.run(["xdotool", "mousemove", "1590", "990"], check=True)
            path = os.path.join(out, "corkboard.png")
            settled_capture(window.id, path)
            print("wrote", path)
            app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Timeline"))
            app.find(pyatspi.ROLE_PUSH_BUTTON, "Evening, Maren, 1887-10-03 18:00")
            subprocess.run(["xdotool", "mousemove", "1590", "990"], check=True)
            path = os.path.join(out, "timeline.png")
            settled_capture(window.id, path)
            print("wrote", path)
            app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Write"))
            # The letter open beside the page being written.
            x, y = app.centre(app.find(pyatspi.ROLE_LIST_ITEM, "The Letter"))
            xdotool("mousemove", "--sync", str(x), str(y), "click", "3")
            app.click(app.find(pyatspi.ROLE_MENU_ITEM, "Open Beside"))
            wait_for(lambda: len(app.find_all(pyatspi.ROLE_TEXT, "Page text")) == 2, "the page beside")
            subprocess.run(["xdotool", "mousemove", "1590", "990"], check=True)
            path = os.path.join(out, "split-view.png")
            settled_capture(window.id, path)
            print("wrote", path)
            app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Close the Page Beside"))
            app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Settings"))
            # Scrolled down to the Page section.
            app.point_at(app.find(pyatspi.ROLE_TEXT, "API URL"))
            for _ in range(40):
                if app.find_all(None, "Spelling language"):
                    break
                xdotool("click", "5")
            app.find(pyatspi.ROLE_COMBO_BOX, "Spelling language")
            subprocess.run(["xdotool", "mousemove", "1590", "990"], check=True)
            path = os.path.join(out, "settings.png")
            settled_capture(window.id, path)
            print("wrote", path)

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
