// ScreenContext: what the application gives every screen.
#pragma once

#include "services/services.hpp"

#include <giomm/simpleactiongroup.h>

namespace plotloom {

class MessageBar;
class Navigator;

struct ScreenContext {
  Navigator& navigator;
  MessageBar& messages;
  Services services;  // handles: copies share the application's stores
  // The window's "win" actions, where screens add their commands; none outside a window.
  Glib::RefPtr<Gio::SimpleActionGroup> windowActions = Glib::RefPtr<Gio::SimpleActionGroup>();
};

}  // namespace plotloom
