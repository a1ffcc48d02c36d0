// WelcomeScreenTesting: what tests may do to a welcome screen beyond its public interface.
#pragma once

#include "screens/welcome_screen.hpp"

namespace plotloom {

struct WelcomeScreenTesting {
  // Puts `chooser` in the place of the desktop's directory chooser.
  static void useDirectoryChooser(WelcomeScreen& screen, WelcomeScreen::DirectoryChooser chooser) {
    screen._chooseDirectory = std::move(chooser);
  }
  // Puts `chooser` in the place of the desktop's file chooser of "Import…".
  static void useImportChooser(WelcomeScreen& screen, ImportChooser::Choose chooser) {
    screen._chooseImport = std::move(chooser);
  }
  // Reads the chosen file with `read` rather than ImportService::read.
  static void useImportReader(WelcomeScreen& screen, ImportPreviewDialog::Reading read) {
    screen._readImport = std::move(read);
  }
};

}  // namespace plotloom
