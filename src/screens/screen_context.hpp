// ScreenContext: what the application gives every screen.
#pragma once

#include "services/services.hpp"

namespace plotloom {

class MessageBar;
class Navigator;

struct ScreenContext {
  Navigator& navigator;
  MessageBar& messages;
  Services services;  // handles: copies share the application's stores
};

}  // namespace plotloom
