// MessageBar: a transient message at the bottom of the window, shown for 4 seconds unless said otherwise.
#include "widgets/message_bar.hpp"

namespace plotloom {

MessageBar::MessageBar() {
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_END);
  set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_UP);
  set_transition_duration(200);
  _label.get_style_context()->add_class("message-bar");
  _label.set_line_wrap(true);
  _label.set_max_width_chars(80);
  add(_label);
  _label.show();
  // Assistive technologies announce the message as it appears.
  _label.get_accessible()->set_role(Atk::ROLE_NOTIFICATION);
}

void MessageBar::show(const std::string& text, std::chrono::milliseconds showFor) {
  _label.set_text(text);
  Gtk::Revealer::show();
  set_reveal_child(true);
  _hideTimer = std::make_unique<Timer>(showFor, [this] {
    set_reveal_child(false);
    _label.set_text("");
  });
}

std::string MessageBar::text() const {
  return get_reveal_child() ? std::string(_label.get_text()) : std::string();
}

}  // namespace plotloom
