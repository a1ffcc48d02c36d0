// MessageBar: a transient message at the bottom of the window, shown for 4 seconds unless said otherwise.
#pragma once

#include "core/timer.hpp"

#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

#include <memory>
#include <string>

namespace plotloom {

class MessageBar : public Gtk::Revealer {
 public:
  static constexpr std::chrono::milliseconds kShowFor{4000};

  MessageBar();

  // Shows `text`, replacing any message still shown, and hides it after `showFor`.
  void show(const std::string& text, std::chrono::milliseconds showFor = kShowFor);
  // The message shown now, empty when none.
  std::string text() const;

 private:
  Gtk::Label _label;
  std::unique_ptr<Timer> _hideTimer;
};

}  // namespace plotloom
