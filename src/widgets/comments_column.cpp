// CommentsColumn: the comments of the page being written, in the page's margin beside their lines
// (or in a column beside the page), each editable, resolved or deleted where it stands.
#include "widgets/comments_column.hpp"

#include "core/text.hpp"

#include <glibmm/main.h>
#include <gtkmm/eventbox.h>

#include <algorithm>
#include <unordered_map>

namespace plotloom {

namespace {

constexpr int kWidth = 240;
constexpr int kMostCardWidth = 280;
constexpr int kCardGap = 8;         // between two cards pushed together
constexpr size_t kWordsShown = 60;  // characters of the commented words on a card

// The words a comment is on, on one line and cut short.
std::string excerpt(const Glib::RefPtr<PageDocument>& document, const std::string& id) {
  Gtk::TextIter start, end;
  if (!document->commentBounds(id, start, end)) return "";
  Glib::ustring words = oneLine(std::string(document->get_text(start, end, false)));
  if (words.empty()) return "(words deleted)";
  if (words.size() > kWordsShown) words = words.substr(0, kWordsShown - 1) + "\u2026";
  return "\u201c" + words + "\u201d";
}

}  // namespace

CommentsColumn::CommentsColumn() {
  get_style_context()->add_class("comments-column");
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  set_size_request(kWidth, -1);
  _list.set_margin_top(16);
  _list.set_margin_start(8);
  _list.set_margin_end(12);
  add(_list);
  set_no_show_all(true);
  get_accessible()->set_name("Comments");
}

CommentsColumn::~CommentsColumn() {
  _edited.disconnect();
  _textChanged.disconnect();
  _placing.disconnect();
  for (auto& connection : _marginConnections) connection.disconnect();
  for (auto& card : _cards) delete card.root;
}

void CommentsColumn::setDocument(Glib::RefPtr<PageDocument> document) {
  _edited.disconnect();
  _textChanged.disconnect();
  _document = std::move(document);
  if (_document) {
    _edited = _document->signalCommentsEdited().connect(sigc::track_obj(
        [this] {
          if (!_changing) refresh();
        },
        *this));
    // An edit moves the lines below it, and the cards with them.
    _textChanged = _document->signal_changed().connect(sigc::track_obj([this] { placeSoon(); }, *this));
  }
  refresh();
}

void CommentsColumn::setMargin(Gtk::TextView* view) {
  if (view == _margin) return;
  for (auto& connection : _marginConnections) connection.disconnect();
  _marginConnections.clear();
  // The cards are made again where they now stand.
  for (auto& card : _cards) delete card.root;
  _cards.clear();
  _margin = view;
  if (_margin) {
    // A new width rewraps the lines, and a page laid out bit by bit settles its lines' heights.
    _marginConnections.push_back(_margin->signal_size_allocate().connect(
        sigc::track_obj([this](Gtk::Allocation&) { placeSoon(); }, *this)));
    _marginConnections.push_back(_margin->get_vadjustment()->signal_changed().connect(
        sigc::track_obj([this] { placeSoon(); }, *this)));
    _marginConnections.push_back(_margin->get_vadjustment()->signal_value_changed().connect(
        sigc::track_obj([this] { placeSoon(); }, *this)));
  }
  refresh();
}

void CommentsColumn::placeSoon() {
  if (!_margin || _cards.empty() || _placing.connected()) return;
  // After the view's own layout of the change, which runs before idle work.
  _placing = Glib::signal_idle().connect(sigc::track_obj(
      [this] {
        placeInMargin();
        return false;
      },
      *this));
}

void CommentsColumn::placeInMargin() {
  if (!_margin || !_document || _cards.empty()) {
    setOverhang(0);
    return;
  }
  const int right = _margin->get_right_margin();
  const int width = std::clamp(right - 2 * kMarginGap, kLeastCardWidth, kMostCardWidth);
  const int x = std::max(0, _margin->get_allocated_width() - right + kMarginGap);
  if (width != _cardWidth) {
    _cardWidth = width;
    for (auto& card : _cards) card.box->set_size_request(width, -1);
  }
  std::unordered_map<std::string, Gtk::TextIter> starts;
  for (auto& [id, start] : _document->commentStarts()) starts.emplace(std::move(id), start);
  // Each card level with the line its words begin on, in the order of the lines. A paragraph's
  // top costs nothing; the wrapped line within it costs laying the paragraph out, so only near
  // what is in sight (the rest is placed again as it scrolls into sight).
  Gdk::Rectangle visible;
  _margin->get_visible_rect(visible);
  const int nearFrom = visible.get_y() - visible.get_height(),
            nearTo = visible.get_y() + 2 * visible.get_height();
  std::vector<std::pair<int, Card*>> lines;
  lines.reserve(_cards.size());
  for (auto& card : _cards) {
    auto found = starts.find(card.id);
    if (found == starts.end()) continue;
    int y = 0, height = 0;
    _margin->get_line_yrange(found->second, y, height);
    if (y + height >= nearFrom && y <= nearTo) {
      Gdk::Rectangle at;
      _margin->get_iter_location(found->second, at);
      y = at.get_y();
    }
    lines.emplace_back(y, &card);
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  int below = 0;
  for (auto& [line, card] : lines) {
    const int y = std::max(line, below);
    int least = 0, natural = 0;
    card->box->get_preferred_height_for_width(width, least, natural);
    below = y + natural + kCardGap;
    if (card->x == x && card->y == y) continue;
    card->x = x;
    card->y = y;
    _margin->move_child(*card->root, x, y);
  }
  int lastLine = 0, lastHeight = 0;
  _margin->get_line_yrange(_document->end(), lastLine, lastHeight);
  setOverhang(std::max(0, below - (lastLine + lastHeight)));
}

void CommentsColumn::setOverhang(int overhang) {
  if (overhang == _overhang) return;
  _overhang = overhang;
  _overhangChanged.emit();
}

void CommentsColumn::refresh() {
  for (auto& card : _cards) delete card.root;
  _cards.clear();
  const auto comments = _document ? _document->comments() : std::vector<PageComment>{};
  for (const auto& comment : comments) {
    Card card;
    card.id = comment.id;
    card.box = new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4);
    card.box->get_style_context()->add_class("comment-card");
    if (comment.resolved) card.box->get_style_context()->add_class("resolved");

    card.words = Gtk::manage(new Gtk::Label(excerpt(_document, comment.id)));
    card.words->set_xalign(0);
    card.words->set_line_wrap(true);
    card.words->get_style_context()->add_class("comment-words");
    auto* wordsBox = Gtk::manage(new Gtk::EventBox());
    wordsBox->add(*card.words);
    wordsBox->signal_button_press_event().connect(
        [this, id = comment.id](GdkEventButton*) {
          _showWords.emit(id);
          return true;
        },
        false);
    card.box->pack_start(*wordsBox, Gtk::PACK_SHRINK);

    card.text = Gtk::manage(new Gtk::Entry());
    card.text->set_text(comment.text);
    card.text->set_placeholder_text("Comment");
    card.text->get_accessible()->set_name("Comment");
    card.text->signal_changed().connect([this, entry = card.text, id = comment.id] {
      _changing = true;
      _document->setCommentText(id, entry->get_text());
      _changing = false;
    });
    card.box->pack_start(*card.text, Gtk::PACK_SHRINK);

    auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
    card.resolve = Gtk::manage(new Gtk::ToggleButton("Resolve"));
    card.resolve->set_active(comment.resolved);
    card.resolve->signal_toggled().connect([this, box = card.box, toggle = card.resolve, id = comment.id] {
      _changing = true;
      _document->setCommentResolved(id, toggle->get_active());
      _changing = false;
      if (toggle->get_active())
        box->get_style_context()->add_class("resolved");
      else
        box->get_style_context()->remove_class("resolved");
    });
    buttons->pack_start(*card.resolve, Gtk::PACK_SHRINK);
    card.remove = Gtk::manage(new Gtk::Button("Delete"));
    // Deleting rebuilds the cards, this one's button among them: after the click is done.
    card.remove->signal_clicked().connect([this, id = comment.id] {
      Glib::signal_idle().connect_once(sigc::track_obj(
          [this, id] {
            if (_document) _document->removeComment(id);
          },
          *this));
    });
    buttons->pack_end(*card.remove, Gtk::PACK_SHRINK);
    card.box->pack_start(*buttons, Gtk::PACK_SHRINK);

    if (_margin) {
      // In the page's view: clicks and keys the card's controls leave would go on to the page
      // around it (a click would move its caret, Tab indent it). They end at the card; Tab and
      // Shift+Tab still move the focus, and Escape goes back to the page.
      auto* catcher = new Gtk::EventBox();
      catcher->set_visible_window(false);
      catcher->add(*Gtk::manage(card.box));
      catcher->signal_button_press_event().connect([](GdkEventButton*) { return true; });
      catcher->signal_key_press_event().connect([this](GdkEventKey* event) {
        const bool tab = event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_KP_Tab;
        if (tab || event->keyval == GDK_KEY_ISO_Left_Tab)
          get_toplevel()->child_focus(tab && !(event->state & GDK_SHIFT_MASK) ? Gtk::DIR_TAB_FORWARD
                                                                              : Gtk::DIR_TAB_BACKWARD);
        else if (event->keyval == GDK_KEY_Escape && _margin)
          _margin->grab_focus();
        return true;
      });
      card.root = catcher;
      card.box->set_size_request(_cardWidth > 0 ? _cardWidth : kLeastCardWidth, -1);
      _margin->add_child_in_window(*card.root, Gtk::TEXT_WINDOW_TEXT, 0, 0);
    } else {
      card.root = card.box;
      _list.pack_start(*card.box, Gtk::PACK_SHRINK);
    }
    card.root->show_all();
    _cards.push_back(card);
  }
  _list.show();
  showCards();
  // At once where the lines are known, and again once the view has laid them out.
  placeInMargin();
  placeSoon();
}

void CommentsColumn::showCards() {
  set_visible(!_hidden && !_margin && !_cards.empty());
  if (_margin)
    for (auto& card : _cards) card.root->set_visible(!_hidden);
}

void CommentsColumn::setHidden(bool hidden) {
  _hidden = hidden;
  showCards();
}

void CommentsColumn::edit(const std::string& id) {
  for (const auto& card : _cards) {
    if (card.id != id) continue;
    card.text->grab_focus();
    return;
  }
}

}  // namespace plotloom
