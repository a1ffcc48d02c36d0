// SettingsScreen: the AI completion's settings.
#include "screens/settings_screen.hpp"

#include "screens/navigator.hpp"

namespace plotloom {

SettingsScreen::SettingsScreen(ScreenContext context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _context(context) {
  get_style_context()->add_class("plotloom-screen");
  _appBar.addBackButton([this] { _context.navigator.pop(); });
  pack_start(_appBar, Gtk::PACK_SHRINK);
  show_all();
}

}  // namespace plotloom
