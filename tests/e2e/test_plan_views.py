#!/usr/bin/python3
"""The novel planned and seen as a writer plans it: details given in a page's menu show in the
outline, whose Status column sorts by the labels' order; a card dragged on the corkboard changes
the order on disk; the timeline has a lane for each point-of-view character."""

import pyatspi

from harness import main, wait_for
from projects import plan_pages, write_story_notes
from test_story_notes import story_notes_on_disk
from test_workspace import WorkspaceCase, by_title, inside, orders, read_manifest

OUTLINE_COLUMNS = ("Title", "Synopsis", "Status", "Point of View", "Story Time", "Words")


def outline_rows(app):
    """The outline's rows as shown, top to bottom: a tuple of its cells' texts each, in the
    columns' order."""
    table = app.find(pyatspi.ROLE_TREE_TABLE, "Outline")
    table.clear_cache()
    cells = table.queryTable()
    headers = tuple(cells.getColumnHeader(c).name for c in range(cells.nColumns))
    if headers != OUTLINE_COLUMNS:
        raise AssertionError("the outline's columns are %r" % (headers,))
    return [tuple(cells.getAccessibleAt(r, c).name for c in range(cells.nColumns)) for r in range(cells.nRows)]


def descendants(node, role, name=None):
    """The showing descendants of `node` with this role (and name, or whose name passes it), in
    the tree's order."""
    node.clear_cache()
    found = []
    for child in (node.getChildAtIndex(i) for i in range(node.childCount)):
        if child is None or not child.getState().contains(pyatspi.STATE_SHOWING):
            continue
        if child.getRole() == role and (name is None or (name(child.name) if callable(name) else child.name == name)):
            found.append(child)
        found.extend(descendants(child, role, name))
    return found


def titles_in(rows):
    return [row[0] for row in rows]


def details_on_disk(directory):
    """Each page's details on disk, by page title within chapter title."""
    return {(chapter["title"], page["title"]): page.get("details")
            for chapter in read_manifest(directory)["chapters"] for page in chapter["pages"]}


class PlanViews(WorkspaceCase):
    def open_planned(self, home, title, chapters, characters, plans):
        """A novel of `chapters` [(title, number of pages)] whose story notes hold these
        characters and whose pages have these details: `plans` maps (chapter title, page title)
        to details, with a character's name for "pointOfView". Returns the running app, the
        novel's directory and the characters' ids by name."""
        ids = {}

        def prepare(directory):
            ids.update(zip(characters, write_story_notes(directory, [("character", name, "") for name in characters])))
            plan_pages(directory, {page: {**details, **({"pointOfView": ids[details["pointOfView"]]}
                                                        if "pointOfView" in details else {})}
                                   for page, details in plans.items()})
        app, directory = self.open_seeded(home, title, chapters, words_per_page=12, prepare=prepare)
        return app, directory, ids

    @staticmethod
    def show_view(app, name):
        """Clicks the view's button in the app bar and waits for it to be the one on."""
        button = app.find(pyatspi.ROLE_TOGGLE_BUTTON, name)
        app.click(button)
        wait_for(lambda: button.getState().contains(pyatspi.STATE_CHECKED), "the %s view to be on" % name)

    @staticmethod
    def choose(app, combo_name, choice):
        """Opens a chooser and clicks one of its items, as a writer picks from a drop-down."""
        combo = app.find(pyatspi.ROLE_COMBO_BOX, combo_name)
        app.click(combo)
        app.click(app.find(pyatspi.ROLE_MENU_ITEM, choice))
        app.absent(pyatspi.ROLE_MENU_ITEM, choice)
        wait_for(lambda: combo.querySelection().getSelectedChild(0).name == choice,
                 "%r chosen in %r" % (choice, combo_name))

    def test_details_given_in_a_pages_menu_show_in_its_outline_row(self):
        home = self.new_home()
        app, directory = self.open_written(home, "Harbour Lights", [
            ("Arrival", ["Maren watched the sea.\n", "The letter came on the evening tide.\n"])])

        # Her entry in the story notes, made as a writer makes it: a character unless told otherwise.
        app.click(app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Story Notes"))
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "New Entry"))
        app.type_into(app.find(pyatspi.ROLE_TEXT, "Name"), "Maren")
        entries = wait_for(lambda: [(e["kind"], e["name"]) for e in story_notes_on_disk(directory) or []]
                           == [("character", "Maren")] and story_notes_on_disk(directory), "her entry on disk")

        # The second page planned through "Details…".
        self.page_menu(app, "Page 2", "Details\u2026")
        app.find(pyatspi.ROLE_DIALOG, "Page Details")
        synopsis = "The letter comes, and Maren keeps it from her father"
        app.type_into(app.find(pyatspi.ROLE_TEXT, "Synopsis"), synopsis)
        self.choose(app, "Status", "First Draft")
        self.choose(app, "Point of View", "Maren")
        app.type_into(app.find(pyatspi.ROLE_TEXT, "Story Time"), "Day 2, 07:00")
        app.click(app.find(pyatspi.ROLE_PUSH_BUTTON, "Save"))
        app.absent(pyatspi.ROLE_DIALOG, "Page Details")
        wait_for(lambda: details_on_disk(directory) == {
            ("Arrival", "Page 1"): None,
            ("Arrival", "Page 2"): {"synopsis": synopsis, "status": "first-draft", "pointOfView": entries[0]["id"],
                                    "storyTime": "Day 2, 07:00"},
        }, "the details in the manifest, the other page without any")

        # Its row in the outline says all of it; the page without details has empty cells.
        self.show_view(app, "Outline")
        wait_for(lambda: outline_rows(app) == [
            ("Arrival", "", "", "", "", "11"),
            ("Page 1", "", "", "", "", "4"),
            ("Page 2", synopsis, "First Draft", "Maren", "Day 2, 07:00", "7"),
        ], "the details in the outline's rows")
        self.assertEqual(app.close(), 0, app.diagnostics())

    def test_the_outlines_status_column_sorts_by_the_labels_order(self):
        home = self.new_home()
        # Alphabetically the statuses would read Final, First Draft, Revised, To Do.
        app, directory, _ = self.open_planned(home, "Harbour Lights", [("Arrival", 5), ("Storm", 2)], [], {
            ("Arrival", "Page 1"): {"status": "revised"},
            ("Arrival", "Page 2"): {"status": "final"},
            ("Arrival", "Page 4"): {"status": "to-do"},
            ("Arrival", "Page 5"): {"status": "first-draft"},
            ("Storm", "Page 1"): {"status": "final"},
            ("Storm", "Page 2"): {"status": "to-do"},
        })
        self.show_view(app, "Outline")
        reading_order = ["Arrival", "Page 1", "Page 2", "Page 3", "Page 4", "Page 5", "Storm", "Page 1", "Page 2"]
        wait_for(lambda: titles_in(outline_rows(app)) == reading_order, "the outline in reading order")
        header = app.find(pyatspi.ROLE_TABLE_COLUMN_HEADER, "Status")

        def statuses():
            return [(row[0], row[2]) for row in outline_rows(app)]
        # Within each chapter in the labels' order, the page without one last; the chapters stay.
        app.click(header)
        wait_for(lambda: statuses() == [
            ("Arrival", ""), ("Page 4", "To Do"), ("Page 5", "First Draft"), ("Page 1", "Revised"),
            ("Page 2", "Final"), ("Page 3", ""),
            ("Storm", ""), ("Page 2", "To Do"), ("Page 1", "Final"),
        ], "the pages in the labels' order")
        # Again: the other way, the page without one still last.
        app.click(header)
        wait_for(lambda: statuses() == [
            ("Arrival", ""), ("Page 2", "Final"), ("Page 1", "Revised"), ("Page 5", "First Draft"),
            ("Page 4", "To Do"), ("Page 3", ""),
            ("Storm", ""), ("Page 1", "Final"), ("Page 2", "To Do"),
        ], "the pages in the labels' order turned round")
        # A third time: reading order again, and the order on disk never changed.
        app.click(header)
        wait_for(lambda: titles_in(outline_rows(app)) == reading_order, "the outline in reading order again")
        self.assertEqual(app.close(), 0, app.diagnostics())
        self.assertEqual([list(orders(c["pages"]).values()) for c in read_manifest(directory)["chapters"]],
                         [[0, 1, 2, 3, 4], [0, 1]])

    def test_a_card_dragged_on_the_corkboard_changes_the_order_on_disk(self):
        home = self.new_home()
        app, directory, ids = self.open_planned(home, "Harbour Lights", [("Arrival", 3), ("Storm", 2)], ["Maren"], {
            ("Arrival", "Page 3"): {"synopsis": "The lamp fails", "status": "revised", "pointOfView": "Maren"},
        })
        planned = {(c["title"], p["title"]): p for c in read_manifest(directory)["chapters"] for p in c["pages"]}
        self.show_view(app, "Corkboard")

        def card(chapter, page):
            return inside(app.find(pyatspi.ROLE_TABLE, chapter), pyatspi.ROLE_LIST_ITEM, page)
        wait_for(lambda: card("Arrival", "Page 3").description == "Revised \u00b7 Point of view: Maren \u00b7 12 words. "
                                                                 "The lamp fails", "the planned page's card")

        # Arrival's third card onto the left half of its first: Page 3, Page 1, Page 2.
        def left_of(chapter, page):
            def place():
                area = self.extents(card(chapter, page))
                return area.x + area.width // 5, area.y + area.height // 2
            return place
        manifest = self.drag_until_stored(
            directory, lambda: app.centre(card("Arrival", "Page 3")), left_of("Arrival", "Page 1"),
            lambda m: orders(by_title(m["chapters"])["Arrival"]["pages"]) == {"Page 3": 0, "Page 1": 1, "Page 2": 2},
            "Arrival's pages as Page 3, Page 1, Page 2")
        self.assertEqual(orders(by_title(manifest["chapters"])["Storm"]["pages"]), {"Page 1": 0, "Page 2": 1})
        wait_for(lambda: [c.name for c in app.find(pyatspi.ROLE_TABLE, "Arrival")] == ["Page 3", "Page 1", "Page 2"],
                 "the cards in their new order")

        # The same card into the other chapter, before its second card: the page moves with its
        # id, words and details, and both chapters count their pages again.
        def moved(manifest):
            chapters = by_title(manifest["chapters"])
            return (orders(chapters["Arrival"]["pages"]) == {"Page 1": 0, "Page 2": 1}
                    and [p["title"] for p in sorted(chapters["Storm"]["pages"], key=lambda p: p["order"])]
                    == ["Page 1", "Page 3", "Page 2"])
        manifest = self.drag_until_stored(directory, lambda: app.centre(card("Arrival", "Page 3")),
                                          left_of("Storm", "Page 2"), moved, "Page 3 moved into Storm")
        page = next(p for p in by_title(manifest["chapters"])["Storm"]["pages"] if p["title"] == "Page 3")
        for member in ("id", "content", "wordCount", "details"):
            self.assertEqual(page[member], planned[("Arrival", "Page 3")][member], member)
        self.assertEqual(page["details"]["pointOfView"], ids["Maren"])
        self.assertEqual({c["title"]: c["wordCount"] for c in manifest["chapters"]}, {"Arrival": 24, "Storm": 36})
        wait_for(lambda: [c.name for c in app.find(pyatspi.ROLE_TABLE, "Storm")] == ["Page 1", "Page 3", "Page 2"],
                 "the card among the other chapter's")
        self.assertEqual(app.close(), 0, app.diagnostics())

    def test_the_timeline_has_a_lane_for_each_point_of_view_character(self):
        home = self.new_home()
        app, directory, _ = self.open_planned(home, "Harbour Lights", [("Arrival", 3), ("Storm", 1)],
                                              ["Maren", "Tomas"], {
            ("Arrival", "Page 1"): {"pointOfView": "Maren", "storyTime": "Day 2, 07:00"},
            ("Arrival", "Page 2"): {"pointOfView": "Tomas", "storyTime": "Day 1, 06:00"},
            ("Arrival", "Page 3"): {"synopsis": "Some time, somewhere"},
            ("Storm", "Page 1"): {"pointOfView": "Maren", "storyTime": "Day 3"},
        })
        self.show_view(app, "Timeline")
        days = app.find(pyatspi.ROLE_FILLER, "Day Numbers")
        names = ["Page 2, Tomas, Day 1, 06:00", "Page 1, Maren, Day 2, 07:00", "Page 1, Maren, Day 3"]
        buttons = [app.find(pyatspi.ROLE_PUSH_BUTTON, name) for name in names]

        # A lane each, named in the order of the story notes, and no lane for no point of view;
        # every page in its character's lane, from left to right in story order.
        def lanes():
            return sorted(descendants(days, pyatspi.ROLE_LABEL, lambda name: name != "Day Numbers"),
                          key=lambda label: self.extents(label).y)

        def lane_of(button, lanes):
            middle = self.extents(button).y + self.extents(button).height // 2
            return [lane.name for lane in lanes if self.extents(lane).y <= middle][-1]

        def laid_out():
            shown = lanes()
            lefts = [self.extents(button).x for button in buttons]
            return ([lane.name for lane in shown] == ["Maren", "Tomas"] and lefts == sorted(set(lefts))
                    and [lane_of(button, shown) for button in buttons] == ["Tomas", "Maren", "Maren"])
        wait_for(laid_out, "two lanes, Maren's and Tomas's, each page in its own, in story order")
        # No page has a date: there is no axis of dates.
        self.assertEqual(app.find_all(pyatspi.ROLE_FILLER, "Dates"), [])
        # The page without a story time is listed beside them, under its chapter.
        unplaced = app.find(pyatspi.ROLE_TREE_TABLE, "No story time")
        wait_for(lambda: [cell.name for cell in descendants(unplaced, pyatspi.ROLE_TABLE_CELL)] == ["Arrival", "Page 3"],
                 "the page without a story time beside the timeline")

        # A click on a page opens it in Write.
        app.click(buttons[2])
        write = app.find(pyatspi.ROLE_TOGGLE_BUTTON, "Write")
        wait_for(lambda: write.getState().contains(pyatspi.STATE_CHECKED), "Write to be on")
        storm = by_title(read_manifest(directory)["chapters"])["Storm"]["pages"][0]["content"]
        text = app.find(pyatspi.ROLE_TEXT, "Page text")
        wait_for(lambda: app.text(text) == storm.rstrip("\n"), "Storm's page in Write")
        self.assertEqual(app.close(), 0, app.diagnostics())


if __name__ == "__main__":
    main()
