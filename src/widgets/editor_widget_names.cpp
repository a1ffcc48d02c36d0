// EditorWidget: the names of story-note entries in the page: their marks, the card over them
// and what opens an entry.
#include "core/text.hpp"
#include "editing/completion_controller.hpp"
#include "editing/name_marker.hpp"
#include "widgets/editor_widget.hpp"
#include "widgets/story_note_card.hpp"

#include <gdkmm/general.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>

namespace plotloom {

namespace {

// Selected words as an entry's name: white space at either end dropped, any run of it between
// words one space.
std::string wordsOf(std::string_view text) {
  std::string words;
  bool space = false;
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (isWhiteSpace(static_cast<char32_t>(c))) {
      space = !words.empty();
      continue;
    }
    if (space) words += ' ';
    space = false;
    words.append(p, g_utf8_next_char(p) - p);
  }
  return words;
}

}  // namespace

void EditorWidget::setUpStoryNoteNames() {
  _card = std::make_unique<StoryNoteCard>();
  _view.signal_draw().connect(sigc::mem_fun(*this, &EditorWidget::onDrawNameMarks), true);
  _view.signal_query_tooltip().connect(sigc::mem_fun(*this, &EditorWidget::onQueryTooltip), false);
  // The menu key opens the context menu on what the caret is in.
  _view.signal_popup_menu().connect(
      [this] {
        _contextOffset = _document->get_insert()->get_iter().get_offset();
        return false;
      },
      false);
  // After the spell checker has put its suggestions in.
  g_signal_connect_after(_view.gobj(), "populate-popup",
                         G_CALLBACK(+[](GtkTextView*, GtkWidget* popup, gpointer self) {
                           static_cast<EditorWidget*>(self)->addStoryNoteItems(popup);
                         }),
                         this);
}

void EditorWidget::setStoryNotes(StoryNotes notes) {
  _storyNotes = std::move(notes);
  // Suggestions send the summaries as they are now, even when no name changed.
  _completion->setStoryNotes(_storyNotes);
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& note : _storyNotes)
    if (note)
      for (auto& name : note->names()) names.emplace_back(std::move(name), note->id);
  // A new summary or kind changes no mark: the card reads the entry when it shows.
  if (names == _markedNames) return;
  _markedNames = std::move(names);
  std::vector<MentionFinder::Name> finderNames;
  finderNames.reserve(_markedNames.size());
  for (const auto& [name, id] : _markedNames) finderNames.push_back({name, id});
  _finder = MentionFinder(std::move(finderNames));
  // The marks of the old names stay until the new marker has put right what changed.
  if (_names && !_finder.empty()) _names->keepMarks();
  _names.reset();
  markNames();
}

void EditorWidget::markNames() {
  _names.reset();
  const bool marking = !_finder.empty() && _document->page();
  _view.set_has_tooltip(marking);
  _view.queue_draw();
  if (!marking) return;
  _names = std::make_unique<NameMarker>(_document, _finder);
  Gdk::Rectangle visible;
  _view.get_visible_rect(visible);
  Gtk::TextIter top;
  int y = 0;
  _view.get_line_at_y(top, visible.get_y(), y);
  _names->preferLine(top.get_line());
  _names->signalChanged().connect([this] { _view.queue_draw(); });
}

std::shared_ptr<StoryNote> EditorWidget::noteOf(const std::string& id) const {
  for (const auto& note : _storyNotes)
    if (note && note->id == id) return note;
  return nullptr;
}

// --- The marks ----------------------------------------------------------------------------------

bool EditorWidget::onDrawNameMarks(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!_names) return false;
  const auto& tag = _names->tag();
  // Only what is drawn now: a keystroke redraws its own line, not the whole page in sight.
  double clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
  cr->get_clip_extents(clipLeft, clipTop, clipRight, clipBottom);
  int top = 0, bottom = 0, unused = 0;
  _view.window_to_buffer_coords(Gtk::TEXT_WINDOW_WIDGET, 0, static_cast<int>(clipTop), unused, top);
  _view.window_to_buffer_coords(Gtk::TEXT_WINDOW_WIDGET, 0, static_cast<int>(clipBottom) + 1, unused, bottom);
  Gtk::TextIter at, last;
  _view.get_line_at_y(at, top, unused);
  _view.get_line_at_y(last, bottom, unused);
  if (!last.ends_line()) last.forward_to_line_end();
  if (at.compare(last) >= 0) return false;

  // The scheme's colour for it, from the style sheet, so that it follows the look.
  auto style = _view.get_style_context();
  style->context_save();
  style->add_class("story-note-name");
  const Gdk::RGBA colour = style->get_color(_view.get_state_flags());
  style->context_restore();
  cr->save();
  Gdk::Cairo::set_source_rgba(cr, colour);
  cr->set_line_width(1.0);
  cr->set_dash(std::vector<double>{1.0, 2.0}, 0.0);
  // A dotted line a little below the baseline of each display line the name is on.
  auto underline = [&](int left, int right, const Gdk::Rectangle& line) {
    const int y = line.get_y() + line.get_height() * 7 / 8;
    int x1 = 0, x2 = 0, windowY = 0;
    _view.buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, std::min(left, right), y, x1, windowY);
    _view.buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, std::max(left, right), y, x2, windowY);
    cr->move_to(x1, windowY + 0.5);
    cr->line_to(x2, windowY + 0.5);
  };
  while (at.compare(last) < 0) {
    if (!at.has_tag(tag) && (!at.forward_to_tag_toggle(tag) || at.compare(last) >= 0)) break;
    Gtk::TextIter end = at;
    end.forward_to_tag_toggle(tag);
    Gtk::TextIter lastCharacter = end;
    lastCharacter.backward_char();
    Gdk::Rectangle first, box;
    _view.get_iter_location(at, first);
    _view.get_iter_location(lastCharacter, box);
    if (box.get_y() == first.get_y()) {
      underline(first.get_x(), box.get_x() + box.get_width(), first);
    } else {
      // A name the line wraps inside: one line under each part.
      int left = first.get_x(), right = first.get_x() + first.get_width();
      Gdk::Rectangle line = first;
      for (Gtk::TextIter c = at; c.forward_char() && c.compare(end) < 0;) {
        _view.get_iter_location(c, box);
        if (box.get_y() != line.get_y()) {
          underline(left, right, line);
          left = box.get_x();
          line = box;
        }
        right = box.get_x() + box.get_width();
      }
      underline(left, right, line);
    }
    at = end;
  }
  cr->stroke();
  cr->restore();
  return false;
}

// --- The card, and opening an entry --------------------------------------------------------------

bool EditorWidget::onQueryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
  if (!_names) return false;
  GtkTextIter iter;
  if (keyboard) {
    gtk_text_buffer_get_iter_at_mark(_document->gobj(), &iter, _document->get_insert()->gobj());
  } else {
    int bufferX = 0, bufferY = 0;
    _view.window_to_buffer_coords(Gtk::TEXT_WINDOW_WIDGET, x, y, bufferX, bufferY);
    if (!gtk_text_view_get_iter_at_location(_view.gobj(), &iter, bufferX, bufferY)) return false;
  }
  const Gtk::TextIter at(&iter);
  auto mark = _names->markAt(at);
  auto note = mark ? noteOf(mark->noteId) : nullptr;
  if (!note) return false;
  _card->showNote(*note);
  tooltip->set_custom(*_card);
  // The card stays while the pointer is on the part of the name on this display line.
  Gdk::Rectangle hovered;
  _view.get_iter_location(at, hovered);
  int left = hovered.get_x(), right = left + hovered.get_width();
  for (int offset = mark->start; offset < mark->end; ++offset) {
    Gdk::Rectangle box;
    _view.get_iter_location(_document->get_iter_at_offset(offset), box);
    if (box.get_y() != hovered.get_y()) continue;
    left = std::min(left, box.get_x());
    right = std::max(right, box.get_x() + box.get_width());
  }
  int windowX = 0, windowY = 0;
  _view.buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, left, hovered.get_y(), windowX, windowY);
  tooltip->set_tip_area(Gdk::Rectangle(windowX, windowY, right - left, hovered.get_height()));
  return true;
}

bool EditorWidget::onNameClick(GdkEventButton* event) {
  if (event->type != GDK_BUTTON_PRESS) return false;
  const bool open = event->button == 1 && (event->state & GDK_CONTROL_MASK) != 0 && _names;
  if (event->button != 3 && !open) return false;
  GtkTextWindowType window = gtk_text_view_get_window_type(_view.gobj(), event->window);
  if (window == GTK_TEXT_WINDOW_PRIVATE) window = GTK_TEXT_WINDOW_WIDGET;
  int bufferX = 0, bufferY = 0;
  _view.window_to_buffer_coords(static_cast<Gtk::TextWindowType>(window), static_cast<int>(event->x),
                                static_cast<int>(event->y), bufferX, bufferY);
  GtkTextIter iter;
  const bool overText = gtk_text_view_get_iter_at_location(_view.gobj(), &iter, bufferX, bufferY);
  if (event->button == 3) {
    _contextOffset = overText ? gtk_text_iter_get_offset(&iter) : -1;
    return false;
  }
  auto mark = overText ? _names->markAt(Gtk::TextIter(&iter)) : std::nullopt;
  if (!mark || !noteOf(mark->noteId)) return false;
  _openStoryNote.emit(mark->noteId);
  return true;
}

void EditorWidget::addStoryNoteItems(GtkWidget* popup) {
  if (!GTK_IS_MENU(popup)) return;
  auto* menu = Glib::wrap(GTK_MENU(popup));
  int position = 0;
  auto add = [&](const std::string& label, std::function<void()> activate) {
    auto* item = Gtk::manage(new Gtk::MenuItem(label));
    item->signal_activate().connect(std::move(activate));
    item->show();
    menu->insert(*item, position++);
  };
  if (_names && _contextOffset >= 0 && _contextOffset < _document->get_char_count() &&
      !_openStoryNote.empty()) {
    if (auto mark = _names->markAt(_document->get_iter_at_offset(_contextOffset))) {
      if (auto note = noteOf(mark->noteId)) {
        std::string name(trimWhiteSpace(note->name));
        if (name.empty())
          name = _document->get_text(_document->get_iter_at_offset(mark->start),
                                     _document->get_iter_at_offset(mark->end), false);
        add("Open \u201c" + name + "\u201d in Story Notes",
            [this, id = mark->noteId] { _openStoryNote.emit(id); });
      }
    }
  }
  Gtk::TextIter start, end;
  if (!_addToStoryNotes.empty() && _document->get_selection_bounds(start, end)) {
    std::string words = wordsOf(std::string(_document->get_text(start, end, false)));
    if (!words.empty())
      add("Add to Story Notes\u2026", [this, words = std::move(words)] { _addToStoryNotes.emit(words); });
  }
  if (_document->get_selection_bounds(start, end)) add("Add Comment", [this] { addComment(); });
  if (position == 0) return;
  auto* separator = Gtk::manage(new Gtk::SeparatorMenuItem());
  separator->show();
  menu->insert(*separator, position);
}

}  // namespace plotloom
