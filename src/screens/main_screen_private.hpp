// MainScreenTesting: what tests may do to a workspace beyond its public interface.
#pragma once

#include "screens/main_screen.hpp"
#include "widgets/import_preview_dialog.hpp"

namespace plotloom {

struct MainScreenTesting {
  // Puts `chooser` in the place of the desktop's file chooser of "Import Chapters…".
  static void useImportChooser(MainScreen& screen, ImportChooser::Choose chooser) {
    screen._chooseImport = std::move(chooser);
  }
  // Reads the chosen file with `read` rather than ImportService::read.
  static void useImportReader(MainScreen& screen, ImportPreviewDialog::Reading read) {
    screen._readImport = std::move(read);
  }
};

}  // namespace plotloom
