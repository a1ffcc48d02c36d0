// EditorWidget: following the formats, list markers and checklist clicks.
#include "editing/editor_tags.hpp"
#include "widgets/editor_widget.hpp"

#include <gdkmm/general.h>
#include <pangomm/layout.h>

namespace plotloom {

// The formats are the document's; the view redraws list markers and the actions follow.
void EditorWidget::onFormatsChanged() {
  _view.queue_draw();
  // This writes the action states with set_state, which does not emit change-state, so no format
  // command runs again from here.
  refreshFormatStates();
}

// --- List markers ---------------------------------------------------------------------------

bool EditorWidget::onDrawListMarkers(const Cairo::RefPtr<Cairo::Context>& cr) {
  Gdk::Rectangle visible;
  _view.get_visible_rect(visible);
  Gtk::TextIter line;
  int top = 0;
  _view.get_line_at_y(line, visible.get_y(), top);
  auto ordered = _document->get_tag_table()->lookup("list:ordered");
  // Numbering counts back to the start of the run the first visible line belongs to.
  int number = 0;
  // The count leaves out the visible line itself, as the loop below adds one before it prints:
  // with two items above, number is 2 and the first marker drawn is "3.".
  if (line.has_tag(ordered)) {
    Gtk::TextIter back = line;
    while (back.backward_line() && back.has_tag(ordered)) ++number;
  }
  auto color = _view.get_style_context()->get_color(_view.get_state_flags());
  // The cap bounds the work of one draw; normally the loop ends at the first line below the
  // visible area.
  for (int lines = 0; lines < 2000; ++lines) {
    int y = 0, height = 0;
    _view.get_line_yrange(line, y, height);
    if (y > visible.get_y() + visible.get_height()) break;
    std::string marker;
    for (const auto& name : PageDocument::formatNamesAt(line)) {
      if (name == "list:bullet") marker = "\u2022";
      if (name == "list:unchecked") marker = "\u2610";
      if (name == "list:checked") marker = "\u2611";
    }
    // A line outside the ordered list sets the count back to 0, so the next run starts at "1."
    // again.
    if (line.has_tag(ordered))
      marker = std::to_string(++number) + ".";
    else
      number = 0;
    if (!marker.empty()) {
      GtkTextAttributes* attributes = gtk_text_view_get_default_attributes(_view.gobj());
      // Applies the tags at the line's start over the view's defaults, so the margin includes the
      // line's own indent.
      gtk_text_iter_get_attributes(line.gobj(), attributes);
      int margin = attributes->left_margin;
      gtk_text_attributes_unref(attributes);
      auto layout = _view.create_pango_layout(marker);
      int width = 0, textHeight = 0;
      layout->get_pixel_size(width, textHeight);
      int windowX = 0, windowY = 0;
      // The marker's right edge stays 8 pixels before the margin: with margin 40, a 10 pixel
      // marker starts at 22 and a 16 pixel one at 16.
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
  // Goes first because it also notes where a right click landed, though it returns false for it.
  if (onNameClick(event)) return true;
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return false;
  int bufferX = 0, bufferY = 0;
  _view.window_to_buffer_coords(Gtk::TEXT_WINDOW_WIDGET, static_cast<int>(event->x),
                                static_cast<int>(event->y), bufferX, bufferY);
  Gtk::TextIter line;
  int top = 0;
  _view.get_line_at_y(line, bufferY, top);
  auto tags = _document->get_tag_table();
  if (!line.has_tag(tags->lookup("list:checked")) && !line.has_tag(tags->lookup("list:unchecked"))) return false;
  Gdk::Rectangle first;
  _view.get_iter_location(line, first);
  // The whole margin left of the line's first character counts as the box, not just the drawn
  // sign.
  if (bufferX >= first.get_x()) return false;  // a click in the text, not on the box
  _document->toggleChecked(line);
  return true;
}

}  // namespace plotloom
