// StoryNoteCard: a story-note entry at a glance: its name, its kind and its summary.
#pragma once

#include "models/story_note.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

namespace plotloom {

// Small enough for a tooltip: the page shows it over a marked name.
class StoryNoteCard : public Gtk::Box {
 public:
  StoryNoteCard();

  void showNote(const StoryNote& note);

  const Gtk::Label& nameLabel() const { return _name; }
  const Gtk::Label& kindLabel() const { return _kind; }
  // Hidden while the entry has no summary.
  const Gtk::Label& summaryLabel() const { return _summary; }

 private:
  Gtk::Box _heading{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label _name;
  Gtk::Label _kind;
  Gtk::Label _summary;
};

}  // namespace plotloom
