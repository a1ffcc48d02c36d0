// The names of story-note entries in the real page editor: where they are marked, how the marks
// follow typing, that they never become part of the page, the card over them and what opens an
// entry.
#include "../unit/test_support.hpp"
#include "editing/editor_tags.hpp"
#include "editing/name_marker.hpp"
#include "editing/undo_manager.hpp"
#include "editing/writing_session.hpp"
#include "gui_support.hpp"
#include "services/services.hpp"
#include "widgets/editor_widget.hpp"
#include "widgets/spell_checking.hpp"
#include "widgets/story_note_card.hpp"

#include <gtkmm/clipboard.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/window.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// Opens pages in a shown EditorWidget and compares what the marker leaves in the text buffer with
// what the tests expect. The fixture gives the editor pages through a WritingSession and records
// its signals: page texts handed over go to `saved`, entry ids to `opened` and selected words to
// `added`. Marking runs in idle steps, so a test sets entries and text, calls waitForMarks(), and
// only then reads marks() or presses on a name. Positions are found by searching the page for a
// word, and mouse presses are built as GDK events and handed to the text view.
StoryNotes harbourNotes() {
  return {makeStoryNote("maren", StoryNote::Kind::kCharacter, "Maren", {"Mare"},
                "the keeper's daughter, afraid of boats"),
          makeStoryNote("tom", StoryNote::Kind::kCharacter, "Old Tom", {}, "the ferryman"),
          makeStoryNote("hedgehog", StoryNote::Kind::kThing, "Ёжик", {}, ""),
          makeStoryNote("zoltrak", StoryNote::Kind::kPlace, "Zoltrak", {}, "a reef")};
}

class StoryNoteNames : public testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves SetUp at once and the test body never runs, but TearDown still does. It
    // then resets pointers that are still null, which does nothing.
    if (!initGtk()) GTEST_SKIP() << "no display";
    _chapter = std::make_shared<Chapter>();
    _chapter->id = "chapter";
    _project = std::make_shared<NovelProject>("novel", "Novel", _root.path(),
                                              std::vector<std::shared_ptr<Chapter>>{_chapter});
    _session = std::make_unique<WritingSession>(_services.projects, _project, [](const std::string&) {});
    _session->signalHandedOver().connect(
        [this](const std::shared_ptr<Page>&, const std::string& text) { saved.push_back(text); });
    _window = std::make_unique<Gtk::Window>();
    _window->set_default_size(900, 600);
    // Managed, so the window owns the editor once it is added; `_editor` is only a borrowed
    // pointer and dangles after TearDown.
    _editor = Gtk::manage(new EditorWidget(_services.completion));
    _window->add(*_editor);
    _window->show_all();
    _editor->signalOpenStoryNote().connect([this](std::string id) { opened.push_back(id); });
    _editor->signalAddToStoryNotes().connect([this](std::string words) { added.push_back(words); });
    settle(100ms);
  }
  void TearDown() override {
    // The window takes the editor with it, so the widget is gone before the session that opened
    // its document.
    _window.reset();
    _session.reset();
  }

  // Each call adds another page to the chapter and shows it in the same editor, replacing the
  // document before. A test that loads twice passes an id of its own for one of the pages.
  void load(const std::string& content, const std::string& id = "page-1") {
    auto page = std::make_shared<Page>();
    page->id = id;
    page->title = "Page";
    page->content = content;
    _chapter->pages.push_back(page);
    _editor->setDocument(_session->open(page));
  }
  // Everything noted is marked: the idle steps have run.
  bool marked() { return _editor->nameMarker() && _editor->nameMarker()->pendingLines() == 0; }
  void waitForMarks() {
    // Needs entries to be set: without a marker marked() stays false and the wait fails. A failed
    // assertion returns only from this helper, so the calling test runs on.
    ASSERT_TRUE(waitFor([&] { return marked(); }));
  }

  // The marked runs of text, in order.
  std::vector<std::string> marks() {
    std::vector<std::string> found;
    auto buffer = _editor->buffer();
    auto tag = buffer->get_tag_table()->lookup(EditorTags::kStoryNoteName);
    // The tag is not in the table before the editor has had any entries, and then nothing can be
    // marked.
    if (!tag) return found;
    for (Gtk::TextIter at = buffer->begin(); !at.is_end();) {
      // Either `at` already stands on a marked character, as when the page begins with a name, or
      // it jumps to the next toggle, which must be the start of a mark. No toggle left ends the
      // search.
      if (!at.has_tag(tag) && !at.forward_to_tag_toggle(tag)) break;
      Gtk::TextIter end = at;
      // From inside a mark the next toggle is its end; a mark reaching the end of the page stops
      // there. Two marks with no character between them would come out as one run.
      end.forward_to_tag_toggle(tag);
      found.push_back(buffer->get_text(at, end, true));
      at = end;
    }
    return found;
  }
  Gtk::TextIter iterAt(const std::string& text, int into = 1) {
    auto buffer = _editor->buffer();
    // Searching a ustring counts characters, as buffer offsets do, where a std::string would count
    // bytes and go astray after "Ёжик" or a curly quote. The first occurrence wins and the text
    // must be on the page. In "Maren met Old Tom." "Tom" is found at 14, so the default `into` of
    // 1 gives 15, the "o".
    auto offset = Glib::ustring(buffer->get_text(true)).find(text);
    return buffer->get_iter_at_offset(static_cast<int>(offset) + into);
  }
  // The middle of the character at `at`, in the text window's coordinates.
  std::pair<int, int> pointOf(const Gtk::TextIter& at) {
    Gdk::Rectangle box;
    _editor->textView().get_iter_location(at, box);
    int x = 0, y = 0;
    _editor->textView().buffer_to_window_coords(Gtk::TEXT_WINDOW_TEXT, box.get_x() + box.get_width() / 2,
                                                box.get_y() + box.get_height() / 2, x, y);
    return {x, y};
  }
  // A press of `button` on the character at `at`, as the pointer delivers it (the left button
  // released again).
  void press(const Gtk::TextIter& at, guint button, guint state = 0) {
    auto [x, y] = pointOf(at);
    auto& view = _editor->textView();
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      // Only the left button gets its release; for the right one the press alone is sent, and
      // contextMenuAt() waits for the menu it opens.
      if (type == GDK_BUTTON_RELEASE && button != 1) break;
      GdkEvent* event = gdk_event_new(type);
      // gdk_event_free() drops a reference to the event's window, so the event must hold one of
      // its own. It has to be the text window, because x and y are in its coordinates.
      event->button.window = GDK_WINDOW(g_object_ref(view.get_window(Gtk::TEXT_WINDOW_TEXT)->gobj()));
      event->button.send_event = TRUE;
      event->button.time = GDK_CURRENT_TIME;
      event->button.x = x;
      event->button.y = y;
      event->button.button = button;
      event->button.state = state;
      gdk_event_set_device(event,
                           gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
      gtk_widget_event(GTK_WIDGET(view.gobj()), event);
      gdk_event_free(event);
    }
  }
  // The items of the page's context menu, opened by a right click on `at`; closed again.
  std::vector<std::string> contextMenuAt(const Gtk::TextIter& at, const std::string& choose = "") {
    press(at, 3);
    Gtk::Menu* menu = nullptr;
    waitFor([&] {
      // A popup menu lives in a toplevel of its own, not inside the editor's window, so all
      // toplevels are searched. The attach widget tells the page's menu from any other.
      for (auto* window : Gtk::Window::list_toplevels())
        for (auto* shown : findAll<Gtk::Menu>(*window, [](Gtk::Menu& m) { return m.get_mapped(); }))
          if (shown->get_attach_widget() == &_editor->textView()) menu = shown;
      return menu != nullptr;
    });
    std::vector<std::string> labels;
    // An empty list means that no menu came up in time.
    if (!menu) return labels;
    Gtk::MenuItem* chosen = nullptr;
    for (auto* child : menu->get_children())
      if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_visible()) {
        labels.push_back(item->get_label());
        if (item->get_label() == choose) chosen = item;
      }
    menu->popdown();
    // The labels are collected and the menu closed before the item acts, so the list shows the
    // menu as it was opened. If no visible item has the label `choose`, nothing is activated and
    // the returned labels show what was offered.
    if (chosen) chosen->activate();
    settle(20ms);
    return labels;
  }
  void type(const std::string& text) { typeAtCaret(_editor->buffer(), text); }
  void placeCaretAtEnd() { _editor->buffer()->place_cursor(_editor->buffer()->end()); }

  // Members are destroyed in reverse order, so the folder and the services declared first outlive
  // the project and session that use them.
  TempDir _root;
  Services _services;
  std::shared_ptr<Chapter> _chapter;
  std::shared_ptr<NovelProject> _project;
  std::unique_ptr<WritingSession> _session;
  std::unique_ptr<Gtk::Window> _window;
  EditorWidget* _editor = nullptr;
  std::vector<std::string> saved;
  std::vector<std::string> opened;
  std::vector<std::string> added;
};

}  // namespace

TEST_F(StoryNoteNames, EveryNameAnEntryGoesByIsMarkedAsAWholeWordWithItsPossessive) {
  _editor->setStoryNotes(harbourNotes());
  load(
      "Maren's boat rocked; Mare\u2019s oar. A nightmare, the mare in the field, Marena.\n"
      "Old Tom and old Tom and Tom. \u0401\u0436\u0438\u043a ran past Zoltrak.");
  waitForMarks();
  // Left unmarked are "nightmare" and "Marena", which only contain a name, "the mare" and "old
  // Tom", which differ in case, and "Tom", which is not yet a name by itself.
  EXPECT_EQ(marks(), (std::vector<std::string>{"Maren's", "Mare\u2019s", "Old Tom",
                                               "\u0401\u0436\u0438\u043a", "Zoltrak"}));

  // New names take over from the old at once; a new summary changes no mark.
  auto notes = harbourNotes();
  notes[1]->alsoCalled = {"Tom"};
  _editor->setStoryNotes(notes);
  auto* marker = _editor->nameMarker();
  notes[0]->summary = "older now";
  _editor->setStoryNotes(notes);
  // The same marker object must survive a change of summary, since only names decide what is
  // marked.
  EXPECT_EQ(_editor->nameMarker(), marker);
  waitForMarks();
  // "old Tom" and the lone "Tom" now each give a "Tom", while "Old Tom" stays a single mark: the
  // longer name wins over the shorter one inside it.
  EXPECT_EQ(marks(), (std::vector<std::string>{"Maren's", "Mare\u2019s", "Old Tom", "Tom", "Tom",
                                               "\u0401\u0436\u0438\u043a", "Zoltrak"}));

  // Without entries no name is marked.
  _editor->setStoryNotes({});
  EXPECT_EQ(_editor->nameMarker(), nullptr);
  // Read without waiting: the marks must be gone as soon as the entries are.
  EXPECT_TRUE(marks().empty());
  EXPECT_FALSE(_editor->textView().get_has_tooltip());
}

TEST_F(StoryNoteNames, ANameIsNoMisspelling) {
  _editor->applySettings(PageSettings("Serif 12", 70, 1.5, 12, true, "en_US"));
  _editor->setStoryNotes(harbourNotes());
  load("Zoltrak lay past the brwn reef.");
  waitForMarks();
  auto misspelt = [&](const char* word) { return SpellChecking::isMarked(iterAt(word)); };
  // Waiting for a real misspelling first shows that the checker has run; otherwise "Zoltrak" would
  // pass simply because nothing had been checked yet.
  ASSERT_TRUE(waitFor([&] { return misspelt("brwn"); })) << "the checker looks at the page";
  EXPECT_TRUE(waitFor([&] { return !misspelt("Zoltrak"); }));
  // Once no entry has the name, it is a word like any other.
  _editor->setStoryNotes({});
  EXPECT_TRUE(waitFor([&] { return misspelt("Zoltrak"); }));
}

TEST_F(StoryNoteNames, MarksFollowTheTypingParagraphByParagraph) {
  _editor->setStoryNotes(harbourNotes());
  load("First line.\nOld Tom rowed.");
  waitForMarks();
  placeCaretAtEnd();
  type(" Then Mare");
  // A keystroke only notes its paragraph; the marks come in the next idle step.
  EXPECT_EQ(_editor->nameMarker()->pendingLines(), 1u);
  waitForMarks();
  EXPECT_EQ(marks(), (std::vector<std::string>{"Old Tom", "Mare"}));
  type("n");
  waitForMarks();
  // The same word grows from "Mare" to "Maren" to "Marenx": the mark first lengthens, then goes,
  // as "Marenx" is no entry's name.
  EXPECT_EQ(marks(), (std::vector<std::string>{"Old Tom", "Maren"}));
  type("x");
  waitForMarks();
  EXPECT_EQ(marks(), (std::vector<std::string>{"Old Tom"}));

  // A new paragraph, and one split and joined again.
  type("\nZoltrak");
  waitForMarks();
  EXPECT_EQ(marks(), (std::vector<std::string>{"Old Tom", "Zoltrak"}));
  auto buffer = _editor->buffer();
  buffer->place_cursor(iterAt("Tom", 0));
  // Leaves "Old " at the end of one paragraph and "Tom" at the start of the next. A name is not
  // matched across the break, and "Tom" alone is no name here.
  type("\n");
  waitForMarks();
  EXPECT_EQ(marks(), (std::vector<std::string>{"Zoltrak"}));
  _editor->undo();
  waitForMarks();
  EXPECT_EQ(marks(), (std::vector<std::string>{"Old Tom", "Zoltrak"}));
  // The first line joined to the second: "line.Old Tom" still names him.
  buffer->erase(iterAt("\nOld", 0), iterAt("\nOld", 1));
  waitForMarks();
  EXPECT_EQ(marks(), (std::vector<std::string>{"Old Tom", "Zoltrak"}));
  EXPECT_EQ(_editor->plainText(), "First line.Old Tom rowed. Then Marenx\nZoltrak\n");
}

TEST_F(StoryNoteNames, TheMarkIsNeverPartOfThePage) {
  const std::string text = "Maren met Old Tom.\nZoltrak.";
  load(text, "plain");
  // The same text loaded before there are any entries gives the operations to compare the marked
  // page with.
  const auto unmarkedOperations = _editor->operations();
  _editor->setStoryNotes(harbourNotes());
  load(text);
  waitForMarks();
  ASSERT_EQ(marks().size(), 3u);
  EXPECT_EQ(_editor->operations(), unmarkedOperations);
  EXPECT_FALSE(_editor->document()->isDirty()) << "marking changes nothing to save";
  EXPECT_FALSE(_editor->undoManager().canUndo()) << "marking is nothing to undo";
  EXPECT_FALSE(_session->hasPendingSave());
  EXPECT_TRUE(PageDocument::formatNamesAt(iterAt("Maren")).empty());

  // Typing after a name takes no mark with it, and undo takes back only the typing (" ", "Vos").
  auto buffer = _editor->buffer();
  // Offset 5 is just behind the "n" of "Maren", the edge where typed text could pick up the mark.
  buffer->place_cursor(iterAt("Maren", 5));
  type(" Vos");
  waitForMarks();
  // One operation for the whole page means that neither the name nor the words typed behind it
  // stand apart as formatted text.
  EXPECT_EQ(_editor->operations().size(), 1u);
  for (int steps = 0; steps < 2; ++steps) {
    _editor->undo();
    waitForMarks();
  }
  // The two undos must use up the whole history, though marking ran after the typing and after
  // each undo.
  EXPECT_FALSE(_editor->undoManager().canUndo());
  EXPECT_EQ(_editor->plainText(), text + "\n");
  EXPECT_EQ(marks().size(), 3u);

  // A marked name copied and pasted in the page comes without the mark as a format.
  buffer->select_range(iterAt("Maren", 0), iterAt("Maren", 5));
  _editor->actions()->activate_action("copy");
  placeCaretAtEnd();
  _editor->actions()->activate_action("paste");
  // The paste is waited for because the clipboard hands over its contents through the main loop.
  ASSERT_TRUE(waitFor([&] { return _editor->plainText() == text + "Maren\n"; }));
  waitForMarks();
  // The last "Maren" is the pasted one, marked because the marker found it in the new text; the
  // operations below show that no format came along.
  EXPECT_EQ(marks(), (std::vector<std::string>{"Maren", "Old Tom", "Zoltrak", "Maren"}));
  const auto operations = _editor->operations();
  ASSERT_EQ(operations.size(), 1u);
  EXPECT_TRUE(operations[0].attributes.empty());
  // Hands the pending text over now, so `saved` can be read without waiting for the session.
  _session->flush();
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.back(), text + "Maren\n");
}

TEST_F(StoryNoteNames, HoveringOverANameShowsItsCard) {
  if (!havePointerTool()) GTEST_SKIP() << "no xdotool";
  _editor->setStoryNotes(harbourNotes());
  load("The light went out. Maren's hands were cold.");
  waitForMarks();
  settle(50ms);
  auto& view = _editor->textView();
  auto [x, y] = pointOf(iterAt("Maren", 2));
  int widgetX = 0, widgetY = 0;
  // xdotool moves the real pointer, so the point is converted from the text window to the screen;
  // despite their names, widgetX and widgetY hold root coordinates.
  view.get_window(Gtk::TEXT_WINDOW_TEXT)->get_root_coords(x, y, widgetX, widgetY);
  xdotool("mousemove " + std::to_string(widgetX) + " " + std::to_string(widgetY));
  const auto& card = _editor->storyNoteCard();
  ASSERT_TRUE(waitFor([&] { return card.get_mapped(); })) << "the card shows over the name";
  EXPECT_EQ(card.nameLabel().get_text(), "Maren");
  EXPECT_EQ(card.kindLabel().get_text(), "Character");
  EXPECT_EQ(card.summaryLabel().get_text(), "the keeper's daughter, afraid of boats");
  EXPECT_TRUE(card.summaryLabel().get_visible());

  // Over words that name nobody, no card.
  std::tie(x, y) = pointOf(iterAt("light", 2));
  view.get_window(Gtk::TEXT_WINDOW_TEXT)->get_root_coords(x, y, widgetX, widgetY);
  xdotool("mousemove " + std::to_string(widgetX) + " " + std::to_string(widgetY));
  EXPECT_TRUE(waitFor([&] { return !card.get_mapped(); }));
}

TEST_F(StoryNoteNames, CtrlClickAndTheContextMenuOpenTheEntry) {
  _editor->setStoryNotes(harbourNotes());
  load("Old Tom saw Mare's lamp by the harbour wall.");
  waitForMarks();
  settle(50ms);

  // Character 4 of "Mare's" is the apostrophe, so the possessive ending must open the entry as
  // well. "Tom" on the next line does the same for the second word of a name.
  press(iterAt("Mare's", 4), 1, GDK_CONTROL_MASK);
  press(iterAt("Tom", 1), 1, GDK_CONTROL_MASK);
  press(iterAt("lamp", 1), 1, GDK_CONTROL_MASK);
  press(iterAt("Mare's", 1), 1);
  // The press on "lamp" had Ctrl but no name, the last one a name but no Ctrl; neither may add an
  // id.
  EXPECT_EQ(opened, (std::vector<std::string>{"maren", "tom"})) << "only Ctrl+click, only on a name";

  // The entry's own name, whatever name the page uses.
  opened.clear();
  EXPECT_EQ(contextMenuAt(iterAt("Mare's", 1), "Open \u201cMaren\u201d in Story Notes").front(),
            "Open \u201cMaren\u201d in Story Notes");
  EXPECT_EQ(opened, std::vector<std::string>{"maren"});
  auto labels = contextMenuAt(iterAt("harbour", 1));
  EXPECT_EQ(std::count_if(labels.begin(), labels.end(),
                          [](const std::string& l) { return l.find("Story Notes") != std::string::npos; }),
            0);

  // Selected words make a new entry, white space between them as one space.
  auto buffer = _editor->buffer();
  // The space already before "wall" stays, so the selection reads "harbour", a space, a line
  // break, two spaces and "wall", and must still arrive as "harbour wall". The insertion
  // invalidates earlier iterators, so the positions are looked up again.
  buffer->insert(iterAt("wall", 0), "\n  ");
  buffer->select_range(iterAt("harbour", 0), iterAt("wall", 4));
  labels = contextMenuAt(iterAt("harbour", 1), "Add to Story Notes\u2026");
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Add to Story Notes\u2026"), labels.end());
  EXPECT_EQ(added, std::vector<std::string>{"harbour wall"});
}

TEST_F(StoryNoteNames, APageWithoutStoryNotesIsAsBefore) {
  load("Maren's boat.");
  settle(50ms);
  EXPECT_EQ(_editor->nameMarker(), nullptr);
  // The tag is created only once there are entries, so a page without them does not even have it
  // in its table.
  EXPECT_FALSE(_editor->buffer()->get_tag_table()->lookup(EditorTags::kStoryNoteName));
  EXPECT_FALSE(_editor->textView().get_has_tooltip());
  press(iterAt("Maren", 1), 1, GDK_CONTROL_MASK);
  EXPECT_TRUE(opened.empty());
  auto labels = contextMenuAt(iterAt("Maren", 1));
  // Without this check the count of zero below would also hold if no menu had appeared.
  EXPECT_FALSE(labels.empty()) << "the menu opened";
  EXPECT_EQ(std::count_if(labels.begin(), labels.end(),
                          [](const std::string& l) { return l.find("Story Notes") != std::string::npos; }),
            0);
}
