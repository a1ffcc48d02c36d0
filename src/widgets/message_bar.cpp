// MessageBar: a transient message at the bottom of the window, shown for 4 seconds unless said otherwise.
#include "widgets/message_bar.hpp"

namespace plotloom {

MessageBar::MessageBar() {
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_END);
  set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_UP);
  set_transition_duration(200);
  _box.get_style_context()->add_class("message-bar");
  _label.set_line_wrap(true);
  _label.set_max_width_chars(80);
  _label.set_xalign(0);
  _box.pack_start(_label, Gtk::PACK_EXPAND_WIDGET);
  _action.set_relief(Gtk::RELIEF_NONE);
  _action.set_valign(Gtk::ALIGN_CENTER);
  _action.get_style_context()->add_class("message-bar-action");
  _action.set_no_show_all(true);
  _action.signal_clicked().connect([this] {
    auto action = _onAction;
    hideMessage();
    if (action) action();
  });
  _box.pack_start(_action, Gtk::PACK_SHRINK);
  add(_box);
  _box.show();
  _label.show();
  // Assistive technologies announce the message as it appears.
  _label.get_accessible()->set_role(Atk::ROLE_NOTIFICATION);
}

void MessageBar::show(const std::string& text, std::chrono::milliseconds showFor) {
  show(text, showFor, "", nullptr);
}

void MessageBar::show(const std::string& text, std::chrono::milliseconds showFor, const std::string& actionLabel,
                      std::function<void()> action) {
  _label.set_text(text);
  _onAction = std::move(action);
  _action.set_label(actionLabel);
  _action.set_visible(static_cast<bool>(_onAction));
  Gtk::Revealer::show();
  set_reveal_child(true);
  _hideTimer = std::make_unique<Timer>(showFor, [this] { hideMessage(); });
}

void MessageBar::hideMessage() {
  set_reveal_child(false);
  _label.set_text("");
  _onAction = nullptr;
  _action.hide();
}

std::string MessageBar::text() const {
  return get_reveal_child() ? std::string(_label.get_text()) : std::string();
}

Gtk::Button* MessageBar::actionButton() {
  return get_reveal_child() && _action.get_visible() ? &_action : nullptr;
}

}  // namespace plotloom
