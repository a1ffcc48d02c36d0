// PageDetailsDialog: asks for what a writer plans for a page: its synopsis, status, point of
// view and story time.
#include "widgets/page_details_dialog.hpp"

#include "core/text.hpp"
#include "widgets/dialogs.hpp"
#include "widgets/labelled_field.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <memory>

namespace plotloom {

namespace {

// Serves twice: as the hint shown with the field, and as the entry's accessible description while
// its text is valid.
constexpr const char* kStoryTimeHint = "A date or a day number, each with an optional time: "
                                       "\u201c2026-03-14 06:00\u201d or \u201cDay 12, 06:00\u201d.";
constexpr const char* kStoryTimeError = "Not a story time. Write it as \u201c2026-03-14 06:00\u201d or "
                                        "\u201cDay 12, 06:00\u201d, or leave it blank.";

// A chooser of "None" and then the given names; `ids` stands beside its rows, "" for "None".
struct Chooser {
  // Not owned, and must be set before fill() or chosen() is called, since both use it unchecked.
  Gtk::ComboBoxText* combo = nullptr;
  std::vector<std::string> ids;

  // Rebuilds the rows and `ids` in step, so that row i of the combo always stands for ids[i].
  // "None" takes row 0, which puts the first given name at row 1: with the ids "a" and "b", a
  // `chosen` of "b" selects row 2 and an empty one selects row 0.
  void fill(const std::vector<std::pair<std::string, std::string>>& idsAndNames, const std::string& chosen) {
    combo->remove_all();
    ids.assign(1, "");
    combo->append("None");
    for (const auto& [id, name] : idsAndNames) {
      ids.push_back(id);
      combo->append(name);
    }
    // An id not listed (a label removed meanwhile, a character deleted) shows as no choice and
    // is kept unless another is made.
    combo->set_active(-1);
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == chosen) combo->set_active(static_cast<int>(i));
  }

  // The id chosen, or `kept` while nothing is.
  std::string chosen(const std::string& kept) const {
    // The row number is -1 while nothing is selected, so the sign is tested before the cast to
    // size_t, which would turn -1 into a huge index.
    const int row = combo->get_active_row_number();
    return row >= 0 && static_cast<size_t>(row) < ids.size() ? ids[row] : kept;
  }
};

std::vector<std::pair<std::string, std::string>> labelChoices(const std::vector<StatusLabel>& labels) {
  std::vector<std::pair<std::string, std::string>> choices;
  for (const auto& label : labels) choices.emplace_back(label.id, label.name);
  return choices;
}

// What the dialog's handlers share with it; it goes when the dialog does.
struct DetailsState {
  // The details as handed in. The choosers fall back on these ids when no row is selected, and a
  // status removed in the label editor is cleared here.
  PageDetails given;
  std::vector<StatusLabel> labels;
  Chooser status;
  Chooser pointOfView;
  PageDetailsDialog::EditLabels editLabels;
  Gtk::Dialog* dialog = nullptr;
};

// Takes the weak pointer by value because the coroutine runs detached from the click that started
// it and may outlast the dialog. The state is therefore locked anew after the wait.
Task<void> editLabelsAndRefill(std::weak_ptr<DetailsState> weak) {
  auto state = weak.lock();
  if (!state || !state->editLabels) co_return;
  auto editing = state->editLabels(state->dialog);
  state.reset();  // held by the dialog only, while the editor is open
  auto labels = co_await editing;
  state = weak.lock();
  if (!labels || !state) co_return;
  // Read before fill(), which empties the combo and with it the writer's current, still unsaved
  // choice.
  const std::string chosen = state->status.chosen(state->given.statusId);
  state->labels = std::move(*labels);
  state->status.fill(labelChoices(state->labels), chosen);
  // A label not among those just saved is gone, not merely unknown here.
  if (state->status.combo->get_active_row_number() < 0) {
    // Clearing the fallback as well as selecting "None" keeps chosen() from handing the removed id
    // back later.
    state->given.statusId.clear();
    state->status.combo->set_active(0);
  }
}

}  // namespace

// Builds the dialog, suspends until it is answered, then reads the widgets. Gives nothing unless
// the answer is OK and the story time is readable. The dialog and the shared state live in this
// coroutine's frame, so both are still there for the reads after the wait.
Task<std::optional<PageDetails>> PageDetailsDialog::ask(Gtk::Window* parent, std::string pageTitle,
                                                        const PageDetails& details, std::vector<StatusLabel> labels,
                                                        StoryNotes notes, EditLabels editLabels) {
  // Copied before the first wait: the caller's details may be gone by the time it ends.
  auto state = std::make_shared<DetailsState>();
  state->given = details;
  state->labels = std::move(labels);
  state->editLabels = std::move(editLabels);

  auto dialog = Dialogs::makeDialog(parent, "Page Details", "Save", false);
  state->dialog = dialog.get();
  auto* content = dialog->get_content_area();
  auto* page = Gtk::manage(new Gtk::Label(pageTitle));
  page->set_halign(Gtk::ALIGN_START);
  page->set_ellipsize(Pango::ELLIPSIZE_END);
  page->set_max_width_chars(44);
  page->get_style_context()->add_class("dim");
  content->pack_start(*page, Gtk::PACK_SHRINK);

  Gtk::TextView* synopsis = nullptr;
  auto* scroller = makeTextArea(state->given.synopsis, synopsis);
  content->pack_start(*makeLabelledField("Synopsis", *scroller, *synopsis, "What happens on this page, in a few lines."),
                      Gtk::PACK_SHRINK);

  state->status.combo = Gtk::manage(new Gtk::ComboBoxText());
  state->status.fill(labelChoices(state->labels), state->given.statusId);
  auto* statusRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  statusRow->pack_start(*state->status.combo, Gtk::PACK_EXPAND_WIDGET);
  // Without a callback to edit labels the status row holds the combo alone.
  if (state->editLabels) {
    auto* edit = Gtk::manage(new Gtk::Button("Edit Labels\u2026"));
    edit->get_accessible()->set_name("Edit Labels\u2026");
    edit->signal_clicked().connect(
        [weak = std::weak_ptr<DetailsState>(state)] { editLabelsAndRefill(weak).detach(); });
    statusRow->pack_start(*edit, Gtk::PACK_SHRINK);
  }
  content->pack_start(*makeLabelledField("Status", *statusRow, *state->status.combo), Gtk::PACK_SHRINK);

  state->pointOfView.combo = Gtk::manage(new Gtk::ComboBoxText());
  std::vector<std::pair<std::string, std::string>> characters;
  // Null notes are skipped, as are those of other kinds. With no characters left, the chooser
  // offers just "None" and the field explains where the names come from.
  for (const auto& note : notes)
    if (note && note->kind == StoryNote::Kind::kCharacter) characters.emplace_back(note->id, note->name);
  state->pointOfView.fill(characters, state->given.pointOfViewId);
  content->pack_start(*makeLabelledField("Point of View", *state->pointOfView.combo, *state->pointOfView.combo,
                                         characters.empty() ? "The characters of the story notes." : ""),
                      Gtk::PACK_SHRINK);

  auto* storyTime = Gtk::manage(new Gtk::Entry());
  // Saving parses this text again even when it was left untouched, so toString() has to write a
  // form that StoryTime::parse() accepts.
  storyTime->set_text(state->given.storyTime ? state->given.storyTime->toString() : "");
  storyTime->set_placeholder_text("e.g., Day 12, 06:00");
  storyTime->set_activates_default(false);
  storyTime->set_width_chars(40);
  auto* storyTimeField = makeLabelledField("Story Time", *storyTime, *storyTime, kStoryTimeHint);
  auto* invalid = Gtk::manage(new Gtk::Label(kStoryTimeError));
  invalid->set_xalign(0);
  invalid->set_line_wrap(true);
  invalid->set_max_width_chars(44);
  invalid->get_style_context()->add_class("field-error");
  // Keeps show_all() below from revealing the error that updateSave() has just hidden.
  invalid->set_no_show_all(true);
  storyTimeField->pack_start(*invalid, Gtk::PACK_SHRINK);
  content->pack_start(*storyTimeField, Gtk::PACK_SHRINK);

  // Blank is no story time; anything else must read as one before the details can be saved.
  auto readStoryTime = [storyTime]() -> std::optional<std::optional<StoryTime>> {
    const std::string text(trimWhiteSpace(storyTime->get_text().raw()));
    // The outer optional tells whether the text is acceptable, the inner one whether there is a
    // time. Blank text gives a filled outer with an empty inner, a parsed time fills both, and
    // unreadable text leaves the outer empty.
    if (text.empty()) return std::optional<StoryTime>();
    if (auto parsed = StoryTime::parse(text)) return parsed;
    return std::nullopt;
  };
  auto updateSave = [dialog = dialog.get(), storyTime, invalid, readStoryTime] {
    const bool valid = readStoryTime().has_value();
    dialog->set_response_sensitive(Gtk::RESPONSE_OK, valid);
    invalid->set_visible(!valid);
    auto style = storyTime->get_style_context();
    if (valid)
      style->remove_class("error");
    else
      style->add_class("error");
    storyTime->get_accessible()->set_description(valid ? kStoryTimeHint : kStoryTimeError);
  };
  storyTime->signal_changed().connect(updateSave);
  // The text was set before the handler was connected, so the first state of the button and the
  // error is set by hand.
  updateSave();
  dialog->show_all();
  synopsis->grab_focus();

  Dialogs::ResponseAwaiter waiting(*dialog);
  const int response = co_await waiting;
  auto time = readStoryTime();
  if (response != Gtk::RESPONSE_OK || !time) co_return std::nullopt;
  // Starts from empty details rather than a copy of the given ones, so each field to be kept has
  // to be assigned here.
  PageDetails chosen;
  chosen.synopsis = std::string(trimWhiteSpace(synopsis->get_buffer()->get_text().raw()));
  chosen.statusId = state->status.chosen(state->given.statusId);
  chosen.pointOfViewId = state->pointOfView.chosen(state->given.pointOfViewId);
  chosen.storyTime = *time;
  co_return chosen;
}

}  // namespace plotloom
