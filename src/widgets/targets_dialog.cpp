// TargetsDialog: asks for the novel's and the daily word target, or for one chapter's.
#include "widgets/targets_dialog.hpp"
#include "widgets/dialogs.hpp"

#include "core/async_event.hpp"
#include "widgets/theme.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/spinbutton.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace plotloom {

namespace {

// With a constructor rather than braces: see the note on aggregates in core/task.hpp.
struct TargetField {
  TargetField(std::string label, std::optional<int64_t> current, int64_t least = 0,
              int64_t most = TargetsDialog::kMostWords, std::string tip = "Words; 0 for no target")
      : label(std::move(label)), current(current), least(least), most(most), tip(std::move(tip)) {}
  std::string label;
  // With no current value the field starts at 0, or at `least` where that is higher.
  std::optional<int64_t> current;
  int64_t least, most;
  std::string tip;
};

// The chosen numbers in the order of `fields`, or nothing when cancelled.
Task<std::optional<std::vector<int64_t>>> askTargets(Gtk::Window* parent, std::string title, std::string intro,
                                                     std::vector<TargetField> fields, std::string confirm = "Set") {
  // The dialog is owned by the coroutine's frame and lives across the wait below. The parameters
  // are taken by value for the same reason: a reference could outlive what the caller passed
  // before the answer comes.
  auto dialog = std::make_unique<Gtk::Dialog>(title, true);
  if (parent) dialog->set_transient_for(*parent);
  dialog->set_resizable(false);
  dialog->get_style_context()->add_class("plotloom-dialog");
  Theme::attach(*dialog);
  auto* content = dialog->get_content_area();
  content->set_spacing(16);
  auto* heading = Gtk::manage(new Gtk::Label(title));
  heading->get_style_context()->add_class("dialog-title");
  heading->set_halign(Gtk::ALIGN_START);
  content->pack_start(*heading, Gtk::PACK_SHRINK);
  if (!intro.empty()) {
    auto* line = Gtk::manage(new Gtk::Label(intro));
    line->set_xalign(0);
    line->set_line_wrap(true);
    line->set_max_width_chars(44);
    content->pack_start(*line, Gtk::PACK_SHRINK);
  }

  // Borrowed pointers: the managed spin buttons belong to the dialog's containers and go with
  // them. Their order is that of `fields`, and the answer keeps it.
  std::vector<Gtk::SpinButton*> spins;
  for (const auto& field : fields) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    auto* label = Gtk::manage(new Gtk::Label(field.label));
    label->set_halign(Gtk::ALIGN_START);
    label->get_style_context()->add_class("field-label");
    // Ranges above 1000 move by 100, and by 1000 with Page Up and Page Down; smaller ones move by
    // 1 and 10. Word targets reach kMostWords and take the first, a sprint's minutes end at 240
    // and take the second.
    const double step = field.most > 1000 ? 100 : 1;
    auto* spin = Gtk::manage(new Gtk::SpinButton(
        Gtk::Adjustment::create(field.least, field.least, field.most, step, step * 10)));
    spin->set_numeric(true);
    spin->set_digits(0);
    spin->set_activates_default(false);
    // A current value outside the range is brought to its nearest end, so 300 minutes would show
    // as 240.
    spin->set_value(static_cast<double>(std::clamp(field.current.value_or(0), field.least, field.most)));
    spin->set_tooltip_text(field.tip);
    spin->get_accessible()->set_name(field.label);
    label->set_mnemonic_widget(*spin);
    box->pack_start(*label, Gtk::PACK_SHRINK);
    box->pack_start(*spin, Gtk::PACK_SHRINK);
    content->pack_start(*box, Gtk::PACK_SHRINK);
    spins.push_back(spin);
  }

  auto* cancel = dialog->add_button("Cancel", Gtk::RESPONSE_CANCEL);
  cancel->set_relief(Gtk::RELIEF_NONE);
  cancel->get_style_context()->add_class("flat");
  dialog->add_button(confirm, Gtk::RESPONSE_OK)->get_style_context()->add_class("suggested-action");
  dialog->set_default_response(Gtk::RESPONSE_CANCEL);
  dialog->show_all();
  // Needs at least one field, since front() of an empty vector is undefined; the callers below
  // pass one or two.
  spins.front()->grab_focus();

  auto answered = std::make_shared<AsyncEvent>();
  // Starts as a cancel, so that nothing but an explicit RESPONSE_OK can lead to chosen numbers.
  int response = Gtk::RESPONSE_CANCEL;
  dialog->signal_response().connect([&response, answered](int id) {
    // The first response stands. One that arrives after it, while the dialog is being closed, must
    // not overwrite the answer the coroutine is about to read.
    if (answered->isSet()) return;
    response = id;
    answered->succeed();
  });
  dialog->present();
  co_await answered->wait();
  Dialogs::close(*dialog);
  if (response != Gtk::RESPONSE_OK) co_return std::nullopt;
  std::vector<int64_t> chosen;
  for (auto* spin : spins) {
    spin->update();  // what was typed but not yet taken in
    // With no decimals shown the value is a whole number, and a double holds whole numbers up to
    // kMostWords exactly, so the cast loses nothing.
    chosen.push_back(static_cast<int64_t>(spin->get_value()));
  }
  co_return chosen;
}

}  // namespace

// The fields' order fixes the meaning of the result: index 0 is the novel's target and index 1 the
// daily one. Change the emplace_back calls and the indices together. A 0 comes back as a chosen
// value, while nothing means that the dialog was cancelled.
Task<std::optional<TargetsDialog::NovelTargets>> TargetsDialog::askNovelTargets(Gtk::Window* parent,
                                                                                std::optional<int64_t> novel,
                                                                                std::optional<int64_t> daily) {
  std::vector<TargetField> fields;
  fields.emplace_back("Novel target", novel);
  fields.emplace_back("Daily target", daily);
  auto asking = askTargets(parent, "Word Targets", "", std::move(fields));
  auto chosen = co_await asking;
  if (!chosen) co_return std::nullopt;
  co_return NovelTargets((*chosen)[0], (*chosen)[1]);
}

Task<std::optional<int64_t>> TargetsDialog::askChapterTarget(Gtk::Window* parent, std::string chapterTitle,
                                                             std::optional<int64_t> current) {
  std::vector<TargetField> fields;
  fields.emplace_back("Chapter target", current);
  auto asking = askTargets(parent, "Chapter Target", "The words you mean to write in \u201C" + chapterTitle + "\u201D.",
                           std::move(fields));
  auto chosen = co_await asking;
  if (!chosen) co_return std::nullopt;
  // One field was asked for, so one number came back.
  co_return chosen->front();
}

Task<std::optional<TargetsDialog::SprintChoice>> TargetsDialog::askSprint(Gtk::Window* parent, int64_t minutes,
                                                                         std::optional<int64_t> goal) {
  std::vector<TargetField> fields;
  // The minimum of 1 keeps a sprint from having no length, while the goal below may be 0. The
  // minutes have to stay first, because SprintChoice is filled by index.
  fields.emplace_back("Minutes", minutes, 1, kLongestSprint, "How long the sprint runs");
  fields.emplace_back("Word goal", goal, 0, kMostWords, "Words; 0 for no goal");
  auto asking = askTargets(parent, "Start a Sprint", "Write against the clock; the words you write are counted as you go.",
                           std::move(fields), "Start");
  auto chosen = co_await asking;
  if (!chosen) co_return std::nullopt;
  co_return SprintChoice((*chosen)[0], (*chosen)[1]);
}

}  // namespace plotloom
