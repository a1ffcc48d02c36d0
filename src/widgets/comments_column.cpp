// CommentsColumn: the comments of the page being written, beside it, each editable, resolved or
// deleted where it stands.
#include "widgets/comments_column.hpp"

#include "core/text.hpp"

#include <glibmm/main.h>
#include <gtkmm/eventbox.h>

namespace plotloom {

namespace {

constexpr int kWidth = 240;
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
  for (auto& card : _cards) delete card.box;
}

void CommentsColumn::setDocument(Glib::RefPtr<PageDocument> document) {
  _edited.disconnect();
  _document = std::move(document);
  if (_document)
    _edited = _document->signalCommentsEdited().connect(sigc::track_obj(
        [this] {
          if (!_changing) refresh();
        },
        *this));
  refresh();
}

void CommentsColumn::refresh() {
  for (auto& card : _cards) delete card.box;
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

    _list.pack_start(*card.box, Gtk::PACK_SHRINK);
    card.box->show_all();
    _cards.push_back(card);
  }
  _list.show();
  set_visible(!_hidden && !_cards.empty());
}

void CommentsColumn::setHidden(bool hidden) {
  _hidden = hidden;
  set_visible(!_hidden && !_cards.empty());
}

void CommentsColumn::edit(const std::string& id) {
  for (const auto& card : _cards) {
    if (card.id != id) continue;
    card.text->grab_focus();
    return;
  }
}

}  // namespace plotloom
