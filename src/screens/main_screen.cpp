// MainScreen: the writing workspace of one open novel.
#include "screens/main_screen.hpp"

#include "core/files.hpp"
#include "core/gio.hpp"
#include "core/text.hpp"
#include "screens/navigator.hpp"
#include "services/project_service.hpp"
#include "services/snapshot_store.hpp"
#include "services/writing_stats_service.hpp"
#include "novel/open_novel.hpp"
#include "widgets/chapter_sidebar.hpp"
#include "widgets/deleted_pages_dialog.hpp"
#include "widgets/dialogs.hpp"
#include "widgets/editor_widget.hpp"
#include "widgets/history_dialog.hpp"
#include "widgets/message_bar.hpp"
#include "widgets/novel_search_panel.hpp"
#include "widgets/page_sidebar.hpp"
#include "widgets/restore_backup_dialog.hpp"
#include "widgets/shortcuts.hpp"
#include "widgets/snapshots_panel.hpp"
#include "widgets/target_progress.hpp"
#include "widgets/targets_dialog.hpp"

#include <giomm/menu.h>
#include <gtkmm/button.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>
#include <gtkmm/togglebutton.h>
#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <variant>

namespace plotloom {

using namespace std::chrono_literals;

namespace {

template <typename Record>
std::shared_ptr<Record> lowestOrder(const std::vector<std::shared_ptr<Record>>& records) {
  auto first = std::min_element(records.begin(), records.end(),
                                [](const auto& a, const auto& b) { return a->order < b->order; });
  return first == records.end() ? nullptr : *first;
}

}  // namespace

MainScreen::MainScreen(ScreenContext context, std::shared_ptr<NovelProject> project)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _context(context), _project(std::move(project)), _appBar("") {
  get_style_context()->add_class("plotloom-screen");
  _total.get_style_context()->add_class("dim");
  _total.set_no_show_all(true);
  _todayProgress = Gtk::manage(new TargetProgress("Today's target"));
  _todayProgress->set_valign(Gtk::ALIGN_CENTER);
  _appBar.addTrailing(*_todayProgress);
  _appBar.addTrailing(_total);
  // The screen's commands are its own, on itself: they go when it goes, and a screen that
  // takes its place brings its own.
  insert_action_group(kActionPrefix, _actions);
  _actions->add_action("export", [this] { _export().detach(); });
  _actions->add_action("new-chapter", [this] { _createChapter().detach(); });
  _actions->add_action("new-page", [this] { _createPage().detach(); });
  _actions->add_action("previous-page", [this] { selectNeighbourPage(-1); });
  _actions->add_action("next-page", [this] { selectNeighbourPage(+1); });
  _actions->add_action("search-novel", [this] { showSearch(); });
  _actions->add_action("take-snapshot", [this] {
    if (!_selectedPage) return;
    showSnapshots();
    _takeSnapshot(_selectedPage, "").detach();
  });
  _actions->add_action("snapshots", [this] { showSnapshots(); });
  _actions->add_action("deleted-pages", [this] { _showDeletedPages().detach(); });
  _actions->add_action("word-targets", [this] { _setTargets().detach(); });
  _actions->add_action("writing-history", [this] { _showHistory().detach(); });
  _actions->add_action("back-up-now", [this] { _backUpNow().detach(); });
  _actions->add_action("restore-backup", [this] { _restoreFromBackup().detach(); });
  _actions->add_action("settings", [this] {
    setFocusMode(false);
    _context.navigator.push("/settings");
  });
  // Stateful: the toolbar's and the app bar's toggles show the state; activating flips it.
  _focusAction = Gio::SimpleAction::create_bool("focus-mode", false);
  _focusAction->signal_change_state().connect([this](const Glib::VariantBase& state) {
    setFocusMode(Glib::VariantBase::cast_dynamic<Glib::Variant<bool>>(state).get());
  });
  _actions->add_action(_focusAction);
  _panelsAction = Gio::SimpleAction::create_bool("toggle-panels", true);
  _panelsAction->signal_change_state().connect([this](const Glib::VariantBase& state) {
    _collapsedForWidth = false;
    setPanelsShown(Glib::VariantBase::cast_dynamic<Glib::Variant<bool>>(state).get());
  });
  _actions->add_action(_panelsAction);
  // The novel's own commands, in the chapter panel's menu and the main menu.
  _novelMenu = Gio::Menu::create();
  _novelMenu->append("Word Targets\u2026", "novel.word-targets");
  _novelMenu->append("Writing History", "novel.writing-history");
  _novelMenu->append("Deleted Pages\u2026", "novel.deleted-pages");
  auto menu = Gio::Menu::create();
  auto files = Gio::Menu::create();
  files->append("Open Another Novel\u2026", "win.open");
  files->append("Export\u2026", "novel.export");
  menu->append_section(files);
  menu->append_section(_novelMenu);
  auto backups = Gio::Menu::create();
  backups->append("Back Up Now", "novel.back-up-now");
  backups->append("Restore from Backup\u2026", "novel.restore-backup");
  menu->append_section(backups);
  auto help = Gio::Menu::create();
  help->append("Keyboard Shortcuts", "win.show-help-overlay");
  menu->append_section(help);
  auto* menuButton = Gtk::manage(new Gtk::MenuButton());
  menuButton->set_image_from_icon_name("open-menu-symbolic", Gtk::ICON_SIZE_BUTTON);
  menuButton->set_relief(Gtk::RELIEF_NONE);
  menuButton->set_menu_model(menu);
  menuButton->set_tooltip_text("Main menu");
  menuButton->get_accessible()->set_name("Main menu");
  _appBar.addTrailing(*menuButton);
  _appBar.addIconButton("system-search-symbolic", "Search the Novel", [this] { showSearch(); })
      .set_tooltip_text(Shortcuts::withShortcut("Search the novel", "novel.search-novel"));
  _appBar.addIconButton("emblem-system-symbolic", "Settings", [this] { _actions->activate_action("settings"); })
      .set_tooltip_text(Shortcuts::withShortcut("Settings", "novel.settings"));
  auto* panelsToggle = Gtk::manage(new Gtk::ToggleButton());
  panelsToggle->set_image_from_icon_name("sidebar-show-symbolic", Gtk::ICON_SIZE_BUTTON);
  panelsToggle->set_relief(Gtk::RELIEF_NONE);
  panelsToggle->set_valign(Gtk::ALIGN_CENTER);
  panelsToggle->set_tooltip_text(Shortcuts::withShortcut("Side panels", "novel.toggle-panels"));
  panelsToggle->get_accessible()->set_name("Side panels");
  gtk_actionable_set_action_name(GTK_ACTIONABLE(panelsToggle->gobj()), "novel.toggle-panels");
  _appBar.addLeading(*panelsToggle);
  pack_start(_appBar, Gtk::PACK_SHRINK);
  pack_start(_appBarRule, Gtk::PACK_SHRINK);

  _chapters = Gtk::manage(new ChapterSidebar());
  _pages = Gtk::manage(new PageSidebar());
  _pages->set_no_show_all(true);
  _panelBox.pack_start(*_chapters, Gtk::PACK_SHRINK);
  _panelBox.pack_start(*_pages, Gtk::PACK_SHRINK);
  _body.setPanels(_panelBox);
  _toolPanels.set_no_show_all(true);
  _toolRule.set_no_show_all(true);
  _content.pack_start(_work, Gtk::PACK_EXPAND_WIDGET);
  _content.pack_start(_toolRule, Gtk::PACK_SHRINK);
  _content.pack_start(_toolPanels, Gtk::PACK_SHRINK);
  _body.setContent(_content);
  _body.signalFoldedChanged().connect(sigc::mem_fun(*this, &MainScreen::onFolded));
  pack_start(_body, Gtk::PACK_EXPAND_WIDGET);

  _novel = std::make_unique<OpenNovel>(_context.services.projects, _context.services.preferences, _project,
                                       [this](const std::string& line) { _context.messages.show(line); });
  _session = &_novel->session();
  // Typing and saving change counts only: the rows of the open page and its chapter follow.
  _sessionConnections.push_back(_session->signalCountsChanged().connect([this] { updateCounts(); }));
  _sessionConnections.push_back(_session->signalSaved().connect([this] {
    updateCounts();
    updateSnapshotsPanel();
  }));
  _sessionConnections.push_back(_novel->signalStatsLoaded().connect([this] {
    updateProgress();
    redraw();  // the targets, in both panels
  }));
  _sessionConnections.push_back(_novel->signalStatsChanged().connect([this] { updateProgress(); }));
  _sessionConnections.push_back(_novel->signalMoved().connect([this](std::string original) { onMoved(original); }));

  signal_key_press_event().connect(sigc::mem_fun(*this, &MainScreen::onKeyPressed));
  _pageSettingsChanged = _context.services.page.signalChanged().connect([this] {
    if (_editor) _editor->applySettings(_context.services.page.settings());
  });

  // Opening: the first chapter and its first page, when there are any.
  _selectedChapter = lowestOrder(_project->chapters);
  _selectFirstPage();
  show_all();
  redraw();
  loadPageSettings().detach();
}

Task<void> MainScreen::_backUpNow() {
  auto backing = _novel->backUpNow();
  co_await backing;
}

Task<void> MainScreen::_restoreFromBackup() {
  std::weak_ptr<bool> alive = _alive;
  auto reading = BackupService::fromPreferences(_context.services.preferences);
  BackupService service = co_await reading;
  if (alive.expired()) co_return;  // the screen went while the preferences were read
  std::vector<BackupArchive> archives;
  try {
    auto listing = service.list(_project->id);
    archives = co_await listing;
  } catch (const std::exception& e) {
    if (!alive.expired()) _context.messages.show("Could not list the backups: " + std::string(e.what()));
    co_return;
  }
  if (alive.expired()) co_return;
  // Beside the novel, never over it.
  const std::string parent = _project->path.substr(0, _project->path.rfind('/'));
  auto restoring = RestoreBackupDialog::chooseAndRestore(parentWindow(), std::move(archives), false, parent,
                                                         [this, alive](std::string message) {
                                                           if (!alive.expired()) _context.messages.show(message);
                                                         });
  auto restored = co_await restoring;
  if (!restored || alive.expired()) co_return;
  std::shared_ptr<NovelProject> project;
  try {
    auto opening = _context.services.projects.openProject(*restored);
    project = co_await opening;
  } catch (const std::exception& e) {
    if (!alive.expired()) _context.messages.show("Could not open the restored novel: " + std::string(e.what()));
    co_return;
  }
  if (alive.expired() || !project) co_return;
  // The novel written so far is saved and closed as when another one is opened.
  leaveEditorPage();
  _context.navigator.replace("/editor", project);
}

const std::shared_ptr<WritingStatsRecorder>& MainScreen::stats() const {
  return _novel->stats();
}

Task<std::optional<std::string>> MainScreen::flushAndWait(std::chrono::milliseconds limit) {
  return _novel->flushAndWait(limit);
}

Task<std::optional<std::string>> MainScreen::closeAndWait(std::chrono::milliseconds limit) {
  if (_editor) _editor->textView().set_editable(false);
  auto flushing = flushAndWait(limit);
  co_return co_await flushing;
}

void MainScreen::cancelClose() {
  if (_editor) _editor->textView().set_editable(true);
}

void MainScreen::updateProgress() {
  const auto& stats = _novel->stats();
  if (!stats) return;
  _todayProgress->setProgress(stats->wordsToday(), stats->targets().daily,
                              std::to_string(stats->wordsToday()) + " words written today, " +
                                  std::to_string(stats->wordsThisSession()) + " in this session");
}

Task<void> MainScreen::loadPageSettings() {
  auto page = _context.services.page;
  try {
    auto load = page.load();
    co_await load;
  } catch (const std::exception& e) {
    // The defaults stay in force; the settings screen tells what could not be read.
    std::fprintf(stderr, "[Main] Could not read the page settings: %s\n", e.what());
  }
}

void MainScreen::setFocusMode(bool focused) {
  if (focused == _focusMode) return;
  _focusMode = focused;
  _focusAction->set_state(Glib::Variant<bool>::create(focused));
  _appBar.set_visible(!focused);
  _appBarRule.set_visible(!focused);
  _panelBox.set_visible(!focused);
  if (focused) closeToolPanel();
  if (_editor) _editor->setFocusMode(focused);
  if (auto* window = parentWindow()) {
    if (focused)
      window->fullscreen();
    else
      window->unfullscreen();
  }
  // The page keeps the keyboard, so the writer types on at once.
  if (focused && editor()) editor()->textView().grab_focus();
}

void MainScreen::setPanelsShown(bool shown) {
  _panelsAction->set_state(Glib::Variant<bool>::create(shown));
  _body.setPanelsShown(shown);
}

void MainScreen::onFolded(bool folded) {
  // Narrow: the page first, the panels one click away. Wide again: back as they were.
  if (folded && _body.panelsShown()) {
    foldPanelsAway();
  } else if (!folded && _collapsedForWidth) {
    setPanelsShown(true);
    _collapsedForWidth = false;
  }
}

void MainScreen::foldPanelsAway() {
  setPanelsShown(false);
  _collapsedForWidth = true;
}

bool MainScreen::onKeyPressed(GdkEventKey* event) {
  // Escape leaves focus mode once nothing inside wanted it (a shown suggestion takes it first).
  if (_focusMode && event->keyval == GDK_KEY_Escape &&
      (event->state & gtk_accelerator_get_default_mod_mask()) == 0) {
    setFocusMode(false);
    return true;
  }
  return false;
}

MainScreen::~MainScreen() {
  // The novel is closed (the window, or another novel opened): when it changed, its backup is
  // made after the screen has gone, never holding up the close.
  _pageSettingsChanged.disconnect();
  if (_focusMode)
    if (auto* window = parentWindow()) window->unfullscreen();
  for (auto& connection : _sessionConnections) connection.disconnect();
  _alive.reset();
}

EditorWidget* MainScreen::editor() {
  return _editor && _work.get_visible_child() == _editor ? _editor : nullptr;
}

Gtk::Widget& MainScreen::commandTarget() {
  if (auto* shown = editor()) return *shown;
  return *this;
}

Gtk::Window* MainScreen::parentWindow() {
  return dynamic_cast<Gtk::Window*>(get_toplevel());
}

void MainScreen::_selectFirstPage() {
  _selectedPage = _selectedChapter ? lowestOrder(_selectedChapter->pages) : nullptr;
}

int64_t MainScreen::_getTotalWordCount() const {
  return _selectedChapter ? OpenNovel::wordsIn(*_selectedChapter) : 0;
}

void MainScreen::leaveEditorPage() {
  _session->flush();
  if (_editor) _editor->clearSuggestion();
}

void MainScreen::onMoved(const std::string& original) {
  const auto& project = _project;
  auto folderName = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  redraw();  // the novel's new title
  _context.messages.show("Another window or program saved \"" + folderName(original) +
                             "\" meanwhile. Your version is kept beside it as \"" + folderName(project->path) +
                             "\", and your writing is saved there from now on.",
                         kConflictMessageFor);
}

void MainScreen::selectChapter(std::shared_ptr<Chapter> chapter) {
  leaveEditorPage();
  // The chapter left gets its file now.
  _session->writeChapterFiles();
  _selectedChapter = std::move(chapter);
  _selectFirstPage();
  redraw();
}

void MainScreen::selectNeighbourPage(int step) {
  if (!_selectedChapter || !_selectedPage) return;
  // In the order the page panel shows.
  auto pages = _selectedChapter->pages;
  std::stable_sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
  auto at = std::find_if(pages.begin(), pages.end(), [&](const auto& page) { return page->id == _selectedPage->id; });
  if (at == pages.end()) return;
  const auto index = (at - pages.begin()) + step;
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(pages.size())) return;
  selectPage(pages[static_cast<size_t>(index)]);
}

void MainScreen::selectPage(std::shared_ptr<Page> page) {
  leaveEditorPage();
  _selectedPage = std::move(page);
  redraw();
}

// --- Redrawing from the state -------------------------------------------------------------

void MainScreen::updateCounts() {
  _total.set_text(wordCountText(_getTotalWordCount()));
  auto document = _session->document();
  auto page = document ? document->page() : nullptr;
  auto chapter = _session->chapterOf(page);
  _chapters->updateCount(chapter);
  if (chapter && _selectedChapter && chapter->id == _selectedChapter->id) _pages->updateCount(page);
}

void MainScreen::redraw() {
  if (_selectedPage)
    _appBar.setTitle(_selectedPage->title);
  else if (_selectedChapter)
    _appBar.setTitle(_selectedChapter->title);
  else
    _appBar.setTitle("No Chapter Selected");
  _total.set_text(wordCountText(_getTotalWordCount()));
  _total.set_visible(_selectedChapter != nullptr);

  std::weak_ptr<bool> alive = _alive;
  ChapterSidebarInputs chapterInputs;
  chapterInputs.project = _project;
  chapterInputs.selectedChapter = _selectedChapter;
  chapterInputs.onChapterSelected = [this](std::shared_ptr<Chapter> chapter) {
    selectChapter(std::move(chapter));
  };
  chapterInputs.onAddChapter = [this] { _createChapter().detach(); };
  chapterInputs.onDeleteChapter = [this](std::shared_ptr<Chapter> chapter) {
    _deleteChapter(std::move(chapter)).detach();
  };
  chapterInputs.onRenameChapter = [this](std::shared_ptr<Chapter> chapter, std::string title) {
    _renameChapter(std::move(chapter), std::move(title)).detach();
  };
  chapterInputs.onReorderChapters = [this](std::vector<std::shared_ptr<Chapter>> chapters) {
    _reorderChapters(std::move(chapters)).detach();
  };
  chapterInputs.onSetChapterTarget = [this](std::shared_ptr<Chapter> chapter) {
    _setChapterTarget(std::move(chapter)).detach();
  };
  if (const auto& stats = _novel->stats()) {
    chapterInputs.novelTarget = stats->targets().novel;
    chapterInputs.chapterTargets = stats->targets().chapters;
  }
  chapterInputs.novelMenu = _novelMenu;
  _chapters->update(std::move(chapterInputs));

  _pages->set_visible(_selectedChapter != nullptr);
  if (_selectedChapter) {
    PageSidebarInputs pageInputs;
    pageInputs.chapter = _selectedChapter;
    pageInputs.selectedPage = _selectedPage;
    pageInputs.onPageSelected = [this](std::shared_ptr<Page> page) {
      selectPage(std::move(page));
      // Narrow, the panels stand in for the page: a page picked, the page comes back.
      if (_body.folded() && _body.panelsShown()) foldPanelsAway();
    };
    pageInputs.onAddPage = [this] { _createPage().detach(); };
    pageInputs.onDeletePage = [this](std::shared_ptr<Page> page) { _deletePage(std::move(page)).detach(); };
    pageInputs.onRenamePage = [this](std::shared_ptr<Page> page, std::string title) {
      _renamePage(std::move(page), std::move(title)).detach();
    };
    pageInputs.onReorderPages = [this](std::vector<std::shared_ptr<Page>> pages) {
      _reorderPages(std::move(pages)).detach();
    };
    pageInputs.onTakeSnapshot = [this](std::shared_ptr<Page> page) {
      showSnapshots();
      _takeSnapshot(std::move(page), "").detach();
    };
    pageInputs.onShowSnapshots = [this](std::shared_ptr<Page> page) {
      if (!_selectedPage || _selectedPage->id != page->id) selectPage(page);
      showSnapshots();
    };
    _pages->update(std::move(pageInputs));
  }

  if (_selectedChapter && _selectedPage) {
    if (!_editor) {
      _editor = Gtk::manage(new EditorWidget(_context.services.completion));
      _editor->applySettings(_context.services.page.settings());
      _editor->setFocusMode(_focusMode);
      _work.add(*_editor, "editor");
      _editor->show();
    }
    _editor->setDocument(_session->open(_selectedPage));
    _work.set_visible_child(*_editor);
  } else {
    // No page shown: its last change is handed over, and nothing stays open.
    _session->open(nullptr);
    if (_editor) _editor->setDocument(Glib::RefPtr<PageDocument>());
    _buildEmptyState();
  }
  // The snapshots panel follows the selected page.
  if (snapshotsShown() && _snapshotsPageId != (_selectedPage ? _selectedPage->id : "")) reloadSnapshots().detach();
}

void MainScreen::_buildEmptyState() {
  std::string kind = _selectedChapter ? "page" : "chapter";
  if (!_emptyState || kind != _emptyStateKind) {
    if (_emptyState) gtk_widget_destroy(GTK_WIDGET(_emptyState->gobj()));
    _emptyStateKind = kind;
    bool chapter = kind == "chapter";
    _emptyState = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
    _emptyState->set_halign(Gtk::ALIGN_CENTER);
    _emptyState->set_valign(Gtk::ALIGN_CENTER);
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name(chapter ? "x-office-document-symbolic" : "text-x-generic-symbolic",
                             Gtk::ICON_SIZE_DIALOG);
    icon->set_pixel_size(64);
    icon->set_opacity(0.4);
    auto* heading = Gtk::manage(new Gtk::Label(chapter ? "No chapters yet" : "No pages yet"));
    heading->get_style_context()->add_class("section-title");
    auto* guidance = Gtk::manage(new Gtk::Label(chapter ? "Create a new chapter to start writing"
                                                        : "Create a new page to start writing"));
    guidance->get_style_context()->add_class("dim");
    auto* button = Gtk::manage(new Gtk::Button(chapter ? "Create Chapter" : "Create Page"));
    button->set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
    button->set_always_show_image(true);
    button->get_style_context()->add_class("suggested-action");
    button->set_halign(Gtk::ALIGN_CENTER);
    button->signal_clicked().connect([this, chapter] {
      if (chapter)
        _createChapter().detach();
      else
        _createPage().detach();
    });
    _emptyState->pack_start(*icon, Gtk::PACK_SHRINK);
    _emptyState->pack_start(*heading, Gtk::PACK_SHRINK);
    _emptyState->pack_start(*guidance, Gtk::PACK_SHRINK);
    _emptyState->pack_start(*button, Gtk::PACK_SHRINK);
    _work.add(*_emptyState, "empty-" + kind);
    _emptyState->show_all();
  }
  _work.set_visible_child(*_emptyState);
}

// --- Searching the novel ----------------------------------------------------------------------

void MainScreen::showSearch() {
  setFocusMode(false);
  if (!_search) {
    _search = Gtk::manage(new NovelSearchPanel());
    // What the writer typed last is in the records once handed over.
    _search->setPages([this] {
      _session->flush();
      return NovelSearch::pagesOf(*_project);
    });
    _search->signalOpen().connect([this](const NovelMatch& match, size_t inPage) { openMatch(match, inPage); });
    _search->signalReplace().connect(
        [this](const NovelMatch& match, size_t inPage) { _replaceMatch(match, inPage).detach(); });
    _search->signalReplaceAll().connect([this] { _replaceAll().detach(); });
    _search->signalClose().connect([this] { closeToolPanel(); });
    _toolPanels.add(*_search, "search");
  }
  showToolPanel(*_search);
  _search->focusQuery();
  // The novel may have changed since the last search.
  if (!_search->query().empty()) _search->search();
}

void MainScreen::showToolPanel(Gtk::Widget& panel) {
  setFocusMode(false);
  _toolPanels.set_visible_child(panel);
  _toolPanels.show();
  _toolRule.show();
}

void MainScreen::closeToolPanel() {
  if (!_toolPanels.get_visible()) return;
  _toolPanels.hide();
  _toolRule.hide();
  if (auto* shown = editor()) shown->textView().grab_focus();
}

void MainScreen::openMatch(const NovelMatch& match, size_t inPage) {
  auto [chapter, page] = findPage(match.pageId);
  if (!page) {
    // Deleted or moved meanwhile.
    if (_search) _search->search();
    return;
  }
  if (!_selectedChapter || _selectedChapter->id != chapter->id) selectChapter(chapter);
  if (!_selectedPage || _selectedPage->id != page->id) selectPage(page);
  auto document = _session->document();
  auto* shown = editor();
  if (!document || !shown || !_search) return;
  // Found again in the page as it is now: the n-th match of the page is the one chosen.
  auto found = NovelSearch::findInText(document->plainText(), _search->query(), _search->options());
  if (inPage >= found.size()) return;
  document->selectText(found[inPage]);
  shown->textView().scroll_to(document->get_insert(), 0.2);
  shown->textView().grab_focus();
}

size_t MainScreen::replaceInPage(const std::shared_ptr<Chapter>& chapter, const std::shared_ptr<Page>& page,
                                 std::optional<size_t> only, std::vector<Task<bool>>& saves,
                                 const std::vector<TextMatch>* known) {
  const auto needle = _search->query();
  const auto options = _search->options();
  const auto replacement = _search->replacement();
  auto pick = [&](std::vector<TextMatch> found) {
    if (!only) return found;
    return *only < found.size() ? std::vector<TextMatch>{found[*only]} : std::vector<TextMatch>{};
  };
  auto document = _session->document();
  if (document && document->page() && document->page()->id == page->id) {
    // The page being written: an edit of its document, which the writer can undo.
    auto found = pick(NovelSearch::findInText(document->plainText(), needle, options));
    document->replaceRanges(found, replacement);
    return found.size();
  }
  auto found = pick(known ? *known : NovelSearch::findInText(page->content, needle, options));
  if (found.empty()) return 0;
  std::string content = page->content;
  std::vector<DocumentOperation> formatting = page->formatting;
  NovelSearch::replaceMatches(content, formatting, found, replacement);
  saves.push_back(_novel->stored(_context.services.projects.savePage(_project, chapter, page, std::move(content),
                                                             std::move(formatting)),
                         "the replacement in \"" + page->title + "\""));
  _session->chapterChanged(chapter);
  return found.size();
}

Task<void> MainScreen::_replaceMatch(NovelMatch match, size_t inPage) {
  std::weak_ptr<bool> alive = _alive;
  if (!_search) co_return;
  const auto selected = _search->selectedIndex().value_or(0);
  auto place = findPage(match.pageId);
  std::vector<Task<bool>> saves;
  if (place.second) replaceInPage(place.first, place.second, inPage, saves);
  for (auto& saving : saves) co_await saving;
  if (alive.expired()) co_return;
  if (!saves.empty()) redraw();
  // The next match takes the replaced one's place in the list.
  if (_search) _search->searchAndSelect(selected);
}

Task<void> MainScreen::_replaceAll() {
  std::weak_ptr<bool> alive = _alive;
  if (!_search || _search->query().empty()) co_return;
  const auto needle = _search->query();
  const auto options = _search->options();
  // Counted afresh from the records, with what the writer typed last handed over, on a worker
  // thread over copies of the texts: the window answers while a long novel is searched.
  _session->flush();
  struct Searched {
    std::string pageId;
    uint64_t stamp;  // of the text searched: the matches hold while the page keeps it
    std::string content;
    std::vector<TextMatch> found;
  };
  auto searched = std::make_shared<std::vector<Searched>>();
  for (const auto& chapter : _project->chapters)
    for (const auto& page : chapter->pages)
      searched->push_back(Searched{page->id, page->content.stamp(), page->content, {}});
  auto searching = onWorkerThread<bool>([searched, needle, options] {
    for (auto& page : *searched) {
      page.found = NovelSearch::findInText(page.content, needle, options);
      std::string().swap(page.content);
    }
    return true;
  });
  co_await searching;
  if (alive.expired() || !_search) co_return;
  size_t total = 0;
  std::vector<std::pair<std::shared_ptr<Chapter>, std::shared_ptr<Page>>> changing;
  std::map<std::string, std::vector<TextMatch>> found;  // by page id, for the texts searched
  for (auto& each : *searched) {
    if (each.found.empty()) continue;
    auto [chapter, page] = findPage(each.pageId);
    if (!page) continue;  // gone meanwhile
    if (page->content.stamp() == each.stamp) {
      total += each.found.size();
      found[page->id] = std::move(each.found);
    } else {
      total += NovelSearch::findInText(page->content, needle, options).size();
    }
    changing.emplace_back(chapter, page);
  }
  if (total == 0) {
    _search->search();
    co_return;
  }
  const std::string matches = countedText(static_cast<int64_t>(total), "match", "matches");
  const std::string pages = countedText(static_cast<int64_t>(changing.size()), "page", "pages");
  const ConfirmDialogOptions question(
      "Replace All?",
      "Replace " + matches + " in " + pages + " with \u201c" + _search->replacement() +
          "\u201d? A snapshot of each page is taken first, so you can take the change back.",
      "Replace All", false);
  auto asking = Dialogs::confirm(parentWindow(), question);
  if (!co_await asking || alive.expired()) co_return;

  // Every page's text before the change is kept first; without those, nothing is changed.
  auto keeping = _novel->takeSnapshots(changing, Snapshot::Reason::kBeforeReplaceAll);
  if (!co_await keeping || alive.expired()) co_return;

  size_t replaced = 0;
  std::vector<Task<bool>> saves;
  for (const auto& [chapter, page] : changing) {
    // The matches found before the question, while the page still holds the text searched.
    auto known = found.find(page->id);
    const bool current = known != found.end() && !known->second.empty();
    replaced += replaceInPage(chapter, page, std::nullopt, saves, current ? &known->second : nullptr);
  }
  bool allSaved = true;
  for (auto& saving : saves) allSaved = co_await saving && allSaved;
  if (alive.expired()) co_return;
  redraw();
  if (allSaved)
    _context.messages.show("Replaced " + countedText(static_cast<int64_t>(replaced), "match", "matches") +
                           " in " + pages);
  if (_search) _search->search();
}

// --- Snapshots --------------------------------------------------------------------------------

std::pair<std::shared_ptr<Chapter>, std::shared_ptr<Page>> MainScreen::findPage(const std::string& pageId) const {
  return _novel->findPage(pageId);
}

void MainScreen::showSnapshots() {
  if (!_snapshots) {
    _snapshots = Gtk::manage(new SnapshotsPanel());
    _toolPanels.add(*_snapshots, "snapshots");
  }
  showToolPanel(*_snapshots);
  reloadSnapshots().detach();
}

Task<void> MainScreen::reloadSnapshots() {
  std::weak_ptr<bool> alive = _alive;
  const std::string pageId = _selectedPage ? _selectedPage->id : "";
  std::vector<std::shared_ptr<Snapshot>> found;
  if (!pageId.empty()) {
    try {
      auto listing = SnapshotStore::list(_project->path, pageId);
      found = co_await listing;
    } catch (const std::exception& e) {
      if (!alive.expired()) _context.messages.show(std::string("Could not read the snapshots: ") + e.what());
    }
  }
  if (alive.expired() || pageId != (_selectedPage ? _selectedPage->id : "")) co_return;
  _snapshotsPageId = pageId;
  _pageSnapshots = std::move(found);
  updateSnapshotsPanel();
}

bool MainScreen::snapshotsShown() const {
  return _snapshots && _toolPanels.get_visible() && _toolPanels.get_visible_child() == _snapshots;
}

void MainScreen::updateSnapshotsPanel() {
  // A hidden panel is brought up to date when it is shown again.
  if (!snapshotsShown()) return;
  SnapshotsPanelInputs inputs;
  auto document = _session->document();
  if (_selectedPage && _selectedPage->id == _snapshotsPageId) {
    inputs.pageTitle = _selectedPage->title;
    inputs.currentText = document && document->page() && document->page()->id == _snapshotsPageId
                             ? document->plainText()
                             : _selectedPage->content;
    inputs.snapshots = _pageSnapshots;
  }
  inputs.onTake = [this](std::string name) {
    if (_selectedPage) _takeSnapshot(_selectedPage, std::move(name)).detach();
  };
  inputs.onRestore = [this](std::shared_ptr<Snapshot> snapshot) { _restoreSnapshot(std::move(snapshot)).detach(); };
  inputs.onClose = [this] { closeToolPanel(); };
  _snapshots->update(std::move(inputs));
}

Task<void> MainScreen::_takeSnapshot(std::shared_ptr<Page> page, std::string name) {
  std::weak_ptr<bool> alive = _alive;
  auto chapter = _session->chapterOf(page);
  if (!chapter) co_return;
  // The text as the writer sees it.
  _session->flush();
  std::string failure;
  try {
    auto taking = SnapshotStore::take(_project->path, *chapter, *page, name, Snapshot::Reason::kManual);
    co_await taking;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (alive.expired()) co_return;
  if (!failure.empty()) {
    _context.messages.show("Could not take the snapshot: " + failure.substr(0, failure.find('\n')));
    co_return;
  }
  _context.messages.show("Snapshot of \u201c" + page->title + "\u201d taken");
  auto reloading = reloadSnapshots();
  co_await reloading;
}

Task<void> MainScreen::_restoreSnapshot(std::shared_ptr<Snapshot> snapshot) {
  std::weak_ptr<bool> alive = _alive;
  auto found = findPage(snapshot->pageId);
  auto chapter = found.first;
  auto page = found.second;
  if (!page) co_return;
  // The text being replaced is kept first, so the restore can be taken back too.
  _session->flush();
  auto keeping = _novel->takeSnapshots({std::make_pair(chapter, page)}, Snapshot::Reason::kBeforeRestore);
  if (!co_await keeping || alive.expired()) co_return;
  // The open document goes, and the page opens again from the record, which holds the restored
  // text as soon as the save has started.
  const bool shown = _session->document() && _session->document()->page() &&
                     _session->document()->page()->id == page->id;
  if (shown) {
    leaveEditorPage();
    _session->open(nullptr);
  }
  auto saving = _novel->stored(_context.services.projects.savePage(_project, chapter, page, snapshot->content,
                                                           snapshot->formatting),
                       "the restored text of \"" + page->title + "\"");
  redraw();
  if (!co_await saving) co_return;
  _session->chapterChanged(chapter);
  _context.messages.show("\u201c" + page->title + "\u201d is back as it was in the snapshot");
  auto reloading = reloadSnapshots();
  co_await reloading;
}

Task<void> MainScreen::_showDeletedPages() {
  std::weak_ptr<bool> alive = _alive;
  std::vector<std::shared_ptr<Snapshot>> pages;
  try {
    auto listing = SnapshotStore::deletedPages(_project->path, *_project);
    pages = co_await listing;
  } catch (const std::exception& e) {
    if (!alive.expired()) _context.messages.show(std::string("Could not read the deleted pages: ") + e.what());
    co_return;
  }
  if (alive.expired()) co_return;
  DeletedPagesInputs inputs;
  inputs.pages = pages;
  inputs.onRestore = [this, alive](std::shared_ptr<Snapshot> snapshot) {
    if (!alive.expired()) _restoreDeletedPage(std::move(snapshot)).detach();
  };
  inputs.onEmpty = [this, alive, pages] {
    if (alive.expired()) return;
    [](std::string folder, std::vector<std::shared_ptr<Snapshot>> gone, std::weak_ptr<bool> alive,
       MessageBar& messages) -> Task<void> {
      try {
        for (const auto& snapshot : gone) {
          auto discarding = SnapshotStore::discard(folder, snapshot->pageId);
          co_await discarding;
        }
      } catch (const std::exception& e) {
        if (!alive.expired()) messages.show(std::string("Could not empty the deleted pages: ") + e.what());
      }
    }(_project->path, pages, alive, _context.messages).detach();
  };
  auto running = DeletedPagesDialog::run(parentWindow(), inputs);
  co_await running;
}

Task<void> MainScreen::_restoreDeletedPage(std::shared_ptr<Snapshot> snapshot) {
  std::weak_ptr<bool> alive = _alive;
  auto& store = _context.services.projects;
  // Its chapter, or one of the same title, or a new one.
  std::shared_ptr<Chapter> chapter;
  for (const auto& each : _project->chapters)
    if (each->id == snapshot->chapterId) chapter = each;
  for (const auto& each : _project->chapters)
    if (!chapter && each->title == snapshot->chapterTitle) chapter = each;
  std::shared_ptr<Page> page;
  if (!chapter) {
    auto creating = _novel->stored(store.createChapter(_project, snapshot->chapterTitle),
                           "the chapter \"" + snapshot->chapterTitle + "\"");
    auto created = co_await creating;
    if (!created) co_return;
    chapter = *created;
    // A new chapter comes with an empty first page: the restored page takes its place.
    page = chapter->pages.empty() ? nullptr : chapter->pages.front();
    if (page) {
      auto renaming = _novel->stored(store.renamePage(_project, chapter, page, snapshot->pageTitle), "the page's title");
      if (!co_await renaming) co_return;
    }
  }
  if (!page) {
    auto creating = _novel->stored(store.createPage(_project, chapter, snapshot->pageTitle),
                           "the page \"" + snapshot->pageTitle + "\"");
    auto created = co_await creating;
    if (!created) co_return;
    page = *created;
    // Back where it stood among its chapter's pages.
    auto pages = chapter->pages;
    std::stable_sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    pages.erase(std::find(pages.begin(), pages.end(), page));
    const auto at = std::min<size_t>(pages.size(), static_cast<size_t>(std::max<int64_t>(0, snapshot->pageOrder)));
    pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(at), page);
    auto reordering = _novel->stored(store.reorderPages(_project, chapter, pages), "the page's place");
    if (!co_await reordering) co_return;
  }
  auto saving = _novel->stored(store.savePage(_project, chapter, page, snapshot->content, snapshot->formatting),
                       "the text of \"" + page->title + "\"");
  if (!co_await saving) co_return;
  _session->chapterChanged(chapter);
  // Its snapshots follow it to its new id, so it leaves the deleted pages.
  try {
    auto adopting = SnapshotStore::adopt(_project->path, snapshot->pageId, page->id);
    co_await adopting;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Main] Could not move the snapshots of a restored page: %s\n", e.what());
  }
  if (alive.expired()) co_return;
  leaveEditorPage();
  _selectedChapter = chapter;
  _selectedPage = page;
  redraw();
  _context.messages.show("\u201c" + page->title + "\u201d is back in \u201c" + chapter->title + "\u201d");
}

// --- Targets and history -----------------------------------------------------------------------

Task<void> MainScreen::targetsChanged(Task<void> setting) {
  std::weak_ptr<bool> alive = _alive;
  std::string failure;
  try {
    co_await setting;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (alive.expired()) co_return;
  // The target is in force anyway; the file gets it with the next write.
  if (!failure.empty()) _context.messages.show("Could not save the target: " + failure.substr(0, failure.find('\n')));
  redraw();
}

Task<void> MainScreen::_setTargets() {
  std::weak_ptr<bool> alive = _alive;
  auto stats = _novel->stats();
  if (!stats) co_return;
  auto asking = TargetsDialog::askNovelTargets(parentWindow(), stats->targets().novel, stats->targets().daily);
  auto chosen = co_await asking;
  if (!chosen || alive.expired()) co_return;
  auto given = [](int64_t words) { return words > 0 ? std::optional<int64_t>(words) : std::nullopt; };
  auto saving = targetsChanged(stats->setTargets(given(chosen->novel), given(chosen->daily)));
  co_await saving;
}

Task<void> MainScreen::_setChapterTarget(std::shared_ptr<Chapter> chapter) {
  std::weak_ptr<bool> alive = _alive;
  auto stats = _novel->stats();
  if (!stats) co_return;
  auto asking = TargetsDialog::askChapterTarget(parentWindow(), chapter->title, stats->targets().chapter(chapter->id));
  auto chosen = co_await asking;
  if (!chosen || alive.expired()) co_return;
  auto target = *chosen > 0 ? std::optional<int64_t>(*chosen) : std::nullopt;
  auto saving = targetsChanged(stats->setChapterTarget(chapter->id, target));
  co_await saving;
}

Task<void> MainScreen::_showHistory() {
  if (!_novel->stats()) co_return;
  auto showing = HistoryDialog::open(parentWindow(), _novel->stats());
  co_await showing;
}

// --- Store operations ------------------------------------------------------------------------

Task<void> MainScreen::_createChapter() {
  std::weak_ptr<bool> alive = _alive;
  const TextDialogOptions options("New Chapter", "Chapter Title", "e.g., Chapter 1: The Beginning", "Create");
  auto title = co_await Dialogs::askText(parentWindow(), options);
  if (!title || alive.expired()) co_return;
  auto creating = _novel->createChapter(*title);
  auto chapter = co_await creating;
  if (!chapter) co_return;
  leaveEditorPage();
  _selectedChapter = *chapter;
  _selectFirstPage();
  redraw();
}

Task<void> MainScreen::_renameChapter(std::shared_ptr<Chapter> chapter, std::string title) {
  auto renaming = _novel->renameChapter(chapter, title);
  if (co_await renaming) redraw();
}

Task<void> MainScreen::_deleteChapter(std::shared_ptr<Chapter> chapter) {
  std::weak_ptr<bool> alive = _alive;
  auto deleting = _novel->deleteChapter(chapter);
  if (!co_await deleting || alive.expired()) co_return;
  if (_selectedChapter && _selectedChapter->id == chapter->id) {
    leaveEditorPage();
    _selectedChapter = lowestOrder(_project->chapters);
    _selectFirstPage();
  }
  redraw();
}

Task<void> MainScreen::_reorderChapters(std::vector<std::shared_ptr<Chapter>> chapters) {
  auto reordering = _novel->reorderChapters(std::move(chapters));
  if (co_await reordering) redraw();
}

Task<void> MainScreen::_createPage() {
  std::weak_ptr<bool> alive = _alive;
  if (!_selectedChapter) co_return;
  const TextDialogOptions options("New Page", "Page Title", "e.g., Page 1", "Create");
  auto title = co_await Dialogs::askText(parentWindow(), options);
  if (!title || alive.expired() || !_selectedChapter) co_return;
  auto chapter = _selectedChapter;
  auto creating = _novel->createPage(chapter, *title);
  auto page = co_await creating;
  if (!page) co_return;
  // The page belongs to the chapter it was created in; it is selected only when the writer is
  // still in that chapter.
  if (_selectedChapter && _selectedChapter->id == chapter->id) {
    leaveEditorPage();
    _selectedPage = *page;
  }
  redraw();
}

Task<void> MainScreen::_renamePage(std::shared_ptr<Page> page, std::string title) {
  auto renaming = _novel->renamePage(std::move(page), std::move(title));
  if (co_await renaming) redraw();
}

Task<void> MainScreen::_deletePage(std::shared_ptr<Page> page) {
  std::weak_ptr<bool> alive = _alive;
  auto deleting = _novel->deletePage(page);
  if (!co_await deleting || alive.expired()) co_return;
  if (_selectedPage && _selectedPage->id == page->id) {
    leaveEditorPage();
    _selectFirstPage();
  }
  redraw();
}

Task<void> MainScreen::_reorderPages(std::vector<std::shared_ptr<Page>> pages) {
  // The chapter whose pages these are, not whichever is selected by now.
  auto reordering = _novel->reorderPages(std::move(pages));
  if (co_await reordering) redraw();
}

Task<void> MainScreen::_export() {
  std::weak_ptr<bool> alive = _alive;
  auto choosing = Dialogs::chooseExport(parentWindow(), _project->title);
  auto choice = co_await choosing;
  if (!choice || alive.expired()) co_return;
  auto exporting = exportTo(choice->path, choice->options);
  co_await exporting;
}

Task<void> MainScreen::exportTo(std::string path, ExportOptions options) {
  auto exporting = _novel->exportTo(std::move(path), std::move(options));
  co_await exporting;
}

}  // namespace plotloom
