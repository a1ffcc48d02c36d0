// The undo manager on a real text buffer, edited the way the text view edits it.
#include "editing/undo_manager.hpp"
#include "gui_support.hpp"

#include <gdkmm/pixbuf.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

using TagRef = Glib::RefPtr<Gtk::TextTag>;

// Each test drives an UndoManager through a bare text buffer and compares text, caret, selection
// and tag ranges after undo and redo. Most tests call load() first, which leaves an empty history,
// then edit with helpers that imitate the view's own calls. The helpers work with character
// offsets and turn them into iterators at the last moment, because an iterator is no longer valid
// once the buffer has changed. A test that skips load() starts from the empty buffer and empty
// history that SetUp() leaves.
class UndoManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp() also keeps the test body from running, so no test touches the buffer or
    // manager while they are still null.
    if (!initGtk()) GTEST_SKIP() << "no display";
    _table = Gtk::TextTagTable::create();
    _bold = addTag("bold");
    _bold->property_weight() = Pango::WEIGHT_BOLD;
    _italic = addTag("italic");
    _italic->property_style() = Pango::STYLE_ITALIC;
    _highlight = addTag("search-match");
    _highlight->property_background() = "yellow";
    _buffer = Gtk::TextBuffer::create(_table);
    // The predicate tells the manager which tags belong to the history: bold and italic do, the
    // search highlight does not. It reads _highlight when it is called, so that tag has to exist
    // before the first edit.
    _undo = std::make_unique<UndoManager>(_buffer, [this](const TagRef& tag) { return tag != _highlight; });
  }

  TagRef addTag(const char* name) {
    auto tag = Gtk::TextTag::create(name);
    _table->add(tag);
    return tag;
  }

  // As the editor loads a page: not recorded, then no history.
  void load(const Glib::ustring& text, std::initializer_list<std::tuple<TagRef, int, int>> tags = {}) {
    // The order matters. Freezing keeps the new text and its tags out of the history, and clear()
    // after the thaw drops the steps of whatever the test did earlier, so one test can load
    // several times and start afresh each time.
    _undo->freeze();
    _buffer->set_text(text);
    // Ranges are half open: {_bold, 6, 11} on "Hello world" covers exactly "world".
    for (const auto& [tag, start, end] : tags) _buffer->apply_tag(tag, at(start), at(end));
    // The caret goes to the end so that type() continues the loaded text and backspace() eats into
    // it from behind. Tests that need it elsewhere move it themselves.
    _buffer->place_cursor(_buffer->end());
    _undo->thaw();
    _undo->clear();
  }

  // As the text view types: one user action per character, the active tags applied to it within.
  void type(const Glib::ustring& text, std::initializer_list<TagRef> active = {}) {
    for (gunichar c : text) {
      _buffer->begin_user_action();
      // Taken before the insert, which moves the caret on. The new character then lies in [offset,
      // offset + 1), and the tags land on it alone.
      const int offset = caret();
      _buffer->insert_interactive_at_cursor(Glib::ustring(1, c));
      for (const auto& tag : active) _buffer->apply_tag(tag, at(offset), at(offset + 1));
      _buffer->end_user_action();
    }
  }

  void backspace(int times) {
    for (int i = 0; i < times; ++i) {
      // Fetched anew each round, since the erasure before it has moved the caret and made older
      // iterators invalid.
      auto iter = _buffer->get_insert()->get_iter();
      _buffer->backspace(iter);
    }
  }

  // Erases the character after the caret. The caret keeps its offset while the text closes up to
  // it, so every round takes the next character: seven rounds at offset 0 turn "Hello world" into
  // "orld".
  void deleteForward(int times) {
    for (int i = 0; i < times; ++i) {
      auto iter = _buffer->get_insert()->get_iter();
      auto next = iter;
      next.forward_char();
      _buffer->erase_interactive(iter, next);
    }
  }

  Gtk::TextIter at(int offset) { return _buffer->get_iter_at_offset(offset); }
  int caret() { return _buffer->get_insert()->get_iter().get_offset(); }
  // Pictures and child anchors are left out of this string although each takes up one offset.
  // Tests that embed something therefore check the character count as well.
  std::string text() { return _buffer->get_text(); }

  // The text with the stretches that carry `tag` in brackets: "Hello [world]".
  std::string marked(const TagRef& tag) {
    std::string out;
    bool inside = false;
    for (auto iter = _buffer->begin(); !iter.is_end(); iter.forward_char()) {
      if (iter.has_tag(tag) != inside) {
        out += inside ? "]" : "[";
        inside = !inside;
      }
      out += Glib::ustring(1, iter.get_char());
    }
    return inside ? out + "]" : out;
  }

  std::pair<int, int> selection() {
    Gtk::TextIter start, end;
    // With nothing selected both bounds are the caret, and the pair holds the same offset twice.
    _buffer->get_selection_bounds(start, end);
    return {start.get_offset(), end.get_offset()};
  }

  Glib::RefPtr<Gtk::TextTagTable> _table;
  TagRef _bold, _italic, _highlight;
  Glib::RefPtr<Gtk::TextBuffer> _buffer;
  std::unique_ptr<UndoManager> _undo;
};

// Shows where typed text is cut into steps. Blanks stay with the word before them, so "Hello
// world  " is "Hello  " and then "world  ", and a tab counts as a blank. A line break is a step of
// its own: "a\n\nb" takes four undos, one each for "b", the two breaks and "a".
TEST_F(UndoManagerTest, TypingUndoesWordByWordAndRedoesBack) {
  struct Case {
    const char* typed;
    std::vector<std::string> afterEachUndo;
  };
  const Case cases[] = {
      {"Hello world", {"Hello ", ""}},    {"Hello  world  ", {"Hello  ", ""}},
      {"One\nTwo", {"One\n", "One", ""}}, {"a\n\nb", {"a\n\n", "a\n", "a", ""}},
      {"end.\n", {"end.", ""}},           {"Über straße", {"Über ", ""}},
      {"tab\tstop", {"tab\t", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    load("");
    type(c.typed);
    for (const auto& expected : c.afterEachUndo) {
      ASSERT_TRUE(_undo->canUndo());
      _undo->undo();
      EXPECT_EQ(text(), expected);
      // The length is counted in characters, as caret offsets are. "Über " has five characters but
      // six bytes, so the size of the std::string would be wrong here.
      EXPECT_EQ(caret(), int(Glib::ustring(expected).length())) << "caret where the text was taken";
    }
    EXPECT_FALSE(_undo->canUndo());
    // As many redos as there were undos must bring back the whole text and leave nothing to redo,
    // which shows that both directions cut the text at the same places.
    for (size_t i = 0; i < c.afterEachUndo.size(); ++i) _undo->redo();
    EXPECT_EQ(text(), c.typed);
    EXPECT_EQ(caret(), int(Glib::ustring(c.typed).length())) << "caret after the text brought back";
    EXPECT_FALSE(_undo->canRedo());
  }
}

// "c" goes in at offset 0, not behind the "b" typed last, so it cannot join that step although no
// blank was typed. Two undos are needed, and the first takes "cd" out of "cdab".
TEST_F(UndoManagerTest, TypingElsewhereStartsANewStep) {
  load("");
  type("ab");
  _buffer->place_cursor(at(0));
  type("cd");
  EXPECT_EQ(text(), "cdab");
  _undo->undo();
  EXPECT_EQ(text(), "ab");
  _undo->undo();
  EXPECT_EQ(text(), "");
}

// "Plain " takes offsets 0 to 6, "bold" 6 to 10 and "ish" 10 to 13. Each tag is applied within the
// user action of its character, so neither the formatting nor its change in mid-word ends the
// step, and "boldish" goes and returns whole.
TEST_F(UndoManagerTest, TypingWithActiveFormattingMergesAndComesBackFormatted) {
  load("");
  type("Plain ");
  type("bold", {_bold});
  type("ish", {_bold, _italic});
  EXPECT_EQ(marked(_bold), "Plain [boldish]");
  _undo->undo();
  EXPECT_EQ(text(), "Plain ") << "the word and its formatting are one step";
  _undo->redo();
  EXPECT_EQ(marked(_bold), "Plain [boldish]");
  EXPECT_EQ(marked(_italic), "Plain bold[ish]");
  EXPECT_EQ(caret(), 13);
  _undo->undo();
  _undo->undo();
  EXPECT_EQ(text(), "");
}

TEST_F(UndoManagerTest, BackspaceAndDeleteMergeIntoWords) {
  load("Hello world");
  // Erases "world", then the blank and the "o", leaving "Hell". Going backwards, the blank opens a
  // new step together with the letter before it, so the first undo restores "o " and the second
  // "world".
  backspace(7);
  EXPECT_EQ(text(), "Hell");
  _undo->undo();
  EXPECT_EQ(text(), "Hello ");
  EXPECT_EQ(caret(), 6);
  _undo->undo();
  EXPECT_EQ(text(), "Hello world");
  EXPECT_EQ(caret(), 11) << "Backspace: caret after the text brought back";
  EXPECT_FALSE(_undo->canUndo());
  _undo->redo();
  EXPECT_EQ(text(), "Hello ");
  _undo->redo();
  EXPECT_EQ(text(), "Hell");
  EXPECT_EQ(caret(), 4);

  load("Hello world");
  _buffer->place_cursor(at(0));
  // Forwards, the blank belongs to the word before it: "Hello " is one step and "w" the next. The
  // last erased comes back first, so the first undo gives "world".
  deleteForward(7);
  EXPECT_EQ(text(), "orld");
  _undo->undo();
  EXPECT_EQ(text(), "world");
  EXPECT_EQ(caret(), 0) << "Delete: caret before the text brought back";
  _undo->undo();
  EXPECT_EQ(text(), "Hello world");
  EXPECT_EQ(caret(), 0);
  EXPECT_FALSE(_undo->canUndo());

  load("ab\ncd");
  // Three steps, "cd", the line break and "ab", which return in the reverse order. As in typing,
  // the break stands alone.
  backspace(5);
  for (const char* expected : {"ab", "ab\n", "ab\ncd"}) {
    _undo->undo();
    EXPECT_EQ(text(), expected);
  }
  EXPECT_FALSE(_undo->canUndo());
}

TEST_F(UndoManagerTest, PasteIsOneStepAndTypingAfterItIsAnother) {
  load("");
  type("Hi ");
  // A paste: several inserts and formatting in one user action.
  _buffer->begin_user_action();
  // These inserts are not interactive ones. The enclosing user action is what binds the three of
  // them and the tag into one step.
  _buffer->insert_at_cursor("b");
  _buffer->insert_at_cursor("ig");
  _buffer->insert_at_cursor(" new");
  _buffer->apply_tag(_bold, at(3), at(6));
  _buffer->end_user_action();
  // "er" follows "new" without a blank, yet the first undo takes away just these two letters:
  // typing does not merge into a pasted step.
  type("er");
  EXPECT_EQ(marked(_bold), "Hi [big] newer");

  _undo->undo();
  EXPECT_EQ(text(), "Hi big new");
  _undo->undo();
  EXPECT_EQ(text(), "Hi ");
  EXPECT_EQ(caret(), 3);
  _undo->redo();
  EXPECT_EQ(marked(_bold), "Hi [big] new");
  EXPECT_EQ(caret(), 10);

  // One multi-character insert on its own is a paste too.
  load("");
  type("x");
  _buffer->insert_interactive_at_cursor("yz");
  _undo->undo();
  EXPECT_EQ(text(), "x");
}

TEST_F(UndoManagerTest, FormattingAppliedAndRemovedUndoesExactly) {
  load("Hello world");
  _buffer->begin_user_action();
  _buffer->apply_tag(_bold, at(6), at(11));
  _buffer->end_user_action();
  EXPECT_EQ(marked(_bold), "Hello [world]");
  _undo->undo();
  EXPECT_EQ(marked(_bold), "Hello world");
  // Undoing a change of formatting leaves its range selected, here offsets 6 to 11, where undoing
  // text sets a caret.
  EXPECT_EQ(selection(), std::make_pair(6, 11)) << "the word whose formatting changed is selected";
  _undo->redo();
  EXPECT_EQ(marked(_bold), "Hello [world]");
  EXPECT_FALSE(_undo->canRedo());

  // Undo takes away only what the step added.
  load("Hello world", {{_bold, 6, 9}});
  // The range 4 to 11 already has bold on 6 to 9, so the step adds it on 4 to 6 and 9 to 11. Undo
  // must clear those two stretches and leave "wor" bold; clearing the whole range would lose
  // formatting that was there before.
  _buffer->apply_tag(_bold, at(4), at(11));
  EXPECT_EQ(marked(_bold), "Hell[o world]");
  _undo->undo();
  EXPECT_EQ(marked(_bold), "Hello [wor]ld");

  load("Hello world", {{_bold, 0, 11}});
  _buffer->remove_tag(_bold, at(6), at(11));
  EXPECT_EQ(marked(_bold), "[Hello ]world");
  _undo->undo();
  EXPECT_EQ(marked(_bold), "[Hello world]");
  _undo->redo();
  EXPECT_EQ(marked(_bold), "[Hello ]world");

  // Formatting that changes nothing is no step.
  load("Hello world", {{_bold, 0, 11}});
  _buffer->apply_tag(_bold, at(2), at(8));
  _buffer->remove_tag(_italic, at(0), at(11));
  EXPECT_FALSE(_undo->canUndo());
}

TEST_F(UndoManagerTest, ErasedTextComesBackWithItsFormatting) {
  // Erasing 3 to 9 takes "lo wor" and leaves "Helld!". Undo has to put bold back on 6 to 9 and
  // italic on 6 to 8 from its own record. The highlight was on 7 to 10; its part inside the erased
  // text is gone, and the "l" at offset 9 keeps it because it was never erased.
  load("Hello world!", {{_bold, 6, 11}, {_italic, 6, 8}, {_highlight, 7, 10}});
  _buffer->begin_user_action();
  _buffer->erase_interactive(at(3), at(9));
  _buffer->end_user_action();
  EXPECT_EQ(text(), "Helld!");
  // The second round checks that a step which has been redone can still restore the formatting,
  // not just the text.
  for (int round = 0; round < 2; ++round) {
    _undo->undo();
    EXPECT_EQ(text(), "Hello world!");
    EXPECT_EQ(marked(_bold), "Hello [world]!");
    EXPECT_EQ(marked(_italic), "Hello [wo]rld!");
    EXPECT_EQ(marked(_highlight), "Hello wor[l]d!") << "search matches are not history";
    _undo->redo();
    EXPECT_EQ(text(), "Helld!");
    EXPECT_EQ(caret(), 3);
  }

  load("Hello world", {{_bold, 6, 11}});
  backspace(5);
  EXPECT_EQ(text(), "Hello ");
  _undo->undo();
  EXPECT_EQ(marked(_bold), "Hello [world]");
}

TEST_F(UndoManagerTest, PicturesAndAnchorsKeepTheirPlaces) {
  load("ab cd");
  // Made after load() and outside any user action, so the picture and the anchor are a step each.
  // The picture goes to offset 1 and the anchor to 4, counted with the picture in place: a,
  // picture, b, blank, anchor, c, d.
  _buffer->insert_pixbuf(at(1), Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 4, 4));
  _buffer->create_child_anchor(at(4));
  auto embedsAt = [&](int picture, int anchor) {
    // Seven is the five characters of "ab cd" plus one each for the picture and the anchor.
    return _buffer->get_char_count() == 7 && at(picture).get_pixbuf() && at(anchor).get_child_anchor() &&
           text() == "ab cd";
  };
  ASSERT_TRUE(embedsAt(1, 4));
  _buffer->begin_user_action();
  _buffer->erase_interactive(at(0), _buffer->end());
  _buffer->end_user_action();
  _undo->undo();
  EXPECT_TRUE(embedsAt(1, 4)) << "an anchor comes back empty but in its place";
  _buffer->place_cursor(_buffer->end());
  // Typing here drops the redo of the erasure. Once the "x" is undone as well, the next two undos
  // take out the anchor and then the picture.
  type("x");
  _undo->undo();
  EXPECT_TRUE(embedsAt(1, 4));
  _undo->undo();
  _undo->undo();
  EXPECT_EQ(_buffer->get_char_count(), 5);
  EXPECT_EQ(text(), "ab cd");
  _undo->redo();
  _undo->redo();
  EXPECT_TRUE(embedsAt(1, 4));
}

TEST_F(UndoManagerTest, FrozenChangesAreNotRecordedAndClearForgets) {
  int changes = 0;
  _undo->signalStateChanged().connect([&] { ++changes; });
  _undo->freeze();
  _buffer->set_text("Loaded page");
  _buffer->apply_tag(_bold, at(0), at(6));
  _undo->thaw();
  EXPECT_FALSE(_undo->canUndo());
  EXPECT_EQ(changes, 0);

  _undo->freeze();
  _undo->freeze();
  _undo->thaw();
  // Two freezes and one thaw leave the manager frozen, so this insert is not recorded either.
  // Recording resumes with the second thaw.
  _buffer->insert(_buffer->end(), " still frozen");
  _undo->thaw();
  EXPECT_FALSE(_undo->canUndo()) << "freezing nests";
  _undo->clear();

  _buffer->place_cursor(_buffer->end());
  type(" more");
  EXPECT_TRUE(_undo->canUndo());
  _undo->undo();
  EXPECT_TRUE(_undo->canRedo());
  _undo->clear();
  EXPECT_FALSE(_undo->canUndo());
  EXPECT_FALSE(_undo->canRedo());
  const auto before = text();
  // With an empty history undo and redo change nothing, so they may be called without asking
  // canUndo() or canRedo() first.
  _undo->undo();
  _undo->redo();
  EXPECT_EQ(text(), before);
}

TEST_F(UndoManagerTest, NewEditDropsRedo) {
  load("");
  type("one two");
  _undo->undo();
  EXPECT_TRUE(_undo->canRedo());
  // The redo held "two". Typing "x" after "one " discards it, so the redo below has no effect and
  // the text stays "one x".
  type("x");
  EXPECT_FALSE(_undo->canRedo());
  _undo->redo();
  EXPECT_EQ(text(), "one x");
  _undo->undo();
  EXPECT_EQ(text(), "one ");
  _undo->undo();
  EXPECT_EQ(text(), "");

  // A formatting change drops it too.
  load("one two");
  _buffer->apply_tag(_bold, at(0), at(3));
  _undo->undo();
  _buffer->apply_tag(_italic, at(4), at(7));
  EXPECT_FALSE(_undo->canRedo());
}

TEST_F(UndoManagerTest, UnrecordedTagsAreIgnored) {
  load("Hello world");
  _buffer->apply_tag(_highlight, at(0), at(5));
  _buffer->remove_tag(_highlight, at(0), at(2));
  EXPECT_FALSE(_undo->canUndo());

  type(" again");
  // Highlights "again" between two bursts of typing. As the tag is not recorded, it must not end
  // the open step either: "st" still joins the word, and one undo takes "against" away whole.
  _buffer->apply_tag(_highlight, at(12), at(17));
  type("st", {_highlight});  // highlighted as it is typed: still one word
  EXPECT_EQ(text(), "Hello world against");
  _undo->undo();
  EXPECT_EQ(text(), "Hello world ");
  EXPECT_EQ(marked(_highlight), "He[llo] world ") << "undo leaves search matches alone";
  _undo->undo();
  EXPECT_EQ(text(), "Hello world");
  EXPECT_FALSE(_undo->canUndo());
  _undo->redo();
  _undo->redo();
  EXPECT_EQ(marked(_highlight), "He[llo] world against") << "redo brings back none";
}

TEST_F(UndoManagerTest, GroupIsOneStep) {
  load("");
  type("Hello ");
  // Accepting a suggestion: insert, format and move the caret, with nested brackets inside.
  _undo->beginGroup();
  _buffer->insert_interactive_at_cursor("wor");
  _undo->beginGroup();
  _buffer->insert_at_cursor("ld");
  _buffer->apply_tag(_bold, at(6), at(11));
  _undo->endGroup();
  // The state can be asked while the group is open: the "Hello " typed before it is already a
  // step.
  EXPECT_TRUE(_undo->canUndo());
  // Moving the caret inside a group does not split it. After the group is undone the caret is at
  // 6, and after the redo at 11, behind the text.
  _buffer->place_cursor(_buffer->end());
  _undo->endGroup();
  type("s");

  _undo->undo();
  EXPECT_EQ(marked(_bold), "Hello [world]") << "typing after a group is not part of it";
  _undo->undo();
  EXPECT_EQ(text(), "Hello ");
  EXPECT_EQ(caret(), 6);
  _undo->redo();
  EXPECT_EQ(marked(_bold), "Hello [world]");
  EXPECT_EQ(caret(), 11);

  // A group of one typed character does not merge into the word before it.
  load("");
  type("ab");
  _undo->beginGroup();
  type("c");
  _undo->endGroup();
  _undo->undo();
  EXPECT_EQ(text(), "ab");
}

TEST_F(UndoManagerTest, StateSignalFollowsCanUndoAndCanRedo) {
  std::vector<std::pair<bool, bool>> states;
  _undo->signalStateChanged().connect([&] { states.emplace_back(_undo->canUndo(), _undo->canRedo()); });
  type("ab");
  _undo->undo();
  _undo->redo();
  type(" c");
  _undo->clear();
  // One entry per change of the pair, not per edit. "ab" gives the first, undo and redo the next
  // two and clear() the last; typing " c" gives none, because undo was already possible and redo
  // was not.
  const std::vector<std::pair<bool, bool>> expected = {
      {true, false}, {false, true}, {true, false}, {false, false}};
  EXPECT_EQ(states, expected);
}

TEST_F(UndoManagerTest, DestroyedManagerLeavesTheBufferAlone) {
  type("ab");
  // Without the manager the buffer must go on working: a handler still connected would run on a
  // destroyed object at the next insert, erase or tag.
  _undo.reset();
  _buffer->insert_at_cursor("cd");
  _buffer->erase(at(0), at(1));
  _buffer->apply_tag(_bold, at(0), at(2));
  EXPECT_EQ(marked(_bold), "[bc]d");
}

// The same rules through a real text view: its key handling, input method and user actions.
TEST_F(UndoManagerTest, KeysTypedIntoATextView) {
  Gtk::Window window;
  Gtk::TextView view(_buffer);
  window.add(view);
  window.show_all();
  view.grab_focus();
  // The window has to be realized and focused before the first key, since press() puts its GDK
  // window into every event.
  settle(200ms);
  // Key events as the display would deliver them to the focused window.
  auto press = [&](guint keyval) {
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // A failed ASSERT leaves just this lambda, not the test, which would then stop at the wait for
    // the typed text.
    ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                                  keyval, &keys, &count));
    auto* seat = gdk_display_get_default_seat(gdk_display_get_default());
    for (auto type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      // The event owns a reference to its window and gdk_event_free() drops it, so one is added
      // here.
      event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
      event->key.send_event = TRUE;
      event->key.time = GDK_CURRENT_TIME;
      event->key.keyval = keyval;
      event->key.hardware_keycode = guint16(keys[0].keycode);
      event->key.group = guint8(keys[0].group);
      gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
    g_free(keys);
  };
  for (char c : std::string("hi you")) press(c == ' ' ? GDK_KEY_space : gdk_unicode_to_keyval(c));
  press(GDK_KEY_BackSpace);
  // Waits for the text itself, as an input method may deliver characters later than the key
  // events.
  ASSERT_TRUE(waitFor([&] { return text() == "hi yo"; }, 60s)) << text();

  // Three steps in all: "hi ", "you" and the erased "u". Backspace right after typing is not
  // merged into the word, so the first undo brings the "u" back.
  _undo->undo();
  EXPECT_EQ(text(), "hi you");
  _undo->undo();
  EXPECT_EQ(text(), "hi ");
  _undo->undo();
  EXPECT_EQ(text(), "");
  EXPECT_FALSE(_undo->canUndo());
}

}  // namespace
