// WelcomeScreenTesting: what tests may do to a welcome screen beyond its public interface.
#pragma once

#include "screens/welcome_screen.hpp"

namespace plotloom {

struct WelcomeScreenTesting {
  // Puts `chooser` in the place of the desktop's directory chooser.
  static void useDirectoryChooser(WelcomeScreen& screen, WelcomeScreen::DirectoryChooser chooser) {
    screen._chooseDirectory = std::move(chooser);
  }
};

}  // namespace plotloom
