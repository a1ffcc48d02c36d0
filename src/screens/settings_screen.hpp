// SettingsScreen: the AI completion's settings.
#pragma once

#include "screens/screen_context.hpp"
#include "widgets/app_bar.hpp"

#include <gtkmm/box.h>

namespace plotloom {

class SettingsScreen : public Gtk::Box {
 public:
  explicit SettingsScreen(ScreenContext context);

 private:
  ScreenContext _context;
  AppBar _appBar{"Settings"};
};

}  // namespace plotloom
