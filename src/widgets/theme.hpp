// Theme: the light and dark looks of the dark-red colour scheme, following the desktop.
#pragma once

#include <gtkmm/window.h>

#include <string>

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

  // Gives `window` the current look and keeps it in step until the window goes. Once installed,
  // every window gets it when it is realized; attaching again changes nothing.
  static void attach(Gtk::Window& window);

  // A style sheet's text for both looks, from its template in the resources ("style.css", the
  // application's own rules; "base.css", GTK's widgets under them) and the colour scheme.
  static std::string styleSheet(const std::string& name = "style.css");
};

}  // namespace plotloom
