// CommentsColumn: the comments of the page being written, in the page's margin beside their lines
// (or in a column beside the page), each editable, resolved or deleted where it stands.
#pragma once

#include "editing/page_document.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/togglebutton.h>

#include <memory>
#include <string>
#include <vector>

namespace plotloom {

// A card for each comment of the shown document, in reading order: the words it is on, its text
// (edited in place), "Resolve" (a resolved card is greyed) and "Delete". It changes the comments
// only through the document. The cards stand either in the right margin of the page's view, each
// level with the line its words begin on and pushed down below the one above rather than over it,
// or, while the margin is too narrow for them, stacked in this column, which shows itself only
// then and only while the page has comments.
class CommentsColumn : public Gtk::ScrolledWindow {
 public:
  // The narrowest a card in the margin is, and the room kept on each side of it.
  static constexpr int kLeastCardWidth = 180;
  static constexpr int kMarginGap = 16;
  // The least right margin that holds the cards.
  static constexpr int kMarginNeeded = kLeastCardWidth + 2 * kMarginGap;

  CommentsColumn();
  ~CommentsColumn() override;

  void setDocument(Glib::RefPtr<PageDocument> document);
  // Out of sight whatever the page has (focus mode leaves only the page).
  void setHidden(bool hidden);
  // Shows the comment's card with its text ready to type (a comment just added).
  void edit(const std::string& id);
  // The view whose right margin holds the cards, scrolling with the text; nullptr: this column.
  void setMargin(Gtk::TextView* view);
  bool inMargin() const { return _margin != nullptr; }

  // A card: the comment it shows and its controls.
  struct Card {
    std::string id;
    Gtk::Box* box = nullptr;
    Gtk::Label* words = nullptr;
    Gtk::Entry* text = nullptr;
    Gtk::ToggleButton* resolve = nullptr;
    Gtk::Button* remove = nullptr;
    // What stands in the column or the margin: the box, or in the margin the box inside what
    // keeps the page's view from its clicks and keys.
    Gtk::Widget* root = nullptr;
    // Where it stands in the margin (the view's buffer coordinates); -1 until placed.
    int x = -1, y = -1;
  };
  const std::vector<Card>& cards() const { return _cards; }
  // How far the cards in the margin reach below the page's last line (0 when they do not): the
  // owner leaves that much room below it, so that every card can be scrolled to.
  int overhang() const { return _overhang; }
  sigc::signal<void()>& signalOverhangChanged() { return _overhangChanged; }
  // A card's words were clicked: the owner shows them in the page.
  sigc::signal<void(std::string id)>& signalShowWords() { return _showWords; }

 private:
  // The cards made again from the document's comments.
  void refresh();
  void showCards();
  // The cards in the margin placed again once the view has laid out the change.
  void placeSoon();
  void placeInMargin();
  void setOverhang(int overhang);

  Glib::RefPtr<PageDocument> _document;
  sigc::connection _edited;
  sigc::connection _textChanged;
  Gtk::TextView* _margin = nullptr;
  std::vector<sigc::connection> _marginConnections;
  sigc::connection _placing;
  int _cardWidth = 0;
  int _overhang = 0;
  sigc::signal<void()> _overhangChanged;
  Gtk::Box _list{Gtk::ORIENTATION_VERTICAL, 8};
  std::vector<Card> _cards;
  bool _hidden = false;
  bool _changing = false;  // the change comes from a card: it shows it already
  sigc::signal<void(std::string)> _showWords;
};

}  // namespace plotloom
