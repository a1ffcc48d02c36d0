// EditorWidget: the page editor: the view and the formatting toolbar over a page document, and
// the ghost text of the suggestion.
#pragma once

#include "core/mention_finder.hpp"
#include "editing/page_document.hpp"
#include "models/document_operation.hpp"
#include "models/page_settings.hpp"
#include "models/story_note.hpp"
#include "services/ai_service.hpp"
#include "widgets/comments_column.hpp"
#include "widgets/wrap_box.hpp"

#include <giomm/simpleaction.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/colorbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchbar.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <gtkmm/textview.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/tooltip.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plotloom {

class CompletionController;
class NameMarker;
class StoryNoteCard;
class UndoManager;

// Shows one PageDocument at a time and edits it only through the document's own operations; it
// keeps no text, count or save of its own. Owns the completion controller of what it shows and
// draws its word as ghost text at the caret. Its commands are its own "editor" actions, on
// itself, so that they live exactly as long as it does; the toolbar's buttons are bound to them by
// name, and the shortcuts and menus reach the same code through them:
// - commands: undo, redo, clear-formatting, find, increase-indent, decrease-indent, cut, copy,
//   paste, suggest (a word at the caret, asked at once), add-comment (on the selected words, or
//   at the caret; its card beside the page takes the text);
// - formats that are on or off, with a boolean state that follows the caret (the selection's, or
//   what is typed next; the caret's line for paragraphs): bold, italic, underline, strikethrough,
//   inline-code, subscript, superscript, numbered-list, bulleted-list, check-list, block-quote;
// - choices, with a string state that follows the caret and a string parameter: align ("left",
//   "center", "right", "justify"), heading ("" for normal text, "1" to "3"), font-family and
//   font-size ("" for the page's own, a family name or a size in points);
// - search-bar: whether the search bar is shown.
//
// With story notes, every name an entry goes by is marked in the page with a faint dotted line
// (never a format of the page); hovering over one shows the entry's card, and Ctrl+click or the
// context menu asks to open the entry.
class EditorWidget : public Gtk::Box {
 public:
  static constexpr const char* kPlaceholder = "Start writing your chapter...";

  static constexpr const char* kActionPrefix = "editor";

  explicit EditorWidget(AICompletionService completion);
  ~EditorWidget() override;

  // Shows `document` (a loading spinner for nothing). Another document drops the suggestion.
  void setDocument(Glib::RefPtr<PageDocument> document);
  // How the page reads: the font, the centred column, the spacing and the spelling.
  void applySettings(const PageSettings& settings);
  // Only the page and a faint word count: the toolbar goes.
  void setFocusMode(bool focused);
  const Glib::RefPtr<PageDocument>& document() const { return _document; }
  // The novel's story notes: their names are marked in the page, and suggestions carry those the
  // text before the caret names. Given again after any change to them.
  void setStoryNotes(StoryNotes notes);
  const StoryNotes& storyNotes() const { return _storyNotes; }
  // Ctrl+click on a marked name, or "Open “Name” in Story Notes" in the page's context menu.
  sigc::signal<void(std::string noteId)>& signalOpenStoryNote() { return _openStoryNote; }
  // "Add to Story Notes…" in the context menu, offered while words are selected: the selected
  // words, white space between them as one space.
  sigc::signal<void(std::string words)>& signalAddToStoryNotes() { return _addToStoryNotes; }
  // The writer changed the page settings from focus mode's own menu: the settings as they are now
  // with that change, for the owner to keep (they come back through applySettings).
  sigc::signal<void(PageSettings)>& signalSettingsChosen() { return _settingsChosen; }
  // What marks the names in the shown page; nothing without story notes or a page.
  NameMarker* nameMarker() { return _names.get(); }
  // The card shown over a marked name.
  const StoryNoteCard& storyNoteCard() const { return *_card; }

  // Drops the suggestion and any request still out (the selection moved elsewhere).
  void clearSuggestion();
  CompletionController& completion() { return *_completion; }
  const Glib::RefPtr<Gio::SimpleActionGroup>& actions() const { return _actions; }

  // The shown document's, for convenience.
  std::string plainText() const { return _document->plainText(); }
  std::vector<DocumentOperation> operations() const { return _document->operations(); }
  int64_t wordCount() const { return _document->wordCount(); }
  Glib::RefPtr<Gtk::TextBuffer> buffer() { return _document; }
  UndoManager& undoManager() { return _document->undoManager(); }

  Gtk::TextView& textView() { return _view; }
  // Where the ghost text is drawn, in the editor area's coordinates; nothing when hidden.
  std::optional<Gdk::Rectangle> ghostRectangle();
  // The caret's rectangle in the same coordinates.
  std::optional<Gdk::Rectangle> caretRectangle();
  const Gtk::Label& ghostLabel() const { return _ghost; }
  const Gtk::Label& focusCountLabel() const { return _focusCount; }
  // A sprint's countdown and words beside focus mode's count; "" for none.
  void setSprintText(const std::string& text);
  Gtk::ScrolledWindow& scroller() { return _scroller; }
  CommentsColumn& commentsColumn() { return _commentsColumn; }
  // Focus mode's small menu in the corner: "Keep the line being written in the middle", "Fade
  // other paragraphs".
  Gtk::MenuButton& focusMenuButton() { return _focusMenu; }
  Gtk::CheckButton& keepLineInMiddleChoice() { return _keepLineChoice; }
  Gtk::CheckButton& fadeOthersChoice() { return _fadeChoice; }

  // Commands the document has no part in: the view scrolls to what they change or show.
  void undo();
  void redo();
  void showSearch(bool shown);
  void searchNext(bool forward);

 private:
  void onTextEdited();
  // A comment on the selected words (at the caret without a selection), its text typed beside.
  void addComment();
  // Comments' words in the look's primary container colour (resolved ones fainter).
  void colourComments();
  void onCaretSet(bool moved);
  bool _handleKeyEvent(GdkEventKey* event);
  void updateGhost();
  bool placeOverlayChild(Gtk::Widget* widget, Gdk::Rectangle& allocation);
  // Margins that centre the column in `width`; the spacing of lines and paragraphs.
  void layOutPage(int width);
  // Room below the last line: half the page while the line being written is kept in the
  // middle, so that the end of a page can come up there.
  void makeRoomBelow(int height);
  // The comments' cards in the margin when centring the column in the editor's whole `width`
  // leaves room for them there, else in the column beside the page.
  void placeComments(int width);
  void buildFocusMenu();
  void showFocusCount();
  // After the page is next laid out, the caret's line is scrolled to the middle.
  void keepCaretLineInMiddle();
  void scrollCaretLineToMiddle();
  void stopKeepingCaretLine();
  // The writer typed here last with the line kept in the middle.
  bool middleKept() const;
  // In focus mode with "Fade other paragraphs", every paragraph but the caret's is faded; `whole`
  // marks the whole page anew (else only the paragraphs the caret left and came to).
  void updateFade(bool whole = false);
  // Lists, quotes and indents set in from the text column's edge, not the view's: a tag's margin
  // replaces the view's, so each takes the column's margin on top of its own.
  void indentParagraphFormats();
  void indentParagraphFormat(const Glib::RefPtr<Gtk::TextTag>& tag);

  // The toolbar and the list markers follow a change of formats.
  void onFormatsChanged();
  // List markers and checklist clicks (editor_widget_format.cpp).
  bool onDrawListMarkers(const Cairo::RefPtr<Cairo::Context>& cr);
  bool onTextClick(GdkEventButton* event);

  // Two editors of one document share its caret; each keeps its own (editor_widget_caret.cpp):
  // the caret is remembered while the editor has the keyboard, and taken back when the keyboard
  // comes back to it after the other one moved it.
  void setUpOwnCaret();
  void followCaret(const Glib::RefPtr<Gtk::TextMark>& mark);
  void rememberCaret();
  // The caret's marks go with the document this editor leaves.
  void forgetCaret();
  // This editor shows the document from now on; leaves it (its caret forgotten), telling
  // whether another editor still shows it.
  void joinDocument();
  bool leaveDocument();
  // Whether the keyboard is in another editor of the same document, whose caret it is now.
  bool caretIsAnothers() const;

  // Story-note names (editor_widget_names.cpp).
  void setUpStoryNoteNames();
  // A marker for the shown page and the names in force, or none.
  void markNames();
  bool onDrawNameMarks(const Cairo::RefPtr<Cairo::Context>& cr);
  bool onQueryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);
  // Ctrl+click opens the entry; a right click notes where the context menu is about.
  bool onNameClick(GdkEventButton* event);
  void addStoryNoteItems(GtkWidget* popup);
  std::shared_ptr<StoryNote> noteOf(const std::string& id) const;

  // Actions and their states (editor_widget_actions.cpp).
  void buildActions();
  // A format that is on or off; `command` toggles it as the toolbar's button always did.
  void addToggleAction(const char* name, std::function<void()> command);
  // A choice of one value; `command` applies the chosen one.
  void addChoiceAction(const char* name, const char* initial,
                       std::function<void(const std::string&)> command);
  Glib::RefPtr<Gio::SimpleAction> simpleAction(const char* name) const;
  // The states follow the caret; setting them runs no command.
  void refreshFormatStates();
  void refreshUndoState();

  // Toolbar (editor_widget_toolbar.cpp).
  void buildToolbar();
  void addButton(const char* iconName, const std::string& name, const char* action);
  Gtk::ToggleButton* addToggle(const char* iconOrText, const std::string& name, bool isIcon,
                               const char* action, const char* target = nullptr);
  // A chooser shows its action's state, and a choice activates the action.
  void bindChooser(Gtk::ComboBox& chooser, const char* action);
  void addSeparator();
  // Puts a toolbar control in its place: the toolbar, or a row of the "more" menu.
  void place(Gtk::Widget& control);
  Gtk::Box& addMoreRow();
  // Gives the keyboard back to the page after a toolbar control was used.
  void returnFocusToText();
  void buildSearchBar();
  void runSearch();

  Glib::RefPtr<PageDocument> _document;  // an empty sheet while no page is shown
  const uint64_t _viewId;                 // tells this editor's caret from another's
  Glib::RefPtr<Gtk::TextMark> _ownInsert;  // where this editor left the caret and selection
  Glib::RefPtr<Gtk::TextMark> _ownBound;
  StoryNotes _storyNotes;
  std::vector<std::pair<std::string, std::string>> _markedNames;  // name, entry id
  MentionFinder _finder;
  std::unique_ptr<NameMarker> _names;
  std::unique_ptr<StoryNoteCard> _card;
  int _contextOffset = -1;  // the buffer offset the context menu was opened on
  sigc::signal<void(std::string)> _openStoryNote;
  sigc::signal<void(std::string)> _addToStoryNotes;
  sigc::signal<void(PageSettings)> _settingsChosen;
  std::vector<sigc::connection> _documentConnections;
  std::unique_ptr<CompletionController> _completion;
  Glib::RefPtr<Gio::SimpleActionGroup> _actions = Gio::SimpleActionGroup::create();

  Gtk::Stack _stack;
  Gtk::Spinner _spinner;
  Gtk::Box _editorPage{Gtk::ORIENTATION_VERTICAL};
  WrapBox _toolbar{4};
  Gtk::Widget* _toolbarRule = nullptr;
  Gtk::MenuButton _moreButton;
  Gtk::Popover _more;
  Gtk::Box _moreRows{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::Box* _placeIn = nullptr;  // the "more" row being filled; the toolbar when none
  Gtk::SearchBar _searchBar;
  Gtk::SearchEntry _searchEntry;
  Gtk::Label _searchStatus;
  Gtk::Overlay _area;
  // The page and the comments beside it.
  Gtk::Box _body{Gtk::ORIENTATION_HORIZONTAL};
  CommentsColumn _commentsColumn;
  Gtk::ScrolledWindow _scroller;
  Gtk::TextView _view;
  Gtk::Label _ghost;
  int _ghostPlacedAt = -1;  // the top of the caret's line where the ghost label was last placed
  Gtk::Label _placeholder{kPlaceholder};
  Gtk::Label _focusCount;
  std::string _sprintText;
  Gtk::MenuButton _focusMenu;
  Gtk::Popover _focusMenuPopover;
  Gtk::CheckButton _keepLineChoice{"Keep the line being written in the middle"};
  Gtk::CheckButton _fadeChoice{"Fade other paragraphs"};

  std::optional<PageSettings> _pageSettings;  // the ones in force
  Glib::RefPtr<Gtk::CssProvider> _pageFont;
  int _columnPixels = 0;
  sigc::connection _commentsMoving;  // the cards change place once the allocation is done
  bool _focusMode = false;
  GdkFrameClock* _middleClock = nullptr;  // the frame clock whose "layout" handler is awaited
  gulong _middleAfterLayout = 0;
  bool _middleWanted = false;     // typed here last: the caret's line is kept in the middle
  bool _middleScrolling = false;  // scrolling it there now
  // The paragraph left unfaded (its start), while paragraphs are faded.
  Glib::RefPtr<Gtk::TextMark> _bright;
  int _fadedLines = 0;  // the page's lines when it was last faded whole

  // Toolbar controls that are no actionable widgets.
  Gtk::ComboBoxText _fontFamily;
  Gtk::ComboBoxText _fontSize;
  Gtk::ComboBoxText _heading;
  Gtk::ColorButton _textColour;
  Gtk::ColorButton _backgroundColour;
};

}  // namespace plotloom
