// MessageBar: a transient message at the bottom of the window, shown for 4 seconds unless said otherwise.
#pragma once

#include "core/timer.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

#include <functional>
#include <memory>
#include <string>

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
  // The message shown now, empty when none.
  std::string text() const;
  // The button of the message shown now, when it has one.
  Gtk::Button* actionButton();

 private:
  void hideMessage();

  Gtk::Box _box{Gtk::ORIENTATION_HORIZONTAL, 16};
  Gtk::Label _label;
  Gtk::Button _action;
  std::function<void()> _onAction;
  std::unique_ptr<Timer> _hideTimer;
};

}  // namespace plotloom
