"""Sample novels written straight to disk as `.plotloom` manifests, for tests, screenshots and
benchmarks that need a projects folder with something in it."""

import datetime
import json
import os
import random
import uuid

_WORDS = (
    "the a of and to in was she he it that had her his with on for at as but they from not "
    "night harbour lamp wind letter door silence river winter morning house stone window road "
    "said looked turned waited remembered carried opened crossed whispered began listened "
    "slowly again never always under across before after between quiet cold old small dark "
    "long grey bright empty distant familiar"
).split()


def date_time_text(moment):
    """A local time as the manifest writes it: milliseconds, microseconds only when present."""
    text = moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03d" % (moment.microsecond // 1000)
    if moment.microsecond % 1000:
        text += "%03d" % (moment.microsecond % 1000)
    return text


def prose(word_count, seed):
    """Deterministic prose-like text of exactly `word_count` words, in sentences."""
    rng = random.Random(seed)
    words = []
    sentence = 0
    for _ in range(word_count):
        word = rng.choice(_WORDS)
        words.append(word.capitalize() if sentence == 0 else word)
        sentence += 1
        if sentence >= rng.randint(6, 18):
            words[-1] += "."
            sentence = 0
    return " ".join(words)


def clean_name(title):
    """The directory or file name the store derives from a title."""
    for character in '<>"/\\|?*':
        title = title.replace(character, "_")
    return title


def write_project(projects_folder, title, chapters=(), last_modified=None, created_at=None,
                  words_per_page=0, seed=0):
    """Writes <projects_folder>/<title>/.plotloom and returns the project directory.

    `chapters` is a list of (chapter title, number of pages); each page gets `words_per_page`
    words of prose. Times default to now.
    """
    now = datetime.datetime.now()
    last_modified = last_modified or now
    created_at = created_at or min(now, last_modified)
    directory = os.path.join(projects_folder, clean_name(title))
    os.makedirs(directory, exist_ok=True)
    stamp = date_time_text(last_modified)
    chapter_objects = []
    for order, (chapter_title, page_count) in enumerate(chapters):
        pages = []
        for page_order in range(page_count):
            content = prose(words_per_page, "%s-%d-%d" % (seed, order, page_order)) if words_per_page else ""
            pages.append({
                "id": str(uuid.uuid4()), "title": "Page %d" % (page_order + 1), "content": content,
                "wordCount": words_per_page, "lastModified": stamp, "order": page_order,
            })
        chapter_objects.append({
            "id": str(uuid.uuid4()), "title": chapter_title, "fileName": clean_name(chapter_title) + ".odt",
            "pages": pages, "wordCount": words_per_page * page_count, "lastModified": stamp, "order": order,
        })
    manifest = {
        "id": str(uuid.uuid4()), "title": title, "path": directory, "chapters": chapter_objects,
        "lastModified": stamp, "createdAt": date_time_text(created_at),
    }
    with open(os.path.join(directory, ".plotloom"), "w", encoding="utf-8") as file:
        json.dump(manifest, file, ensure_ascii=False, separators=(",", ":"))
    return directory


def plan_pages(directory, plans):
    """Gives pages of the project in `directory` details, as the manifest holds them: `plans` maps
    (chapter title, page title) to a dict of "synopsis", "status" (a label's id), "pointOfView"
    (a story-note entry's id) and "storyTime", each optional."""
    path = os.path.join(directory, ".plotloom")
    with open(path, encoding="utf-8") as file:
        manifest = json.load(file)
    for chapter in manifest["chapters"]:
        for page in chapter["pages"]:
            details = plans.get((chapter["title"], page["title"]))
            if details:
                page["details"] = dict(details)
    with open(path, "w", encoding="utf-8") as file:
        json.dump(manifest, file, ensure_ascii=False, separators=(",", ":"))


def write_story_notes(directory, entries):
    """Writes the story notes beside the manifest: `entries` is a list of (kind, name, summary),
    kind as the file names it ("character", "place", "thing", "note"). Returns their ids."""
    notes = [{"id": str(uuid.uuid4()), "kind": kind, "name": name, **({"summary": summary} if summary else {})}
             for kind, name, summary in entries]
    with open(os.path.join(directory, ".plotloom-story-notes"), "w", encoding="utf-8") as file:
        json.dump({"version": 1, "entries": notes}, file, ensure_ascii=False, separators=(",", ":"))
    return [note["id"] for note in notes]


def write_many(projects_folder, count, words_per_project, chapters_per_project=10, pages_per_chapter=10):
    """`count` projects of `words_per_project` words each, changed one hour apart."""
    now = datetime.datetime.now()
    words_per_page = words_per_project // (chapters_per_project * pages_per_chapter)
    for number in range(count):
        write_project(
            projects_folder, "Novel %03d" % (number + 1),
            [("Chapter %d" % (c + 1), pages_per_chapter) for c in range(chapters_per_project)],
            last_modified=now - datetime.timedelta(hours=number), words_per_page=words_per_page, seed=number)


if __name__ == "__main__":
    import argparse

    parser = argparse.ArgumentParser(description="Writes sample Plotloom projects into a projects folder.")
    parser.add_argument("folder")
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--words", type=int, default=10000, help="words per project")
    options = parser.parse_args()
    write_many(options.folder, options.count, options.words)
