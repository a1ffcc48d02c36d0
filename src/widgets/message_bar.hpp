// MessageBar: a transient message at the bottom of the window, shown for 4 seconds unless said otherwise.
#pragma once

#include "core/timer.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plotloom {

class MessageBar : public Gtk::Revealer {
 public:
  static constexpr std::chrono::milliseconds kShowFor{4000};

  MessageBar();

  // Shows `text`, replacing any message still shown, and hides it after `showFor`.
  void show(const std::string& text, std::chrono::milliseconds showFor = kShowFor);
  // The same with a button beside the text ("Show in Files"), which runs `action` and hides the
  // message.
  void show(const std::string& text, std::chrono::milliseconds showFor, const std::string& actionLabel,
            std::function<void()> action);
  // A question that stands until answered: `text` with a button for each choice, the one clicked
  // hiding it before its action runs. A message shown meanwhile stands in front of it for its
  // time, and then the question is back; a new question takes the place of the one standing.
  struct Choice {
    std::string label;
    std::function<void()> action;
  };
  void ask(const std::string& text, std::vector<Choice> choices);
  // The question standing goes, shown or not (it no longer needs an answer).
  void withdrawQuestion();
  // The buttons of the question shown now, none when it is not shown.
  std::vector<Gtk::Button*> choiceButtons();

  // The message shown now, empty when none.
  std::string text() const;
  // The button of the message shown now, when it has one.
  Gtk::Button* actionButton();

 private:
  void hideMessage();
  void showQuestion();
  void hideChoices();

  Gtk::Box _box{Gtk::ORIENTATION_HORIZONTAL, 16};
  Gtk::Label _label;
  Gtk::Button _action;
  std::function<void()> _onAction;
  std::unique_ptr<Timer> _hideTimer;
  struct Question {
    std::string text;
    std::vector<Choice> choices;
  };
  std::optional<Question> _question;
  bool _questionShown = false;
  bool _messageShown = false;  // a message in front of any question, for its time
  std::vector<std::unique_ptr<Gtk::Button>> _choices;
};

}  // namespace plotloom
