// EditorWidget: the page editor: rich text under a formatting toolbar, live word counts,
// autosave and ghost-text suggestions.
#include "widgets/editor_widget.hpp"

#include "core/text.hpp"
#include "services/ai_service.hpp"
#include "widgets/completion_controller.hpp"
#include "widgets/editor_tags.hpp"
#include "widgets/undo_manager.hpp"

#include <glibmm/main.h>
#include <gtkmm/separator.h>

namespace plotloom {

namespace {

// The text a buffer can hold: GTK refuses a whole text that holds U+0000 or is not UTF-8. Each
// U+0000 is shown as the symbol for it, anything else unreadable as U+FFFD.
std::string displayableText(std::string text) {
  if (text.find('\0') != std::string::npos) {
    std::string shown;
    for (char c : text) {
      if (c == '\0')
        shown += "\u2400";
      else
        shown += c;
    }
    text = std::move(shown);
  }
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    text = valid;
    g_free(valid);
  }
  return text;
}

}  // namespace

EditorWidget::EditorWidget() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  get_style_context()->add_class("editor");
  _tags = EditorTags::createTable();
  _buffer = Gtk::TextBuffer::create(_tags);
  _undo = std::make_unique<UndoManager>(_buffer, [](const Glib::RefPtr<Gtk::TextTag>& tag) {
    return EditorTags::isFormat(EditorTags::nameOf(tag));
  });
  _completion = std::make_unique<CompletionController>(_buffer);

  _view.set_buffer(_buffer);
  _view.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  _view.set_left_margin(16);
  _view.set_right_margin(16);
  _view.set_top_margin(16);
  _view.set_bottom_margin(16);
  _view.get_style_context()->add_class("editor-text");
  _view.get_accessible()->set_name("Page text");
  // Lines wrap at the page's width; what cannot wrap (a long run of tabs) scrolls inside the
  // page instead of widening the window.
  _scroller.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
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
  _completion->signalChanged().connect([this] { updateGhost(); });

  // The completion client's settings are read from the stores in the background.
  AICompletionService::loadSettings().detach();
}

EditorWidget::~EditorWidget() {
  _saveTimer.reset();
  _alive.reset();
}

void EditorWidget::update(EditorInputs inputs) {
  bool samePage = _inputs.page && inputs.page && inputs.page->id == _pageId;
  // The old page's last change goes to the old page, through the callbacks that knew it.
  if (!samePage) flushPendingSave();
  _inputs = std::move(inputs);
  if (!samePage && _inputs.page) {
    _isLoading = true;
    _stack.set_visible_child("loading");
    _initializeController();
  }
}

void EditorWidget::clearSuggestion() {
  _completion->clear();
}

void EditorWidget::_initializeController() {
  _pageId = _inputs.page->id;
  std::string content = _inputs.page->content;
  if (content.empty())
    content = "\n";
  else if (content.back() != '\n')
    content += '\n';

  // The buffer holds the document without its final line end, which every document has.
  // A text the buffer refuses is shown readable; it is written back only once the writer
  // changes the page, so the stored words stay as they are until then.
  std::string shown = displayableText(content.substr(0, content.size() - 1));
  ++_quiet;
  _completion->setPage(_pageId);
  _undo->freeze();
  _buffer->set_text(shown);
  _buffer->place_cursor(_buffer->begin());
  _undo->thaw();
  _undo->clear();
  _activeFormats.clear();
  _caretOffset = 0;
  --_quiet;

  _wordCount = countWords(shown);
  // The count goes to the owner after the next frame, as the page appears.
  std::weak_ptr<bool> alive = _alive;
  Glib::signal_idle().connect_once([this, alive, page = _inputs.page] {
    if (alive.expired() || page->id != _pageId) return;
    if (_inputs.onWordCountChanged) _inputs.onWordCountChanged(page, _wordCount);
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

// A real change of the text: counts, the save and the suggestion follow it.
void EditorWidget::_onTextChanged() {
  if (_quiet > 0 || _isLoading) return;
  _placeholder.set_visible(_buffer->size() == 0);
  _caretOffset = _buffer->get_insert()->get_iter().get_offset();
  _updateWordCount();
  _debouncedSave();
  _completion->onEdited();
  _updateCursorPosition();
}

void EditorWidget::_updateWordCount() {
  if (_inputs.onWordCountChanged) _inputs.onWordCountChanged(_inputs.page, _wordCount);
}

void EditorWidget::_debouncedSave() {
  std::weak_ptr<bool> alive = _alive;
  _saveTimer = std::make_unique<Timer>(kSaveDelay, [this, alive] {
    if (alive.expired()) return;
    std::string text = plainText();
    // Dropped only after the callback: the timer owns this lambda while it runs.
    auto done = std::move(_saveTimer);
    if (_inputs.onContentChanged) _inputs.onContentChanged(_inputs.page, text);
  });
}

void EditorWidget::flushPendingSave() {
  if (!_saveTimer) return;
  _saveTimer.reset();
  if (_inputs.onContentChanged && _inputs.page) _inputs.onContentChanged(_inputs.page, plainText());
}

void EditorWidget::_updateCursorPosition() {
  updateGhost();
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

// The caret moved without a change of the text: nothing to save or count. A click that leaves
// the caret where it was keeps the formats chosen for what is typed next.
void EditorWidget::onCaretMoved() {
  if (_isLoading || _quiet > 0) return;
  Gtk::TextIter caret = _buffer->get_iter_at_mark(_buffer->get_insert());
  bool moved = caret.get_offset() != _caretOffset;
  _caretOffset = caret.get_offset();
  if (moved) {
    _activeFormats = characterFormatsAt(caret);
    _completion->onEdited();
  }
  refreshToolbar();
  updateGhost();
}

// --- Suggestions --------------------------------------------------------------------------------

bool EditorWidget::_handleKeyEvent(GdkEventKey* event) {
  guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != 0) return false;
  switch (event->keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: {
      // Only a word shown at the caret is taken, and the key then does nothing else (the caret
      // ends after the word). Otherwise the key does what it always does.
      if (!_completion->isShown()) return false;
      _undo->beginGroup();
      ++_quiet;
      _completion->accept();
      --_quiet;
      _undo->endGroup();
      // One notification for the whole insertion, with the caret already after the word.
      _onTextChanged();
      return true;
    }
    case GDK_KEY_Escape: _completion->clear(); return false;
    default: return false;
  }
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
  bool show = !_isLoading && _completion->isShown() && caretRectangle();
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
  _ghost.set_text(*_completion->remainder());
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
