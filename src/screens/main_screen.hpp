// MainScreen: the writing workspace of one open novel.
#pragma once

#include "core/task.hpp"
#include "editing/writing_session.hpp"
#include "models/project.hpp"
#include "models/snapshot.hpp"
#include "services/export_service.hpp"
#include "screens/screen_context.hpp"
#include "widgets/app_bar.hpp"
#include "widgets/side_panels.hpp"

#include <giomm/simpleactiongroup.h>
#include <giomm/menu.h>
#include <gtkmm/box.h>
#include <gtkmm/separator.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>
#include <sigc++/connection.h>

#include <chrono>

#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace plotloom {

class ChapterSidebar;
class OpenNovel;
class EditorWidget;
class NovelSearchPanel;
class PageSidebar;
class SnapshotsPanel;
class TargetProgress;
class WritingStatsRecorder;
struct NovelMatch;

// Keeps which chapter and page are selected, lays out the chapter panel, the page panel and the
// editor, and carries out the writer's changes of chapters and pages through the project store.
// The writing session of the novel owns the open page's document and its saving: the screen
// opens the selected page in it, shows that document in the editor, and redraws when counts
// change or a save lands.
class MainScreen : public Gtk::Box {
 public:
  static constexpr std::chrono::milliseconds kConflictMessageFor{15000};
  // The screen's commands: "novel.export", "novel.new-page", …
  static constexpr const char* kActionPrefix = "novel";

  MainScreen(ScreenContext context, std::shared_ptr<NovelProject> project);
  ~MainScreen() override;

  const std::shared_ptr<NovelProject>& project() const { return _project; }
  const std::shared_ptr<Chapter>& selectedChapter() const { return _selectedChapter; }
  const std::shared_ptr<Page>& selectedPage() const { return _selectedPage; }
  // The editor, while the work area shows it.
  EditorWidget* editor();
  // Where a shortcut pressed outside the page finds its command: the page's editor while one is
  // shown, else the screen.
  Gtk::Widget& commandTarget();
  std::string title() const { return _appBar.title().get_text(); }
  std::string totalText() const {
    return _total.get_visible() ? std::string(_total.get_text()) : std::string();
  }

  WritingSession& session() { return *_session; }
  OpenNovel& novel() { return *_novel; }
  // The session's, for closing the window; then the writing history's last minute.
  Task<std::optional<std::string>> flushAndWait(std::chrono::milliseconds limit);
  // The window is closing: the page takes no more typing, so that what it shows is what is
  // saved, and the last words are saved as by flushAndWait. cancelClose() hands the page back
  // when the writer keeps the window open after all.
  Task<std::optional<std::string>> closeAndWait(std::chrono::milliseconds limit);
  void cancelClose();

  // The store operations of the screen (the panels and the empty-state buttons call them).
  Task<void> _createChapter();
  Task<void> _renameChapter(std::shared_ptr<Chapter> chapter, std::string title);
  Task<void> _deleteChapter(std::shared_ptr<Chapter> chapter);
  Task<void> _reorderChapters(std::vector<std::shared_ptr<Chapter>> chapters);
  Task<void> _createPage();
  Task<void> _renamePage(std::shared_ptr<Page> page, std::string title);
  Task<void> _deletePage(std::shared_ptr<Page> page);
  Task<void> _reorderPages(std::vector<std::shared_ptr<Page>> pages);
  void selectChapter(std::shared_ptr<Chapter> chapter);
  // Writes the manuscript to `path` with what the writer has typed so far, telling progress and
  // the outcome in the message bar.
  Task<void> exportTo(std::string path, ExportOptions options);
  // "Export…": asks where and how, then exports.
  Task<void> _export();
  void selectPage(std::shared_ptr<Page> page);
  // The page before (-1) or after (+1) the selected one in its chapter, when there is one.
  void selectNeighbourPage(int step);

  // Find and replace in the whole novel: the panel beside the page, with the keyboard in its
  // search field.
  void showSearch();
  // The search panel, once it has been shown.
  NovelSearchPanel* searchPanel() { return _search; }
  // Opens the page of a match with the match selected (`inPage`: which of the page's matches).
  void openMatch(const NovelMatch& match, size_t inPage);
  Task<void> _replaceMatch(NovelMatch match, size_t inPage);
  Task<void> _replaceAll();

  // Snapshots: the panel beside the page lists the selected page's; a deleted page comes back
  // from "Deleted Pages".
  void showSnapshots();
  SnapshotsPanel* snapshotsPanel() { return _snapshots; }
  Task<void> _takeSnapshot(std::shared_ptr<Page> page, std::string name);
  Task<void> _restoreSnapshot(std::shared_ptr<Snapshot> snapshot);
  Task<void> _showDeletedPages();
  Task<void> _restoreDeletedPage(std::shared_ptr<Snapshot> snapshot);

  // Targets and the writing history; the recorder once the novel's stats are read.
  const std::shared_ptr<WritingStatsRecorder>& stats() const;
  Task<void> _setTargets();
  Task<void> _setChapterTarget(std::shared_ptr<Chapter> chapter);
  Task<void> _showHistory();
  // Backups: "Back Up Now" and "Restore from Backup…" (the restored novel opens in its place).
  Task<void> _backUpNow();
  Task<void> _restoreFromBackup();
  TargetProgress* todayProgress() { return _todayProgress; }

 private:
  void _selectFirstPage();
  int64_t _getTotalWordCount() const;
  void _buildEmptyState();
  void redraw();
  // After a count changed: the total, and the rows of the open page and its chapter.
  void updateCounts();
  // Saves the editor's pending change before the selection moves away from its page, and drops
  // its suggestion.
  void leaveEditorPage();
  // A conflict copy took the novel from `original`: the writer is told where it is now.
  void onMoved(const std::string& original);
  Gtk::Window* parentWindow();
  // Focus mode: full screen, only the page and its count. Side panels: shown or hidden, hidden
  // by themselves when the window gets too narrow for them beside the page, and back when it
  // widens again.
  void setFocusMode(bool focused);
  void setPanelsShown(bool shown);
  void onFolded(bool folded);
  // Hides the panels for the narrow window; they come back when it widens.
  void foldPanelsAway();
  bool onKeyPressed(GdkEventKey* event);
  Task<void> loadPageSettings();
  void closeToolPanel();
  void showToolPanel(Gtk::Widget& panel);
  Task<void> reloadSnapshots();
  void updateSnapshotsPanel();
  void updateProgress();
  // Waits for a change of the targets to be saved, tells the writer when it could not be.
  Task<void> targetsChanged(Task<void> setting);
  // The page with this id and its chapter, wherever it is now.
  std::pair<std::shared_ptr<Chapter>, std::shared_ptr<Page>> findPage(const std::string& pageId) const;
  // Replaces the page's matches (all of them, or only its n-th): in its open document as one
  // undo step, otherwise through the store, whose save joins `saves`. How many were replaced.
  // `known`: the page's matches, when they were found in the text it still holds.
  size_t replaceInPage(const std::shared_ptr<Chapter>& chapter, const std::shared_ptr<Page>& page,
                       std::optional<size_t> only, std::vector<Task<bool>>& saves,
                       const std::vector<TextMatch>* known = nullptr);
  // Whether the snapshots panel is the one shown beside the page.
  bool snapshotsShown() const;

  ScreenContext _context;
  std::shared_ptr<NovelProject> _project;
  std::shared_ptr<Chapter> _selectedChapter;
  std::shared_ptr<Page> _selectedPage;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::unique_ptr<OpenNovel> _novel;  // the novel's records, store, session, history, backups
  WritingSession* _session = nullptr;  // the novel's
  Glib::RefPtr<Gio::SimpleActionGroup> _actions = Gio::SimpleActionGroup::create();
  std::vector<sigc::connection> _sessionConnections;

  AppBar _appBar;
  Gtk::Label _total;
  Gtk::Separator _appBarRule{Gtk::ORIENTATION_HORIZONTAL};
  SidePanels _body;
  Gtk::Box _panelBox{Gtk::ORIENTATION_HORIZONTAL};
  Glib::RefPtr<Gio::SimpleAction> _focusAction;
  Glib::RefPtr<Gio::SimpleAction> _panelsAction;
  bool _focusMode = false;
  bool _collapsedForWidth = false;  // hidden because the window got narrow, not by the writer
  sigc::connection _pageSettingsChanged;
  ChapterSidebar* _chapters = nullptr;
  PageSidebar* _pages = nullptr;
  Gtk::Box _content{Gtk::ORIENTATION_HORIZONTAL};  // the work area and the tool panel beside it
  Gtk::Stack _work;
  Gtk::Separator _toolRule{Gtk::ORIENTATION_VERTICAL};
  Gtk::Stack _toolPanels;
  NovelSearchPanel* _search = nullptr;
  SnapshotsPanel* _snapshots = nullptr;
  std::string _snapshotsPageId;  // whose snapshots the panel lists
  std::vector<std::shared_ptr<Snapshot>> _pageSnapshots;
  TargetProgress* _todayProgress = nullptr;
  Glib::RefPtr<Gio::Menu> _novelMenu;
  EditorWidget* _editor = nullptr;
  Gtk::Box* _emptyState = nullptr;
  std::string _emptyStateKind;
};

}  // namespace plotloom
