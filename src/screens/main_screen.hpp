// MainScreen: the writing workspace of one open novel.
#pragma once

#include "core/task.hpp"
#include "models/project.hpp"
#include "screens/screen_context.hpp"
#include "widgets/app_bar.hpp"

#include <gtkmm/box.h>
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
// editor, carries out every change through the project store and saves what the editor hands
// over into the page it belongs to.
class MainScreen : public Gtk::Box {
 public:
  static constexpr std::chrono::milliseconds kRetrySavingEvery{10000};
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

  // Hands the editor's last change to the store and waits, at most `limit`, until every store
  // operation and manifest write of the project has finished: for closing the window. After a
  // failed save it tries once more; the result is why the project is still not on disk, or
  // nothing when it is.
  Task<std::optional<std::string>> flushAndWait(std::chrono::milliseconds limit);

  // The store operations of the screen (the panels and the empty-state buttons call them).
  Task<void> _createChapter();
  Task<void> _renameChapter(std::shared_ptr<Chapter> chapter, std::string title);
  Task<void> _deleteChapter(std::shared_ptr<Chapter> chapter);
  Task<void> _reorderChapters(std::vector<std::shared_ptr<Chapter>> chapters);
  Task<void> _createPage();
  Task<void> _renamePage(std::shared_ptr<Page> page, std::string title);
  Task<void> _deletePage(std::shared_ptr<Page> page);
  Task<void> _reorderPages(std::vector<std::shared_ptr<Page>> pages);
  void _onContentChanged(std::shared_ptr<Page> page, const std::string& text);
  void selectChapter(std::shared_ptr<Chapter> chapter);
  void selectPage(std::shared_ptr<Page> page);

 private:
  class PendingOperation;

  void _selectFirstPage();
  // The chapter of the project that holds the page (by id), or nothing once it is gone.
  std::shared_ptr<Chapter> chapterOf(const std::shared_ptr<Page>& page) const;
  // The page's live word count while the writer types, in memory only.
  void onWordCountChanged(const std::shared_ptr<Page>& page, int64_t count);
  int64_t _getTotalWordCount() const;
  void _buildEmptyState();
  void redraw();
  // Saves the editor's pending change before the selection moves away from its page, and drops
  // its suggestion.
  void leaveEditorPage();
  void reportFailure(const std::string& what, const std::exception& error);
  // Waits for one store operation, counted as pending so that closing waits for it; a failure is
  // told to the writer as "Could not save <what>: …" and retried. The result, or nothing when it
  // failed or the screen has gone meanwhile (then `this` must not be touched).
  template <typename T>
  Task<std::optional<T>> stored(Task<T> operation, std::string what);
  // The same for an operation without a result: whether it succeeded and the screen is still there.
  Task<bool> stored(Task<void> operation, std::string what);
  Task<void> savePage(std::shared_ptr<Chapter> chapter, std::shared_ptr<Page> page, std::string text);
  // After a failed save: writes the whole project again every little while until it succeeds.
  Task<void> _retrySaving();
  void _onConflictCopy(const std::shared_ptr<NovelProject>& project, const std::string& original);
  Gtk::Window* parentWindow();

  ScreenContext _context;
  std::shared_ptr<NovelProject> _project;
  std::shared_ptr<Chapter> _selectedChapter;
  std::shared_ptr<Page> _selectedPage;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  int _pendingOperations = 0;
  std::optional<std::string> _saveFailure;  // why the last save failed, until one succeeds
 public:
  std::chrono::milliseconds _retrySavingEvery = kRetrySavingEvery;  // shorter in tests

 private:
  bool _retrying = false;
  sigc::connection _conflictCopies;

  AppBar _appBar;
  Gtk::Label _total;
  Gtk::Box _body{Gtk::ORIENTATION_HORIZONTAL};
  ChapterSidebar* _chapters = nullptr;
  PageSidebar* _pages = nullptr;
  Gtk::Stack _work;
  EditorWidget* _editor = nullptr;
  Gtk::Box* _emptyState = nullptr;
  std::string _emptyStateKind;
};

}  // namespace plotloom
