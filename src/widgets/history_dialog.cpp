// HistoryDialog: "Writing History", the words written per day with a few totals.
#include "widgets/history_dialog.hpp"
#include "widgets/dialogs.hpp"

#include "core/async_event.hpp"
#include "widgets/quiet_updates.hpp"
#include "widgets/theme.hpp"

#include <gtkmm/button.h>

namespace plotloom {

// Shows the recorder's word counts as a chart with a line of totals, and keeps them current while
// open. The switcher's buttons lead to showDays, which sets _days; that and the recorder's change
// signal both end in refresh, which reads every figure anew. open() owns the dialog for as long as
// it is shown, and its task completes after the first response.
HistoryDialog::HistoryDialog(Gtk::Window* parent, std::shared_ptr<WritingStatsRecorder> recorder)
    : Gtk::Dialog("Writing History", true), _recorder(std::move(recorder)) {
  if (parent) set_transient_for(*parent);
  set_default_size(800, 600);
  get_style_context()->add_class("plotloom-dialog");
  Theme::attach(*this);

  auto* content = get_content_area();
  content->set_spacing(16);
  auto* heading = Gtk::manage(new Gtk::Label("Writing History"));
  heading->get_style_context()->add_class("dialog-title");
  heading->set_halign(Gtk::ALIGN_START);
  content->pack_start(*heading, Gtk::PACK_SHRINK);

  // Two buttons joined into one control, the chosen one pressed in.
  _year.join_group(_month);
  for (auto* button : {&_month, &_year}) {
    // Draws the radio buttons as ordinary buttons, without the round mark.
    button->set_mode(false);
    button->get_accessible()->set_name(button->get_label());
    _switcher.pack_start(*button, Gtk::PACK_SHRINK);
  }
  _switcher.get_style_context()->add_class("linked");
  _switcher.set_halign(Gtk::ALIGN_START);
  // A switch raises "toggled" on both buttons, the one released and the one pressed; the test lets
  // only the pressed one act.
  _month.signal_toggled().connect([this] {
    if (_month.get_active()) showDays(30);
  });
  _year.signal_toggled().connect([this] {
    if (_year.get_active()) showDays(365);
  });
  content->pack_start(_switcher, Gtk::PACK_SHRINK);

  _chart.set_vexpand(true);
  content->pack_start(_chart, Gtk::PACK_EXPAND_WIDGET);
  _totals.set_xalign(0);
  _totals.set_line_wrap(true);
  _totals.get_style_context()->add_class("dim");
  content->pack_start(_totals, Gtk::PACK_SHRINK);

  add_button("Close", Gtk::RESPONSE_CLOSE)->get_style_context()->add_class("suggested-action");
  // The recorder is shared and may outlive the dialog, so the connection must end with it.
  _recorder->signalChanged().connect(sigc::track_obj([this] { refresh(); }, *this));
  refresh();
  show_all_children();
}

Task<void> HistoryDialog::open(Gtk::Window* parent, std::shared_ptr<WritingStatsRecorder> recorder) {
  auto dialog = std::make_unique<HistoryDialog>(parent, std::move(recorder));
  auto closed = std::make_shared<AsyncEvent>();
  // Closing the window is a response too, so the wait ends either way.
  dialog->signal_response().connect([closed](int) { closed->succeed(); });
  dialog->present();
  co_await closed->wait();
  Dialogs::close(*dialog);
}

void HistoryDialog::showDays(int days) {
  // Set before the button, since pressing that in calls this method again, and the inner call must
  // already find its button active.
  _days = days;
  auto& chosen = days > 31 ? _year : _month;
  if (!chosen.get_active()) chosen.set_active(true);  // comes back here through the switcher
  refresh();
}

void HistoryDialog::refresh() {
  const auto& stats = _recorder->stats();
  const auto today = _recorder->today();
  _chart.setData(stats, today, _days);
  std::string line = "Today: " + groupDigits(_recorder->wordsToday()) + " words \u00B7 This session: " +
                     groupDigits(_recorder->wordsThisSession()) + " words \u00B7 Last 7 days: " +
                     groupDigits(stats.wordsOver(today, 7)) + " words";
  // Without a daily target there is nothing to have met, so the part is left out.
  if (stats.targets.daily)
    line += " \u00B7 Daily target met on " + std::to_string(stats.daysTargetMet(today, _days)) + " of the last " +
            std::to_string(_days) + " days";
  setText(_totals, line);
}

}  // namespace plotloom
