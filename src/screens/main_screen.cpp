// MainScreen: the writing workspace of one open novel.
#include "screens/main_screen.hpp"

#include "core/mention_finder.hpp"
#include "core/text.hpp"
#include "novel/beside_page.hpp"
#include "novel/open_novel.hpp"
#include "screens/navigator.hpp"
#include "services/backup_service.hpp"
#include "services/project_service.hpp"
#include "services/writing_stats_service.hpp"
#include "widgets/corkboard_view.hpp"
#include "widgets/comments_dialog.hpp"
#include "widgets/deleted_pages_dialog.hpp"
#include "widgets/dialogs.hpp"
#include "widgets/editor_widget.hpp"
#include "widgets/history_dialog.hpp"
#include "widgets/import_preview_dialog.hpp"
#include "widgets/message_bar.hpp"
#include "widgets/move_to_chapter_dialog.hpp"
#include "widgets/novel_details_dialog.hpp"
#include "widgets/novel_search_panel.hpp"
#include "widgets/page_details_dialog.hpp"
#include "widgets/outline_view.hpp"
#include "widgets/restore_backup_dialog.hpp"
#include "widgets/shortcuts.hpp"
#include "widgets/show_in_files.hpp"
#include "widgets/snapshots_panel.hpp"
#include "widgets/split_pages.hpp"
#include "widgets/status_labels_dialog.hpp"
#include "widgets/story_notes_panel.hpp"
#include "widgets/target_progress.hpp"
#include "widgets/targets_dialog.hpp"
#include "widgets/timeline_view.hpp"

#include <giomm/menu.h>
#include <gtkmm/button.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace plotloom {

using namespace std::chrono_literals;

// Builds the widgets first and the OpenNovel after them, because the handlers connected below draw
// into those widgets. From then on data goes one way: a command asks _novel for a change, _novel
// tells it by signal, and the handler redraws the sidebars, editors and boards it touches. The
// outline, corkboard, timeline, tool panels and editors are made on first use, so the handlers
// test their pointers before using them.
MainScreen::MainScreen(ScreenContext context, std::shared_ptr<NovelProject> project)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _context(context), _project(std::move(project)), _appBar("") {
  get_style_context()->add_class("plotloom-screen");
  // Must come before anything that folds panels or changes the view: setPanelsShown,
  // layOutToolPanel, setFocusMode and showView use the stateful actions created here without a
  // null check.
  buildActions();
  buildAppBar();

  _chapters = Gtk::manage(new ChapterSidebar());
  _pages = Gtk::manage(new PageSidebar());
  _pages->set_no_show_all(true);
  _panelBox.pack_start(*_chapters, Gtk::PACK_SHRINK);
  _panelBox.pack_start(*_pages, Gtk::PACK_SHRINK);
  _body.setPanels(_panelBox);
  // The show_all at the end of the constructor would otherwise open an empty tool area. From here
  // showToolPanel, closeToolPanel and the folding code decide when it is seen, and layOutToolPanel
  // sets the rule to match.
  _toolPanels.set_no_show_all(true);
  _toolRule.set_no_show_all(true);
  _content.pack_start(_work, Gtk::PACK_EXPAND_WIDGET);
  _content.pack_start(_toolRule, Gtk::PACK_SHRINK);
  _content.pack_start(_toolPanels, Gtk::PACK_SHRINK);
  _body.setContent(_content);
  _body.signalFoldedChanged().connect(sigc::mem_fun(*this, &MainScreen::onFolded));
  // The child's name is what showView passes to set_visible_child, so it has to equal the target
  // string of the view action. The same holds for "outline", "corkboard" and "timeline" in the
  // make methods.
  _views.add(_body, "write");
  pack_start(_views, Gtk::PACK_EXPAND_WIDGET);

  // The novel opens on its first chapter and page; from here on the screen follows what it tells.
  _novel = std::make_unique<OpenNovel>(_context.services.projects, _context.services.preferences, _project,
                                       [this](const std::string& line) { _context.messages.show(line); });
  // A plain pointer to something the novel owns. It is good for as long as _novel is, and _novel
  // is not replaced while the screen lives: another novel gets another screen.
  _session = &_novel->session();
  // Built on *_novel, so it is made after it, and the destructor drops it before the novel goes.
  _besidePage = std::make_unique<BesidePage>(*_novel, _context.services.preferences);
  auto& novel = *_novel;
  // Kept together so that the destructor can cut them in one loop. The handlers capture `this`,
  // and a signal sent while the novel is being torn down would otherwise call into a
  // half-destroyed screen.
  _novelConnections = {
      novel.signalSelectionChanged().connect([this] { onSelectionChanged(); }),
      novel.signalChaptersChanged().connect([this] {
        showChapters();
        if (_outline) _outline->setChapters(_project->chapters);
        showNovelOnBoards();
      }),
      novel.signalChapterChanged().connect([this](std::shared_ptr<Chapter> chapter) { onChapterChanged(chapter); }),
      novel.signalPagesChanged().connect([this](std::shared_ptr<Chapter> chapter) { onPagesChanged(chapter); }),
      novel.signalPageChanged().connect([this](std::shared_ptr<Page> page) { onPageChanged(page); }),
      // Typing and saving change counts only: the rows of the open page and its chapter follow.
      novel.signalCountsChanged().connect([this] { updateCounts(); }),
      // Details are shown by the page's row; the open page's count while typing too.
      _session->signalSaved().connect([this] {
        updateCounts();
        // The panel is handed the page's current text along with its snapshots, so that text has
        // to be handed over again after a save.
        updateSnapshotsPanel();
        // An entry's "Mentioned in" beside the page follows what was just written.
        if (storyNotesShown()) _storyNotes->refreshMentions();
      }),
      novel.signalSnapshotsChanged().connect([this](std::string pageId) {
        // Changes to other pages need no reload here: onSelectionChanged loads a page's list when
        // the page is selected with the panel open, and showSnapshots loads it when the panel
        // opens.
        if (pageId == _snapshotsPageId) reloadSnapshots().detach();
      }),
      novel.signalTargetsChanged().connect([this] {
        updateProgress();
        // Without an outline nothing is lost, since makeOutline reads the targets itself when it
        // builds one.
        if (_outline && _novel->stats()) _outline->setChapterTargets(_novel->stats()->targets().chapters);
        showChapters();  // the targets, in the chapter panel
      }),
      novel.signalStatsChanged().connect([this] { updateProgress(); }),
      novel.signalSprintChanged().connect([this] { updateSprint(); }),
      novel.signalStatusLabelsChanged().connect([this] {
        showPages();  // the rows' status marks, in the labels' new names and colours
        if (_outline) _outline->setStatusLabels(_novel->statusLabels());
        showNovelOnBoards();
      }),
      novel.signalMoved().connect([this](std::string original) { onMoved(original); }),
      _besidePage->signalChanged().connect([this] { showBeside(); }),
      novel.signalConflictFileFound().connect([this](std::string path) { askAboutConflictFile(path); }),
      novel.signalConflictFileGone().connect([this](std::string) { _context.messages.withdrawQuestion(); }),
      novel.signalStoryNotesChanged().connect([this] {
        if (_storyNotes) _storyNotes->setNotes(_novel->storyNotes());
        if (_editor) _editor->setStoryNotes(_novel->storyNotes());
        if (_besideEditor) _besideEditor->setStoryNotes(_novel->storyNotes());
        if (_outline) _outline->setStoryNotes(_novel->storyNotes());
        if (_timeline) _timeline->setStoryNotes(_novel->storyNotes());
        if (_corkboard) _corkboard->setNovel(_project->chapters, _novel->statusLabels(), _novel->storyNotes());
      }),
      novel.signalBackedUp().connect([this](std::string message, std::string archive) {
        // The message outlives the screen: its button asks whether the screen is still there.
        std::weak_ptr<bool> alive = _alive;
        _context.messages.show(message, 2 * MessageBar::kShowFor, "Show in Files", [this, alive, archive] {
          ShowInFiles::show(archive, alive.expired() ? nullptr : parentWindow()).detach();
        });
      }),
  };

  signal_key_press_event().connect(sigc::mem_fun(*this, &MainScreen::onKeyPressed));
  // Held apart from the novel's connections because the page settings belong to the services,
  // which live on after the screen. The destructor has to disconnect it, or the next change of
  // settings would reach a destroyed object.
  _pageSettingsChanged = _context.services.page.signalChanged().connect([this] {
    if (_editor) _editor->applySettings(_context.services.page.settings());
    if (_besideEditor) _besideEditor->applySettings(_context.services.page.settings());
  });
  // Whatever a dialog of this window asked, the writer goes on writing where they were; a
  // screen shown (a novel opened, the settings left) starts with the keyboard on its page.
  // (Not while another screen is shown over this one: its dialog's keyboard goes back to it.)
  _dialogClosed = Dialogs::signalClosed().connect([this](Gtk::Window* parent) {
    // The signal is static, so dialogs closed over other windows arrive here too. Comparing the
    // parent with this screen's window picks out its own, and a null parent is ignored.
    if (parent && parent == parentWindow() && get_mapped()) focusPage(false);
  });
  signal_map().connect([this] { focusPage(false); });

  show_all();
  // The handlers above were connected after OpenNovel was built, so whatever it selected while
  // being built went unheard. These two calls draw that first state by hand.
  showChapters();
  onSelectionChanged();
  loadPageSettings().detach();
  // The page the writer had beside this one last time.
  _besidePage->restore().detach();
}

// Menus, buttons and shortcut lookups reach these commands by text, as in "novel.export" or
// "novel.new-page". A name changed here has to be changed there too, as a mistyped action name
// gives no compile error, just an insensitive item.
void MainScreen::buildActions() {
  // The screen's commands are its own, on itself: they go when it goes, and a screen that
  // takes its place brings its own.
  insert_action_group(kActionPrefix, _actions);
  _actions->add_action("export", [this] { askExport().detach(); });
  _actions->add_action("import-chapters", [this] { importChapters().detach(); });
  _actions->add_action("new-chapter", [this] { _createChapter().detach(); });
  _actions->add_action("new-page", [this] { _createPage().detach(); });
  _actions->add_action("previous-page", [this] { _novel->selectNeighbourPage(-1); });
  _actions->add_action("next-page", [this] { _novel->selectNeighbourPage(+1); });
  _actions->add_action("search-novel", [this] { showSearch(); });
  _actions->add_action("take-snapshot", [this] {
    if (const auto& page = selectedPage()) takeSnapshot(page, "");
  });
  _actions->add_action("snapshots", [this] { showSnapshots(); });
  // Without a page of its own: the page being written, or that side closed when it is open.
  _actions->add_action("open-beside", [this] {
    if (_besidePage->page())
      _besidePage->close();
    else if (selectedPage())
      toggleBeside(selectedPage());
  });
  _actions->add_action("deleted-pages", [this] { showDeletedPages().detach(); });
  _actions->add_action("comments", [this] { showComments().detach(); });
  _actions->add_action("word-targets", [this] { askTargets().detach(); });
  _actions->add_action("start-sprint", [this] { askSprint().detach(); });
  _actions->add_action("stop-sprint", [this] { _novel->endSprint(); });
  _actions->add_action("novel-details", [this] { askNovelDetails().detach(); });
  _actions->add_action("status-labels", [this] { askStatusLabels(nullptr).detach(); });
  _actions->add_action("writing-history", [this] { showHistory().detach(); });
  _actions->add_action("back-up-now", [this] { _novel->backUpNow().detach(); });
  _actions->add_action("restore-backup", [this] { restoreFromBackup().detach(); });
  // Back to the list of novels in this window; the novel is saved and closed as when another
  // one is opened.
  _actions->add_action("close", [this] {
    // Focus mode is left while the window and the editor are still at hand, and the typed text is
    // flushed before the navigator is asked to replace the screen. Nothing of the screen is used
    // after the replacement.
    setFocusMode(false);
    _session->flush();
    _context.navigator.replace("/", nullptr);
  });
  _actions->add_action("settings", [this] {
    setFocusMode(false);
    _context.navigator.push("/settings");
  });
  // Stateful: the toolbar's and the app bar's toggles show the state; activating flips it.
  _focusAction = Gio::SimpleAction::create_bool("focus-mode", false);
  // With a change-state handler connected, GIO leaves the state as it is until set_state is
  // called. So the toggles show what setFocusMode has really done, not what was asked for.
  _focusAction->signal_change_state().connect([this](const Glib::VariantBase& state) {
    setFocusMode(Glib::VariantBase::cast_dynamic<Glib::Variant<bool>>(state).get());
  });
  _actions->add_action(_focusAction);
  _panelsAction = Gio::SimpleAction::create_bool("toggle-panels", true);
  _panelsAction->signal_change_state().connect([this](const Glib::VariantBase& state) {
    // A choice made by hand outranks the one made for the window's width. Example: the window
    // narrows and the panels fold away with the flag set; the writer toggles them on and off
    // again; the flag is now clear, so widening the window leaves them closed.
    _collapsedForWidth = false;
    setPanelsShown(Glib::VariantBase::cast_dynamic<Glib::Variant<bool>>(state).get());
  });
  _actions->add_action(_panelsAction);
  // On while the story notes are the tool panel shown beside the page.
  _storyNotesAction = Gio::SimpleAction::create_bool("story-notes", false);
  _storyNotesAction->signal_change_state().connect([this](const Glib::VariantBase& state) {
    // The handler leaves the state alone. layOutToolPanel sets it from what is visible, so the
    // toggle also goes off when the search or the snapshots take the notes' place.
    if (Glib::VariantBase::cast_dynamic<Glib::Variant<bool>>(state).get())
      showStoryNotes();
    else
      closeToolPanel();
  });
  _actions->add_action(_storyNotesAction);
  // The view shown: "novel.view::outline" shows the outline; the switcher's buttons show the state.
  _viewAction = Gio::SimpleAction::create("view", Glib::VARIANT_TYPE_STRING, Glib::Variant<Glib::ustring>::create("write"));
  // Once an activate handler is connected, GIO no longer turns an activation into a change of
  // state by itself. Both signals are therefore led to showView, which sets the state after the
  // view has changed and ignores a request for the view already shown.
  _viewAction->signal_activate().connect([this](const Glib::VariantBase& target) {
    showView(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(target).get());
  });
  _viewAction->signal_change_state().connect([this](const Glib::VariantBase& state) {
    showView(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(state).get());
  });
  _actions->add_action(_viewAction);
}

// Has to run before the first showChapters, because it creates _novelMenu, which chapterInputs
// hands to the chapter panel.
void MainScreen::buildAppBar() {
  _total.get_style_context()->add_class("dim");
  // The total and its caption stay out of show_all, so that updateTotal alone decides whether they
  // are seen: they are hidden while no chapter is selected.
  _total.set_no_show_all(true);
  // The total says what it counts: the selected chapter's words, not the novel's.
  _totalCaption.get_style_context()->add_class("dim");
  _totalCaption.set_no_show_all(true);
  _total.set_tooltip_text("Words in the selected chapter");
  _total.get_accessible()->set_description("Words in the selected chapter");
  _todayProgress = Gtk::manage(new TargetProgress("Today's target"));
  _todayProgress->set_valign(Gtk::ALIGN_CENTER);
  buildViewSwitcher();
  _appBar.addTrailing(*_todayProgress);
  // A sprint under way: its countdown and words, quietly; its menu stops it.
  auto stop = Gio::Menu::create();
  stop->append("Stop Sprint", "novel.stop-sprint");
  _sprintButton.set_menu_model(stop);
  _sprintButton.set_use_popover(false);
  _sprintButton.set_relief(Gtk::RELIEF_NONE);
  _sprintButton.set_valign(Gtk::ALIGN_CENTER);
  _sprintButton.set_focus_on_click(false);
  _sprintButton.get_style_context()->add_class("sprint");
  _sprintButton.set_tooltip_text("The sprint under way");
  _sprintButton.add(_sprintLabel);
  _sprintLabel.get_style_context()->add_class("dim");
  _sprintButton.set_no_show_all(true);
  // The button is kept from show_all, and its child with it, so the label has to be shown by
  // itself. Without this the button would appear empty once updateSprint makes it visible.
  _sprintLabel.show();
  _appBar.addTrailing(_sprintButton);
  _appBar.addTrailing(_totalCaption);
  _appBar.addTrailing(_total);
  // The novel's own commands, in the chapter panel's menu and the main menu.
  _novelMenu = Gio::Menu::create();
  _novelMenu->append("Novel Details\u2026", "novel.novel-details");
  _novelMenu->append("Status Labels\u2026", "novel.status-labels");
  _novelMenu->append("Word Targets\u2026", "novel.word-targets");
  _novelMenu->append("Writing History", "novel.writing-history");
  _novelMenu->append("Start a Sprint\u2026", "novel.start-sprint");
  _novelMenu->append("Comments\u2026", "novel.comments");
  _novelMenu->append("Deleted Pages\u2026", "novel.deleted-pages");
  auto menu = Gio::Menu::create();
  auto files = Gio::Menu::create();
  // "win." names an action of the window, "novel." one of this screen. The first kind has to be
  // provided by whatever window the screen is put in.
  files->append("Open Another Novel\u2026", "win.open");
  files->append("Export\u2026", "novel.export");
  files->append("Import Chapters\u2026", "novel.import-chapters");
  files->append("Close Novel", "novel.close");
  menu->append_section(files);
  // The same menu object also goes to the chapter panel through chapterInputs, so an item added to
  // it shows up in both places.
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
  auto* storyNotesToggle = Gtk::manage(new Gtk::ToggleButton());
  storyNotesToggle->set_image_from_icon_name("x-office-address-book-symbolic", Gtk::ICON_SIZE_BUTTON);
  storyNotesToggle->set_relief(Gtk::RELIEF_NONE);
  storyNotesToggle->set_valign(Gtk::ALIGN_CENTER);
  storyNotesToggle->set_focus_on_click(false);
  storyNotesToggle->set_tooltip_text(Shortcuts::withShortcut("Story Notes", "novel.story-notes"));
  storyNotesToggle->get_accessible()->set_name("Story Notes");
  // Bound by name, the toggle follows the action's boolean state. It needs no handler of its own
  // and is pressed while layOutToolPanel reports the notes as shown.
  gtk_actionable_set_action_name(GTK_ACTIONABLE(storyNotesToggle->gobj()), "novel.story-notes");
  _appBar.addTrailing(*storyNotesToggle);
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
}

// The order matters. The links to the shared services and to the novel are cut first, then the
// page beside is dropped while _novel still exists, and _alive goes last, so that callbacks and
// coroutines still held elsewhere find their weak pointer expired.
MainScreen::~MainScreen() {
  _pageSettingsChanged.disconnect();
  _dialogClosed.disconnect();
  // The window outlives the screen and would otherwise stay full screen around whatever comes
  // next.
  if (_focusMode)
    if (auto* window = parentWindow()) window->unfullscreen();
  for (auto& connection : _novelConnections) connection.disconnect();
  _besidePage.reset();
  // A question about this novel's files goes with it.
  _context.messages.withdrawQuestion();
  _alive.reset();
}

void MainScreen::askAboutConflictFile(const std::string& path) {
  // The question outlives the screen until withdrawn: its buttons ask whether it is still there.
  std::weak_ptr<bool> alive = _alive;
  _context.messages.ask(SyncConflictFiles::offerMessage(path.substr(path.rfind('/') + 1)),
                        {{"Merge", [this, alive, path] {
                            if (!alive.expired()) _novel->mergeConflictFile(path).detach();
                          }},
                         {"Later", [this, alive] {
                            if (!alive.expired()) _novel->postponeConflictFile();
                          }}});
}

const std::shared_ptr<Chapter>& MainScreen::selectedChapter() const {
  return _novel->selectedChapter();
}

const std::shared_ptr<Page>& MainScreen::selectedPage() const {
  return _novel->selectedPage();
}

// The page's editor while it can really be typed in, else null: before the first page is opened,
// while the empty state is up, or while another view covers the page. Use this for anything that
// takes the keyboard or selects text, and _editor itself for updates that must reach a hidden
// editor too.
EditorWidget* MainScreen::editor() {
  // Another view over the page is no place to type, nor to bold a word of the page unseen.
  return _editor && _split && _work.get_visible_child() == _split && _views.get_visible_child() == &_body ? _editor
                                                                                                        : nullptr;
}

// Asks editor() first, so the second side too counts as absent while another view or the empty
// state is shown. Its box is hidden in focus mode and when no page is beside.
EditorWidget* MainScreen::besideEditor() {
  return editor() && _besideBox && _besideBox->get_visible() ? _besideEditor : nullptr;
}

Gtk::Widget& MainScreen::commandTarget() {
  if (auto* shown = editor()) return *shown;
  return *this;
}

// Null while the screen is not in a window: get_toplevel then returns the topmost ancestor,
// possibly the screen itself, and the cast fails. Callers that use the result directly have to
// test it.
Gtk::Window* MainScreen::parentWindow() {
  return dynamic_cast<Gtk::Window*>(get_toplevel());
}

Task<std::optional<std::string>> MainScreen::flushAndWait(std::chrono::milliseconds limit) {
  return _novel->flushAndWait(limit);
}

// Both sides are made read-only before the flush starts, so that nothing typed during the wait can
// miss it. They stay read-only afterwards; a close that does not go ahead needs cancelClose.
Task<std::optional<std::string>> MainScreen::closeAndWait(std::chrono::milliseconds limit) {
  if (_editor) _editor->textView().set_editable(false);
  if (_besideEditor) _besideEditor->textView().set_editable(false);
  auto flushing = flushAndWait(limit);
  co_return co_await flushing;
}

// Undoes what closeAndWait did to the text views. Without it the writer would be left with pages
// that take no typing.
void MainScreen::cancelClose() {
  if (_editor) _editor->textView().set_editable(true);
  if (_besideEditor) _besideEditor->textView().set_editable(true);
}

Task<void> MainScreen::loadPageSettings() {
  // A copy of the service, so that the coroutine uses nothing of the screen after the await. That
  // is why it needs no _alive check, unlike the other detached tasks here.
  auto page = _context.services.page;
  try {
    auto load = page.load();
    co_await load;
  } catch (const std::exception& e) {
    // The defaults stay in force; the settings screen tells what could not be read.
    std::fprintf(stderr, "[Main] Could not read the page settings: %s\n", e.what());
  }
}

// --- What the novel tells ----------------------------------------------------------------------

void MainScreen::onSelectionChanged() {
  // The suggestion was for the page left (its last words were saved by the novel).
  if (_editor) _editor->clearSuggestion();
  updateTitle();
  updateTotal();
  _chapters->select(selectedChapter());
  // The page list is rebuilt only when the chapter differs from the one it was filled for
  // (_pagesOf); within a chapter just the highlight moves. No chapter counts as an empty id, which
  // showPages records in the same way.
  const std::string chapterId = selectedChapter() ? selectedChapter()->id : "";
  if (chapterId != _pagesOf)
    showPages();
  else
    _pages->select(selectedPage());
  showPageOrEmptyState();
  // The snapshots panel follows the selected page.
  if (snapshotsShown() && _snapshotsPageId != (selectedPage() ? selectedPage()->id : "")) reloadSnapshots().detach();
}

void MainScreen::onChapterChanged(const std::shared_ptr<Chapter>& chapter) {
  _chapters->updateRow(chapter);
  if (_outline) _outline->updateChapter(chapter);
  if (selectedChapter() && selectedChapter()->id == chapter->id) {
    updateTitle();
    updateTotal();
  }
}

// The sidebar is compared with _pagesOf, the chapter it lists at this moment, and the totals with
// the selected chapter. The two can differ for a moment, when the pages change before the new
// selection has been drawn. The page area is left alone while a page is selected, since a change
// of selection redraws it.
void MainScreen::onPagesChanged(const std::shared_ptr<Chapter>& chapter) {
  if (chapter->id == _pagesOf) showPages();
  if (_outline) _outline->updatePages(chapter);
  showNovelOnBoards();
  if (selectedChapter() && selectedChapter()->id == chapter->id) {
    updateTotal();
    // "No pages yet" or its first page.
    if (!selectedPage()) showPageOrEmptyState();
  }
}

// For a change to one page's record, such as its title or details. Each view updates that one page
// instead of being filled again, and the snapshots panel is included because it shows the page's
// title.
void MainScreen::onPageChanged(const std::shared_ptr<Page>& page) {
  _pages->updateRow(page);
  if (_outline) _outline->updatePage(page);
  if (_corkboard) _corkboard->updatePage(page);
  if (_timeline) _timeline->updatePage(page);
  if (selectedPage() && selectedPage()->id == page->id) updateTitle();
  if (const auto& beside = _besidePage->page(); beside && beside->id == page->id && _besideTitle)
    _besideTitle->set_text(page->title);
  updateTotal();
  updateSnapshotsPanel();
}

void MainScreen::updateCounts() {
  updateTotal();
  // The rows of the pages open on either side.
  for (const auto* document : {&_session->document(), &_session->besideDocument()}) {
    // Either side may have no document, which gives a null page and skips that side.
    auto page = *document ? (*document)->page() : nullptr;
    if (!page) continue;
    auto chapter = _session->chapterOf(page);
    _chapters->updateRow(chapter);
    // The page beside may belong to a chapter other than the one listed, and then it has no row in
    // the page panel.
    if (chapter && chapter->id == _pagesOf) _pages->updateRow(page);
    if (_outline) _outline->updatePage(page);
    if (_corkboard) _corkboard->updatePage(page);
  }
}

void MainScreen::onMoved(const std::string& original) {
  // _project->path already names the new folder when this is told, so the old one has to come with
  // the signal. Both are cut down to their last part: "/novels/Dusk" becomes "Dusk".
  auto folderName = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  showChapters();  // the novel's new title
  _context.messages.show("Another window or program saved \"" + folderName(original) +
                             "\" meanwhile. Your version is kept beside it as \"" + folderName(_project->path) +
                             "\", and your writing is saved there from now on.",
                         kConflictMessageFor);
}

void MainScreen::updateProgress() {
  const auto& stats = _novel->stats();
  // There may be no statistics yet. The signal for changed statistics calls this again, so the bar
  // fills in once they are there.
  if (!stats) return;
  _todayProgress->setProgress(stats->wordsToday(), stats->targets().daily,
                              std::to_string(stats->wordsToday()) + " words written today, " +
                                  std::to_string(stats->wordsThisSession()) + " in this session");
}

// --- Showing the novel ---------------------------------------------------------------------------

void MainScreen::updateTitle() {
  if (const auto& page = selectedPage())
    _appBar.setTitle(page->title);
  else if (const auto& chapter = selectedChapter())
    _appBar.setTitle(chapter->title);
  else
    _appBar.setTitle("No Chapter Selected");
}

void MainScreen::updateTotal() {
  _total.set_text(wordCountText(_getTotalWordCount()));
  _total.set_visible(selectedChapter() != nullptr);
  _totalCaption.set_visible(selectedChapter() != nullptr);
}

// Gathers everything the chapter panel shows and may ask for. The values are those of this moment,
// so a change to the selection, title or targets needs another showChapters unless the panel is
// told of it separately. The callbacks capture `this` without a guard, because the panel is a
// child of the screen.
ChapterSidebarInputs MainScreen::chapterInputs() {
  ChapterSidebarInputs inputs;
  inputs.project = _project;
  inputs.selectedChapter = selectedChapter();
  inputs.onChapterSelected = [this](std::shared_ptr<Chapter> chapter) { _novel->selectChapter(std::move(chapter)); };
  inputs.onAddChapter = [this] { _createChapter().detach(); };
  inputs.onDeleteChapter = [this](std::shared_ptr<Chapter> chapter) { _deleteChapter(std::move(chapter)); };
  inputs.onRenameChapter = [this](std::shared_ptr<Chapter> chapter, std::string title) {
    _renameChapter(std::move(chapter), std::move(title));
  };
  inputs.onReorderChapters = [this](std::vector<std::shared_ptr<Chapter>> chapters) {
    _reorderChapters(std::move(chapters));
  };
  inputs.onSetChapterTarget = [this](std::shared_ptr<Chapter> chapter) {
    askChapterTarget(std::move(chapter)).detach();
  };
  // Without statistics the targets keep the defaults of the struct. The handler for changed
  // targets calls showChapters again with the real ones.
  if (const auto& stats = _novel->stats()) {
    inputs.novelTarget = stats->targets().novel;
    inputs.chapterTargets = stats->targets().chapters;
  }
  inputs.novelMenu = _novelMenu;
  return inputs;
}

// Like chapterInputs, a picture of this moment. The page beside and the status labels are copied
// in, so they are renewed separately: by setBesidePage in showBeside, and by showPages when the
// labels change.
PageSidebarInputs MainScreen::pageInputs() {
  PageSidebarInputs inputs;
  inputs.chapter = selectedChapter();
  inputs.selectedPage = selectedPage();
  inputs.onPageSelected = [this](std::shared_ptr<Page> page) {
    _novel->selectPage(std::move(page));
    // Narrow, the panels stand in for the page: a page picked, the page comes back.
    if (_body.folded() && _body.panelsShown()) foldPanelsAway();
  };
  inputs.onAddPage = [this] { _createPage().detach(); };
  inputs.onDeletePage = [this](std::shared_ptr<Page> page) { _deletePage(std::move(page)); };
  inputs.onRenamePage = [this](std::shared_ptr<Page> page, std::string title) {
    _renamePage(std::move(page), std::move(title));
  };
  inputs.onReorderPages = [this](std::vector<std::shared_ptr<Page>> pages) { _reorderPages(std::move(pages)); };
  inputs.onTakeSnapshot = [this](std::shared_ptr<Page> page) { takeSnapshot(std::move(page), ""); };
  inputs.onShowSnapshots = [this](std::shared_ptr<Page> page) {
    // The snapshots panel follows the selected page, as reloadSnapshots asks for that page's list.
    // Without selecting first, the panel would open on another page's snapshots.
    if (!selectedPage() || selectedPage()->id != page->id) _novel->selectPage(page);
    showSnapshots();
  };
  inputs.onEditDetails = [this](std::shared_ptr<Page> page) { askPageDetails(std::move(page)).detach(); };
  inputs.onMoveToChapter = [this](std::shared_ptr<Page> page) { askMoveToChapter(std::move(page)).detach(); };
  inputs.onOpenBeside = [this](std::shared_ptr<Page> page) { toggleBeside(page); };
  inputs.besidePage = _besidePage->page();
  inputs.statusLabels = _novel->statusLabels();
  return inputs;
}

void MainScreen::showChapters() {
  _chapters->update(chapterInputs());
}

void MainScreen::showPages() {
  // Records which chapter the rows belong to. onSelectionChanged, onPagesChanged and updateCounts
  // compare with it to decide whether the list needs a refill or a row. With no chapter the panel
  // is hidden and keeps its old rows until the next fill.
  _pagesOf = selectedChapter() ? selectedChapter()->id : "";
  _pages->set_visible(selectedChapter() != nullptr);
  if (selectedChapter()) _pages->update(pageInputs());
}

void MainScreen::showPageOrEmptyState() {
  if (auto document = _session->document()) {
    // The editors are made with the first page that is opened. makeSplit sets _editor, _split and
    // the widgets of the second side together, so later code that has found _split set uses the
    // others without asking.
    if (!_editor) makeSplit();
    _editor->setDocument(document);
    _work.set_visible_child(*_split);
  } else {
    // The editor lets go of the page it had. It is out of sight but still exists, and would
    // otherwise keep the document of a page no longer selected.
    if (_editor) _editor->setDocument(Glib::RefPtr<PageDocument>());
    _buildEmptyState();
  }
}

// Makes the editor for either side, so the settings, story notes and signals are wired alike on
// both. Page-specific state such as the document is left to the caller.
EditorWidget* MainScreen::makeEditor() {
  auto* editor = Gtk::manage(new EditorWidget(_context.services.completion));
  editor->applySettings(_context.services.page.settings());
  // Focus mode's own menu changes the page settings of every window, as the settings do.
  editor->signalSettingsChosen().connect(
      [this](PageSettings settings) { _context.services.page.save(std::move(settings)).detach(); });
  // An editor made late has missed the signals sent before it existed, so it is given the present
  // notes here, as it was given the present settings above.
  editor->setStoryNotes(_novel->storyNotes());
  // A name looked up from the page: the entry shows beside it, and the writer types on.
  editor->signalOpenStoryNote().connect([this](const std::string& id) {
    // This comes first because it creates _storyNotes when needed; the next line uses the pointer
    // without a test. The keyboard goes back to the page only if the entry could be opened.
    showStoryNotes();
    if (_storyNotes->openEntry(id)) focusPage(false);
  });
  editor->signalAddToStoryNotes().connect([this](const std::string& words) {
    showStoryNotes();
    _storyNotes->newEntryNamed(words);
  });
  return editor;
}

void MainScreen::makeSplit() {
  _editor = makeEditor();
  // Focus mode or a sprint may have begun before there was an editor. Its state is therefore
  // copied in here, the sprint's text from the label that updateSprint fills.
  _editor->setFocusMode(_focusMode);
  _editor->setSprintText(_sprintLabel.get_text());
  _split = Gtk::manage(new SplitPages());
  _split->setFirst(*_editor);
  // The second side: its page's title and a button that closes it, over its editor.
  _besideBox = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  _besideBox->get_style_context()->add_class("beside-page");
  _besideBox->get_accessible()->set_name("Page Beside");
  auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  header->get_style_context()->add_class("beside-header");
  _besideTitle = Gtk::manage(new Gtk::Label());
  _besideTitle->set_xalign(0);
  _besideTitle->set_ellipsize(Pango::ELLIPSIZE_END);
  _besideTitle->get_style_context()->add_class("dim");
  auto* close = Gtk::manage(new Gtk::Button());
  close->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_focus_on_click(false);
  close->set_tooltip_text(Shortcuts::withShortcut("Close the Page Beside", "novel.open-beside"));
  close->get_accessible()->set_name("Close the Page Beside");
  close->signal_clicked().connect([this] { _besidePage->close(); });
  header->set_margin_start(12);
  header->set_margin_end(4);
  header->pack_start(*_besideTitle, Gtk::PACK_EXPAND_WIDGET);
  header->pack_start(*close, Gtk::PACK_SHRINK);
  _besideBox->pack_start(*header, Gtk::PACK_SHRINK);
  _besideEditor = makeEditor();
  _besideBox->pack_start(*_besideEditor, Gtk::PACK_EXPAND_WIDGET);
  // Remembers the side that last had the keyboard. Losing the focus changes nothing, so the answer
  // survives a dialog or a tool panel, and focusPage can return to the right side.
  for (auto* side : {_editor, _besideEditor})
    side->textView().property_is_focus().signal_changed().connect([this, side] {
      if (side->textView().is_focus()) _besideHadKeyboard = side == _besideEditor;
    });
  // The box below is kept from show_all so that showBeside decides whether it is seen. Its
  // children have to be shown here one by one, or the box would open empty.
  header->show_all();
  _besideEditor->show();
  _besideBox->set_no_show_all(true);
  _split->setSecond(*_besideBox);
  _work.add(*_split, "editor");
  _split->show();
  _editor->show();
  // A page may have been put beside before the split existed, for instance by the restore at
  // start-up. showBeside returned early then, so it is called again now that there is somewhere to
  // put the page.
  showBeside();
}

void MainScreen::showBeside() {
  // Done before the test for the split, because the page panel marks the page beside even when no
  // editor has been made yet.
  if (_pages) _pages->setBesidePage(_besidePage->page());
  if (!_split) return;
  auto document = _besidePage->document();
  auto* window = parentWindow();
  Gtk::Widget* focus = window ? window->get_focus() : nullptr;
  // Read before anything is hidden or emptied: GTK takes the focus away from a widget that is
  // hidden, and afterwards it could not be told that the keyboard had been in this box.
  const bool hadKeyboard = focus && focus->is_ancestor(*_besideBox);
  if (document) {
    _besideEditor->setDocument(document);
    _besideTitle->set_text(document->page()->title);
  } else {
    _besideEditor->clearSuggestion();
    _besideEditor->setDocument(Glib::RefPtr<PageDocument>());
  }
  // Not in focus mode: only the page being written is there.
  _besideBox->set_visible(document && !_focusMode);
  // Closed with the keyboard in it: the keyboard goes back to the page being written.
  if (!document && hadKeyboard) focusPage(false);
}

// The page already beside is closed, another one takes its place, and a null page changes nothing.
// Pages are compared by id.
void MainScreen::toggleBeside(const std::shared_ptr<Page>& page) {
  if (!page) return;
  if (const auto& shown = _besidePage->page(); shown && shown->id == page->id)
    _besidePage->close();
  else
    _besidePage->open(page);
}

void MainScreen::_buildEmptyState() {
  std::string kind = selectedChapter() ? "page" : "chapter";
  // The placeholder is kept as long as it says the right thing and is rebuilt when it has to
  // change between "no chapters" and "no pages". For example, deleting the last chapter after the
  // "page" version was shown turns the kind from "page" to "chapter".
  if (!_emptyState || kind != _emptyStateKind) {
    // Destroying the old box also takes it out of the stack, so there is at most one placeholder
    // in there.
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
    // Bound to the action rather than to a click handler, so the button runs the same command as
    // the menus and shortcuts.
    gtk_actionable_set_action_name(GTK_ACTIONABLE(button->gobj()), chapter ? "novel.new-chapter" : "novel.new-page");
    _emptyState->pack_start(*icon, Gtk::PACK_SHRINK);
    _emptyState->pack_start(*heading, Gtk::PACK_SHRINK);
    _emptyState->pack_start(*guidance, Gtk::PACK_SHRINK);
    _emptyState->pack_start(*button, Gtk::PACK_SHRINK);
    _work.add(*_emptyState, "empty-" + kind);
    _emptyState->show_all();
  }
  _work.set_visible_child(*_emptyState);
}

// --- Focus mode and the side panels --------------------------------------------------------------

void MainScreen::setFocusMode(bool focused) {
  // Many commands pass false without knowing the mode. Returning here keeps them from bringing
  // back bars and panels or taking the window out of a full screen that focus mode did not start.
  if (focused == _focusMode) return;
  // Only the page has a focus mode.
  if (focused) showView("write");
  // Set before the calls below, since showBeside reads it to hide the second side. On leaving
  // focus mode the same call brings that side back if a page is still there.
  _focusMode = focused;
  _focusAction->set_state(Glib::Variant<bool>::create(focused));
  _appBar.set_visible(!focused);
  _appBarRule.set_visible(!focused);
  _panelBox.set_visible(!focused);
  if (focused) closeToolPanel();
  if (_editor) _editor->setFocusMode(focused);
  if (_split) showBeside();
  if (auto* window = parentWindow()) {
    if (focused)
      window->fullscreen();
    else
      window->unfullscreen();
  }
  // The page keeps the keyboard, so the writer types on at once.
  if (focused && editor()) editor()->textView().grab_focus();
}

// The one place that changes the panels' visibility, so that the toggle's state and the body
// agree. set_state does not raise the change-state signal, so calling this from that signal's
// handler causes no loop.
void MainScreen::setPanelsShown(bool shown) {
  _panelsAction->set_state(Glib::Variant<bool>::create(shown));
  _body.setPanelsShown(shown);
  // Narrow, one of them at a time: the side panels, a tool panel or the page.
  if (shown && _body.folded()) foldToolPanelAway();
}

void MainScreen::onFolded(bool folded) {
  // Narrow: the page first, the panels one click away. Wide again: back as they were.
  if (folded && _body.panelsShown()) {
    // Together with the branch below this makes a round trip. Panels and story notes open, the
    // window narrows: both are hidden and both flags set. It widens: both come back. Panels the
    // writer had closed before leave the flag clear and stay closed.
    foldPanelsAway();
  } else if (!folded && _collapsedForWidth) {
    setPanelsShown(true);
    _collapsedForWidth = false;
  }
  if (folded) {
    foldToolPanelAway();
  } else if (_toolFoldedAway) {
    _toolFoldedAway = false;
    // Shown directly, with the child it had before. showToolPanel would also leave focus mode and
    // switch to the page's view, which a mere change of width should not do.
    _toolPanels.show();
    // What it lists may have changed while it was away.
    if (snapshotsShown()) reloadSnapshots().detach();
    if (storyNotesShown()) _storyNotes->refreshMentions();
  }
  // Needed even when no panel was hidden or shown, because the packing and the rule depend on
  // whether the window is narrow.
  layOutToolPanel();
}

void MainScreen::foldPanelsAway() {
  setPanelsShown(false);
  // Marks the closing as due to width, so that onFolded opens the panels again when there is room.
  // The toggle clears the same flag, which makes a choice by hand last.
  _collapsedForWidth = true;
}

bool MainScreen::onKeyPressed(GdkEventKey* event) {
  // Escape leaves focus mode once nothing inside wanted it (a shown suggestion takes it first).
  if (_focusMode && event->keyval == GDK_KEY_Escape &&
      (event->state & gtk_accelerator_get_default_mod_mask()) == 0) {
    // Escape with Shift, Ctrl or another such modifier is left to others, while Caps Lock or Num
    // Lock makes no difference, as the default modifier mask leaves those out. Returning true
    // stops the key from going further.
    setFocusMode(false);
    return true;
  }
  return false;
}

void MainScreen::showToolPanel(Gtk::Widget& panel) {
  setFocusMode(false);
  // The tool panels stand beside the page.
  showView("write");
  // A panel folded away earlier is replaced by the one asked for now. With the flag still set, the
  // next widening would treat the panel as one waiting to come back.
  _toolFoldedAway = false;
  // Narrow, the tool panel stands in for the page, and for the side panels too.
  if (_body.folded() && _body.panelsShown()) foldPanelsAway();
  _toolPanels.set_visible_child(panel);
  _toolPanels.show();
  layOutToolPanel();
}

void MainScreen::closeToolPanel() {
  // Cleared before the visibility test on purpose: a panel folded away for width is already
  // hidden, so the next line returns. With the flag left set, the panel the writer has closed
  // would reappear when the window widens.
  _toolFoldedAway = false;
  if (!_toolPanels.get_visible()) return;
  _toolPanels.hide();
  layOutToolPanel();
  if (auto* shown = editor()) shown->textView().grab_focus();
}

void MainScreen::foldToolPanelAway() {
  if (!_toolPanels.get_visible()) return;
  auto* window = parentWindow();
  // Read before the hide, which would take the focus away. The keyboard is moved to the page only
  // when it was inside the panel, so someone typing elsewhere is not interrupted.
  Gtk::Widget* focus = window ? window->get_focus() : nullptr;
  _toolPanels.hide();
  _toolFoldedAway = true;
  // Brings _work back when the panel had stood in its place. It has to happen before the page is
  // given the keyboard, as a hidden widget is no place for the focus.
  layOutToolPanel();
  if (focus && focus->is_ancestor(_toolPanels))
    if (auto* shown = editor()) shown->textView().grab_focus();
}

// Three layouts follow from the two flags. No tool panel: the page alone. Panel in a wide window:
// page, rule, and the panel at its own width. Panel in a narrow window: the page and the rule
// hidden, and the panel expanding over the whole space.
void MainScreen::layOutToolPanel() {
  const bool tool = _toolPanels.get_visible();
  const bool alone = tool && _body.folded();
  _work.set_visible(!alone);
  _toolRule.set_visible(tool && !alone);
  gtk_box_set_child_packing(_content.gobj(), GTK_WIDGET(_toolPanels.gobj()), alone, TRUE, 0, GTK_PACK_START);
  // The code that shows, hides or swaps a tool panel ends in this method, so setting the toggle
  // here keeps it right in each of those cases.
  _storyNotesAction->set_state(Glib::Variant<bool>::create(storyNotesShown()));
}

// Looks at the panel's own flag, not at whether it can be seen: it stays true while the outline or
// a board covers the page view.
bool MainScreen::storyNotesShown() const {
  return _storyNotes && _toolPanels.get_visible() && _toolPanels.get_visible_child() == _storyNotes;
}

// --- The commands' dialogs -----------------------------------------------------------------------

Task<void> MainScreen::_createChapter() {
  // The pattern of the dialog coroutines here. The screen can be destroyed during a co_await while
  // the detached coroutine goes on, so a weak pointer is taken before the first wait and tested
  // after each one, before any member is touched.
  std::weak_ptr<bool> alive = _alive;
  const TextDialogOptions options("New Chapter", "Chapter Title", "e.g., Chapter 1: The Beginning", "Create");
  auto title = co_await Dialogs::askText(parentWindow(), options);
  if (!title || alive.expired()) co_return;
  auto creating = _novel->createChapter(*title);
  auto chapter = co_await creating;
  // The keyboard moves only if the new chapter is still the selected one. The tests run from left
  // to right, so selectedChapter() is not reached once the screen has gone.
  if (chapter && !alive.expired() && *chapter == selectedChapter()) focusPage(true);
}

void MainScreen::_renameChapter(std::shared_ptr<Chapter> chapter, std::string title) {
  _novel->renameChapter(std::move(chapter), std::move(title)).detach();
}

void MainScreen::_deleteChapter(std::shared_ptr<Chapter> chapter) {
  _novel->deleteChapter(std::move(chapter)).detach();
}

void MainScreen::_reorderChapters(std::vector<std::shared_ptr<Chapter>> chapters) {
  _novel->reorderChapters(std::move(chapters)).detach();
}

Task<void> MainScreen::_createPage() {
  std::weak_ptr<bool> alive = _alive;
  if (!selectedChapter()) co_return;
  const TextDialogOptions options("New Page", "Page Title", "e.g., Page 1", "Create");
  auto title = co_await Dialogs::askText(parentWindow(), options);
  // The chapter is asked for again because it may have changed or gone while the dialog was open.
  // The page goes to the chapter selected when the title is confirmed, not when the command was
  // given.
  if (!title || alive.expired() || !selectedChapter()) co_return;
  auto creating = _novel->createPage(selectedChapter(), *title);
  auto page = co_await creating;
  // Still on it (the writer may have gone to another chapter meanwhile).
  if (page && !alive.expired() && *page == selectedPage()) focusPage(true);
}

void MainScreen::_renamePage(std::shared_ptr<Page> page, std::string title) {
  _novel->renamePage(std::move(page), std::move(title)).detach();
}

void MainScreen::_deletePage(std::shared_ptr<Page> page) {
  _novel->deletePage(std::move(page)).detach();
}

void MainScreen::_reorderPages(std::vector<std::shared_ptr<Page>> pages) {
  // The chapter whose pages these are, not whichever is selected by now.
  _novel->reorderPages(std::move(pages)).detach();
}

int64_t MainScreen::_getTotalWordCount() const {
  return _novel->selectedChapterWords();
}

Task<void> MainScreen::askExport() {
  std::weak_ptr<bool> alive = _alive;
  auto readingPresets = _novel->loadedExportPresets();
  ExportPresets presets = co_await readingPresets;
  if (alive.expired()) co_return;
  std::vector<std::pair<std::string, std::string>> chapters;
  // Ids and titles are copied, so the dialog's list does not depend on the chapter records, which
  // can change while it is open.
  for (const auto& chapter : _project->chapters) chapters.emplace_back(chapter->id, chapter->title);
  // A preset saved or removed is kept at once, whether or not the export goes ahead.
  auto save = [this, alive](ExportPresets changed) {
    if (!alive.expired()) _novel->setExportPresets(std::move(changed)).detach();
  };
  Dialogs::ExportNovel novel(std::move(chapters), std::move(presets), save);
  auto choosing =
      Dialogs::chooseExport(parentWindow(), _project->title, _context.services.preferences, std::move(novel));
  auto choice = co_await choosing;
  if (!choice || alive.expired()) co_return;
  auto exporting = _novel->exportTo(choice->path, choice->options);
  co_await exporting;
}

namespace {

// "Import" in the workspace: the chapters go to the open novel in one step, which has no place to
// stop midway, so a Cancel after it began changes nothing.
Task<bool> addToNovel(ImportedBook book, std::weak_ptr<bool> alive, OpenNovel* novel) {
  // `novel` belongs to the screen, so the pointer may be followed only while `alive` holds. The
  // arguments come by value because the coroutine's frame then keeps its own, whatever becomes of
  // the closure that called it.
  if (alive.expired()) co_return false;
  auto adding = novel->importChapters(std::move(book));
  co_return co_await adding;
}

}  // namespace

Task<void> MainScreen::importChapters() {
  std::weak_ptr<bool> alive = _alive;
  auto choosing = _chooseImport(parentWindow(), "Import Chapters");
  auto path = co_await choosing;
  if (!path || alive.expired()) co_return;
  OpenNovel* novel = _novel.get();
  ImportPreviewDialog::Making make = [alive, novel](ImportedBook book, GCancellable*, ImportPreviewDialog::Progress) {
    return addToNovel(std::move(book), alive, novel);
  };
  ImportPreviewDialog::Tell tell = [this, alive](const std::string& line) {
    if (!alive.expired()) _context.messages.show(line);
  };
  auto importing = ImportPreviewDialog::run(parentWindow(), *path, std::move(make), std::move(tell), _readImport);
  co_await importing;
}

Task<void> MainScreen::askTargets() {
  std::weak_ptr<bool> alive = _alive;
  auto stats = _novel->stats();
  if (!stats) co_return;
  auto asking = TargetsDialog::askNovelTargets(parentWindow(), stats->targets().novel, stats->targets().daily);
  auto chosen = co_await asking;
  if (!chosen || alive.expired()) co_return;
  // Zero stands for no target: 0 becomes an empty optional, while 50000 stays 50000. The
  // statistics and the rest of the code thus need not treat zero specially.
  auto given = [](int64_t words) { return words > 0 ? std::optional<int64_t>(words) : std::nullopt; };
  auto saving = _novel->setTargets(given(chosen->novel), given(chosen->daily));
  co_await saving;
}

Task<void> MainScreen::askSprint() {
  std::weak_ptr<bool> alive = _alive;
  auto asking = TargetsDialog::askSprint(parentWindow(), _sprintMinutes, _sprintGoal);
  auto chosen = co_await asking;
  if (!chosen || alive.expired()) co_return;
  // Kept for as long as the screen lives, so the next sprint's dialog starts from the last
  // choices. A cancelled dialog returned above and changes neither.
  _sprintMinutes = chosen->minutes;
  _sprintGoal = chosen->goal > 0 ? std::optional<int64_t>(chosen->goal) : std::nullopt;
  _novel->startSprint(_sprintMinutes, _sprintGoal);
}

void MainScreen::updateSprint() {
  const auto& sprint = _novel->sprint();
  std::string text;
  if (sprint) {
    // With 605 seconds left, 605 / 60 gives 10 and 605 % 60 gives 5, padded to two digits:
    // "10:05". With 120 words written and a goal of 500 the text becomes "Sprint 10:05 · 120 / 500
    // words".
    const int64_t left = _novel->sprintSecondsLeft();
    char clock[32];
    std::snprintf(clock, sizeof clock, "%lld:%02lld", static_cast<long long>(left / 60),
                  static_cast<long long>(left % 60));
    text = std::string("Sprint ") + clock + " \u00b7 " + groupDigits(sprint->words);
    if (sprint->goal) text += " / " + groupDigits(*sprint->goal);
    // The singular is for exactly one word without a goal. With a goal the noun belongs to the
    // second number, as in "1 / 500 words".
    text += sprint->words == 1 && !sprint->goal ? " word" : " words";
  }
  // Without a sprint the text is empty. That clears the label, hides the button and takes the
  // sprint out of the editor, and an editor made later reads the same label in makeSplit.
  _sprintLabel.set_text(text);
  _sprintButton.get_accessible()->set_name(text.empty() ? "Sprint" : text);
  _sprintButton.set_visible(sprint.has_value());
  if (_editor) _editor->setSprintText(text);
}

Task<void> MainScreen::askNovelDetails() {
  std::weak_ptr<bool> alive = _alive;
  auto reading = _novel->loadedDetails();
  auto details = co_await reading;
  if (alive.expired()) co_return;
  auto asking = NovelDetailsDialog::ask(parentWindow(), _project->title, details);
  auto answer = co_await asking;
  if (!answer || alive.expired()) co_return;
  auto saving = _novel->setDetails(answer->title, answer->details);
  co_await saving;
  if (!alive.expired()) showChapters();  // the title
}

Task<void> MainScreen::askChapterTarget(std::shared_ptr<Chapter> chapter) {
  std::weak_ptr<bool> alive = _alive;
  auto stats = _novel->stats();
  if (!stats) co_return;
  auto asking = TargetsDialog::askChapterTarget(parentWindow(), chapter->title, stats->targets().chapter(chapter->id));
  auto chosen = co_await asking;
  if (!chosen || alive.expired()) co_return;
  // Two kinds of "nothing" meet here. An empty `chosen` meant the dialog was cancelled and has
  // returned above; a chosen 0 removes the chapter's target.
  auto target = *chosen > 0 ? std::optional<int64_t>(*chosen) : std::nullopt;
  auto saving = _novel->setChapterTarget(chapter->id, target);
  co_await saving;
}

namespace {

// Gives the choice in askPageDetails a task of the same type as askStatusLabels when the screen
// has gone. The empty result is the one a cancelled dialog gives.
Task<std::optional<std::vector<StatusLabel>>> noLabelsSaved() {
  co_return std::nullopt;
}

}  // namespace

Task<void> MainScreen::askPageDetails(std::shared_ptr<Page> page) {
  if (!page) co_return;
  std::weak_ptr<bool> alive = _alive;
  PageDetailsDialog::EditLabels editLabels = [this, alive](Gtk::Window* over) {
    return alive.expired() ? noLabelsSaved() : askStatusLabels(over);
  };
  auto asking = PageDetailsDialog::ask(parentWindow(), page->title, page->details, _novel->statusLabels(),
                                       _novel->storyNotes(), std::move(editLabels));
  auto chosen = co_await asking;
  // Compared with the page's details as they are now, after the dialog, so confirming without a
  // difference saves nothing.
  if (!chosen || alive.expired() || *chosen == page->details) co_return;
  auto saving = _novel->setPageDetails(page, *chosen);
  co_await saving;
}

Task<std::optional<std::vector<StatusLabel>>> MainScreen::askStatusLabels(Gtk::Window* over) {
  std::weak_ptr<bool> alive = _alive;
  // Removing a label asks first when pages have it.
  StatusLabelsDialog::PagesByLabel pagesUsing;
  // Counts pages by the id of their label; a label no page has is simply missing from the map.
  // Three pages with one label make its count 3, and pages without a label are passed over.
  for (const auto& chapter : _project->chapters)
    for (const auto& page : chapter->pages)
      if (!page->details.statusId.empty()) ++pagesUsing[page->details.statusId];
  // `over` is the dialog that asked, when the labels are edited from the page details, so that
  // this one opens on top of it. From the menu it is null and the screen's own window is used.
  auto asking = StatusLabelsDialog::ask(over ? over : parentWindow(), _novel->statusLabels(), std::move(pagesUsing));
  auto chosen = co_await asking;
  if (!chosen || alive.expired()) co_return std::nullopt;
  auto saving = _novel->setStatusLabels(*chosen);
  co_await saving;
  if (alive.expired()) co_return std::nullopt;
  // Read back from the novel after saving, so the caller gets the labels in force. An empty result
  // tells it that nothing was saved.
  co_return _novel->statusLabels();
}

Task<void> MainScreen::askMoveToChapter(std::shared_ptr<Page> page) {
  if (!page) co_return;
  std::weak_ptr<bool> alive = _alive;
  auto from = _session->chapterOf(page);
  auto asking = MoveToChapterDialog::ask(parentWindow(), page->title, _project->chapters, from ? from->id : "");
  auto to = co_await asking;
  if (!to || alive.expired()) co_return;
  // The index just past the last page, so the page goes to the end: in a chapter of 4 pages it is
  // 4. The size is read after the dialog, when the chapter may have grown or shrunk.
  auto moving = _novel->movePage(page, to, to->pages.size());
  co_await moving;
}

Task<void> MainScreen::showHistory() {
  if (!_novel->stats()) co_return;
  auto showing = HistoryDialog::open(parentWindow(), _novel->stats());
  co_await showing;
}

Task<void> MainScreen::restoreFromBackup() {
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
  // The present novel is flushed and left only once the restored one has opened. A failure in any
  // step before this leaves the writer on the page they had.
  if (alive.expired() || !project) co_return;
  // The novel written so far is saved and closed as when another one is opened.
  _session->flush();
  if (_editor) _editor->clearSuggestion();
  // The last thing done, because replacing the screen may destroy this one, and no member may be
  // touched after that.
  _context.navigator.replace("/editor", project);
}

// --- Searching the novel ----------------------------------------------------------------------

void MainScreen::showSearch() {
  setFocusMode(false);
  // Made on first use and then kept, so the query, options and replacement are still there when
  // the panel is opened again.
  if (!_search) {
    _search = Gtk::manage(new NovelSearchPanel());
    // What the writer typed last is in the records once handed over.
    _search->setPages([this] { return _novel->searchablePages(); });
    _search->signalOpen().connect([this](const NovelMatch& match, size_t inPage) { openMatch(match, inPage); });
    _search->signalReplace().connect(
        [this](const NovelMatch& match, size_t inPage) { replaceMatch(match, inPage).detach(); });
    _search->signalReplaceAll().connect([this] { askReplaceAll().detach(); });
    _search->signalClose().connect([this] { closeToolPanel(); });
    _toolPanels.add(*_search, "search");
  }
  showToolPanel(*_search);
  _search->focusQuery();
  // The novel may have changed since the last search.
  if (!_search->query().empty()) _search->search();
}

// `inPage` counts the matches within the page, from 0. The text may have changed since the search,
// so the match is looked up again by that number instead of by its old position.
void MainScreen::openMatch(const NovelMatch& match, size_t inPage) {
  if (!match.commentId.empty()) {
    showComment(match.pageId, match.commentId);
    return;
  }
  auto* document = showFoundPage(match.pageId);
  if (!document) {
    // The page has gone, so the list is out of date and the search is run again.
    if (_search) _search->search();
    return;
  }
  if (!_search) return;
  // Found again in the page as it is now: the n-th match of the page is the one chosen.
  auto found = NovelSearch::findInText(document->plainText(), _search->query(), _search->options());
  // If the page has fewer matches than before, it is shown with nothing selected: for inPage 2 and
  // two matches left, 2 < 2 fails.
  if (inPage < found.size()) selectInPage(*document, found[inPage]);
}

// Brings a page to the front for a search match, a comment or a mention. Null means that the page
// no longer exists or that its editor is not on show, so callers must test it. The session keeps
// the document; the pointer is for use at once, not for keeping.
PageDocument* MainScreen::showFoundPage(const std::string& pageId) {
  // Gone when deleted or moved meanwhile.
  auto page = _novel->findPage(pageId).second;
  if (!page) return nullptr;
  if (!selectedPage() || selectedPage()->id != page->id) _novel->selectPage(page);
  // Narrow, the page comes instead of the tool panel; it is back when the window widens.
  if (_body.folded()) foldToolPanelAway();
  auto document = _session->document();
  return document && editor() ? document.get() : nullptr;
}

void MainScreen::selectInPage(PageDocument& document, const TextMatch& range) {
  auto* shown = editor();
  if (!shown) return;
  // Selected before scrolling, because the scrolling goes to the insert mark, which the selection
  // moves. The margin of 0.2 keeps the place a fifth of the visible area away from the edges.
  document.selectText(range);
  shown->textView().scroll_to(document.get_insert(), 0.2);
  shown->textView().grab_focus();
}

Task<void> MainScreen::replaceMatch(NovelMatch match, size_t inPage) {
  std::weak_ptr<bool> alive = _alive;
  if (!_search) co_return;
  // Noted before the replacement, since the new search rebuilds the list. If row 3 is replaced and
  // drops out, the former row 4 is now row 3 and gets selected. With nothing selected the first
  // row is used.
  const auto selected = _search->selectedIndex().value_or(0);
  OpenNovel::Search search(_search->query(), _search->options());
  auto replacing = _novel->replaceMatch(search, match, inPage, _search->replacement());
  co_await replacing;
  if (alive.expired()) co_return;
  // The next match takes the replaced one's place in the list.
  if (_search) _search->searchAndSelect(selected);
}

Task<void> MainScreen::askReplaceAll() {
  std::weak_ptr<bool> alive = _alive;
  if (!_search || _search->query().empty()) co_return;
  OpenNovel::Search search(_search->query(), _search->options());
  auto finding = _novel->findAll(search);
  // Found once, and this same result is handed to replaceAll after the question, so the numbers
  // the writer agreed to belong to what is passed on.
  auto found = co_await finding;
  if (alive.expired() || !_search || !found) co_return;
  if (found->matches == 0) {
    _search->search();
    co_return;
  }
  const std::string matches = countedText(static_cast<int64_t>(found->matches), "match", "matches");
  const std::string pages = countedText(static_cast<int64_t>(found->pages.size()), "page", "pages");
  // Taken before the question is asked, so the text named in it is the text put in, even if the
  // panel's field changes meanwhile.
  const std::string replacement = _search->replacement();
  const ConfirmDialogOptions question(
      "Replace All?",
      "Replace " + matches + " in " + pages + " with \u201c" + replacement +
          "\u201d? A snapshot of each page is taken first, so you can take the change back.",
      "Replace All", false);
  auto asking = Dialogs::confirm(parentWindow(), question);
  if (!co_await asking || alive.expired()) co_return;
  auto replacing = _novel->replaceAll(std::move(*found), replacement);
  co_await replacing;
  if (!alive.expired() && _search) _search->search();
}

// --- Snapshots --------------------------------------------------------------------------------

void MainScreen::showSnapshots() {
  if (!_snapshots) {
    _snapshots = Gtk::manage(new SnapshotsPanel());
    _toolPanels.add(*_snapshots, "snapshots");
  }
  // The panel is shown before its list is loaded, because updateSnapshotsPanel does nothing while
  // it is hidden.
  showToolPanel(*_snapshots);
  reloadSnapshots().detach();
}

// `atEnd` is for a page just made: the first side gets the keyboard, with the cursor after its
// text. Otherwise the cursor stays where it was. On the corkboard, the timeline or the empty state
// there is no editor and nothing happens.
void MainScreen::focusPage(bool atEnd) {
  auto* shown = editor();
  // In the outline, the keyboard goes back to its rows.
  if (!shown && _outline && shownView() == "outline") _outline->tree().grab_focus();
  if (!shown) return;
  // Back to the side the writer was on (a page just made is written on the first).
  if (!atEnd && _besideHadKeyboard && besideEditor()) shown = besideEditor();
  if (atEnd) shown->buffer()->place_cursor(shown->buffer()->end());
  shown->textView().grab_focus();
}

void MainScreen::takeSnapshot(std::shared_ptr<Page> page, std::string name) {
  // Opens the panel so that the writer sees the result. The new snapshot comes into the list
  // through the novel's signal, which reloads it for the page shown.
  showSnapshots();
  _novel->takeSnapshot(std::move(page), std::move(name)).detach();
}

Task<void> MainScreen::reloadSnapshots() {
  std::weak_ptr<bool> alive = _alive;
  const std::string pageId = selectedPage() ? selectedPage()->id : "";
  std::vector<std::shared_ptr<Snapshot>> found;
  if (!pageId.empty()) {
    auto listing = _novel->snapshotsOf(pageId);
    found = (co_await listing).value_or(std::vector<std::shared_ptr<Snapshot>>{});
  }
  // An answer that comes too late is dropped. If the writer goes from page A to page B while A's
  // list is loading, A's list no longer fits the selection, and B's own reload fills the panel.
  if (alive.expired() || pageId != (selectedPage() ? selectedPage()->id : "")) co_return;
  // The id and the list change together, without a wait between them, so _snapshotsPageId tells
  // whose snapshots _pageSnapshots holds.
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
  const auto& page = selectedPage();
  // Between a change of page and the end of its reload, the list still belongs to the page before.
  // The panel then gets empty inputs, so that no snapshot of another page is offered for this one.
  if (page && page->id == _snapshotsPageId) {
    inputs.pageTitle = page->title;
    // The open document is preferred, as it has what was typed since the record was last brought
    // up to date. The record serves when the document is of another page or missing.
    inputs.currentText = document && document->page() && document->page()->id == _snapshotsPageId
                             ? document->plainText()
                             : std::string(page->content);
    inputs.snapshots = _pageSnapshots;
  }
  inputs.onTake = [this](std::string name) {
    if (selectedPage()) _novel->takeSnapshot(selectedPage(), std::move(name)).detach();
  };
  inputs.onRestore = [this](std::shared_ptr<Snapshot> snapshot) { _novel->restoreSnapshot(std::move(snapshot)).detach(); };
  inputs.onClose = [this] { closeToolPanel(); };
  _snapshots->update(std::move(inputs));
}

Task<void> MainScreen::showDeletedPages() {
  std::weak_ptr<bool> alive = _alive;
  auto listing = _novel->deletedPages();
  auto pages = co_await listing;
  if (!pages || alive.expired()) co_return;
  DeletedPagesInputs inputs;
  inputs.pages = *pages;
  inputs.onRestore = [this, alive](std::shared_ptr<Snapshot> snapshot) {
    if (!alive.expired()) _novel->restoreDeletedPage(std::move(snapshot)).detach();
  };
  // Keeps the list as it was shown, so emptying discards those pages and not one deleted after the
  // dialog opened.
  inputs.onEmpty = [this, alive, gone = *pages] {
    if (!alive.expired()) _novel->discardDeletedPages(gone).detach();
  };
  auto running = DeletedPagesDialog::run(parentWindow(), inputs);
  co_await running;
}

// --- Comments ---------------------------------------------------------------------------------

namespace {

// Takes the vector by value and sorts that copy, leaving the project's own order alone. Orders 2,
// 0, 1 come out as 0, 1, 2, and records with equal order keep their places because the sort is
// stable.
template <typename T>
std::vector<std::shared_ptr<T>> byOrder(std::vector<std::shared_ptr<T>> records) {
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
  return records;
}

// Every comment of the novel in reading order; the page being written as its document has it.
CommentsListInputs commentsOf(const NovelProject& project, const Glib::RefPtr<PageDocument>& document) {
  CommentsListInputs inputs;
  for (const auto& chapter : byOrder(project.chapters)) {
    for (const auto& page : byOrder(chapter->pages)) {
      const bool open = document && document->page() && document->page()->id == page->id;
      // Comments and text come from the same source, document or record. A comment's range is
      // counted in its text, so new comments measured on old text would cut out the wrong words.
      const auto comments = open ? document->comments() : page->comments;
      const std::string text = open ? document->plainText() : std::string(page->content.value());
      for (const auto& comment : comments) {
        CommentsListEntry entry;
        entry.pageId = page->id;
        entry.commentId = comment.id;
        entry.place = chapter->title + " \u00b7 " + page->title;
        // A range that does not fit the text is not cut out, and the comment is listed without its
        // words. For start 4 and end 9 the excerpt is the 5 bytes from position 4.
        if (comment.fitsIn(text)) entry.words = oneLine(std::string_view(text).substr(comment.start, comment.end - comment.start));
        entry.text = comment.text;
        entry.resolved = comment.resolved;
        inputs.entries.push_back(std::move(entry));
      }
    }
  }
  return inputs;
}

}  // namespace

Task<void> MainScreen::showComments() {
  std::weak_ptr<bool> alive = _alive;
  auto inputs = commentsOf(*_novel->project(), _session->document());
  inputs.onOpen = [this, alive](const CommentsListEntry& entry) {
    if (!alive.expired()) showComment(entry.pageId, entry.commentId);
  };
  auto running = CommentsDialog::run(parentWindow(), inputs);
  co_await running;
}

void MainScreen::showComment(const std::string& pageId, const std::string& commentId) {
  // Goes before editor(): it selects the page and, in a narrow window, brings it back from behind
  // the tool panel. Asked earlier, editor() could still be null.
  auto* document = showFoundPage(pageId);
  auto* shown = editor();
  Gtk::TextIter start, end;
  // A comment deleted meanwhile has no bounds. The page is then open, with nothing selected.
  if (!document || !shown || !document->commentBounds(commentId, start, end)) return;
  document->select_range(start, end);
  shown->textView().scroll_to(document->get_insert(), 0.2);
  shown->textView().grab_focus();
}

// --- Story notes ------------------------------------------------------------------------------

void MainScreen::showStoryNotes() {
  setFocusMode(false);
  if (!_storyNotes) {
    _storyNotes = Gtk::manage(new StoryNotesPanel());
    bindStoryNotes();
    _toolPanels.add(*_storyNotes, "story-notes");
  }
  showToolPanel(*_storyNotes);
  // With the list open the writer most likely wants to find an entry, so the search takes the
  // keyboard. Otherwise an entry is open, and its mentions are looked up again.
  if (_storyNotes->shownView() == "list")
    _storyNotes->focusSearch();
  else
    _storyNotes->refreshMentions();  // the pages may have changed since
}

// Runs once, when the panel is made. The panel asks for changes by signal and the novel makes
// them; its signal for changed story notes then brings them back to the panel, the editors and the
// boards.
void MainScreen::bindStoryNotes() {
  _storyNotes->signalClose().connect([this] { closeToolPanel(); });
  _storyNotes->signalOpenMention().connect([this](const StoryNoteMention& mention) { openMention(mention); });
  _storyNotes->setNotes(_novel->storyNotes());
  _storyNotes->signalCreate().connect(
      [this](StoryNote::Kind kind, std::string name) { createStoryNote(kind, std::move(name)).detach(); });
  _storyNotes->signalChanged().connect(
      [this](std::shared_ptr<StoryNote> note) { _novel->updateStoryNote(std::move(note)).detach(); });
  _storyNotes->signalDelete().connect([this](std::string id) { _novel->deleteStoryNote(std::move(id)).detach(); });
  _storyNotes->signalMentionsWanted().connect([this](std::string id) { findMentions(std::move(id)).detach(); });
}

Task<void> MainScreen::createStoryNote(StoryNote::Kind kind, std::string name) {
  std::weak_ptr<bool> alive = _alive;
  auto creating = _novel->createStoryNote(kind, std::move(name));
  auto note = co_await creating;
  if (!note || alive.expired() || !_storyNotes) co_return;
  // Hands over the notes with the new one among them before the panel is asked to open it.
  _storyNotes->setNotes(_novel->storyNotes());
  _storyNotes->openEntry(note->id, true);
}

Task<void> MainScreen::findMentions(std::string noteId) {
  std::weak_ptr<bool> alive = _alive;
  auto finding = _novel->mentionsOf(noteId);
  auto mentions = co_await finding;
  // The id goes back with the mentions, because another entry may have been opened while they were
  // being found.
  if (!alive.expired() && _storyNotes) _storyNotes->showMentions(noteId, std::move(mentions));
}

void MainScreen::openMention(const StoryNoteMention& mention) {
  auto* document = showFoundPage(mention.pageId);
  if (!document) {
    if (_storyNotes) _storyNotes->refreshMentions();
    return;
  }
  const auto& note = _storyNotes ? _storyNotes->openNote() : nullptr;
  if (!note) return;
  // Found again in the page as it is now, which may have changed since the mentions were found.
  std::vector<MentionFinder::Name> names;
  for (const auto& name : note->names()) names.push_back(MentionFinder::Name{name, note->id});
  const auto found = MentionFinder(std::move(names)).find(document->plainText());
  // Selects the first place where any of the note's names stands, not necessarily the mention that
  // was clicked. If the names are gone from the page, it is just shown.
  if (!found.empty()) selectInPage(*document, TextMatch{found.front().start, found.front().length});
}

}  // namespace plotloom

namespace plotloom {

// --- The views -----------------------------------------------------------------------------------

void MainScreen::buildViewSwitcher() {
  // A linked row of buttons, one on at a time, each bound to its view by the action's target.
  auto* switcher = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  switcher->get_style_context()->add_class("linked");
  switcher->set_valign(Gtk::ALIGN_CENTER);
  switcher->get_accessible()->set_name("Views");
  // The first of each pair is what the writer reads, the second the view's name. That name has to
  // be in kViews, or showView ignores the button.
  const std::pair<const char*, const char*> views[] = {
      {"Write", "write"}, {"Outline", "outline"}, {"Corkboard", "corkboard"}, {"Timeline", "timeline"}};
  for (const auto& [label, name] : views) {
    auto* button = Gtk::manage(new Gtk::ToggleButton());
    // On a narrow window the names give way before the window does (the tooltip has them whole).
    auto* caption = Gtk::manage(new Gtk::Label(label));
    caption->set_ellipsize(Pango::ELLIPSIZE_END);
    caption->set_width_chars(3);
    button->add(*caption);
    button->set_focus_on_click(false);
    // A detailed action name: "novel.view::outline" is the action "novel.view" with the target
    // "outline". GTK shows the button as pressed while the action's state equals its target, which
    // gives one pressed button at a time.
    const std::string action = std::string("novel.view::") + name;
    button->set_tooltip_text(Shortcuts::withShortcut(label, action));
    button->get_accessible()->set_name(label);
    gtk_actionable_set_detailed_action_name(GTK_ACTIONABLE(button->gobj()), action.c_str());
    switcher->pack_start(*button, Gtk::PACK_SHRINK);
  }
  _appBar.addTrailing(*switcher);
}

void MainScreen::showView(const std::string& name) {
  // The name can come from outside as an action's target, so an unknown one is ignored before it
  // reaches the stack or the action's state.
  if (std::find(std::begin(kViews), std::end(kViews), name) == std::end(kViews)) return;
  if (name == shownView()) return;
  const bool leavingWrite = shownView() == "write";
  // What was typed is in the records before any other view reads them.
  if (leavingWrite) {
    // Focus mode belongs to the page, so it ends here. The call back from setFocusMode(true) to
    // showView("write") cannot go round in circles: by then the view asked for is either already
    // shown or not being left.
    if (_focusMode) setFocusMode(false);
    _session->flush();
    if (_editor) _editor->clearSuggestion();
    if (_besideEditor) _besideEditor->clearSuggestion();
  }
  // Made after the flush above, so a view built now reads what was just typed, and before the
  // stack is switched, as the child has to exist by then.
  if (name == "outline") makeOutline();
  if (name == "corkboard") makeCorkboard();
  if (name == "timeline") makeTimeline();
  _views.set_visible_child(name);
  // Set here and not in the action's handlers, so the switcher also follows when the view is
  // changed by other code, such as showToolPanel or openInWrite.
  _viewAction->set_state(Glib::Variant<Glib::ustring>::create(name));
  // The side panels are the page's.
  _panelsAction->set_enabled(name == "write");
  if (name == "write")
    focusPage(false);
  else if (name == "outline")
    _outline->tree().grab_focus();
  else if (name == "corkboard") {
    // The keyboard on the card of the page being written, once it is made.
    if (auto page = selectedPage(); !page || !_corkboard->focusPage(page)) _corkboard->grab_focus();
  } else if (name == "timeline")
    _timeline->grab_focus();
}

void MainScreen::makeOutline() {
  if (_outline) return;
  _outline = Gtk::manage(new OutlineView());
  // Labels, notes and targets go in before the chapters, so they are already there when the
  // outline is given its rows. Later changes come through the handlers that test _outline.
  _outline->setStatusLabels(_novel->statusLabels());
  _outline->setStoryNotes(_novel->storyNotes());
  if (const auto& stats = _novel->stats()) _outline->setChapterTargets(stats->targets().chapters);
  _outline->setChapters(_project->chapters);
  _outline->signalOpenPage().connect([this](std::shared_ptr<Page> page) { openInWrite(std::move(page)); });
  _outline->signalRenamePage().connect(
      [this](std::shared_ptr<Page> page, std::string title) { _renamePage(std::move(page), std::move(title)); });
  _outline->signalRenameChapter().connect([this](std::shared_ptr<Chapter> chapter, std::string title) {
    _renameChapter(std::move(chapter), std::move(title));
  });
  _outline->signalReorderChapters().connect(
      [this](std::vector<std::shared_ptr<Chapter>> chapters) { _reorderChapters(std::move(chapters)); });
  _outline->signalReorderPages().connect(
      [this](std::vector<std::shared_ptr<Page>> pages) { _reorderPages(std::move(pages)); });
  _outline->signalMovePage().connect(sigc::mem_fun(*this, &MainScreen::movePageTo));
  _outline->signalDetailsChanged().connect(sigc::mem_fun(*this, &MainScreen::setPageDetails));
  _views.add(*_outline, "outline");
  _outline->show_all();
}

void MainScreen::makeCorkboard() {
  if (_corkboard) return;
  _corkboard = Gtk::manage(new CorkboardView());
  _corkboard->setNovel(_project->chapters, _novel->statusLabels(), _novel->storyNotes());
  _corkboard->signalOpenPage().connect([this](std::shared_ptr<Page> page) { openInWrite(std::move(page)); });
  // The chapter is dropped because _reorderPages passes on just the pages, and the novel works out
  // from them whose they are.
  _corkboard->signalReorder().connect([this](std::shared_ptr<Chapter>, std::vector<std::shared_ptr<Page>> pages) {
    _reorderPages(std::move(pages));
  });
  _corkboard->signalMove().connect(sigc::mem_fun(*this, &MainScreen::movePageTo));
  _corkboard->signalDetailsChanged().connect(sigc::mem_fun(*this, &MainScreen::setPageDetails));
  _views.add(*_corkboard, "corkboard");
  _corkboard->show_all();
}

void MainScreen::makeTimeline() {
  if (_timeline) return;
  _timeline = Gtk::manage(new TimelineView());
  _timeline->setNovel(_project->chapters, _novel->storyNotes());
  _timeline->signalOpenPage().connect([this](std::shared_ptr<Page> page) { openInWrite(std::move(page)); });
  _views.add(*_timeline, "timeline");
  _timeline->show_all();
}

// These two take the whole novel at once, unlike the outline, which the callers update by chapter.
// A board not made yet is skipped and reads the present state when it is built.
void MainScreen::showNovelOnBoards() {
  if (_corkboard) _corkboard->setNovel(_project->chapters, _novel->statusLabels(), _novel->storyNotes());
  if (_timeline) _timeline->setNovel(_project->chapters, _novel->storyNotes());
}

void MainScreen::movePageTo(std::shared_ptr<Page> page, std::shared_ptr<Chapter> chapter, size_t index) {
  _novel->movePage(std::move(page), std::move(chapter), index).detach();
}

void MainScreen::setPageDetails(std::shared_ptr<Page> page, PageDetails details) {
  _novel->setPageDetails(std::move(page), std::move(details)).detach();
}

void MainScreen::openInWrite(std::shared_ptr<Page> page) {
  if (!page) return;
  // The page is selected before the view changes, so that showView puts the keyboard on the right
  // document. `page` may be moved from here and is not used again.
  if (!selectedPage() || selectedPage()->id != page->id) _novel->selectPage(std::move(page));
  showView("write");
}

}  // namespace plotloom
