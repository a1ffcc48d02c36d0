// WelcomeScreen: the first screen: create, import or open a novel, or pick a recent one.
#include "screens/welcome_screen.hpp"

#include "core/files.hpp"
#include "core/gio.hpp"
#include "screens/navigator.hpp"
#include "services/project_service.hpp"
#include "widgets/clamp.hpp"
#include "widgets/dialogs.hpp"
#include "widgets/lazy_menu_button.hpp"
#include "widgets/message_bar.hpp"
#include "widgets/restore_backup_dialog.hpp"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/image.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdio>

namespace plotloom {

namespace {

// Builds the start screen and runs what it offers: creating a novel, opening one from a directory,
// a recent row or a restored backup, and listing recent novels. Each flow is a coroutine that
// event handlers or the constructor start with detach(), so it can outlast the screen. Each
// therefore keeps a weak_ptr to _alive, which the destructor resets, and checks it after waiting
// before it touches a member again. Recent rows, the chooser and restoring all pass through
// _openFrom; that and creation end in _openProject, which switches to the editor.
constexpr int64_t kMinute = 60LL * 1000000;
// Microseconds, the unit formatProjectAge subtracts in. An hour is 3,600,000,000, more than a
// 32-bit int holds, so the LL in kMinute carries the whole chain into 64 bits.
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

// The caller must pack the returned label, since a managed widget is owned by its container.
// styleClass may be null for a label without a class. The halign keeps the label at the left of
// its space, the xalign keeps the text at the left inside the label.
Gtk::Label* makeLabel(const std::string& text, const char* styleClass) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_halign(Gtk::ALIGN_START);
  label->set_xalign(0);
  if (styleClass) label->get_style_context()->add_class(styleClass);
  return label;
}

// A card whose whole surface is a button: icon, title and description, one above the other.
class ActionCard : public Gtk::Button {
 public:
  ActionCard(const char* iconName, const std::string& title, const std::string& description,
             std::function<void()> action) {
    get_style_context()->add_class("card");
    auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name(iconName, Gtk::ICON_SIZE_DIALOG);
    // A pixel size overrides the symbolic size given with the icon name, so the icon is 48 pixels
    // whatever the dialog size means in the theme.
    icon->set_pixel_size(48);
    icon->set_halign(Gtk::ALIGN_START);
    icon->get_style_context()->add_class("card-icon");
    content->pack_start(*icon, Gtk::PACK_SHRINK);
    content->pack_start(*makeLabel(title, "card-title"), Gtk::PACK_SHRINK);
    content->pack_start(*makeLabel(description, "card-description"), Gtk::PACK_SHRINK);
    add(*content);
    get_accessible()->set_name(title);
    get_accessible()->set_description(description);
    // The action lives as long as the button's signal. The cards are children of the screen, so
    // the screen pointer their actions capture stays valid while they can be clicked.
    signal_clicked().connect(std::move(action));
  }
};

// One recent project: book icon, title, "N chapters · age", forward arrow.
class RecentProjectTile : public Gtk::ListBoxRow {
 public:
  explicit RecentProjectTile(std::shared_ptr<NovelSummary> project) : _project(std::move(project)) {
    auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
    auto* book = Gtk::manage(new Gtk::Image());
    book->set_from_icon_name("accessories-dictionary-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    content->pack_start(*book, Gtk::PACK_SHRINK);
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    std::string subtitle =
        std::to_string(_project->chapterCount) + " chapters \u00b7 " + formatDate(_project->lastModified);
    auto* title = makeLabel(_project->title, nullptr);
    title->set_ellipsize(Pango::ELLIPSIZE_END);
    texts->pack_start(*title, Gtk::PACK_SHRINK);
    texts->pack_start(*makeLabel(subtitle, "row-subtitle"), Gtk::PACK_SHRINK);
    if (!_project->openElsewhere.empty()) {
      auto* elsewhere = makeLabel(_project->openElsewhere, "row-subtitle");
      elsewhere->set_ellipsize(Pango::ELLIPSIZE_END);
      texts->pack_start(*elsewhere, Gtk::PACK_SHRINK);
    }
    content->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
    auto* arrow = Gtk::manage(new Gtk::Image());
    arrow->set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
    content->pack_end(*arrow, Gtk::PACK_SHRINK);
    // The novel's own menu (a plain menu, as the screen's: see there), before the arrow.
    auto menu = Gio::Menu::create();
    auto trash = Gio::MenuItem::create("Move to Trash\u2026", "");
    trash->set_action_and_target("welcome.trash-novel", Glib::Variant<Glib::ustring>::create(_project->path));
    menu->append_item(trash);
    // Made when first opened: a menu is a window of its own, and a long list has a hundred rows.
    auto* options = Gtk::manage(new LazyMenuButton([menu] { return std::make_unique<Gtk::Menu>(menu); }));
    options->set_image_from_icon_name("view-more-symbolic", Gtk::ICON_SIZE_BUTTON);
    options->set_relief(Gtk::RELIEF_NONE);
    options->set_valign(Gtk::ALIGN_CENTER);
    options->set_focus_on_click(false);
    options->set_tooltip_text("Novel Options");
    options->get_accessible()->set_name("Options for " + _project->title);
    content->pack_end(*options, Gtk::PACK_SHRINK);
    add(*content);
    get_style_context()->add_class("recent-project");
    get_accessible()->set_name(_project->title + ", " + subtitle +
                               (_project->openElsewhere.empty() ? "" : ". " + _project->openElsewhere));
  }

  const std::shared_ptr<NovelSummary>& project() const { return _project; }

  // The age is worked out once, when the row is built, and does not advance while the row stays on
  // screen.
  static std::string formatDate(const DateTime& time) { return formatProjectAge(time, DateTime::now()); }

 private:
  std::shared_ptr<NovelSummary> _project;
};

// The desktop's directory chooser, without a title or a starting directory.
Task<std::optional<std::string>> chooseWithDesktop(Gtk::Window* parent) {
  auto chooser = Gtk::FileChooserNative::create("", Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER);
  if (parent) chooser->set_transient_for(*parent);
  return Dialogs::chooseNative(chooser);
}

}  // namespace

// Tests the longest ages first, and integer division drops the remainder: 6 days 23 hours gives "6
// days ago", 47 hours "Yesterday", 90 minutes "1h ago" and 59 seconds "0m ago". "Yesterday" thus
// means 24 to 48 hours, not the previous calendar day.
std::string formatProjectAge(const DateTime& time, const DateTime& now) {
  int64_t age = now.microsecondsSinceEpoch() - time.microsecondsSinceEpoch();
  // A time ahead of the clock would otherwise reach the last line and read like "-5m ago".
  if (age < 0) return "just now";
  // From exactly seven days on, the date replaces the age, as day/month/year without leading
  // zeros.
  if (age >= 7 * kDay) {
    auto date = time.date();
    return std::to_string(date.day) + "/" + std::to_string(date.month) + "/" + std::to_string(date.year);
  }
  if (age >= 2 * kDay) return std::to_string(age / kDay) + " days ago";
  if (age >= kDay) return "Yesterday";
  if (age >= kHour) return std::to_string(age / kHour) + "h ago";
  return std::to_string(age / kMinute) + "m ago";
}


WelcomeScreen::WelcomeScreen(ScreenContext context)
    : _context(context),
      _chooseDirectory(chooseWithDesktop),
      _chooseImport(ImportChooser::choose),
      _readImport(ImportService::read) {
  get_style_context()->add_class("plotloom-screen");
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);

  _column.set_spacing(8);
  _column.set_margin_start(32);
  _column.set_margin_end(32);
  // The screen's menu, at the top right of the column.
  auto actions = Gio::SimpleActionGroup::create();
  actions->add_action("restore-backup", [this] { _restoreFromBackup().detach(); });
  actions->add_action_with_parameter("trash-novel", Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& path) {
    _trashNovel(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(path).get()).detach();
  });
  // What the workspace's keys do here too: Ctrl+, and Ctrl+O.
  actions->add_action("settings", [this] { _context.navigator.push("/settings"); });
  actions->add_action("open", [this] { _openExistingProject().detach(); });
  actions->add_action("import", [this] { _importNovel().detach(); });
  insert_action_group("welcome", actions);
  auto menu = Gio::Menu::create();
  menu->append("Import\u2026", "welcome.import");
  menu->append("Restore from Backup\u2026", "welcome.restore-backup");
  auto more = Gio::Menu::create();
  more->append("Settings", "welcome.settings");
  more->append("Keyboard Shortcuts", "win.show-help-overlay");
  menu->append_section(more);
  auto* menuButton = Gtk::manage(new Gtk::MenuButton());
  // A plain menu rather than a popover: a popover made from a model is realized with the window,
  // and inside this scrolled screen GTK then leaves its record of the popover's window behind
  // when the screen goes.
  menuButton->set_use_popover(false);
  menuButton->set_menu_model(menu);
  menuButton->set_image_from_icon_name("open-menu-symbolic", Gtk::ICON_SIZE_BUTTON);
  menuButton->set_relief(Gtk::RELIEF_NONE);
  menuButton->set_tooltip_text("Main menu");
  menuButton->get_accessible()->set_name("Main menu");
  menuButton->set_halign(Gtk::ALIGN_END);
  _column.pack_start(*menuButton, Gtk::PACK_SHRINK);
  _column.pack_start(*makeLabel("Plotloom", "display-title"), Gtk::PACK_SHRINK);
  auto* subtitle = makeLabel("A clean novel writing experience", "subtitle");
  subtitle->set_margin_bottom(40);
  _column.pack_start(*subtitle, Gtk::PACK_SHRINK);

  auto* cards = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
  cards->set_homogeneous(true);
  auto* newProject = Gtk::manage(new ActionCard("document-edit-symbolic", "New Project", "Start a fresh novel",
                                                 [this] { _createNewProject().detach(); }));
  cards->pack_start(*newProject);
  // Tab into the screen lands on its first action, not on the menu above it (which Shift+Tab
  // from there reaches).
  _column.signal_focus().connect(
      [this, newProject](Gtk::DirectionType direction) {
        if (direction != Gtk::DIR_TAB_FORWARD || _column.get_focus_child()) return false;
        newProject->grab_focus();
        return true;
      },
      false);
  cards->pack_start(*Gtk::manage(new ActionCard("folder-open-symbolic", "Open Project", "Continue writing",
                                                [this] { _openExistingProject().detach(); })));
  cards->pack_start(*Gtk::manage(new ActionCard("document-open-symbolic", "Import\u2026",
                                                "Bring a book in",
                                                [this] { _importNovel().detach(); })));
  cards->set_margin_bottom(40);
  _column.pack_start(*cards, Gtk::PACK_SHRINK);

  _recentHeading.set_halign(Gtk::ALIGN_START);
  _recentHeading.get_style_context()->add_class("section-title");
  _recentHeading.set_margin_bottom(8);
  _recentHeading.set_no_show_all(true);
  _column.pack_start(_recentHeading, Gtk::PACK_SHRINK);
  _recentList.get_style_context()->add_class("plain-list");
  _recentList.set_selection_mode(Gtk::SELECTION_NONE);
  _recentList.get_accessible()->set_name("Recent Projects");
  _recentList.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    if (auto* tile = dynamic_cast<RecentProjectTile*>(row)) _openFrom(tile->project()->path).detach();
  });
  _column.pack_start(_recentList, Gtk::PACK_SHRINK);

  auto* clamp = makeClamp(800);
  clamp->add(_column);
  // From the top rather than centred: the recent list arrives a moment after the window
  // appears and must not make the cards jump.
  clamp->set_valign(Gtk::ALIGN_START);
  // The space above and below is the clamp's: it asks for no height while the window is still
  // hidden (the first frame is laid out before it shows), and a column with margins of its own
  // would then be given less than none.
  clamp->set_margin_top(24);
  clamp->set_margin_bottom(48);
  add(*clamp);
  show_all();

  _loadRecentProjects().detach();
}

WelcomeScreen::~WelcomeScreen() {
  // This is the only strong reference, as the flows hold weak ones, so resetting it tells every
  // suspended flow that the screen is gone.
  _alive.reset();
  // The idle callback captures the screen without checking _alive, so it has to be cut off here.
  _moreTiles.disconnect();
}

Gtk::Window* WelcomeScreen::parentWindow() {
  // Outside a window the toplevel is not a Gtk::Window, and the result is null.
  return dynamic_cast<Gtk::Window*>(get_toplevel());
}

Task<void> WelcomeScreen::_loadRecentProjects() {
  // Taken before the first wait, because afterwards even reading _alive could touch a destroyed
  // screen.
  std::weak_ptr<bool> alive = _alive;
  auto projects = co_await _context.services.projects.listRecentProjects();
  if (alive.expired()) co_return;
  _recentProjects = std::move(projects);
  showRecentProjects();
}

void WelcomeScreen::showRecentProjects() {
  // A batch still pending holds an index into the previous list and would append rows after the
  // new ones.
  _moreTiles.disconnect();
  for (auto* row : _recentList.get_children()) _recentList.remove(*row);
  _recentHeading.set_visible(!_recentProjects.empty());
  showMoreTiles(0);
}

void WelcomeScreen::showMoreTiles(size_t from) {
  // A batch now, the rest between frames: a long list is on screen at once and the window
  // answers while it fills.
  constexpr size_t kTilesAtOnce = 16;
  // With 40 projects the batches are 0 to 15, 16 to 31 and 32 to 39; the last ends at the list's
  // size, so no further callback is scheduled. An empty list adds nothing and schedules nothing.
  const size_t to = std::min(_recentProjects.size(), from + kTilesAtOnce);
  for (size_t i = from; i < to; ++i) {
    auto* tile = Gtk::manage(new RecentProjectTile(_recentProjects[i]));
    _recentList.append(*tile);
    // The constructor's show_all() has already run, so each later row must be shown itself.
    tile->show_all();
  }
  if (to < _recentProjects.size())
    _moreTiles = Glib::signal_idle().connect([this, to] {
      // The call may store a connection for the next batch in _moreTiles; returning false then
      // ends only this one-shot callback.
      showMoreTiles(to);
      return false;
    });
}

// Callers make this their last step and use no member afterwards, so the navigator is free to drop
// the screen.
void WelcomeScreen::_openProject(std::shared_ptr<NovelProject> project) {
  _context.navigator.replace("/editor", std::move(project));
}

Task<void> WelcomeScreen::_createNewProject() {
  std::weak_ptr<bool> alive = _alive;
  const TextDialogOptions options("Create New Novel", "Novel Title", "e.g., My Great Novel", "Create");
  auto title = co_await Dialogs::askText(parentWindow(), options);
  // A cancelled dialog and an empty title both end the flow without a message.
  if (!title || title->empty() || alive.expired()) co_return;
  std::shared_ptr<NovelProject> project;
  try {
    project = co_await _context.services.projects.createProject(*title);
  } catch (const std::exception& e) {
    // A projects folder that cannot be made, a full disk, a read-only documents folder: the
    // writer learns why, and the screen stays as it was.
    std::fprintf(stderr, "Could not create the novel \"%s\": %s\n", title->c_str(), e.what());
    // The log line needs only locals and is written even if the screen has gone; the message goes
    // through _context, so it needs the check.
    if (!alive.expired()) _context.messages.show("Could not create the novel: " + std::string(e.what()));
    co_return;
  }
  if (alive.expired()) co_return;
  _openProject(project);
}

Task<void> WelcomeScreen::_restoreFromBackup() {
  std::weak_ptr<bool> alive = _alive;
  std::vector<BackupArchive> archives;
  std::string projects;
  try {
    // _context is read here before the first wait, and the rest of the block uses only locals, so
    // one check of _alive after it is enough. A failure in any of the steps ends the flow before
    // the dialog opens.
    auto reading = BackupService::fromPreferences(_context.services.preferences);
    BackupService service = co_await reading;
    // Every novel's, also of those no longer in the list.
    auto listing = service.listAll();
    archives = co_await listing;
    auto folder = ProjectService::_defaultProjectsDir();
    projects = co_await folder;
  } catch (const std::exception& e) {
    if (!alive.expired()) _context.messages.show("Could not list the backups: " + std::string(e.what()));
    co_return;
  }
  if (alive.expired()) co_return;
  auto restoring = RestoreBackupDialog::chooseAndRestore(parentWindow(), std::move(archives), true, projects,
                                                         [this, alive](std::string message) {
                                                           // The dialog may report after the screen has gone,
                                                           // so the callback carries its own weak reference.
                                                           if (!alive.expired()) _context.messages.show(message);
                                                         });
  auto restored = co_await restoring;
  if (!restored || alive.expired()) co_return;
  // A restored novel opens like any other, with the same guard against a second opening and the
  // same messages.
  auto opening = _openFrom(*restored);
  co_await opening;
}

Task<void> WelcomeScreen::_trashNovel(std::string directory) {
  std::weak_ptr<bool> alive = _alive;
  auto listed = std::find_if(_recentProjects.begin(), _recentProjects.end(),
                             [&](const auto& project) { return project->path == directory; });
  if (listed == _recentProjects.end()) co_return;
  const std::string title = (*listed)->title;
  // The backups are elsewhere and stay: the novel can come back from them too.
  const ConfirmDialogOptions question(
      "Move to Trash?",
      "\u201c" + title + "\u201d and everything in its folder go to the Trash. Its backups are kept, so it can also "
      "come back from \u201cRestore from Backup\u2026\u201d.",
      "Move to Trash");
  auto asking = Dialogs::confirm(parentWindow(), question);
  if (!co_await asking || alive.expired()) co_return;
  std::string failure;
  try {
    auto trashing = Files::trash(directory);
    co_await trashing;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (alive.expired()) co_return;
  if (!failure.empty()) {
    // Never deleted for good in its place: the writer decides what to do.
    std::fprintf(stderr, "Could not move \"%s\" to the Trash: %s\n", directory.c_str(), failure.c_str());
    _context.messages.show(failure.substr(0, failure.find('\n')));
    co_return;
  }
  _context.messages.show("\u201c" + title + "\u201d is in the Trash");
  auto reloading = _loadRecentProjects();
  co_await reloading;
}

Task<void> WelcomeScreen::_openExistingProject() {
  std::weak_ptr<bool> alive = _alive;
  auto choosing = _chooseDirectory(parentWindow());
  auto directory = co_await choosing;
  if (!directory || alive.expired()) co_return;
  auto opening = _openFrom(*directory);
  co_await opening;
}

namespace {

// "Import" on the welcome screen: the book made a new novel, whose folder `made` receives.
Task<bool> makeNovel(ImportedBook book, GCancellable* cancellable, ImportPreviewDialog::Progress progress,
                     std::shared_ptr<std::string> made) {
  auto folder = ProjectService::_defaultProjectsDir();
  const std::string projects = co_await folder;
  auto creating = ImportService::createNovel(std::move(book), projects, cancellable, std::move(progress));
  *made = co_await creating;
  co_return true;
}

}  // namespace

Task<void> WelcomeScreen::_importNovel() {
  std::weak_ptr<bool> alive = _alive;
  auto choosing = _chooseImport(parentWindow(), "Import a Book");
  auto path = co_await choosing;
  if (!path || alive.expired()) co_return;
  auto made = std::make_shared<std::string>();
  ImportPreviewDialog::Making make = [made](ImportedBook book, GCancellable* cancellable,
                                            ImportPreviewDialog::Progress progress) {
    return makeNovel(std::move(book), cancellable, std::move(progress), made);
  };
  ImportPreviewDialog::Tell tell = [this, alive](const std::string& line) {
    if (!alive.expired()) _context.messages.show(line);
  };
  auto importing = ImportPreviewDialog::run(parentWindow(), *path, std::move(make), std::move(tell), _readImport);
  if (!co_await importing || alive.expired()) co_return;
  auto opening = _openFrom(*made);
  co_await opening;
}

// Takes the directory by value, because the coroutine still needs it for the log after its
// caller's string may be gone.
Task<void> WelcomeScreen::_openFrom(std::string directory) {
  // A second click while the novel is being read opens nothing more.
  if (_opening) co_return;
  _opening = true;
  std::weak_ptr<bool> alive = _alive;
  std::shared_ptr<NovelProject> project;
  std::string failure;
  try {
    project = co_await _context.services.projects.openProject(directory);
  } catch (const std::exception& e) {
    // Only records the failure, so that success and failure both pass through the one place that
    // clears _opening; left set, it would block every later attempt.
    failure = e.what();
  }
  // Must precede clearing the flag, which is itself a member of the screen.
  if (alive.expired()) co_return;
  _opening = false;
  if (!failure.empty()) {
    // The writer learns why their novel did not open rather than seeing nothing happen.
    std::fprintf(stderr, "Could not open the project in \"%s\": %s\n", directory.c_str(), failure.c_str());
    _context.messages.show("Could not read the project in this directory: " + failure);
  } else if (project) {
    _openProject(project);
  } else {
    // openProject reported no error but returned no project, which is told apart from a project
    // that could not be read.
    _context.messages.show("No Plotloom project found in this directory");
  }
}

}  // namespace plotloom
