// Theme: the light and dark looks of the dark-red colour scheme, following the desktop.
#pragma once

#include <gtkmm/window.h>

namespace plotloom {

// One style sheet holds both looks, each under its class ("light" or "dark") on the
// application's windows; switching the class lets the style sheet's 200 ms transitions run.
// The look follows the desktop's colour-scheme preference (the settings portal, or GTK's own
// dark-theme setting where there is no portal), also when it changes while running.
class Theme {
 public:
  // Loads the style sheet and our own icons for the default screen and starts following the
  // desktop. Once.
  static void install();

  static bool isDark();
  // Switches every attached window to the given look.
  static void setDark(bool dark);

  // Gives `window` the current look and keeps it in step until the window goes.
  static void attach(Gtk::Window& window);

  // The style sheet text for both looks, from the template and the colour scheme.
  static std::string styleSheet();
};

}  // namespace plotloom
