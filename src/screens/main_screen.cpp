// MainScreen: the writing workspace of one open novel.
#include "screens/main_screen.hpp"

#include "screens/navigator.hpp"

#include <gtkmm/label.h>

namespace plotloom {

MainScreen::MainScreen(ScreenContext context, std::shared_ptr<NovelProject> project)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      _context(context),
      _project(std::move(project)),
      _appBar(_project->title) {
  get_style_context()->add_class("plotloom-screen");
  _appBar.addIconButton("emblem-system-symbolic", "Settings",
                        [this] { _context.navigator.push("/settings"); });
  pack_start(_appBar, Gtk::PACK_SHRINK);
  auto* body = Gtk::manage(new Gtk::Label(_project->path));
  body->get_style_context()->add_class("dim");
  pack_start(*body, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

}  // namespace plotloom
