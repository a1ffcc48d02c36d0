// MainScreen: the writing workspace of one open novel.
#pragma once

#include "models/project.hpp"
#include "screens/screen_context.hpp"
#include "widgets/app_bar.hpp"

#include <gtkmm/box.h>

#include <memory>

namespace plotloom {

class MainScreen : public Gtk::Box {
 public:
  MainScreen(ScreenContext context, std::shared_ptr<NovelProject> project);

  const std::shared_ptr<NovelProject>& project() const { return _project; }

 private:
  ScreenContext _context;
  std::shared_ptr<NovelProject> _project;
  AppBar _appBar;
};

}  // namespace plotloom
