// ScreenContext: what the application gives every screen.
#pragma once

namespace plotloom {

class MessageBar;
class Navigator;

struct ScreenContext {
  Navigator& navigator;
  MessageBar& messages;
};

}  // namespace plotloom
