// EditorWidget: the page editor: the view and the formatting toolbar over a page document, and
// the ghost text of the suggestion.
#include "widgets/editor_widget.hpp"
#include "editing/editor_tags.hpp"

#include "editing/completion_controller.hpp"
#include "editing/name_marker.hpp"
#include "editing/undo_manager.hpp"
#include "core/text.hpp"
#include "widgets/spell_checking.hpp"
#include "widgets/story_note_card.hpp"
#include "widgets/theme.hpp"

#include <glibmm/main.h>
#include <gtkmm/separator.h>

#include <algorithm>
#include <cmath>

namespace plotloom {

namespace {

// The least room between the page's text and the editor's edges.
constexpr int kLeastMargin = 16;
constexpr int kBottomMargin = 48;
// Scrolls, at most, that bring the caret's line to the middle at once: the view measures the lines
// it is scrolled to, which can move the caret's line again, and a keystroke must stay quick on a
// page not measured yet.
constexpr int kMiddleRounds = 4;

// A font description as CSS for the page's text; quotes cannot end the family's string.
std::string fontCss(const Pango::FontDescription& font) {
  std::string family = font.get_family();
  std::erase_if(family, [](char c) { return c == '"' || c == '\\' || c == '\n'; });
  std::string css = "textview.editor-text { font-family: \"" + (family.empty() ? "Serif" : family) + "\";";
  if (font.get_size() > 0)
    css += " font-size: " + std::to_string(font.get_size() / PANGO_SCALE) +
           (font.get_size_is_absolute() ? "px;" : "pt;");
  css += " font-weight: " + std::to_string(static_cast<int>(font.get_weight())) + ";";
  css += font.get_style() == Pango::STYLE_NORMAL ? " font-style: normal; }" : " font-style: italic; }";
  return css;
}

}  // namespace

EditorWidget::EditorWidget(AICompletionService completion)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      _document(PageDocument::create(nullptr)),
      _viewId([] {
        static uint64_t last = 0;
        return ++last;
      }()),
      _completion(std::make_unique<CompletionController>(completion)) {
  get_style_context()->add_class("editor");
  _view.set_buffer(_document);
  joinDocument();
  _view.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  _view.set_left_margin(kLeastMargin);
  _view.set_right_margin(kLeastMargin);
  _view.set_top_margin(32);
  _view.set_bottom_margin(kBottomMargin);
  _view.get_style_context()->add_class("editor-text");
  _pageFont = Gtk::CssProvider::create();
  _view.get_style_context()->add_provider(_pageFont, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  SpellChecking::attach(_view);
  _view.get_accessible()->set_name("Page text");
  // Lines wrap at the page's width; what cannot wrap (a long run of tabs) scrolls inside the
  // page instead of widening the window.
  _scroller.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  _scroller.add(_view);

  // The suggestion floats over the text at the caret and never takes a click. The label stays
  // shown, empty while there is no word: showing or hiding an overlay's child redraws the whole
  // page under it, where a new text redraws only the label.
  _ghost.get_style_context()->add_class("ghost-text");
  _ghost.set_halign(Gtk::ALIGN_START);
  _ghost.set_valign(Gtk::ALIGN_START);
  _placeholder.get_style_context()->add_class("dim");
  _placeholder.set_halign(Gtk::ALIGN_START);
  _placeholder.set_valign(Gtk::ALIGN_START);
  _placeholder.set_no_show_all(true);
  _area.add(_scroller);
  _area.add_overlay(_placeholder);
  _area.add_overlay(_ghost);
  // In focus mode the page's count stays in sight, faint, in the corner.
  _focusCount.get_style_context()->add_class("focus-count");
  _focusCount.set_halign(Gtk::ALIGN_END);
  _focusCount.set_valign(Gtk::ALIGN_END);
  _focusCount.set_margin_end(24);
  _focusCount.set_margin_bottom(12);
  _focusCount.set_no_show_all(true);
  _area.add_overlay(_focusCount);
  _area.set_overlay_pass_through(_placeholder, true);
  _area.set_overlay_pass_through(_ghost, true);
  _area.set_overlay_pass_through(_focusCount, true);
  buildFocusMenu();
  _area.signal_get_child_position().connect(sigc::mem_fun(*this, &EditorWidget::placeOverlayChild), false);

  buildActions();
  buildToolbar();
  buildSearchBar();
  setUpStoryNoteNames();
  setUpOwnCaret();
  _editorPage.pack_start(_toolbar, Gtk::PACK_SHRINK);
  _toolbarRule = Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL));
  _editorPage.pack_start(*_toolbarRule, Gtk::PACK_SHRINK);
  _editorPage.pack_start(_searchBar, Gtk::PACK_SHRINK);
  _body.pack_start(_area, Gtk::PACK_EXPAND_WIDGET);
  _body.pack_start(_commentsColumn, Gtk::PACK_SHRINK);
  _editorPage.pack_start(_body, Gtk::PACK_EXPAND_WIDGET);
  _body.signal_size_allocate().connect(
      [this](Gtk::Allocation& allocation) { placeComments(allocation.get_width()); });
  _commentsColumn.signalOverhangChanged().connect(
      [this] { makeRoomBelow(_scroller.get_allocated_height()); });
  _view.signal_style_updated().connect([this] { colourComments(); });
  _commentsColumn.signalShowWords().connect([this](const std::string& id) {
    Gtk::TextIter start, end;
    if (!_document->commentBounds(id, start, end)) return;
    _document->select_range(start, end);
    _view.scroll_to(_document->get_insert(), 0.2);
    _view.grab_focus();
  });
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

  _view.signal_key_press_event().connect(sigc::mem_fun(*this, &EditorWidget::_handleKeyEvent), false);
  _view.signal_draw().connect(sigc::mem_fun(*this, &EditorWidget::onDrawListMarkers), true);
  _view.signal_button_press_event().connect(sigc::mem_fun(*this, &EditorWidget::onTextClick), false);
  _scroller.get_vadjustment()->signal_value_changed().connect([this] { updateGhost(); });
  // The view measures a long page's lines a few screens at a time, in an idle below drawing:
  // whenever the page it knows grows, the caret's line kept in the middle may have moved with it.
  _scroller.get_vadjustment()->signal_changed().connect([this] {
    if (middleKept() && !_middleScrolling) scrollCaretLineToMiddle();
  });
  _view.signal_size_allocate().connect([this](Gtk::Allocation&) { updateGhost(); });
  // The column is centred before the page is laid out at a new width.
  _scroller.signal_size_allocate().connect(
      [this](Gtk::Allocation& allocation) {
        layOutPage(allocation.get_width());
        makeRoomBelow(allocation.get_height());
      },
      false);
  _completion->signalChanged().connect([this] { updateGhost(); });
  _view.signal_unrealize().connect([this] { stopKeepingCaretLine(); });

  applySettings(PageSettings());

  // The completion client's settings are read from the stores in the background, once for
  // every editor of the process.
  completion.ensureSettingsLoaded().detach();
}

EditorWidget::~EditorWidget() {
  _commentsMoving.disconnect();
  stopKeepingCaretLine();
  if (leaveDocument() && _names) _names->keepMarks();
  for (auto& connection : _documentConnections) connection.disconnect();
}

void EditorWidget::setDocument(Glib::RefPtr<PageDocument> document) {
  if (document && document == _document) return;
  _middleWanted = false;
  stopKeepingCaretLine();
  // The faded paragraphs are this view's marks: the document leaves without them.
  if (_bright) {
    _document->remove_tag(EditorTags::get(_document->get_tag_table(), EditorTags::kFaded), _document->begin(),
                          _document->end());
    _document->delete_mark(_bright);
    _bright.reset();
  }
  for (auto& connection : _documentConnections) connection.disconnect();
  _documentConnections.clear();
  // Another editor of the same document keeps the names marked.
  if (leaveDocument() && _names) _names->keepMarks();
  _names.reset();
  _completion->setDocument(document);
  if (!document) {
    _commentsColumn.setDocument({});
    _document = PageDocument::create(nullptr);
    joinDocument();
    SpellChecking::prepare(_document);
    _view.set_buffer(_document);
    _spinner.start();
    _stack.set_visible_child("loading");
    return;
  }
  _document = std::move(document);
  joinDocument();
  SpellChecking::prepare(_document);
  _view.set_buffer(_document);
  _commentsColumn.setDocument(_document);
  colourComments();
  indentParagraphFormats();
  _documentConnections.push_back(_document->get_tag_table()->signal_tag_added().connect(
      [this](const Glib::RefPtr<Gtk::TextTag>& tag) { indentParagraphFormat(tag); }));
  _documentConnections.push_back(_document->signalTextEdited().connect([this] { onTextEdited(); }));
  _documentConnections.push_back(_document->signalFormatEdited().connect([this] { onFormatsChanged(); }));
  _documentConnections.push_back(
      _document->signalChosenFormatsChanged().connect([this] { refreshFormatStates(); }));
  _documentConnections.push_back(_document->signalCaretSet().connect([this](bool moved) { onCaretSet(moved); }));
  // A text taken in from elsewhere: shown afresh, and a suggestion made for the old one goes.
  _documentConnections.push_back(_document->signalReloaded().connect([this] {
    _completion->clear();
    _placeholder.set_visible(_document->size() == 0);
    _focusCount.set_text(wordCountText(_document->wordCount()));
    refreshFormatStates();
  }));
  _documentConnections.push_back(_document->signal_mark_set().connect(
      [this](const Gtk::TextIter&, const Glib::RefPtr<Gtk::TextMark>& mark) { followCaret(mark); }));
  _documentConnections.push_back(
      _document->undoManager().signalStateChanged().connect([this] { refreshUndoState(); }));

  _spinner.stop();
  _stack.set_visible_child("editor");
  _placeholder.set_visible(_document->size() == 0);
  showFocusCount();
  refreshFormatStates();
  refreshUndoState();
  updateGhost();
  markNames();
  updateFade(true);
}

void EditorWidget::applySettings(const PageSettings& settings) {
  // The same again (the stored ones read at start-up, as a rule) would lay the whole page out anew.
  if (_pageSettings == settings) return;
  _pageSettings = settings;
  Pango::FontDescription font(settings.font);
  if (font.get_family().empty()) font.set_family("Serif");
  if (font.get_size() <= 0) font.set_size(13 * PANGO_SCALE);
  try {
    _pageFont->load_from_data(fontCss(font));
  } catch (const Glib::Error& e) {
    std::fprintf(stderr, "[Editor] Could not use the font \"%s\": %s\n", settings.font.c_str(), e.what().c_str());
  }
  // The column and the gaps follow the font's own measures (through C: pangomm's get_metrics
  // keeps a reference to the metrics it never gives back).
  PangoFontMetrics* metrics = pango_context_get_metrics(_view.get_pango_context()->gobj(), font.gobj(), nullptr);
  _columnPixels = pango_font_metrics_get_approximate_char_width(metrics) / PANGO_SCALE * settings.columnWidth;
  const int lineHeight =
      (pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
  pango_font_metrics_unref(metrics);
  const int lineGap = static_cast<int>(std::lround((settings.lineSpacing - 1.0) * lineHeight));
  _view.set_pixels_inside_wrap(lineGap);
  _view.set_pixels_below_lines(lineGap + settings.paragraphSpacing);
  if (_scroller.get_realized()) {
    layOutPage(_scroller.get_allocated_width());
    makeRoomBelow(_scroller.get_allocated_height());
  }
  _scroller.queue_resize();
  if (_body.get_realized()) placeComments(_body.get_allocated_width());
  _keepLineChoice.set_active(settings.keepLineInMiddle);
  _fadeChoice.set_active(settings.fadeOtherParagraphs);
  updateFade(true);

  SpellChecking::setLanguage(settings.spellLanguage);
  SpellChecking::setEnabled(_view, settings.spellChecking);
}

void EditorWidget::layOutPage(int width) {
  // A column wider than the room fills it, inside the least margins.
  int margin = std::max(kLeastMargin, (width - _columnPixels) / 2);
  if (_view.get_left_margin() != margin) {
    _view.set_left_margin(margin);
    indentParagraphFormats();
  }
  if (_view.get_right_margin() != margin) _view.set_right_margin(margin);
}

void EditorWidget::placeComments(int width) {
  // From the whole width, not the page's: the column beside the page narrows the page, and the
  // choice must not undo itself.
  auto inMargin = [this](int width) { return (width - _columnPixels) / 2 >= CommentsColumn::kMarginNeeded; };
  if (inMargin(width) == _commentsColumn.inMargin() || _commentsMoving.connected()) return;
  _commentsMoving = Glib::signal_idle().connect(sigc::track_obj(
      [this, inMargin] {
        _commentsColumn.setMargin(inMargin(_body.get_allocated_width()) ? &_view : nullptr);
        return false;
      },
      *this));
}

void EditorWidget::buildFocusMenu() {
  // A quiet button in the top corner, only in focus mode, for the two ways of writing there.
  _focusMenu.set_image_from_icon_name("view-more-symbolic", Gtk::ICON_SIZE_BUTTON);
  _focusMenu.set_relief(Gtk::RELIEF_NONE);
  _focusMenu.set_focus_on_click(false);
  _focusMenu.set_tooltip_text("Focus Mode Options");
  _focusMenu.get_accessible()->set_name("Focus Mode Options");
  _focusMenu.get_style_context()->add_class("focus-menu");
  _focusMenu.set_halign(Gtk::ALIGN_END);
  _focusMenu.set_valign(Gtk::ALIGN_START);
  _focusMenu.set_margin_end(12);
  _focusMenu.set_margin_top(12);
  _focusMenu.set_no_show_all(true);
  auto* choices = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
  choices->set_border_width(12);
  choices->pack_start(_keepLineChoice, Gtk::PACK_SHRINK);
  choices->pack_start(_fadeChoice, Gtk::PACK_SHRINK);
  choices->show_all();
  _focusMenuPopover.add(*choices);
  _focusMenu.set_popover(_focusMenuPopover);
  auto choose = [this](bool PageSettings::*member, Gtk::CheckButton& choice) {
    choice.signal_toggled().connect([this, member, &choice] {
      if (!_pageSettings || (*_pageSettings).*member == choice.get_active()) return;
      PageSettings settings = *_pageSettings;
      settings.*member = choice.get_active();
      _settingsChosen.emit(settings);
    });
  };
  choose(&PageSettings::keepLineInMiddle, _keepLineChoice);
  choose(&PageSettings::fadeOtherParagraphs, _fadeChoice);
  _area.add_overlay(_focusMenu);
}

void EditorWidget::makeRoomBelow(int height) {
  const bool middle = _pageSettings && _pageSettings->keepLineInMiddle;
  const int bottom =
      std::max(middle ? std::max(kBottomMargin, height / 2) : kBottomMargin, _commentsColumn.overhang());
  if (_view.get_bottom_margin() != bottom) _view.set_bottom_margin(bottom);
}

void EditorWidget::keepCaretLineInMiddle() {
  // The line's place is known once the page is laid out anew with what was typed: the next
  // frame's layout, after the view's own.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(_view.gobj()));
  if (!clock || _middleAfterLayout) return;
  _middleClock = clock;
  _middleAfterLayout = g_signal_connect_after(clock, "layout", G_CALLBACK(+[](GdkFrameClock* clock, gpointer self) {
                                                auto* editor = static_cast<EditorWidget*>(self);
                                                g_signal_handler_disconnect(clock, editor->_middleAfterLayout);
                                                editor->_middleAfterLayout = 0;
                                                if (editor->middleKept()) editor->scrollCaretLineToMiddle();
                                              }),
                                              this);
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
}

bool EditorWidget::middleKept() const {
  return _middleWanted && _pageSettings && _pageSettings->keepLineInMiddle;
}

void EditorWidget::stopKeepingCaretLine() {
  if (_middleAfterLayout) g_signal_handler_disconnect(_middleClock, _middleAfterLayout);
  _middleAfterLayout = 0;
  _middleClock = nullptr;
}

void EditorWidget::scrollCaretLineToMiddle() {
  // A line the view has not measured yet counts as no height, so the caret's place can be pages
  // short of where it is, and the view keeps the top line where it was put while it measures the
  // rest: the caret's line is taken up again as the lines are measured (a few rounds here, and
  // whenever the view tells its page grown).
  auto adjustment = _scroller.get_vadjustment();
  _middleScrolling = true;
  for (int round = 0; round < kMiddleRounds; ++round) {
    Gdk::Rectangle caret;
    _view.get_iter_location(_document->get_insert()->get_iter(), caret);
    const double page = adjustment->get_page_size();
    // In whole pixels, as the view scrolls.
    const double target = std::clamp(std::round(caret.get_y() + caret.get_height() / 2.0 - page / 2.0),
                                     adjustment->get_lower(), adjustment->get_upper() - page);
    if (std::abs(adjustment->get_value() - target) < 1) break;
    adjustment->set_value(target);
  }
  _middleScrolling = false;
}

void EditorWidget::updateFade(bool whole) {
  if (!_document) return;
  auto tag = EditorTags::get(_document->get_tag_table(), EditorTags::kFaded);
  const bool on = _focusMode && _pageSettings && _pageSettings->fadeOtherParagraphs;
  auto paragraphOf = [](Gtk::TextIter at) {
    at.set_line_offset(0);
    auto end = at;
    if (!end.ends_line()) end.forward_to_line_end();
    return std::pair{at, end};
  };
  if (!on) {
    if (_bright) {
      _document->remove_tag(tag, _document->begin(), _document->end());
      _document->delete_mark(_bright);
      _bright.reset();
    }
    return;
  }
  auto [start, end] = paragraphOf(_document->get_insert()->get_iter());
  // Pasted or removed lines: the whole page anew, as it costs little beside the change itself.
  if (!_bright || _document->get_line_count() != _fadedLines) whole = true;
  if (whole) {
    _document->remove_tag(tag, _document->begin(), _document->end());
    _document->apply_tag(tag, _document->begin(), start);
    _document->apply_tag(tag, end, _document->end());
    _fadedLines = _document->get_line_count();
  } else {
    // Only the paragraph left and the one come to change: a long page is not laid out again.
    auto [leftStart, leftEnd] = paragraphOf(_bright->get_iter());
    if (leftStart.get_line() != start.get_line()) _document->apply_tag(tag, leftStart, leftEnd);
    // Text typed beside a faded line takes its tag (tags are ranges): the caret's paragraph is
    // made bright again.
    _document->remove_tag(tag, start, end);
  }
  if (_bright)
    _document->move_mark(_bright, start);
  else
    _bright = _document->create_mark(start, true);
}

void EditorWidget::indentParagraphFormats() {
  _document->get_tag_table()->foreach([this](const Glib::RefPtr<Gtk::TextTag>& tag) { indentParagraphFormat(tag); });
}

void EditorWidget::indentParagraphFormat(const Glib::RefPtr<Gtk::TextTag>& tag) {
  if (auto indent = EditorTags::indentOf(EditorTags::nameOf(tag))) {
    const int margin = _view.get_left_margin() + *indent;
    if (tag->property_left_margin().get_value() != margin) tag->property_left_margin() = margin;
  }
}

void EditorWidget::setFocusMode(bool focused) {
  _focusMode = focused;
  updateFade(true);
  if (focused) showFocusCount();
  _toolbar.set_visible(!focused);
  _toolbarRule->set_visible(!focused);
  _commentsColumn.setHidden(focused);
  if (focused) _searchBar.set_search_mode(false);
  _focusCount.set_visible(focused);
  _focusMenu.set_visible(focused);
  if (!focused) _focusMenuPopover.popdown();
}

void EditorWidget::colourComments() {
  // The scheme's primary container, light and dark: the tag table has no look of its own.
  const char* colour = Theme::isDark() ? "rgba(115,52,43,%s)" : "rgba(255,218,212,%s)";
  char open[48], resolved[48];
  std::snprintf(open, sizeof open, colour, "1");
  std::snprintf(resolved, sizeof resolved, colour, "0.4");
  auto table = _document->get_tag_table();
  EditorTags::get(table, EditorTags::kComment)->property_background_rgba() = Gdk::RGBA(open);
  EditorTags::get(table, EditorTags::kResolvedComment)->property_background_rgba() = Gdk::RGBA(resolved);
}

void EditorWidget::addComment() {
  Gtk::TextIter start, end;
  _document->get_selection_bounds(start, end);
  const std::string id = _document->addComment(start, end, "");
  _commentsColumn.edit(id);
}

void EditorWidget::setSprintText(const std::string& text) {
  _sprintText = text;
  showFocusCount();
}

void EditorWidget::showFocusCount() {
  // A sprint under way stands beside the count, as quiet as it.
  std::string text = wordCountText(_document->wordCount());
  if (!_sprintText.empty()) text += "  \u00b7  " + _sprintText;
  _focusCount.set_text(text);
}

void EditorWidget::clearSuggestion() {
  _completion->clear();
}

// A real change of the text: the suggestion follows it (the session saves and counts it).
void EditorWidget::onTextEdited() {
  _placeholder.set_visible(_document->size() == 0);
  if (_focusMode) showFocusCount();
  // Typed in the other editor of this document: a word offered here no longer belongs here.
  if (caretIsAnothers())
    _completion->clear();
  else
    _completion->onEdited();
  updateGhost();
  // The other side's view stays where the writer left it.
  _middleWanted = _pageSettings && _pageSettings->keepLineInMiddle && !caretIsAnothers();
  if (_middleWanted) keepCaretLineInMiddle();
  updateFade();
}

// The caret was set without a change of the text: nothing to save or count.
void EditorWidget::onCaretSet(bool moved) {
  if (moved && caretIsAnothers())
    _completion->clear();
  else if (moved)
    _completion->onEdited();
  if (moved && !caretIsAnothers()) _middleWanted = false;  // the writer moved on: the page stays where it is
  updateFade();
  refreshFormatStates();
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
      // One undo step and one notification for the whole insertion, with the caret already
      // after the word.
      _document->beginEdit();
      _completion->accept();
      _document->endEdit();
      return true;
    }
    case GDK_KEY_Escape: {
      // Escape drops a shown word and does nothing else; otherwise it goes on (leaving focus mode).
      bool shown = _completion->isShown();
      _completion->clear();
      return shown;
    }
    default: return false;
  }
}

std::optional<Gdk::Rectangle> EditorWidget::caretRectangle() {
  if (!_view.get_realized()) return std::nullopt;
  Gdk::Rectangle location;
  _view.get_iter_location(_document->get_iter_at_mark(_document->get_insert()), location);
  int windowX = 0, windowY = 0;
  _view.buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, location.get_x(), location.get_y(), windowX,
                                windowY);
  int areaX = 0, areaY = 0;
  if (!_view.translate_coordinates(_area, windowX, windowY, areaX, areaY)) return std::nullopt;
  return Gdk::Rectangle(areaX, areaY, std::max(1, location.get_width()), location.get_height());
}

std::optional<Gdk::Rectangle> EditorWidget::ghostRectangle() {
  if (_ghost.get_text().empty() || !_ghost.get_realized()) return std::nullopt;
  // The overlay gives the label a window of its own: its allocation starts at 0, 0 there.
  int x = 0, y = 0;
  if (!_ghost.translate_coordinates(_area, 0, 0, x, y)) return std::nullopt;
  return Gdk::Rectangle(x, y, _ghost.get_allocated_width(), _ghost.get_allocated_height());
}

void EditorWidget::updateGhost() {
  bool show = _document->page() && _completion->isShown() && caretRectangle();
  if (!show) {
    if (!_ghost.get_text().empty()) {
      _ghost.set_text("");
    } else if (auto caret = caretRectangle(); caret && caret->get_y() != _ghostPlacedAt) {
      // The empty label follows the caret from line to line, so that a word shown later redraws
      // only its own line.
      _ghost.queue_resize();
    }
    return;
  }
  // The word in the font at the caret, italic, in grey at half opacity.
  GtkTextAttributes* attributes = gtk_text_view_get_default_attributes(_view.gobj());
  Gtk::TextIter caret = _document->get_iter_at_mark(_document->get_insert());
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
  _ghost.queue_resize();
}

bool EditorWidget::placeOverlayChild(Gtk::Widget* widget, Gdk::Rectangle& allocation) {
  if (widget == &_ghost) {
    // At the caret while empty too: what a frame draws anew spans the label's old place and its
    // new one, which then lie together.
    auto caret = caretRectangle();
    if (!caret) return false;
    _ghostPlacedAt = caret->get_y();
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
  _document->undo();
  _view.scroll_to(_document->get_insert());
}

void EditorWidget::redo() {
  _document->redo();
  _view.scroll_to(_document->get_insert());
}

}  // namespace plotloom
