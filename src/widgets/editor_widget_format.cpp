// EditorWidget: formatting the text, operations for the ODT writer, and list markers.
#include "widgets/editor_tags.hpp"
#include "widgets/editor_widget.hpp"
#include "widgets/undo_manager.hpp"

#include <gdkmm/general.h>
#include <pangomm/layout.h>

namespace plotloom {

namespace {

std::vector<std::string> formatNamesAt(const Gtk::TextIter& iter) {
  std::vector<std::string> names;
  for (const auto& tag : iter.get_tags()) {
    std::string name = EditorTags::nameOf(tag);
    if (EditorTags::isFormat(name)) names.push_back(name);
  }
  return names;
}

}  // namespace

bool EditorWidget::rangeHasTag(const Gtk::TextIter& start, const Gtk::TextIter& end,
                               const std::string& name) const {
  auto tag = _tags->lookup(name);
  if (!tag || start == end) return false;
  // The whole range carries it: it holds at the start and does not toggle off before the end.
  if (!start.has_tag(tag)) return false;
  Gtk::TextIter next = start;
  next.forward_to_tag_toggle(tag);
  return next.compare(end) >= 0;
}

std::set<std::string> EditorWidget::characterFormatsAt(const Gtk::TextIter& caret) const {
  // What is typed takes the formats of the character before it (after it at a line start).
  Gtk::TextIter probe = caret;
  if (!probe.starts_line()) probe.backward_char();
  std::set<std::string> formats;
  if (probe.ends_line() && probe.starts_line()) return formats;
  for (const auto& name : formatNamesAt(probe))
    if (!EditorTags::isParagraph(name)) formats.insert(name);
  return formats;
}

void EditorWidget::lineRange(Gtk::TextIter& start, Gtk::TextIter& end) const {
  _buffer->get_selection_bounds(start, end);
  start.set_line_offset(0);
  if (!end.ends_line()) end.forward_to_line_end();
  // Take the line end too, so that an empty line keeps its paragraph format.
  if (!end.is_end()) end.forward_char();
}

void EditorWidget::removeCategory(const std::string& category, const Gtk::TextIter& start,
                                  const Gtk::TextIter& end) {
  std::vector<Glib::RefPtr<Gtk::TextTag>> doomed;
  _tags->foreach ([&](const Glib::RefPtr<Gtk::TextTag>& tag) {
    std::string name = EditorTags::nameOf(tag);
    if (EditorTags::isFormat(name) && EditorTags::categoryOf(name) == category) doomed.push_back(tag);
  });
  for (const auto& tag : doomed) _buffer->remove_tag(tag, start, end);
}

void EditorWidget::toggleCharacterFormat(const std::string& name) {
  Gtk::TextIter start, end;
  std::string category = EditorTags::categoryOf(name);
  if (!_buffer->get_selection_bounds(start, end)) {
    // Nothing selected: the format applies to what is typed next.
    bool on = _activeFormats.count(name) == 0;
    std::erase_if(_activeFormats,
                  [&](const std::string& other) { return EditorTags::categoryOf(other) == category; });
    if (on) _activeFormats.insert(name);
    refreshToolbar();
    return;
  }
  bool everywhere = rangeHasTag(start, end, name);
  _buffer->begin_user_action();
  removeCategory(category, start, end);
  if (!everywhere) _buffer->apply_tag(EditorTags::get(_tags, name), start, end);
  _buffer->end_user_action();
  refreshToolbar();
}

void EditorWidget::setCharacterValue(const std::string& category, const std::string& name) {
  Gtk::TextIter start, end;
  if (!_buffer->get_selection_bounds(start, end)) {
    std::erase_if(_activeFormats,
                  [&](const std::string& other) { return EditorTags::categoryOf(other) == category; });
    if (!name.empty()) _activeFormats.insert(name);
    refreshToolbar();
    return;
  }
  _buffer->begin_user_action();
  removeCategory(category, start, end);
  if (!name.empty()) _buffer->apply_tag(EditorTags::get(_tags, name), start, end);
  _buffer->end_user_action();
  refreshToolbar();
}

void EditorWidget::setParagraphFormat(const std::string& category, const std::string& name) {
  Gtk::TextIter start, end;
  lineRange(start, end);
  _buffer->begin_user_action();
  removeCategory(category, start, end);
  if (!name.empty() && start != end) _buffer->apply_tag(EditorTags::get(_tags, name), start, end);
  _buffer->end_user_action();
  _view.queue_draw();
  refreshToolbar();
}

void EditorWidget::toggleList(const std::string& name) {
  Gtk::TextIter start, end;
  lineRange(start, end);
  bool on =
      rangeHasTag(start, end, name) || (name == "list:unchecked" && rangeHasTag(start, end, "list:checked"));
  setParagraphFormat("list", on ? "" : name);
}

void EditorWidget::changeIndent(int delta) {
  Gtk::TextIter start, end;
  lineRange(start, end);
  int level = 0;
  for (const auto& name : formatNamesAt(start))
    if (EditorTags::categoryOf(name) == "indent") level = std::stoi(name.substr(7));
  level = std::clamp(level + delta, 0, 8);
  setParagraphFormat("indent", level == 0 ? "" : "indent:" + std::to_string(level));
}

void EditorWidget::clearFormatting() {
  Gtk::TextIter start, end;
  _activeFormats.clear();
  if (_buffer->get_selection_bounds(start, end)) {
    std::vector<Glib::RefPtr<Gtk::TextTag>> doomed;
    _tags->foreach ([&](const Glib::RefPtr<Gtk::TextTag>& tag) {
      std::string name = EditorTags::nameOf(tag);
      if (EditorTags::isFormat(name) && !EditorTags::isParagraph(name)) doomed.push_back(tag);
    });
    _buffer->begin_user_action();
    for (const auto& tag : doomed) _buffer->remove_tag(tag, start, end);
    _buffer->end_user_action();
  }
  refreshToolbar();
}

void EditorWidget::inheritParagraphFormats(const Gtk::TextIter& start, const Gtk::TextIter& end) {
  // A line started with Enter keeps its paragraph's list, alignment, indent and quote, but
  // not a heading, which ends with its line.
  Gtk::TextIter lineStart = start;
  lineStart.set_line_offset(0);
  std::vector<std::string> inherited;
  for (const auto& name : formatNamesAt(lineStart))
    if (EditorTags::isParagraph(name) && EditorTags::categoryOf(name) != "header") inherited.push_back(name);
  if (inherited.empty()) return;
  Gtk::TextIter tail = end;
  if (!tail.ends_line()) tail.forward_to_line_end();
  if (!tail.is_end()) tail.forward_char();
  for (const auto& name : inherited) {
    std::string applied = name == "list:checked" ? "list:unchecked" : name;
    _buffer->apply_tag(EditorTags::get(_tags, applied), lineStart, tail);
  }
}

// --- The document as operations -----------------------------------------------------------

std::vector<DocumentOperation> EditorWidget::operations() const {
  std::vector<DocumentOperation> result;
  auto addText = [&](std::string text, std::map<std::string, AttributeValue> attributes) {
    if (text.empty()) return;
    if (!result.empty() && result.back().attributes == attributes) {
      if (auto* previous = std::get_if<std::string>(&result.back().insert)) {
        *previous += text;
        return;
      }
    }
    result.push_back(DocumentOperation{std::move(text), std::move(attributes)});
  };
  auto attributesOf = [](const Gtk::TextIter& at, bool paragraph) {
    std::map<std::string, AttributeValue> attributes;
    for (const auto& name : formatNamesAt(at)) {
      if (EditorTags::isParagraph(name) != paragraph) continue;
      if (auto attribute = EditorTags::attributeOf(name)) attributes[attribute->first] = attribute->second;
    }
    return attributes;
  };

  Gtk::TextIter at = _buffer->begin();
  Gtk::TextIter lineStart = at;
  while (!at.is_end()) {
    if (at.ends_line()) {
      // A line end carries its line's paragraph formats.
      addText("\n", attributesOf(lineStart, true));
      at.forward_char();
      lineStart = at;
      continue;
    }
    Gtk::TextIter next = at;
    next.forward_to_tag_toggle(Glib::RefPtr<Gtk::TextTag>());
    Gtk::TextIter lineEnd = at;
    lineEnd.forward_to_line_end();
    if (next.compare(lineEnd) > 0) next = lineEnd;
    addText(_buffer->get_text(at, next, true), attributesOf(at, false));
    at = next;
  }
  addText("\n", attributesOf(lineStart, true));
  return result;
}

// --- List markers ---------------------------------------------------------------------------

bool EditorWidget::onDrawListMarkers(const Cairo::RefPtr<Cairo::Context>& cr) {
  Gdk::Rectangle visible;
  _view.get_visible_rect(visible);
  Gtk::TextIter line;
  int top = 0;
  _view.get_line_at_y(line, visible.get_y(), top);
  auto ordered = _tags->lookup("list:ordered");
  // Numbering counts back to the start of the run the first visible line belongs to.
  int number = 0;
  if (line.has_tag(ordered)) {
    Gtk::TextIter back = line;
    while (back.backward_line() && back.has_tag(ordered)) ++number;
  }
  auto color = _view.get_style_context()->get_color(_view.get_state_flags());
  for (int lines = 0; lines < 2000; ++lines) {
    int y = 0, height = 0;
    _view.get_line_yrange(line, y, height);
    if (y > visible.get_y() + visible.get_height()) break;
    std::string marker;
    for (const auto& name : formatNamesAt(line)) {
      if (name == "list:bullet") marker = "\u2022";
      if (name == "list:unchecked") marker = "\u2610";
      if (name == "list:checked") marker = "\u2611";
    }
    if (line.has_tag(ordered))
      marker = std::to_string(++number) + ".";
    else
      number = 0;
    if (!marker.empty()) {
      GtkTextAttributes* attributes = gtk_text_view_get_default_attributes(_view.gobj());
      gtk_text_iter_get_attributes(line.gobj(), attributes);
      int margin = attributes->left_margin;
      gtk_text_attributes_unref(attributes);
      auto layout = _view.create_pango_layout(marker);
      int width = 0, textHeight = 0;
      layout->get_pixel_size(width, textHeight);
      int windowX = 0, windowY = 0;
      _view.buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, margin - width - 8, y, windowX, windowY);
      cr->save();
      Gdk::Cairo::set_source_rgba(cr, color);
      cr->move_to(windowX, windowY);
      layout->show_in_cairo_context(cr);
      cr->restore();
    }
    if (!line.forward_line()) break;
  }
  return false;
}

bool EditorWidget::onTextClick(GdkEventButton* event) {
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return false;
  int bufferX = 0, bufferY = 0;
  _view.window_to_buffer_coords(Gtk::TEXT_WINDOW_WIDGET, static_cast<int>(event->x),
                                static_cast<int>(event->y), bufferX, bufferY);
  Gtk::TextIter line;
  int top = 0;
  _view.get_line_at_y(line, bufferY, top);
  bool checked = line.has_tag(_tags->lookup("list:checked"));
  if (!checked && !line.has_tag(_tags->lookup("list:unchecked"))) return false;
  Gdk::Rectangle first;
  _view.get_iter_location(line, first);
  if (bufferX >= first.get_x()) return false;  // a click in the text, not on the box
  Gtk::TextIter end = line;
  if (!end.ends_line()) end.forward_to_line_end();
  if (!end.is_end()) end.forward_char();
  _buffer->begin_user_action();
  removeCategory("list", line, end);
  _buffer->apply_tag(EditorTags::get(_tags, checked ? "list:unchecked" : "list:checked"), line, end);
  _buffer->end_user_action();
  _view.queue_draw();
  return true;
}

}  // namespace plotloom
