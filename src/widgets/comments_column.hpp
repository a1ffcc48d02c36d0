// CommentsColumn: the comments of the page being written, beside it, each editable, resolved or
// deleted where it stands.
#pragma once

#include "editing/page_document.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/togglebutton.h>

#include <memory>
#include <string>
#include <vector>

namespace plotloom {

// A card for each comment of the shown document, in reading order: the words it is on, its text
// (edited in place), "Resolve" (a resolved card is greyed) and "Delete". It changes the comments
// only through the document, and shows itself only while the page has comments.
class CommentsColumn : public Gtk::ScrolledWindow {
 public:
  CommentsColumn();
  ~CommentsColumn() override;

  void setDocument(Glib::RefPtr<PageDocument> document);
  // Out of sight whatever the page has (focus mode leaves only the page).
  void setHidden(bool hidden);
  // Shows the comment's card with its text ready to type (a comment just added).
  void edit(const std::string& id);

  // A card: the comment it shows and its controls.
  struct Card {
    std::string id;
    Gtk::Box* box = nullptr;
    Gtk::Label* words = nullptr;
    Gtk::Entry* text = nullptr;
    Gtk::ToggleButton* resolve = nullptr;
    Gtk::Button* remove = nullptr;
  };
  const std::vector<Card>& cards() const { return _cards; }
  // A card's words were clicked: the owner shows them in the page.
  sigc::signal<void(std::string id)>& signalShowWords() { return _showWords; }

 private:
  // The cards made again from the document's comments.
  void refresh();

  Glib::RefPtr<PageDocument> _document;
  sigc::connection _edited;
  Gtk::Box _list{Gtk::ORIENTATION_VERTICAL, 8};
  std::vector<Card> _cards;
  bool _hidden = false;
  bool _changing = false;  // the change comes from a card: it shows it already
  sigc::signal<void(std::string)> _showWords;
};

}  // namespace plotloom
