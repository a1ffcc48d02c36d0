// ShowInFiles: a file shown in the desktop's file manager.
#pragma once

#include "core/task.hpp"

#include <gtkmm/window.h>

#include <string>

namespace plotloom {

class ShowInFiles {
 public:
  // Opens the file's folder with the file selected, through the file manager's D-Bus interface
  // (org.freedesktop.FileManager1); without one, the folder opens in the default application.
  // Nothing is said when neither can be done: the message that offered it names the place.
  static Task<void> show(std::string path, Gtk::Window* parent);
};

}  // namespace plotloom
