// MainScreen: the writing workspace of one open novel.
#pragma once

#include "core/task.hpp"
#include "editing/writing_session.hpp"
#include "models/project.hpp"
#include "services/export_service.hpp"
#include "screens/screen_context.hpp"
#include "widgets/app_bar.hpp"
#include "widgets/side_panels.hpp"

#include <gtkmm/box.h>
#include <gtkmm/separator.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>
#include <sigc++/connection.h>

#include <chrono>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plotloom {

class ChapterSidebar;
class EditorWidget;
class PageSidebar;

// Keeps which chapter and page are selected, lays out the chapter panel, the page panel and the
// editor, and carries out the writer's changes of chapters and pages through the project store.
// The writing session of the novel owns the open page's document and its saving: the screen
// opens the selected page in it, shows that document in the editor, and redraws when counts
// change or a save lands.
class MainScreen : public Gtk::Box {
 public:
  static constexpr std::chrono::milliseconds kConflictMessageFor{15000};

  MainScreen(ScreenContext context, std::shared_ptr<NovelProject> project);
  ~MainScreen() override;

  const std::shared_ptr<NovelProject>& project() const { return _project; }
  const std::shared_ptr<Chapter>& selectedChapter() const { return _selectedChapter; }
  const std::shared_ptr<Page>& selectedPage() const { return _selectedPage; }
  // The editor, while the work area shows it.
  EditorWidget* editor();
  std::string title() const { return _appBar.title().get_text(); }
  std::string totalText() const {
    return _total.get_visible() ? std::string(_total.get_text()) : std::string();
  }

  WritingSession& session() { return *_session; }
  // The session's, for closing the window.
  Task<std::optional<std::string>> flushAndWait(std::chrono::milliseconds limit) {
    return _session->flushAndWait(limit);
  }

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

 private:
  void _selectFirstPage();
  int64_t _getTotalWordCount() const;
  void _buildEmptyState();
  void redraw();
  // Saves the editor's pending change before the selection moves away from its page, and drops
  // its suggestion.
  void leaveEditorPage();
  // A store operation through the session: the result, or nothing when it failed (the writer
  // was told) or the screen has gone meanwhile (then `this` must not be touched).
  template <typename T>
  Task<std::optional<T>> stored(Task<T> operation, std::string what);
  Task<bool> stored(Task<void> operation, std::string what);
  void _onConflictCopy(const std::shared_ptr<NovelProject>& project, const std::string& original);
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

  ScreenContext _context;
  std::shared_ptr<NovelProject> _project;
  std::shared_ptr<Chapter> _selectedChapter;
  std::shared_ptr<Page> _selectedPage;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::unique_ptr<WritingSession> _session;
  Glib::RefPtr<Gio::SimpleActionGroup> _actions;  // the window's, or the screen's own
  bool _exporting = false;
  std::vector<sigc::connection> _sessionConnections;
  sigc::connection _conflictCopies;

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
  Gtk::Stack _work;
  EditorWidget* _editor = nullptr;
  Gtk::Box* _emptyState = nullptr;
  std::string _emptyStateKind;
};

}  // namespace plotloom
