// WelcomeScreen: the first screen: create, import or open a novel, or pick a recent one.
#pragma once

#include "core/date_time.hpp"
#include "core/task.hpp"
#include "models/novel_summary.hpp"
#include "models/project.hpp"
#include "screens/screen_context.hpp"
#include "widgets/import_chooser.hpp"
#include "widgets/import_preview_dialog.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plotloom {

// The age of a last-modified time as the recent list shows it: "5m ago", "2h ago",
// "Yesterday", "3 days ago", or the date as day/month/year after a week. A time after `now`
// (a clock that was changed) reads "just now".
std::string formatProjectAge(const DateTime& time, const DateTime& now);

class WelcomeScreen : public Gtk::ScrolledWindow {
 public:
  // Asks the user for a directory; nothing when they cancel.
  using DirectoryChooser = std::function<Task<std::optional<std::string>>(Gtk::Window* parent)>;

  explicit WelcomeScreen(ScreenContext context);
  ~WelcomeScreen() override;

  // The recent projects shown now, latest change first.
  const std::vector<std::shared_ptr<NovelSummary>>& recentProjects() const { return _recentProjects; }

 private:
  friend struct WelcomeScreenTesting;

  Task<void> _loadRecentProjects();
  void _openProject(std::shared_ptr<NovelProject> project);
  Task<void> _createNewProject();
  Task<void> _openExistingProject();
  // "Import…": a file chosen, previewed and split, made a new novel in the projects folder and
  // opened.
  Task<void> _importNovel();
  // "Restore from Backup…": any novel's backup, opened as a new novel once it is unpacked.
  Task<void> _restoreFromBackup();
  // A listed novel's "Move to Trash…": asked first; its folder goes to the desktop's Trash (never
  // deleted for good), its backups stay.
  Task<void> _trashNovel(std::string directory);
  // Reads the novel in `directory` and, once it is read, opens it; tells the writer why not.
  Task<void> _openFrom(std::string directory);
  void showRecentProjects();
  void showMoreTiles(size_t from);
  Gtk::Window* parentWindow();

  ScreenContext _context;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::vector<std::shared_ptr<NovelSummary>> _recentProjects;
  bool _opening = false;  // a novel is being read to open it
  sigc::connection _moreTiles;  // the next batch of the list
  DirectoryChooser _chooseDirectory;  // "Open Project": the desktop's own chooser
  ImportChooser::Choose _chooseImport;  // "Import…"
  ImportPreviewDialog::Reading _readImport;
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _recentHeading{"Recent Projects"};
  Gtk::ListBox _recentList;
};

}  // namespace plotloom
