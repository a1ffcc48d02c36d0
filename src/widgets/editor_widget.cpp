// EditorWidget: the page editor: rich text under a formatting toolbar, live word counts,
// autosave and ghost-text suggestions.
#include "widgets/editor_widget.hpp"

#include "core/text.hpp"
#include "services/ai_service.hpp"
#include "widgets/editor_tags.hpp"
#include "widgets/undo_manager.hpp"

#include <glibmm/main.h>
#include <gtkmm/separator.h>

#include <cstdio>

namespace plotloom {

namespace {

// "[Editor] " lines go to standard output.
void printLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

EditorWidget::EditorWidget() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  get_style_context()->add_class("editor");
  _tags = EditorTags::createTable();
  _buffer = Gtk::TextBuffer::create(_tags);
  _undo = std::make_unique<UndoManager>(_buffer, [](const Glib::RefPtr<Gtk::TextTag>& tag) {
    return EditorTags::isFormat(EditorTags::nameOf(tag));
  });

  _view.set_buffer(_buffer);
  _view.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  _view.set_left_margin(16);
  _view.set_right_margin(16);
  _view.set_top_margin(16);
  _view.set_bottom_margin(16);
  _view.get_style_context()->add_class("editor-text");
  _view.get_accessible()->set_name("Page text");
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.add(_view);

  // The suggestion floats over the text at the caret and never takes a click.
  _ghost.get_style_context()->add_class("ghost-text");
  _ghost.set_halign(Gtk::ALIGN_START);
  _ghost.set_valign(Gtk::ALIGN_START);
  _ghost.set_no_show_all(true);
  _placeholder.get_style_context()->add_class("dim");
  _placeholder.set_halign(Gtk::ALIGN_START);
  _placeholder.set_valign(Gtk::ALIGN_START);
  _placeholder.set_no_show_all(true);
  _area.add(_scroller);
  _area.add_overlay(_placeholder);
  _area.add_overlay(_ghost);
  _area.set_overlay_pass_through(_placeholder, true);
  _area.set_overlay_pass_through(_ghost, true);
  _area.signal_get_child_position().connect(sigc::mem_fun(*this, &EditorWidget::placeOverlayChild), false);

  buildToolbar();
  buildSearchBar();
  _editorPage.pack_start(_toolbar, Gtk::PACK_SHRINK);
  _editorPage.pack_start(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL)), Gtk::PACK_SHRINK);
  _editorPage.pack_start(_searchBar, Gtk::PACK_SHRINK);
  _editorPage.pack_start(_area, Gtk::PACK_EXPAND_WIDGET);
  _toolbar.set_margin_start(8);
  _toolbar.set_margin_end(8);
  _toolbar.set_margin_top(4);
  _toolbar.set_margin_bottom(4);

  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _stack.add(_spinner, "loading");
  _stack.add(_editorPage, "editor");
  pack_start(_stack, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  _stack.set_visible_child("loading");
  _spinner.start();

  _buffer->signal_insert().connect(sigc::mem_fun(*this, &EditorWidget::onInsertBefore), false);
  _buffer->signal_insert().connect(sigc::mem_fun(*this, &EditorWidget::onInsertAfter), true);
  _buffer->signal_erase().connect(sigc::mem_fun(*this, &EditorWidget::onEraseBefore), false);
  _buffer->signal_changed().connect([this] { _onTextChanged(); });
  _buffer->signal_mark_set().connect([this](const Gtk::TextIter&, const Glib::RefPtr<Gtk::TextMark>& mark) {
    if (mark == _buffer->get_insert()) onCaretMoved();
  });
  _view.signal_key_press_event().connect(sigc::mem_fun(*this, &EditorWidget::_handleKeyEvent), false);
  _view.signal_draw().connect(sigc::mem_fun(*this, &EditorWidget::onDrawListMarkers), true);
  _view.signal_button_press_event().connect(sigc::mem_fun(*this, &EditorWidget::onTextClick), false);
  _scroller.get_vadjustment()->signal_value_changed().connect([this] { updateGhost(); });
  _view.signal_size_allocate().connect([this](Gtk::Allocation&) { updateGhost(); });
  _undo->signalStateChanged().connect([this] { refreshToolbar(); });

  // The completion client's settings are read from the stores in the background.
  AICompletionService::loadSettings().detach();
}

EditorWidget::~EditorWidget() {
  _saveTimer.reset();
  _alive.reset();
}

void EditorWidget::update(EditorInputs inputs) {
  bool samePage = _inputs.page && inputs.page && inputs.page->id == _pageId;
  bool suggestionChanged = inputs.suggestion != _inputs.suggestion;
  _inputs = std::move(inputs);
  if (!samePage && _inputs.page) {
    _saveTimer.reset();
    _isLoading = true;
    _stack.set_visible_child("loading");
    _initializeController();
  }
  if (suggestionChanged) updateGhost();
}

void EditorWidget::_initializeController() {
  _pageId = _inputs.page->id;
  std::string content = _inputs.page->content;
  if (content.empty())
    content = "\n";
  else if (content.back() != '\n')
    content += '\n';

  // The buffer holds the document without its final line end, which every document has.
  ++_quiet;
  _undo->freeze();
  _buffer->set_text(content.substr(0, content.size() - 1));
  _buffer->place_cursor(_buffer->begin());
  _undo->thaw();
  _undo->clear();
  _activeFormats.clear();
  --_quiet;

  _wordCount = countWords(content);
  // The count goes to the owner after the next frame, as the page appears.
  std::weak_ptr<bool> alive = _alive;
  Glib::signal_idle().connect_once([this, alive, pageId = _pageId] {
    if (alive.expired() || pageId != _pageId) return;
    if (_inputs.onWordCountChanged) _inputs.onWordCountChanged(_wordCount);
  });

  _isLoading = false;
  _spinner.stop();
  _stack.set_visible_child("editor");
  _placeholder.set_visible(_buffer->size() == 0);
  refreshToolbar();
  updateGhost();
}

std::string EditorWidget::plainText() const {
  std::string text = _buffer->get_text(true);
  text += '\n';
  return text;
}

// --- Change handling ---------------------------------------------------------------------

void EditorWidget::_onTextChanged() {
  if (_quiet > 0 || _isLoading) return;
  _placeholder.set_visible(_buffer->size() == 0);
  _updateWordCount();
  _debouncedSave();
  _updateCursorPosition();

  const AISettings settings = AICompletionService::settings();
  if (!settings.enabled) return;
  Gtk::TextIter caret = _buffer->get_iter_at_mark(_buffer->get_insert());
  Gtk::TextIter selectionStart, selectionEnd;
  if (_buffer->get_selection_bounds(selectionStart, selectionEnd)) caret = selectionStart;
  if (caret.is_start()) return;
  Gtk::TextIter before = caret;
  before.backward_char();
  if (before.get_char() != U' ') return;

  AICompletionService::cancelPendingRequest();
  if (_inputs.suggestion) {
    printLine("[Editor] Clearing old suggestion");
    if (_inputs.onAcceptSuggestion) _inputs.onAcceptSuggestion();
  }
  std::string context = contextBeforeCaret(settings.contextLength);
  printLine("[Editor] Requesting completion for: \"" + context + "\"");
  std::weak_ptr<bool> alive = _alive;
  AICompletionService::requestCompletion(context, [this, alive](const std::string& word) {
    printLine("[Editor] Got suggestion: \"" + word + "\"");
    if (alive.expired()) return;  // the editor has left the screen
    if (_inputs.onSuggestionReceived) _inputs.onSuggestionReceived(word);
  });
}

void EditorWidget::_updateWordCount() {
  if (_inputs.onWordCountChanged) _inputs.onWordCountChanged(_wordCount);
}

void EditorWidget::_debouncedSave() {
  std::weak_ptr<bool> alive = _alive;
  _saveTimer = std::make_unique<Timer>(kSaveDelay, [this, alive] {
    if (alive.expired()) return;
    std::string text = plainText();
    // Dropped only after the callback: the timer owns this lambda while it runs.
    auto done = std::move(_saveTimer);
    if (_inputs.onContentChanged) _inputs.onContentChanged(text);
  });
}

void EditorWidget::flushPendingSave() {
  if (!_saveTimer) return;
  _saveTimer.reset();
  if (_inputs.onContentChanged) _inputs.onContentChanged(plainText());
}

void EditorWidget::_updateCursorPosition() {
  updateGhost();
}

std::string EditorWidget::contextBeforeCaret(int64_t limit) const {
  Gtk::TextIter caret = _buffer->get_iter_at_mark(_buffer->get_insert());
  Gtk::TextIter selectionStart, selectionEnd;
  if (_buffer->get_selection_bounds(selectionStart, selectionEnd)) caret = selectionStart;
  if (limit <= 0) return "";
  Gtk::TextIter start = caret;
  start.backward_chars(static_cast<int>(std::min<int64_t>(limit, caret.get_offset())));
  std::string text = _buffer->get_text(start, caret, true);
  // At most `limit` UTF-16 code units: characters outside the basic plane count twice.
  size_t units = utf16Length(text);
  if (units > static_cast<size_t>(limit)) {
    size_t cut = byteOffsetOfUtf16(text, units - static_cast<size_t>(limit));
    // A cut inside a surrogate pair leaves that character out whole.
    if (utf16Length(std::string_view(text).substr(cut)) > static_cast<size_t>(limit))
      cut += static_cast<size_t>(g_utf8_skip[static_cast<unsigned char>(text[cut])]);
    text.erase(0, cut);
  }
  return text;
}

// --- Incremental word count ------------------------------------------------------------------
// Words never cross a line end, so an edit changes only the counts of the lines it touches.

// The count is brought up to date before the buffer changes: GTK reports the change from
// inside the edit, before any handler that runs after it.
void EditorWidget::onInsertBefore(const Gtk::TextIter& position, const Glib::ustring& text, int) {
  if (_isLoading) return;
  Gtk::TextIter lineStart = position, lineEnd = position;
  lineStart.set_line_offset(0);
  if (!lineEnd.ends_line()) lineEnd.forward_to_line_end();
  std::string before = _buffer->get_text(lineStart, position, true);
  std::string after = _buffer->get_text(position, lineEnd, true);
  _wordCount += countWords(before + std::string(text) + after) - countWords(before + after);
}

void EditorWidget::onInsertAfter(const Gtk::TextIter& position, const Glib::ustring& text, int) {
  if (_isLoading || _undo->isReplaying()) return;
  // Typed text takes the formats chosen for it; a new line keeps its paragraph's.
  Gtk::TextIter start = position;
  start.backward_chars(static_cast<int>(text.length()));
  for (const auto& name : _activeFormats) _buffer->apply_tag(EditorTags::get(_tags, name), start, position);
  if (text.find('\n') != Glib::ustring::npos) inheritParagraphFormats(start, position);
}

void EditorWidget::onEraseBefore(const Gtk::TextIter& start, const Gtk::TextIter& end) {
  if (_isLoading) return;
  Gtk::TextIter first = start, last = end;
  first.set_line_offset(0);
  if (!last.ends_line()) last.forward_to_line_end();
  std::string kept =
      std::string(_buffer->get_text(first, start, true)) + std::string(_buffer->get_text(end, last, true));
  _wordCount += countWords(kept) - countWords(std::string(_buffer->get_text(first, last, true)));
}

void EditorWidget::onCaretMoved() {
  if (_isLoading) return;
  Gtk::TextIter caret = _buffer->get_iter_at_mark(_buffer->get_insert());
  _activeFormats = characterFormatsAt(caret);
  refreshToolbar();
  _onTextChanged();
}

// --- Suggestions --------------------------------------------------------------------------------

bool EditorWidget::_handleKeyEvent(GdkEventKey* event) {
  if (!_inputs.suggestion || _inputs.suggestion->empty()) return false;
  guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != 0) return false;
  switch (event->keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
      // Tab takes the word and inserts no tab.
      _acceptSuggestion();
      return true;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      // The key is not consumed: the caret still moves on as usual afterwards.
      _acceptSuggestion();
      return false;
    case GDK_KEY_Escape: _dismissSuggestion(); return false;
    default: return false;
  }
}

void EditorWidget::_acceptSuggestion() {
  if (!_inputs.suggestion || _inputs.suggestion->empty()) return;
  const std::string word = *_inputs.suggestion;
  Gtk::TextIter start, end;
  _buffer->get_selection_bounds(start, end);  // a collapsed selection is the caret
  _undo->beginGroup();
  ++_quiet;
  Gtk::TextIter after = _buffer->insert(start, word);
  _buffer->place_cursor(after);
  --_quiet;
  _undo->endGroup();
  // One notification for the whole insertion, with the caret already after the word.
  _onTextChanged();
  if (_inputs.onAcceptSuggestion) _inputs.onAcceptSuggestion();
}

void EditorWidget::_dismissSuggestion() {
  if (_inputs.onAcceptSuggestion) _inputs.onAcceptSuggestion();
}

std::optional<Gdk::Rectangle> EditorWidget::caretRectangle() {
  if (!_view.get_realized()) return std::nullopt;
  Gdk::Rectangle location;
  _view.get_iter_location(_buffer->get_iter_at_mark(_buffer->get_insert()), location);
  int windowX = 0, windowY = 0;
  _view.buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, location.get_x(), location.get_y(), windowX,
                                windowY);
  int areaX = 0, areaY = 0;
  if (!_view.translate_coordinates(_area, windowX, windowY, areaX, areaY)) return std::nullopt;
  return Gdk::Rectangle(areaX, areaY, std::max(1, location.get_width()), location.get_height());
}

std::optional<Gdk::Rectangle> EditorWidget::ghostRectangle() {
  if (!_ghost.get_visible() || !_ghost.get_realized()) return std::nullopt;
  // The overlay gives the label a window of its own: its allocation starts at 0, 0 there.
  int x = 0, y = 0;
  if (!_ghost.translate_coordinates(_area, 0, 0, x, y)) return std::nullopt;
  return Gdk::Rectangle(x, y, _ghost.get_allocated_width(), _ghost.get_allocated_height());
}

void EditorWidget::updateGhost() {
  bool show = !_isLoading && _inputs.suggestion && !_inputs.suggestion->empty() && caretRectangle();
  if (!show) {
    _ghost.hide();
    return;
  }
  // The word in the font at the caret, italic, in grey at half opacity.
  GtkTextAttributes* attributes = gtk_text_view_get_default_attributes(_view.gobj());
  Gtk::TextIter caret = _buffer->get_iter_at_mark(_buffer->get_insert());
  Gtk::TextIter probe = caret;
  if (!probe.starts_line()) probe.backward_char();
  gtk_text_iter_get_attributes(probe.gobj(), attributes);
  Pango::FontDescription font(attributes->font);
  if (attributes->font_scale != 1.0 && font.get_size() > 0)
    font.set_size(static_cast<int>(font.get_size() * attributes->font_scale));
  gtk_text_attributes_unref(attributes);
  font.set_style(Pango::STYLE_ITALIC);
  Pango::AttrList list;
  auto fontAttribute = Pango::Attribute::create_attr_font_desc(font);
  list.insert(fontAttribute);
  auto grey = Pango::Attribute::create_attr_foreground(0x8080, 0x8080, 0x8080);
  list.insert(grey);
  PangoAttribute* alpha = pango_attr_foreground_alpha_new(0x7fff);
  pango_attr_list_insert(list.gobj(), alpha);
  _ghost.set_attributes(list);
  _ghost.set_text(*_inputs.suggestion);
  _ghost.show();
  _ghost.queue_resize();
}

bool EditorWidget::placeOverlayChild(Gtk::Widget* widget, Gdk::Rectangle& allocation) {
  if (widget == &_ghost) {
    auto caret = caretRectangle();
    if (!caret) return false;
    int minimum = 0, natural = 0, heightMinimum = 0, heightNatural = 0;
    _ghost.get_preferred_width(minimum, natural);
    _ghost.get_preferred_height(heightMinimum, heightNatural);
    // Text of the same font sits on the caret's line, starting right after it.
    int y = caret->get_y() + std::max(0, caret->get_height() - heightNatural);
    allocation = Gdk::Rectangle(caret->get_x() + 1, y, natural, heightNatural);
    return true;
  }
  if (widget == &_placeholder) {
    int windowX = 0, windowY = 0, areaX = 0, areaY = 0;
    _view.buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, _view.get_left_margin(), _view.get_top_margin(),
                                  windowX, windowY);
    _view.translate_coordinates(_area, windowX, windowY, areaX, areaY);
    int minimum = 0, natural = 0, heightMinimum = 0, heightNatural = 0;
    _placeholder.get_preferred_width(minimum, natural);
    _placeholder.get_preferred_height(heightMinimum, heightNatural);
    allocation = Gdk::Rectangle(areaX, areaY, natural, heightNatural);
    return true;
  }
  return false;
}

void EditorWidget::undo() {
  _undo->undo();
  _view.scroll_to(_buffer->get_insert());
}

void EditorWidget::redo() {
  _undo->redo();
  _view.scroll_to(_buffer->get_insert());
}

}  // namespace plotloom
