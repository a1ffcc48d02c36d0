// MessageBar: a transient message at the bottom of the window, shown for 4 seconds unless said otherwise.
#include "widgets/message_bar.hpp"

namespace plotloom {

// Shows two kinds of content in one label: a message that goes after its time, and a question that
// stays until answered or withdrawn. A message hides the question's buttons but leaves `_question`
// set, so hideMessage() can bring it back. `_messageShown` and `_questionShown` tell which of the
// two holds the bar. The choice buttons are reused by index from one question to the next.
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
    // Copied first, because hideMessage() clears `_onAction`. The action runs last, so a message
    // it shows is not hidden again by this click.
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
  hideChoices();
  _messageShown = true;
  _label.set_text(text);
  _onAction = std::move(action);
  _action.set_label(actionLabel);
  _action.set_visible(static_cast<bool>(_onAction));
  // Qualified because the show() overloads of this class hide the widget's own.
  Gtk::Revealer::show();
  set_reveal_child(true);
  _hideTimer = std::make_unique<Timer>(showFor, [this] { hideMessage(); });
}

void MessageBar::hideMessage() {
  _messageShown = false;
  _onAction = nullptr;
  _action.hide();
  // With a question waiting, the bar stays revealed and only its content changes.
  if (_question) {
    showQuestion();
    return;
  }
  set_reveal_child(false);
  _label.set_text("");
}

void MessageBar::ask(const std::string& text, std::vector<Choice> choices) {
  hideChoices();
  _question = Question{text, std::move(choices)};
  // Buttons are kept and labelled anew, never destroyed: a question may be asked from the click
  // on one of them.
  for (size_t i = _choices.size(); i < _question->choices.size(); ++i) {
    auto button = std::make_unique<Gtk::Button>();
    button->set_relief(Gtk::RELIEF_NONE);
    button->set_valign(Gtk::ALIGN_CENTER);
    button->get_style_context()->add_class("message-bar-action");
    button->set_no_show_all(true);
    button->signal_clicked().connect([this, i] {
      // Looks the action up at the click, since the button may by now serve a later question than
      // the one it was made for. The copy outlives withdrawQuestion(), which destroys the choices,
      // and the action may then ask anew.
      auto action = _question ? _question->choices[i].action : nullptr;
      withdrawQuestion();
      if (action) action();
    });
    _box.pack_start(*button, Gtk::PACK_SHRINK);
    _choices.push_back(std::move(button));
  }
  // Only as many buttons as there are choices are labelled and later shown: after a question with
  // three choices, one with two leaves the third button hidden.
  for (size_t i = 0; i < _question->choices.size(); ++i) _choices[i]->set_label(_question->choices[i].label);
  // A message being shown keeps its time; the question follows it.
  if (!_messageShown) showQuestion();
}

void MessageBar::showQuestion() {
  _label.set_text(_question->text);
  for (size_t i = 0; i < _question->choices.size(); ++i) _choices[i]->show();
  _questionShown = true;
  Gtk::Revealer::show();
  set_reveal_child(true);
}

void MessageBar::hideChoices() {
  for (auto& button : _choices) button->hide();
  _questionShown = false;
}

void MessageBar::withdrawQuestion() {
  if (!_question) return;
  _question.reset();
  // A message is in front, so the bar and its text are left to it; with `_question` gone,
  // hideMessage() will close the bar.
  if (!_questionShown) return;
  hideChoices();
  set_reveal_child(false);
  _label.set_text("");
}

std::vector<Gtk::Button*> MessageBar::choiceButtons() {
  std::vector<Gtk::Button*> buttons;
  // The reveal flag turns false as soon as hiding starts, so nothing is reported while the bar
  // slides away.
  if (get_reveal_child() && _questionShown)
    for (size_t i = 0; i < _question->choices.size(); ++i) buttons.push_back(_choices[i].get());
  return buttons;
}

std::string MessageBar::text() const {
  return get_reveal_child() ? std::string(_label.get_text()) : std::string();
}

Gtk::Button* MessageBar::actionButton() {
  return get_reveal_child() && _action.get_visible() ? &_action : nullptr;
}

}  // namespace plotloom
