// StoryNoteCard: a story-note entry at a glance: its name, its kind and its summary.
#include "widgets/story_note_card.hpp"

#include "core/text.hpp"

namespace plotloom {

// Shows one story note as a heading line, with the name and the kind side by side, over a wrapped
// summary. The constructor builds the labels once and showNote refills them, so one card can serve
// many entries in turn. Long names end in an ellipsis, while long summaries wrap.
StoryNoteCard::StoryNoteCard() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2) {
  get_style_context()->add_class("story-note-card");
  _name.get_style_context()->add_class("story-note-card-name");
  _kind.get_style_context()->add_class("story-note-card-kind");
  _summary.get_style_context()->add_class("story-note-card-summary");
  for (auto* label : {&_name, &_kind, &_summary}) {
    label->set_halign(Gtk::ALIGN_START);
    label->set_xalign(0);
  }
  _name.set_ellipsize(Pango::ELLIPSIZE_END);
  _name.set_max_width_chars(40);
  _kind.set_valign(Gtk::ALIGN_BASELINE);
  _name.set_valign(Gtk::ALIGN_BASELINE);
  _summary.set_line_wrap(true);
  _summary.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  _summary.set_max_width_chars(48);
  _heading.pack_start(_name, Gtk::PACK_SHRINK);
  _heading.pack_start(_kind, Gtk::PACK_SHRINK);
  pack_start(_heading, Gtk::PACK_SHRINK);
  pack_start(_summary, Gtk::PACK_SHRINK);
  show_all();
}

void StoryNoteCard::showNote(const StoryNote& note) {
  _name.set_text(std::string(trimWhiteSpace(note.name)));
  _kind.set_text(std::string(StoryNote::labelOf(note.kind)));
  const std::string summary(trimWhiteSpace(note.summary));
  _summary.set_text(summary);
  // The constructor's show_all has shown this label, so an empty summary is hidden here and leaves
  // no gap.
  _summary.set_visible(!summary.empty());
}

}  // namespace plotloom
