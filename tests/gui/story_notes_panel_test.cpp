// The story notes panel with real widgets under the headless display: the entries grouped by
// kind and filtered as typed, an entry's form saved as typed, deleting (asked first), where an
// entry is mentioned, and entries opened or started from the page.
#include "widgets/story_notes_panel.hpp"
#include "../unit/test_support.hpp"
#include "gui_support.hpp"
#include "widgets/theme.hpp"

#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

using Kind = StoryNote::Kind;

StoryNoteMention mentionIn(const std::string& chapter, const std::string& page, int64_t count) {
  StoryNoteMention mention;
  mention.chapterId = "c-" + chapter;
  mention.chapterTitle = chapter;
  mention.pageId = "p-" + page;
  mention.pageTitle = page;
  mention.count = count;
  return mention;
}

// Types `text` at the end of `entry` one character at a time, as keystrokes do.
void typeInto(Gtk::Entry& entry, const std::string& text) {
  for (const gunichar c : Glib::ustring(text)) {
    int position = entry.get_text_length();
    entry.insert_text(Glib::ustring(1, c), -1, position);
  }
}

class StoryNotesPanelTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    Theme::install();
    _window = std::make_unique<Gtk::Window>();
    Theme::attach(*_window);
    _window->set_default_size(900, 700);
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    _page = Gtk::manage(new Gtk::Entry());
    row->pack_start(*_page, Gtk::PACK_EXPAND_WIDGET);
    _panel = Gtk::manage(new StoryNotesPanel());
    row->pack_start(*_panel, Gtk::PACK_SHRINK);
    _window->add(*row);
    _window->show_all();
    _panel->signalCreate().connect([this](Kind kind, std::string name) { created.emplace_back(kind, name); });
    _panel->signalChanged().connect([this](std::shared_ptr<StoryNote> note) { changed.push_back(note); });
    _panel->signalDelete().connect([this](std::string id) { deleted.push_back(id); });
    _panel->signalMentionsWanted().connect([this](std::string id) { mentionsWanted.push_back(id); });
    _panel->signalOpenMention().connect(
        [this](const StoryNoteMention& mention) { opened.push_back(mention); });
    settle(100ms);
  }
  void TearDown() override {
    if (auto* dialog = findWindow("Delete Entry")) dialog->hide();
    _window.reset();
  }

  // Maren and Tom are characters, the lighthouse a place, the lamp a thing.
  void showCast() {
    _panel->setNotes({makeStoryNote("lamp", Kind::kThing, "The lamp"),
                      makeStoryNote("tom", Kind::kCharacter, "Old Tom", {"Tom"}, "the keeper"),
                      makeStoryNote("light", Kind::kPlace, "The lighthouse", {"the light"}),
                      makeStoryNote("maren", Kind::kCharacter, "Maren", {"Mare", "Miss Hale"},
                               "the keeper's daughter, afraid of boats")});
    settle();
  }

  std::unique_ptr<Gtk::Window> _window;
  Gtk::Entry* _page = nullptr;  // where the writer was before the panel
  StoryNotesPanel* _panel = nullptr;
  std::vector<std::pair<Kind, std::string>> created;
  std::vector<std::shared_ptr<StoryNote>> changed;
  std::vector<std::string> deleted;
  std::vector<std::string> mentionsWanted;
  std::vector<StoryNoteMention> opened;
};

}  // namespace

TEST_F(StoryNotesPanelTest, EntriesStandUnderTheirKindAndTheSearchFiltersByAnyNameAsTyped) {
  EXPECT_EQ(_panel->shownListState(), "empty");
  EXPECT_FALSE(_panel->searchEntry().get_visible()) << "nothing to search";
  EXPECT_FALSE(findAll<Gtk::Label>(*_panel, [](Gtk::Label& label) {
                 return label.get_text() == "No story notes yet" && label.get_is_drawable();
               }).empty());

  showCast();
  EXPECT_EQ(_panel->shownListState(), "entries");
  // Characters, places, things, notes; by name inside a kind.
  EXPECT_EQ(_panel->shownIds(), (std::vector<std::string>{"maren", "tom", "light", "lamp"}));
  EXPECT_EQ(_panel->headingAbove("maren"), "Character");
  EXPECT_EQ(_panel->headingAbove("tom"), "");
  EXPECT_EQ(_panel->headingAbove("light"), "Place");
  EXPECT_EQ(_panel->headingAbove("lamp"), "Thing");
  auto* row = _panel->entryList().get_row_at_index(0);
  EXPECT_EQ(row->get_accessible()->get_name(), "Maren");
  EXPECT_EQ(row->get_accessible()->get_description(),
            "Character \u00b7 the keeper's daughter, afraid of boats");
  EXPECT_EQ(_panel->entryList().get_row_at_index(3)->get_accessible()->get_description(), "Thing");

  struct Case {
    const char* typed;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"mar", {"maren"}},            // the name, whatever the case
      {"HALE", {"maren"}},           // another name
      {"the l", {"light", "lamp"}},  // inside a name of several words
      {"tom", {"tom"}},
      {"  light ", {"light"}},  // blanks around the query count for nothing
      {"nobody", {}},
      {"", {"maren", "tom", "light", "lamp"}},
  };
  for (const auto& c : cases) {
    _panel->searchEntry().set_text(c.typed);
    EXPECT_EQ(_panel->shownIds(), c.shown) << c.typed;
    EXPECT_EQ(_panel->shownListState(), c.shown.empty() ? "no-match" : "entries") << c.typed;
  }
  // The heading goes with the first entry of its kind shown.
  _panel->searchEntry().set_text("o");
  EXPECT_EQ(_panel->shownIds(), (std::vector<std::string>{"tom", "light"}));
  EXPECT_EQ(_panel->headingAbove("tom"), "Character");
  _panel->searchEntry().set_text("");

  // Enter in the search field opens the first entry shown.
  _panel->searchEntry().set_text("lamp");
  _panel->searchEntry().activate();
  EXPECT_EQ(_panel->shownView(), "entry");
  EXPECT_EQ(_panel->openNote()->id, "lamp");
}

TEST_F(StoryNotesPanelTest, NewEntryAsksForOneNamedAfterASearchThatFoundNothing) {
  showCast();
  for (const char* name :
       {"Story Notes", "Search Story Notes", "New Entry", "Close Story Notes", "Story Notes Entries"})
    EXPECT_NE(findByAccessibleName(*_panel, name), nullptr) << name;
  _panel->newEntryButton().clicked();
  _panel->searchEntry().set_text("Mare");
  _panel->newEntryButton().clicked();  // Maren is found: a search, not a name
  _panel->searchEntry().set_text(" Tobias ");
  _panel->newEntryButton().clicked();
  EXPECT_EQ(created, (std::vector<std::pair<Kind, std::string>>{
                         {Kind::kCharacter, ""}, {Kind::kCharacter, ""}, {Kind::kCharacter, "Tobias"}}));

  // The owner makes it and opens its form for the name.
  auto notes = _panel->notes();
  notes.push_back(makeStoryNote("tobias", Kind::kCharacter, "Tobias"));
  _panel->setNotes(notes);
  ASSERT_TRUE(_panel->openEntry("tobias", true));
  EXPECT_TRUE(_panel->nameEntry().has_focus());
  int start = 0, end = 0;
  EXPECT_TRUE(_panel->nameEntry().get_selection_bounds(start, end));
  EXPECT_EQ(end - start, 6) << "the name selected, to be typed over";
  EXPECT_TRUE(changed.empty()) << "opening a form changes nothing";
}

// Every field saves as typed: each keystroke hands the owner the whole entry anew, with the same
// id, and never the record it was given.
TEST_F(StoryNotesPanelTest, EveryFieldOfTheFormHandsTheEntryOnAsTyped) {
  showCast();
  auto maren = _panel->notes()[3];
  const StoryNote original = *maren;
  ASSERT_FALSE(_panel->openEntry("nobody"));
  ASSERT_TRUE(_panel->openEntry("maren"));
  EXPECT_EQ(_panel->shownView(), "entry");
  for (const char* name : {"Name", "Kind", "Also called", "Summary", "Notes", "Always include in suggestions",
                           "Back to Story Notes", "Delete Entry", "Mentioned in"})
    EXPECT_NE(findByAccessibleName(*_panel, name), nullptr) << name;
  EXPECT_EQ(findByAccessibleName<Gtk::Entry>(*_panel, "Name"), &_panel->nameEntry());
  EXPECT_EQ(findByAccessibleName<Gtk::TextView>(*_panel, "Notes"), &_panel->notesView());
  EXPECT_EQ(_panel->nameEntry().get_text(), "Maren");
  EXPECT_EQ(_panel->kindChooser().get_active_text(), "Character");
  EXPECT_EQ(_panel->alsoCalledEntry().get_text(), "Mare, Miss Hale");
  EXPECT_EQ(_panel->summaryEntry().get_text(), "the keeper's daughter, afraid of boats");
  EXPECT_TRUE(changed.empty());

  typeInto(_panel->nameEntry(), " Hale");
  ASSERT_EQ(changed.size(), 5u) << "one entry per keystroke";
  EXPECT_EQ(changed[0]->name, "Maren ");
  EXPECT_EQ(changed.back()->name, "Maren Hale");
  EXPECT_EQ(changed.back()->id, "maren");
  EXPECT_NE(changed.back(), maren);
  EXPECT_EQ(*maren, original) << "the record handed in is the owner's";

  // Other names: separated by commas, without the blanks around them; a comma alone adds none.
  changed.clear();
  typeInto(_panel->alsoCalledEntry(), ", ");
  EXPECT_TRUE(changed.empty());
  typeInto(_panel->alsoCalledEntry(), "Mar");
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.back()->alsoCalled, (std::vector<std::string>{"Mare", "Miss Hale", "Mar"}));

  _panel->summaryEntry().set_text("afraid of boats");
  EXPECT_EQ(changed.back()->summary, "afraid of boats");
  _panel->notesView().get_buffer()->set_text("Born in the storm of '09.\nHates the fog horn.");
  EXPECT_EQ(changed.back()->notes, "Born in the storm of '09.\nHates the fog horn.");
  _panel->alwaysIncludeButton().set_active(true);
  EXPECT_TRUE(changed.back()->alwaysInclude);
  _panel->kindChooser().set_active_text("Place");
  const auto last = changed.back();
  EXPECT_EQ(last->kind, Kind::kPlace);
  EXPECT_EQ(last->name, "Maren Hale") << "each carries everything typed so far";
  EXPECT_EQ(last->summary, "afraid of boats");

  // The list follows: the row moved to the places, with its new name and summary.
  EXPECT_EQ(_panel->shownIds(), (std::vector<std::string>{"tom", "maren", "light", "lamp"}));
  EXPECT_EQ(_panel->headingAbove("maren"), "Place");
  EXPECT_EQ(_panel->entryList().get_row_at_index(1)->get_accessible()->get_name(), "Maren Hale");

  // An answer from before the last keystrokes takes nothing back.
  auto stale = _panel->notes();
  for (auto& note : stale)
    if (note->id == "maren") note = changed.front();
  _panel->setNotes(stale);
  EXPECT_EQ(_panel->nameEntry().get_text(), "Maren Hale");
  EXPECT_EQ(*_panel->openNote(), *last);
  EXPECT_EQ(_panel->entryList().get_row_at_index(1)->get_accessible()->get_name(), "Maren Hale");
}

// Scrolling the form down to "Mentioned in" with the wheel, the kind chooser passes under the
// pointer: it keeps the entry's kind and the form scrolls on, unless the writer chose the kind
// (it has the keyboard).
TEST_F(StoryNotesPanelTest, TheWheelScrollsTheFormPastTheKindUnlessTheKindHasTheKeyboard) {
  if (!havePointerTool()) GTEST_SKIP() << "no xdotool";
  showCast();
  ASSERT_TRUE(_panel->openEntry("maren"));
  auto& kind = _panel->kindChooser();
  Gtk::ScrolledWindow* form = nullptr;
  for (auto* up = kind.get_parent(); up && !form; up = up->get_parent())
    form = dynamic_cast<Gtk::ScrolledWindow*>(up);
  ASSERT_NE(form, nullptr);
  _window->resize(900, 360);
  auto adjustment = form->get_vadjustment();
  ASSERT_TRUE(waitFor([&] { return adjustment->get_upper() - adjustment->get_page_size() > 100; }))
      << "the form fits: nothing to scroll";

  struct Case {
    bool chosen;  // the kind has the keyboard
    Kind kind;    // the entry's kind after a wheel click down
  };
  for (auto c : {Case{false, Kind::kCharacter}, Case{true, Kind::kPlace}}) {
    SCOPED_TRACE(c.chosen ? "the kind chosen" : "the keyboard in the name");
    changed.clear();
    adjustment->set_value(0);
    if (c.chosen)
      kind.grab_focus();
    else
      _panel->nameEntry().grab_focus();
    // Where the form ends up once it has slid in.
    ASSERT_TRUE(waitFor([&] {
      return adjustment->get_value() == 0 && findAll<Gtk::Stack>(*_panel, [](Gtk::Stack& stack) {
                                               return stack.get_transition_running();
                                             }).empty();
    }));
    pointTo(kind, kind.get_allocated_width() / 2, kind.get_allocated_height() / 2);
    xdotool("click 5");
    ASSERT_TRUE(waitFor([&] { return adjustment->get_value() > 0 || !changed.empty(); }, 20s))
        << "the wheel did nothing";
    EXPECT_EQ(_panel->openNote()->kind, c.kind);
    if (c.chosen) {
      ASSERT_EQ(changed.size(), 1u);
      EXPECT_EQ(changed.back()->kind, Kind::kPlace);
      EXPECT_EQ(adjustment->get_value(), 0);
    } else {
      EXPECT_TRUE(changed.empty()) << "the wheel changed the kind to "
                                   << StoryNote::labelOf(changed.back()->kind);
      EXPECT_GT(adjustment->get_value(), 0) << "the form did not scroll";
    }
  }
}

TEST_F(StoryNotesPanelTest, DeletingAnEntryIsAskedFirst) {
  showCast();
  ASSERT_TRUE(_panel->openEntry("tom"));
  _panel->deleteButton().clicked();
  auto* dialog = waitForDialog("Delete Entry");
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(findAll<Gtk::Label>(*dialog, [](Gtk::Label& label) {
                 return label.get_text() ==
                        "Delete \u201cOld Tom\u201d from the story notes? This cannot be undone.";
               }).empty());
  dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(Gtk::RESPONSE_CANCEL))->clicked();
  ASSERT_TRUE(waitFor([] { return findWindow("Delete Entry") == nullptr; }));
  settle();
  EXPECT_TRUE(deleted.empty());
  EXPECT_EQ(_panel->shownView(), "entry");

  _panel->deleteButton().clicked();
  dialog = waitForDialog("Delete Entry");
  ASSERT_NE(dialog, nullptr);
  auto* confirm = dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(Gtk::RESPONSE_OK));
  EXPECT_EQ(confirm->get_label(), "Delete");
  confirm->clicked();
  ASSERT_TRUE(waitFor([&] { return !deleted.empty(); }));
  EXPECT_EQ(deleted, std::vector<std::string>{"tom"});
  EXPECT_EQ(_panel->shownView(), "list");
  EXPECT_EQ(_panel->shownIds(), (std::vector<std::string>{"maren", "light", "lamp"}));
}

TEST_F(StoryNotesPanelTest, MentionedInListsThePagesTheOwnerFoundAndChoosingOneOpensIt) {
  showCast();
  ASSERT_TRUE(_panel->openEntry("maren"));
  EXPECT_EQ(mentionsWanted, std::vector<std::string>{"maren"});
  EXPECT_TRUE(_panel->findingMentions());
  EXPECT_TRUE(_panel->mentionsSpinner().get_visible());
  EXPECT_TRUE(_panel->mentionsSpinner().property_active());
  EXPECT_EQ(_panel->mentionsSpinner().get_accessible()->get_name(), "Finding mentions");

  // A late answer for another entry is not this one's.
  _panel->showMentions("tom", {mentionIn("Arrival", "Harbour", 9)});
  EXPECT_TRUE(_panel->findingMentions());
  EXPECT_TRUE(_panel->mentions().empty());

  auto harbour = mentionIn("Arrival", "Harbour", 3);
  harbour.firstStart = 12;
  harbour.firstLength = 5;
  _panel->showMentions("maren", {harbour, mentionIn("The Storm", "Night", 1)});
  EXPECT_FALSE(_panel->findingMentions());
  EXPECT_FALSE(_panel->mentionsSpinner().get_visible());
  auto& list = _panel->mentionList();
  ASSERT_NE(list.get_row_at_index(1), nullptr);
  EXPECT_EQ(list.get_row_at_index(0)->get_accessible()->get_name(), "Harbour");
  EXPECT_EQ(list.get_row_at_index(0)->get_accessible()->get_description(), "Arrival \u00b7 3 mentions");
  EXPECT_EQ(list.get_row_at_index(1)->get_accessible()->get_description(), "The Storm \u00b7 1 mention");
  list.get_row_at_index(0)->activate();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], harbour);

  // Another name, other mentions: asked again once the names rest; a summary is no name.
  _panel->summaryEntry().set_text("afraid of boats");
  typeInto(_panel->alsoCalledEntry(), ", Marnie");
  EXPECT_EQ(mentionsWanted.size(), 1u) << "not at every keystroke";
  ASSERT_TRUE(waitFor([&] { return mentionsWanted.size() == 2; }));
  EXPECT_EQ(mentionsWanted.back(), "maren");
  EXPECT_TRUE(_panel->findingMentions());
  _panel->showMentions("maren", {});
  EXPECT_EQ(_panel->mentionsStatus(), "Not mentioned in the novel yet");
  EXPECT_FALSE(list.get_visible());
  settle(StoryNotesPanel::kMentionsDelay + 100ms);
  EXPECT_EQ(mentionsWanted.size(), 2u);
}

// Back, Escape or Alt+Left return to the list, with the keyboard on the entry left; an entry
// opened from the page (Ctrl+click on a name) leaves the keyboard in the page.
TEST_F(StoryNotesPanelTest, TheFormAndTheListAreOneStepApart) {
  showCast();
  _page->grab_focus();
  ASSERT_TRUE(_panel->openEntry("light"));
  EXPECT_EQ(_panel->shownView(), "entry");
  EXPECT_TRUE(_page->has_focus()) << "opened from the page, the writer writes on";
  _panel->backButton().clicked();
  EXPECT_EQ(_panel->shownView(), "list");
  EXPECT_EQ(_panel->openNote(), nullptr);

  // Chosen in the list with the keyboard: the keyboard goes along, and comes back to the row.
  auto* row = _panel->entryList().get_row_at_index(2);
  row->grab_focus();
  row->activate();
  EXPECT_EQ(_panel->openNote()->id, "light");
  EXPECT_TRUE(_panel->backButton().has_focus());
  _panel->summaryEntry().grab_focus();
  sendKey(*_window, GDK_KEY_Escape);
  EXPECT_EQ(_panel->shownView(), "list");
  EXPECT_TRUE(row->has_focus());
  row->activate();
  _panel->nameEntry().grab_focus();
  sendKey(*_window, GDK_KEY_Left, nullptr, GDK_MOD1_MASK);
  EXPECT_EQ(_panel->shownView(), "list");

  // An entry deleted elsewhere takes its form along.
  ASSERT_TRUE(_panel->openEntry("lamp"));
  auto notes = _panel->notes();
  notes.erase(notes.begin());  // the lamp
  _panel->setNotes(notes);
  EXPECT_EQ(_panel->shownView(), "list");
  EXPECT_EQ(_panel->shownIds(), (std::vector<std::string>{"maren", "tom", "light"}));
}

TEST_F(StoryNotesPanelTest, AnEntryStartedFromWordsInThePageIsNamedAfterThem) {
  struct Case {
    const char* words;
    const char* name;
  };
  const Case cases[] = {
      {"Maren", "Maren"},
      {"  Maren's ", "Maren"},
      {"Maren\u2019s,", "Maren"},
      {"\u201cOld Tom,\u201d", "Old Tom"},
      {"Old\n  Tom", "Old Tom"},
      {"the Hales'", "the Hales"},
      {"Bj\u00f8rn Ekdal.", "Bj\u00f8rn Ekdal"},
      {"(Mr. O'Neil)", "Mr. O'Neil"},
      {"...", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StoryNotesPanel::nameFromWords(c.words), c.name) << c.words;

  showCast();
  _panel->newEntryNamed("Tobias's");
  EXPECT_EQ(created, (std::vector<std::pair<Kind, std::string>>{{Kind::kCharacter, "Tobias"}}));
  // A name an entry already goes by opens that entry instead of a twin.
  _panel->newEntryNamed("Miss hale");
  EXPECT_EQ(created.size(), 1u);
  EXPECT_EQ(_panel->shownView(), "entry");
  EXPECT_EQ(_panel->openNote()->id, "maren");
}
