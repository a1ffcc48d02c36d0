// MainScreen: the writing workspace of one open novel.
#include "screens/main_screen.hpp"

#include "core/files.hpp"
#include "core/gio.hpp"
#include "core/text.hpp"
#include "screens/navigator.hpp"
#include "services/project_service.hpp"
#include "widgets/chapter_sidebar.hpp"
#include "widgets/dialogs.hpp"
#include "widgets/editor_widget.hpp"
#include "widgets/message_bar.hpp"
#include "widgets/page_sidebar.hpp"
#include "widgets/shortcuts.hpp"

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
#include <variant>

namespace plotloom {

using namespace std::chrono_literals;

namespace {

// The screen's commands in the window's group.
constexpr const char* kActions[] = {"export",   "new-chapter", "new-page",     "previous-page",
                                    "next-page", "settings",   "focus-mode", "toggle-panels"};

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
  _appBar.addTrailing(_total);
  // The screen's commands go with the window's; a screen outside a window keeps its own.
  _actions = _context.windowActions;
  if (!_actions) {
    _actions = Gio::SimpleActionGroup::create();
    insert_action_group("win", _actions);
  }
  _actions->add_action("export", [this] { _export().detach(); });
  _actions->add_action("new-chapter", [this] { _createChapter().detach(); });
  _actions->add_action("new-page", [this] { _createPage().detach(); });
  _actions->add_action("previous-page", [this] { selectNeighbourPage(-1); });
  _actions->add_action("next-page", [this] { selectNeighbourPage(+1); });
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
  auto menu = Gio::Menu::create();
  menu->append("Open Another Novel\u2026", "win.open");
  menu->append("Export\u2026", "win.export");
  menu->append("Keyboard Shortcuts", "win.show-help-overlay");
  auto* menuButton = Gtk::manage(new Gtk::MenuButton());
  menuButton->set_image_from_icon_name("open-menu-symbolic", Gtk::ICON_SIZE_BUTTON);
  menuButton->set_relief(Gtk::RELIEF_NONE);
  menuButton->set_menu_model(menu);
  menuButton->set_tooltip_text("Main menu");
  menuButton->get_accessible()->set_name("Main menu");
  _appBar.addTrailing(*menuButton);
  _appBar.addIconButton("emblem-system-symbolic", "Settings", [this] { _actions->activate_action("settings"); })
      .set_tooltip_text(Shortcuts::withShortcut("Settings", "settings"));
  auto* panelsToggle = Gtk::manage(new Gtk::ToggleButton());
  panelsToggle->set_image_from_icon_name("sidebar-show-symbolic", Gtk::ICON_SIZE_BUTTON);
  panelsToggle->set_relief(Gtk::RELIEF_NONE);
  panelsToggle->set_valign(Gtk::ALIGN_CENTER);
  panelsToggle->set_tooltip_text(Shortcuts::withShortcut("Side panels", "toggle-panels"));
  panelsToggle->get_accessible()->set_name("Side panels");
  gtk_actionable_set_action_name(GTK_ACTIONABLE(panelsToggle->gobj()), "win.toggle-panels");
  _appBar.addLeading(*panelsToggle);
  pack_start(_appBar, Gtk::PACK_SHRINK);
  pack_start(_appBarRule, Gtk::PACK_SHRINK);

  _chapters = Gtk::manage(new ChapterSidebar());
  _pages = Gtk::manage(new PageSidebar());
  _pages->set_no_show_all(true);
  _panelBox.pack_start(*_chapters, Gtk::PACK_SHRINK);
  _panelBox.pack_start(*_pages, Gtk::PACK_SHRINK);
  _body.setPanels(_panelBox);
  _body.setContent(_work);
  _body.signalFoldedChanged().connect(sigc::mem_fun(*this, &MainScreen::onFolded));
  pack_start(_body, Gtk::PACK_EXPAND_WIDGET);

  _session = std::make_unique<WritingSession>(_context.services.projects, _project,
                                              [this](const std::string& line) { _context.messages.show(line); });
  _sessionConnections.push_back(_session->signalCountsChanged().connect([this] { redraw(); }));
  _sessionConnections.push_back(_session->signalSaved().connect([this] { redraw(); }));
  _conflictCopies = _context.services.projects.signalConflictCopy().connect(
      [this](std::shared_ptr<NovelProject> project, std::string original) { _onConflictCopy(project, original); });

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
  for (const char* name : kActions) _actions->remove_action(name);
  _pageSettingsChanged.disconnect();
  if (_focusMode)
    if (auto* window = parentWindow()) window->unfullscreen();
  _conflictCopies.disconnect();
  for (auto& connection : _sessionConnections) connection.disconnect();
  _alive.reset();
}

EditorWidget* MainScreen::editor() {
  return _editor && _work.get_visible_child() == _editor ? _editor : nullptr;
}

Gtk::Window* MainScreen::parentWindow() {
  return dynamic_cast<Gtk::Window*>(get_toplevel());
}

void MainScreen::_selectFirstPage() {
  _selectedPage = _selectedChapter ? lowestOrder(_selectedChapter->pages) : nullptr;
}

int64_t MainScreen::_getTotalWordCount() const {
  if (!_selectedChapter) return 0;
  int64_t total = 0;
  for (const auto& page : _selectedChapter->pages) total += page->wordCount;
  return total;
}

void MainScreen::leaveEditorPage() {
  _session->flush();
  if (_editor) _editor->clearSuggestion();
}

void MainScreen::_onConflictCopy(const std::shared_ptr<NovelProject>& project, const std::string& original) {
  if (project != _project) return;
  auto folderName = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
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
    _pages->update(std::move(pageInputs));
  }

  if (_selectedChapter && _selectedPage) {
    if (!_editor) {
      _editor = Gtk::manage(new EditorWidget(_context.services.completion, _context.windowActions));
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

// --- Store operations ------------------------------------------------------------------------

template <typename T>
Task<std::optional<T>> MainScreen::stored(Task<T> operation, std::string what) {
  std::weak_ptr<bool> alive = _alive;
  auto tracked = _session->track(std::move(operation), std::move(what));
  auto result = co_await tracked;
  if (alive.expired()) co_return std::nullopt;
  co_return result;
}

Task<bool> MainScreen::stored(Task<void> operation, std::string what) {
  std::weak_ptr<bool> alive = _alive;
  auto tracked = _session->track(std::move(operation), std::move(what));
  bool done = co_await tracked;
  co_return done && !alive.expired();
}

Task<void> MainScreen::_createChapter() {
  std::weak_ptr<bool> alive = _alive;
  const TextDialogOptions options("New Chapter", "Chapter Title", "e.g., Chapter 1: The Beginning", "Create");
  auto title = co_await Dialogs::askText(parentWindow(), options);
  if (!title || alive.expired()) co_return;
  auto creating = stored(_context.services.projects.createChapter(_project, *title), "the new chapter \"" + *title + "\"");
  auto chapter = co_await creating;
  if (!chapter) co_return;
  leaveEditorPage();
  _selectedChapter = *chapter;
  _selectFirstPage();
  redraw();
}

Task<void> MainScreen::_renameChapter(std::shared_ptr<Chapter> chapter, std::string title) {
  auto renaming = stored(_context.services.projects.renameChapter(_project, chapter, title), "the chapter's new title");
  if (co_await renaming) redraw();
}

Task<void> MainScreen::_deleteChapter(std::shared_ptr<Chapter> chapter) {
  auto deleting = stored(_context.services.projects.deleteChapter(_project, chapter), "the deletion of \"" + chapter->title + "\"");
  if (!co_await deleting) co_return;
  if (_selectedChapter && _selectedChapter->id == chapter->id) {
    leaveEditorPage();
    _selectedChapter = lowestOrder(_project->chapters);
    _selectFirstPage();
  }
  redraw();
}

Task<void> MainScreen::_reorderChapters(std::vector<std::shared_ptr<Chapter>> chapters) {
  auto reordering = stored(_context.services.projects.reorderChapters(_project, std::move(chapters)), "the new order of the chapters");
  if (co_await reordering) redraw();
}

Task<void> MainScreen::_createPage() {
  std::weak_ptr<bool> alive = _alive;
  if (!_selectedChapter) co_return;
  const TextDialogOptions options("New Page", "Page Title", "e.g., Page 1", "Create");
  auto title = co_await Dialogs::askText(parentWindow(), options);
  if (!title || alive.expired() || !_selectedChapter) co_return;
  auto chapter = _selectedChapter;
  auto creating = stored(_context.services.projects.createPage(_project, chapter, *title), "the new page \"" + *title + "\"");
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
  auto chapter = _session->chapterOf(page);
  if (!chapter) co_return;
  auto renaming = stored(_context.services.projects.renamePage(_project, chapter, page, title), "the page's new title");
  if (co_await renaming) redraw();
}

Task<void> MainScreen::_deletePage(std::shared_ptr<Page> page) {
  auto chapter = _session->chapterOf(page);
  if (!chapter) co_return;
  auto deleting = stored(_context.services.projects.deletePage(_project, chapter, page), "the deletion of \"" + page->title + "\"");
  if (!co_await deleting) co_return;
  _session->chapterChanged(chapter);
  if (_selectedPage && _selectedPage->id == page->id) {
    leaveEditorPage();
    _selectFirstPage();
  }
  redraw();
}

Task<void> MainScreen::_reorderPages(std::vector<std::shared_ptr<Page>> pages) {
  // The chapter whose pages these are, not whichever is selected by now.
  std::shared_ptr<Chapter> chapter;
  for (const auto& page : pages)
    if ((chapter = _session->chapterOf(page))) break;
  if (!chapter) co_return;
  auto reordering = stored(_context.services.projects.reorderPages(_project, chapter, std::move(pages)), "the new order of the pages");
  if (!co_await reordering) co_return;
  _session->chapterChanged(chapter);
  redraw();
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
  std::weak_ptr<bool> alive = _alive;
  if (_exporting) co_return;
  _exporting = true;
  // What the writer typed last is in the records once handed over.
  _session->flush();
  const std::string name = path.substr(path.rfind('/') + 1);
  auto progress = [this, alive](double fraction) {
    if (alive.expired()) return;
    _context.messages.show("Exporting\u2026 " + std::to_string(static_cast<int>(fraction * 100)) + "%");
  };
  std::string failure;
  try {
    auto exporting = ExportService::exportManuscript(Manuscript::of(*_project), path, options, progress);
    co_await exporting;
  } catch (const std::exception& e) {
    failure = e.what();
    failure = failure.substr(0, failure.find('\n'));
  }
  if (alive.expired()) co_return;
  _exporting = false;
  if (!failure.empty()) {
    std::fprintf(stderr, "Could not export the manuscript: %s\n", failure.c_str());
    _context.messages.show("Could not export: " + failure);
  } else {
    _context.messages.show("Exported to \"" + name + "\"");
  }
}

}  // namespace plotloom
