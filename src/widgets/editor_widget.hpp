// EditorWidget: the page editor: rich text under a formatting toolbar, live word counts,
// autosave and ghost-text suggestions.
#pragma once

#include "core/timer.hpp"
#include "models/document_operation.hpp"
#include "models/page.hpp"
#include "widgets/wrap_box.hpp"

#include <gtkmm/box.h>
#include <gtkmm/colorbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchbar.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <gtkmm/textview.h>
#include <gtkmm/togglebutton.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plotloom {

class CompletionController;
class UndoManager;

// What the owner hands the editor on every redraw. Counts and texts come with the page they
// belong to: a save that is handed over as the page changes is for the page that was edited.
struct EditorInputs {
  std::shared_ptr<Page> page;  // told apart from the previous one by id alone
  std::function<void(const std::shared_ptr<Page>&, int64_t)> onWordCountChanged;
  std::function<void(const std::shared_ptr<Page>&, const std::string&)> onContentChanged;  // text to save
};

class EditorWidget : public Gtk::Box {
 public:
  static constexpr std::chrono::milliseconds kSaveDelay{2000};
  static constexpr const char* kPlaceholder = "Start writing your chapter...";

  EditorWidget();
  ~EditorWidget() override;

  // New inputs. A page with another id is prepared afresh (a change of the old page still
  // waiting for its save is handed over first); otherwise only the callbacks change.
  void update(EditorInputs inputs);

  // Hands a change still waiting for its 2-second save to onContentChanged at once, so that
  // switching pages or closing the window never loses the last words. Only real changes of the
  // text are saved: moving the caret, selecting or loading a page hands nothing over.
  void flushPendingSave();
  bool hasPendingSave() const { return _saveTimer != nullptr; }

  // Drops the suggestion and any request still out (the selection moved elsewhere).
  void clearSuggestion();
  CompletionController& completion() { return *_completion; }

  // Every line followed by "\n".
  std::string plainText() const;
  // The document as inserts with attributes, in the form the ODT writer takes.
  std::vector<DocumentOperation> operations() const;
  int64_t wordCount() const { return _wordCount; }

  Gtk::TextView& textView() { return _view; }
  Glib::RefPtr<Gtk::TextBuffer> buffer() { return _buffer; }
  UndoManager& undoManager() { return *_undo; }
  // Where the ghost text is drawn, in the editor area's coordinates; nothing when hidden.
  std::optional<Gdk::Rectangle> ghostRectangle();
  // The caret's rectangle in the same coordinates.
  std::optional<Gdk::Rectangle> caretRectangle();
  const Gtk::Label& ghostLabel() const { return _ghost; }

  // Toolbar actions, also for keyboard shortcuts and tests.
  void toggleCharacterFormat(const std::string& name);
  void setCharacterValue(const std::string& category, const std::string& name);   // empty name: remove
  void setParagraphFormat(const std::string& category, const std::string& name);  // empty name: remove
  void toggleList(const std::string& name);
  void changeIndent(int delta);
  void clearFormatting();
  void undo();
  void redo();
  void showSearch(bool shown);
  void searchNext(bool forward);

 private:
  // Document and change handling.
  void _initializeController();
  void _onTextChanged();
  void _updateWordCount();
  void _debouncedSave();
  void _updateCursorPosition();
  bool _handleKeyEvent(GdkEventKey* event);
  void onInsertBefore(const Gtk::TextIter& position, const Glib::ustring& text, int bytes);
  void onInsertAfter(const Gtk::TextIter& position, const Glib::ustring& text, int bytes);
  void onEraseBefore(const Gtk::TextIter& start, const Gtk::TextIter& end);
  void onCaretMoved();
  void updateGhost();
  bool placeOverlayChild(Gtk::Widget* widget, Gdk::Rectangle& allocation);

  // Formatting (editor_widget_format.cpp).
  bool rangeHasTag(const Gtk::TextIter& start, const Gtk::TextIter& end, const std::string& name) const;
  std::set<std::string> characterFormatsAt(const Gtk::TextIter& caret) const;
  void lineRange(Gtk::TextIter& start, Gtk::TextIter& end) const;
  void removeCategory(const std::string& category, const Gtk::TextIter& start, const Gtk::TextIter& end);
  bool onDrawListMarkers(const Cairo::RefPtr<Cairo::Context>& cr);
  bool onTextClick(GdkEventButton* event);
  void inheritParagraphFormats(const Gtk::TextIter& start, const Gtk::TextIter& end);

  // Toolbar (editor_widget_toolbar.cpp).
  void buildToolbar();
  void refreshToolbar();
  Gtk::Button* addButton(const char* iconName, const std::string& tooltip, std::function<void()> action);
  Gtk::ToggleButton* addToggle(const char* iconOrText, const std::string& tooltip, bool isIcon,
                               std::function<void()> action);
  void addSeparator();
  // Gives the keyboard back to the page after a toolbar control was used.
  void returnFocusToText();
  void buildSearchBar();
  void runSearch();

  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  EditorInputs _inputs;
  std::string _pageId;
  bool _isLoading = true;
  int _quiet = 0;         // notifications held back while a multi-step edit runs
  int _caretOffset = -1;  // where the caret was last seen, to tell a move from a click in place
  int64_t _wordCount = 0;
  std::unique_ptr<Timer> _saveTimer;
  std::set<std::string> _activeFormats;      // character formats for what is typed next
  std::vector<std::string> _newLineFormats;  // paragraph formats a new line takes over

  Glib::RefPtr<Gtk::TextTagTable> _tags;
  Glib::RefPtr<Gtk::TextBuffer> _buffer;
  std::unique_ptr<UndoManager> _undo;
  std::unique_ptr<CompletionController> _completion;

  Gtk::Stack _stack;
  Gtk::Spinner _spinner;
  Gtk::Box _editorPage{Gtk::ORIENTATION_VERTICAL};
  WrapBox _toolbar{4};
  Gtk::SearchBar _searchBar;
  Gtk::SearchEntry _searchEntry;
  Gtk::Label _searchStatus;
  Gtk::Overlay _area;
  Gtk::ScrolledWindow _scroller;
  Gtk::TextView _view;
  Gtk::Label _ghost;
  Gtk::Label _placeholder{kPlaceholder};

  // Toolbar controls whose state follows the caret.
  std::map<std::string, Gtk::ToggleButton*> _toggles;  // by format name
  Gtk::ComboBoxText _fontFamily;
  Gtk::ComboBoxText _fontSize;
  Gtk::ComboBoxText _heading;
  Gtk::ColorButton _textColour;
  Gtk::ColorButton _backgroundColour;
  Gtk::Button* _undoButton = nullptr;
  Gtk::Button* _redoButton = nullptr;
  Gtk::ToggleButton* _searchButton = nullptr;
  bool _refreshing = false;
};

}  // namespace plotloom
