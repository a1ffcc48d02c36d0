// NovelDetailsDialog: asks for the novel's title, its author and the contact lines of a title page.
#include "widgets/novel_details_dialog.hpp"

#include "core/text.hpp"
#include "widgets/dialogs.hpp"
#include "widgets/labelled_field.hpp"

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <memory>

namespace plotloom {

namespace {

// Asks for a novel's title, author and contact lines in one dialog and returns them trimmed, or
// nothing when cancelled. The fields start from the values passed in, and those values are not
// changed: the caller gets a new Answer to store. The title alone is required, which is enforced
// while typing and again after the response.
Gtk::Entry* makeEntry(const std::string& text) {
  auto* entry = Gtk::manage(new Gtk::Entry());
  entry->set_text(text);
  entry->set_activates_default(false);
  entry->set_width_chars(40);
  return entry;
}

// Returns a string of its own, so the temporary that get_text() gives can be passed directly.
std::string trimmed(const Glib::ustring& text) {
  return std::string(trimWhiteSpace(text.raw()));
}

}  // namespace

Task<std::optional<NovelDetailsDialog::Answer>> NovelDetailsDialog::ask(Gtk::Window* parent,
                                                                        std::string title,
                                                                        NovelDetails details) {
  auto dialog = Dialogs::makeDialog(parent, "Novel Details", "Save", false);
  auto* content = dialog->get_content_area();

  auto* titleEntry = makeEntry(title);
  content->pack_start(*makeLabelledField("Title", *titleEntry, *titleEntry), Gtk::PACK_SHRINK);
  auto* authorEntry = makeEntry(details.author);
  content->pack_start(*makeLabelledField("Author", *authorEntry, *authorEntry,
                                         "On the title page of exports, and as the e-book's author."),
                      Gtk::PACK_SHRINK);
  // Set by makeTextArea to the view inside the scroller, and read again once the dialog is
  // answered.
  Gtk::TextView* contact = nullptr;
  auto* scroller = makeTextArea(details.contact, contact);
  content->pack_start(
      *makeLabelledField("Contact", *scroller, *contact,
                         "Name, address, telephone and email, one to a line, for the title page of a manuscript."),
      Gtk::PACK_SHRINK);

  // A novel always has a title.
  auto updateSave = [dialog = dialog.get(), titleEntry] {
    // Tests the trimmed text, so a title of three spaces counts as empty and keeps "Save"
    // insensitive.
    dialog->set_response_sensitive(Gtk::RESPONSE_OK, !trimmed(titleEntry->get_text()).empty());
  };
  titleEntry->signal_changed().connect(updateSave);
  // The entry was filled before the handler was connected, so the first state has to be set by
  // hand.
  updateSave();
  dialog->show_all();
  titleEntry->grab_focus();

  // Closed through Dialogs::close, so the window's page gets the keyboard back.
  Dialogs::ResponseAwaiter waiting(*dialog);
  const int response = co_await waiting;
  const std::string chosenTitle = trimmed(titleEntry->get_text());
  // Checks the title again, so no Answer carries an empty one whatever way the response came. An
  // empty author or contact is accepted.
  if (response != Gtk::RESPONSE_OK || chosenTitle.empty()) co_return std::nullopt;
  co_return Answer(chosenTitle, NovelDetails(trimmed(authorEntry->get_text()),
                                             trimmed(contact->get_buffer()->get_text())));
}

}  // namespace plotloom
