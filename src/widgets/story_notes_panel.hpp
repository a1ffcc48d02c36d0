// StoryNotesPanel: the novel's story notes beside the page: who is who and what is where.
#pragma once

#include "core/task.hpp"
#include "core/timer.hpp"
#include "models/story_note.hpp"
#include "widgets/fixed_width_box.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <gtkmm/textview.h>
#include <sigc++/signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace plotloom {

// Two views, one at a time, as a list and its detail are on a narrow GNOME window: the entries,
// grouped by kind and filtered as the writer types; and one entry's form, reached by choosing its
// row and left by Back (or Escape, or Alt+Left).
//
// Changes no record itself. Every edit of the form emits the entry as typed, as a new record with
// the same id, at each keystroke; the owner saves it and hands the entries back through
// setNotes. New entries, deletions (asked first) and the mentions of an entry are asked for in the
// same way. While its form is open an entry is shown as the form has it, whatever an older copy
// handed back says, so that a late answer never takes back a letter just typed.
//
// "Also called" is one line of names separated by commas ("Mare, Miss Hale"), as a writer lists
// them in a sentence; each name is saved without the blanks around it, empty ones left out.
class StoryNotesPanel : public FixedWidthBox {
 public:
  static constexpr int kWidth = 320;
  // How long the names must rest before their mentions are asked for again.
  static constexpr std::chrono::milliseconds kMentionsDelay{600};

  StoryNotesPanel();
  ~StoryNotesPanel() override;

  // The novel's entries. Cheap when nothing a row shows changed. An open form whose entry is gone
  // goes back to the list.
  void setNotes(StoryNotes notes);
  const StoryNotes& notes() const { return _notes; }

  // Shows the form of the entry with this id (as choosing its row does); false when there is
  // none. `editName` puts the keyboard in its name with the name selected, as for an entry just
  // made. The mentions are asked for.
  bool openEntry(const std::string& id, bool editName = false);
  // Back to the list; the row of the entry left is scrolled to.
  void showList();
  // The entry whose form is shown, or nullptr on the list; as the form has it.
  const std::shared_ptr<StoryNote>& openNote() const { return _open; }

  // Asks for a new entry named after `words` (the words selected in the page), without the
  // blanks, quotes and punctuation around them and a possessive "'s"; when an entry already goes
  // by that name, its form opens instead.
  void newEntryNamed(const std::string& words);
  // The name an entry made from `words` gets.
  static std::string nameFromWords(const std::string& words);

  // Where the open entry is mentioned, in the novel's order, as the owner found them for the
  // entry `noteId` (a late answer for another entry is ignored). Until it comes, a spinner.
  void showMentions(const std::string& noteId, std::vector<StoryNoteMention> mentions);
  const std::vector<StoryNoteMention>& mentions() const { return _mentions; }
  bool findingMentions() const { return _findingMentions; }
  // Asks again for the open entry's mentions (the pages changed, the panel is shown again).
  void refreshMentions();

  // Puts the keyboard in the search field of the list.
  void focusSearch();

  // "New Entry" or newEntryNamed: the owner makes the entry, hands the entries back and opens
  // its form (openEntry(id, true)).
  sigc::signal<void(StoryNote::Kind, std::string)>& signalCreate() { return _create; }
  // An edit of the form: the entry as typed now.
  sigc::signal<void(std::shared_ptr<StoryNote>)>& signalChanged() { return _changed; }
  // Deleting was confirmed.
  sigc::signal<void(std::string)>& signalDelete() { return _delete; }
  // Where is the entry with this id mentioned? Answered with showMentions.
  sigc::signal<void(std::string)>& signalMentionsWanted() { return _mentionsWanted; }
  // A line of "Mentioned in" was chosen: the owner opens the page with its first mention selected.
  sigc::signal<void(const StoryNoteMention&)>& signalOpenMention() { return _openMention; }
  sigc::signal<void()>& signalClose() { return _close; }

  // For tests, and for whoever drives the panel as the writer does.
  Gtk::SearchEntry& searchEntry() { return _search; }
  Gtk::Button& newEntryButton() { return _newEntry; }
  Gtk::ListBox& entryList() { return _list; }
  // The rows the list shows (the filter let through), top to bottom, by the entries' ids.
  std::vector<std::string> shownIds() const;
  // The heading above a row, or "" when it has none.
  std::string headingAbove(const std::string& id) const;
  // "list" or "entry", and inside the list "entries", "empty" or "no-match".
  std::string shownView() const;
  std::string shownListState() const;
  Gtk::Entry& nameEntry() { return _name; }
  Gtk::ComboBoxText& kindChooser() { return _kind; }
  Gtk::Entry& alsoCalledEntry() { return _alsoCalled; }
  Gtk::Entry& summaryEntry() { return _summary; }
  Gtk::TextView& notesView() { return _notesView; }
  Gtk::CheckButton& alwaysIncludeButton() { return _alwaysInclude; }
  Gtk::Button& backButton() { return *_back; }
  Gtk::Button& deleteButton() { return *_deleteButton; }
  Gtk::ListBox& mentionList() { return _mentionList; }
  Gtk::Spinner& mentionsSpinner() { return _spinner; }
  std::string mentionsStatus() const { return _mentionsStatus.get_text(); }

  // The other names as the field shows them, and as they are saved from what was typed.
  static std::string alsoCalledText(const std::vector<std::string>& names);
  static std::vector<std::string> alsoCalledFrom(const std::string& text);

 private:
  class EntryRow;

  void buildList();
  void buildForm();
  EntryRow* rowOf(const std::string& id) const;
  void showRows();
  void updateListState();
  void fillForm();
  void onFormEdited();
  void askMentions();
  void showMentionRows();
  void updateFormTitle();
  Task<void> confirmDelete();
  bool onFormKey(GdkEventKey* event);
  void onCreateClicked();
  Gtk::Window* parentWindow();

  StoryNotes _notes;
  std::vector<std::string> _rowIds;     // the entries the rows show, in the order of _notes
  std::vector<Gtk::ListBoxRow*> _rows;  // the same order
  std::shared_ptr<StoryNote> _open;
  Glib::ustring _query;   // the search field's text, case-folded; empty lets every entry through
  bool _filling = false;  // the form is being filled, not typed in
  std::vector<StoryNoteMention> _mentions;
  std::string _mentionsOf;  // the entry the mentions shown or awaited are of
  bool _findingMentions = false;
  std::unique_ptr<Timer> _mentionsAgain;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

  Gtk::Box _header{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _heading{"Story Notes"};
  Gtk::Stack _views;

  // The list.
  Gtk::Box _listView{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _listTop{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::SearchEntry _search;
  Gtk::Button _newEntry;
  Gtk::Stack _listBody;
  Gtk::ScrolledWindow _listScroller;
  Gtk::ListBox _list;
  Gtk::Box _empty{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Label _noMatch{"No entries match"};

  // One entry's form.
  Gtk::Box _formView{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _formHeader{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Button* _back = nullptr;
  Gtk::Label _formTitle;
  Gtk::Button* _deleteButton = nullptr;
  Gtk::ScrolledWindow _formScroller;
  Gtk::Box _fields{Gtk::ORIENTATION_VERTICAL, 14};
  Gtk::Entry _name;
  Gtk::ComboBoxText _kind;
  Gtk::Entry _alsoCalled;
  Gtk::Entry _summary;
  Gtk::ScrolledWindow _notesScroller;
  Gtk::TextView _notesView;
  Gtk::CheckButton _alwaysInclude{"Always include in suggestions"};
  Gtk::Box _mentionsHeader{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label _mentionsHeading{"Mentioned in"};
  Gtk::Spinner _spinner;
  Gtk::Label _mentionsStatus;
  Gtk::ListBox _mentionList;

  sigc::signal<void(StoryNote::Kind, std::string)> _create;
  sigc::signal<void(std::shared_ptr<StoryNote>)> _changed;
  sigc::signal<void(std::string)> _delete;
  sigc::signal<void(std::string)> _mentionsWanted;
  sigc::signal<void(const StoryNoteMention&)> _openMention;
  sigc::signal<void()> _close;
};

}  // namespace plotloom
