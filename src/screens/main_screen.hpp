// MainScreen: the writing workspace of one open novel.
#pragma once

#include "core/task.hpp"
#include "editing/writing_session.hpp"
#include "models/project.hpp"
#include "models/snapshot.hpp"
#include "models/story_note.hpp"
#include "services/export_service.hpp"
#include "screens/screen_context.hpp"
#include "widgets/app_bar.hpp"
#include "widgets/chapter_sidebar.hpp"
#include "widgets/import_chooser.hpp"
#include "widgets/import_preview_dialog.hpp"
#include "widgets/page_sidebar.hpp"
#include "widgets/side_panels.hpp"

#include <giomm/simpleactiongroup.h>
#include <giomm/menu.h>
#include <gtkmm/box.h>
#include <gtkmm/separator.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/stack.h>
#include <sigc++/connection.h>

#include <chrono>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plotloom {

class OpenNovel;
class BesidePage;
class EditorWidget;
class SplitPages;
class NovelSearchPanel;
class CorkboardView;
class OutlineView;
class TimelineView;
class SnapshotsPanel;
class StoryNotesPanel;
struct StoryNoteMention;
class TargetProgress;
struct NovelMatch;
struct TextMatch;

// Lays out the chapter panel, the page panel, the editor and the tool panels of one open novel,
// and binds them to it: the novel (OpenNovel) carries out every change and tells what changed,
// and the screen updates the row or label concerned. Its commands (actions "novel.*", on itself)
// ask what they need in dialogs and hand the answer to the novel.
class MainScreen : public Gtk::Box {
 public:
  static constexpr std::chrono::milliseconds kConflictMessageFor{15000};
  // The screen's commands: "novel.export", "novel.new-page", …
  static constexpr const char* kActionPrefix = "novel";

  MainScreen(ScreenContext context, std::shared_ptr<NovelProject> project);
  ~MainScreen() override;

  OpenNovel& novel() { return *_novel; }
  const std::shared_ptr<NovelProject>& project() const { return _project; }
  const std::shared_ptr<Chapter>& selectedChapter() const;
  const std::shared_ptr<Page>& selectedPage() const;
  WritingSession& session() { return *_session; }
  // The editor, while the work area shows it.
  EditorWidget* editor();
  // The second page beside it ("Open Beside", action "novel.open-beside"): its editor while that
  // side is shown, and the choice of its page.
  EditorWidget* besideEditor();
  BesidePage& besidePage() { return *_besidePage; }
  // The two sides, once a page has been shown.
  SplitPages* splitPages() { return _split; }
  // Where a shortcut pressed outside the page finds its command: the page's editor while one is
  // shown, else the screen.
  Gtk::Widget& commandTarget();
  std::string title() const { return _appBar.title().get_text(); }
  std::string totalText() const {
    return _total.get_visible() ? std::string(_total.get_text()) : std::string();
  }

  // The novel's, for closing the window; then the writing history's last minute.
  Task<std::optional<std::string>> flushAndWait(std::chrono::milliseconds limit);
  // The window is closing: the page takes no more typing, so that what it shows is what is
  // saved, and the last words are saved as by flushAndWait. cancelClose() hands the page back
  // when the writer keeps the window open after all.
  Task<std::optional<std::string>> closeAndWait(std::chrono::milliseconds limit);
  void cancelClose();

  // Find and replace in the whole novel: the panel beside the page, with the keyboard in its
  // search field.
  void showSearch();
  // The search panel, once it has been shown.
  NovelSearchPanel* searchPanel() { return _search; }
  // Snapshots: the panel beside the page lists the selected page's.
  void showSnapshots();
  SnapshotsPanel* snapshotsPanel() { return _snapshots; }
  // The story notes: the panel beside the page, with the keyboard in its search field when it
  // shows the list.
  void showStoryNotes();
  StoryNotesPanel* storyNotesPanel() { return _storyNotes; }
  TargetProgress* todayProgress() { return _todayProgress; }

  // The views of the novel (action "novel.view", its state the view's name): "write", the page
  // with its side panels; "outline"; "corkboard"; "timeline". The page being written is saved
  // before another view is shown, and is there as it was, caret and all, when "write" comes back.
  static constexpr const char* kViews[] = {"write", "outline", "corkboard", "timeline"};
  void showView(const std::string& name);
  std::string shownView() const { return _views.get_visible_child_name(); }
  // The outline, once it has been shown.
  OutlineView* outline() { return _outline; }
  // The corkboard and the timeline, once each has been shown.
  CorkboardView* corkboard() { return _corkboard; }
  TimelineView* timeline() { return _timeline; }
  // "Restore from Backup…" (the restored novel opens in its place): done when the writer has
  // chosen, or the screen went meanwhile.
  Task<void> restoreFromBackup();
  // "Import Chapters…": a file chosen, previewed and split, its chapters added after the novel's
  // last. Done when they were added, or the writer cancelled, or the file was refused (told).
  Task<void> importChapters();

 private:
  friend struct MainScreenTesting;

  void buildActions();
  void buildAppBar();
  void buildViewSwitcher();
  // The outline, made when first shown and then kept up to date with the novel.
  void makeOutline();
  void makeCorkboard();
  void makeTimeline();
  // The corkboard and the timeline, once made, shown the novel again after a page was added,
  // deleted, reordered or moved, or the labels or notes changed: each remakes only what changed.
  void showNovelOnBoards();
  // What the views ask of the novel beyond the panels' operations.
  void movePageTo(std::shared_ptr<Page> page, std::shared_ptr<Chapter> chapter, size_t index);
  void setPageDetails(std::shared_ptr<Page> page, PageDetails details);
  void outlinePages(const std::shared_ptr<Chapter>& chapter);
  // A page opened from another view: selected, and shown in "write" with the keyboard on it.
  void openInWrite(std::shared_ptr<Page> page);
  // The workspace's operations on chapters and pages: the dialog each needs, then the novel,
  // which changes the records and tells what changed.
  Task<void> _createChapter();
  void _renameChapter(std::shared_ptr<Chapter> chapter, std::string title);
  void _deleteChapter(std::shared_ptr<Chapter> chapter);
  void _reorderChapters(std::vector<std::shared_ptr<Chapter>> chapters);
  Task<void> _createPage();
  void _renamePage(std::shared_ptr<Page> page, std::string title);
  void _deletePage(std::shared_ptr<Page> page);
  void _reorderPages(std::vector<std::shared_ptr<Page>> pages);
  // The words of the selected chapter, as the records hold them now.
  int64_t _getTotalWordCount() const;
  // The other commands' dialogs; what the writer answers goes to the novel.
  Task<void> askExport();
  Task<void> askTargets();
  Task<void> askNovelDetails();
  Task<void> askChapterTarget(std::shared_ptr<Chapter> chapter);
  // A page's details; its row and the views follow what the novel tells.
  Task<void> askPageDetails(std::shared_ptr<Page> page);
  Task<void> askSprint();
  // The sprint's countdown and words in the app bar and in focus mode's corner.
  void updateSprint();
  // The status labels editor over `over` (the window's when null): the labels saved, now in
  // effect, or nothing.
  Task<std::optional<std::vector<StatusLabel>>> askStatusLabels(Gtk::Window* over);
  // The page goes to the end of the chapter chosen.
  Task<void> askMoveToChapter(std::shared_ptr<Page> page);
  Task<void> showHistory();
  Task<void> showDeletedPages();
  // "Comments…": every comment of the novel in reading order; one chosen opens its page on its
  // words.
  Task<void> showComments();
  void showComment(const std::string& pageId, const std::string& commentId);
  Task<void> askReplaceAll();
  void takeSnapshot(std::shared_ptr<Page> page, std::string name);
  // The keyboard on the page, when one is shown; the caret at the end of its text for a page
  // just made, so that the first sentence lands there.
  void focusPage(bool atEnd);

  // What the novel tells.
  void onSelectionChanged();
  void onChapterChanged(const std::shared_ptr<Chapter>& chapter);
  void onPagesChanged(const std::shared_ptr<Chapter>& chapter);
  void onPageChanged(const std::shared_ptr<Page>& page);
  // After a count changed: the total, and the rows of the open page and its chapter.
  void updateCounts();
  // A conflict copy took the novel from `original`: the writer is told where it is now.
  void onMoved(const std::string& original);
  // Offers a sync tool's conflict file of the manifest for merging: "Merge" or "Later".
  void askAboutConflictFile(const std::string& path);

  void updateTitle();
  void updateTotal();
  void showChapters();
  void showPages();
  void showPageOrEmptyState();
  // An editor for one side, bound to the screen's settings and story notes.
  EditorWidget* makeEditor();
  void makeSplit();
  // The page beside shown (or that side closed) as the novel's session has it; `page` opens it
  // there, or closes it when it is open there already.
  void showBeside();
  void toggleBeside(const std::shared_ptr<Page>& page);
  void _buildEmptyState();
  ChapterSidebarInputs chapterInputs();
  PageSidebarInputs pageInputs();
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
  // Narrow: a tool panel stands alone in place of the page. Folded away, it comes back when the
  // window widens.
  void foldToolPanelAway();
  void layOutToolPanel();
  bool storyNotesShown() const;
  // What the story notes panel asks of the novel.
  void bindStoryNotes();
  Task<void> createStoryNote(StoryNote::Kind kind, std::string name);
  Task<void> findMentions(std::string noteId);
  // Opens the page of a mention with the open entry's first mention in it selected.
  void openMention(const StoryNoteMention& mention);
  // Opens the page of a match with the match selected (`inPage`: which of the page's matches).
  void openMatch(const NovelMatch& match, size_t inPage);
  // Selects the page with this id, for a result chosen in a tool panel: its document while the
  // editor shows it, nullptr when the page is gone.
  PageDocument* showFoundPage(const std::string& pageId);
  // Selects `range` of the page's text, in view, with the keyboard on the page.
  void selectInPage(PageDocument& document, const TextMatch& range);
  Task<void> replaceMatch(NovelMatch match, size_t inPage);
  Task<void> reloadSnapshots();
  void updateSnapshotsPanel();
  void updateProgress();
  // Whether the snapshots panel is the one shown beside the page.
  bool snapshotsShown() const;

  ScreenContext _context;
  std::shared_ptr<NovelProject> _project;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  ImportChooser::Choose _chooseImport = ImportChooser::choose;  // "Import Chapters…"
  ImportPreviewDialog::Reading _readImport = ImportService::read;
  std::unique_ptr<OpenNovel> _novel;  // the novel's records, store, session, history, backups
  WritingSession* _session = nullptr;  // the novel's
  std::unique_ptr<BesidePage> _besidePage;
  Glib::RefPtr<Gio::SimpleActionGroup> _actions = Gio::SimpleActionGroup::create();
  std::vector<sigc::connection> _novelConnections;

  AppBar _appBar;
  Gtk::Label _totalCaption{"This chapter"};
  Gtk::MenuButton _sprintButton;
  Gtk::Label _sprintLabel;
  int64_t _sprintMinutes = 25;  // the last sprint's, offered again
  std::optional<int64_t> _sprintGoal;
  Gtk::Label _total;
  Gtk::Separator _appBarRule{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Stack _views;  // "write" (the side panels and the page), "outline", …
  Glib::RefPtr<Gio::SimpleAction> _viewAction;
  OutlineView* _outline = nullptr;
  CorkboardView* _corkboard = nullptr;
  TimelineView* _timeline = nullptr;
  SidePanels _body;
  Gtk::Box _panelBox{Gtk::ORIENTATION_HORIZONTAL};
  Glib::RefPtr<Gio::SimpleAction> _focusAction;
  Glib::RefPtr<Gio::SimpleAction> _panelsAction;
  Glib::RefPtr<Gio::SimpleAction> _storyNotesAction;
  bool _focusMode = false;
  bool _collapsedForWidth = false;  // hidden because the window got narrow, not by the writer
  bool _toolFoldedAway = false;     // the tool panel, likewise
  sigc::connection _pageSettingsChanged;
  sigc::connection _dialogClosed;
  ChapterSidebar* _chapters = nullptr;
  PageSidebar* _pages = nullptr;
  std::string _pagesOf;  // the chapter whose pages the page panel lists
  Gtk::Box _content{Gtk::ORIENTATION_HORIZONTAL};  // the work area and the tool panel beside it
  Gtk::Stack _work;
  Gtk::Separator _toolRule{Gtk::ORIENTATION_VERTICAL};
  Gtk::Stack _toolPanels;
  NovelSearchPanel* _search = nullptr;
  SnapshotsPanel* _snapshots = nullptr;
  StoryNotesPanel* _storyNotes = nullptr;
  std::string _snapshotsPageId;  // whose snapshots the panel lists
  std::vector<std::shared_ptr<Snapshot>> _pageSnapshots;
  TargetProgress* _todayProgress = nullptr;
  Glib::RefPtr<Gio::Menu> _novelMenu;
  EditorWidget* _editor = nullptr;
  SplitPages* _split = nullptr;  // _editor and the side beside it
  Gtk::Box* _besideBox = nullptr;
  Gtk::Label* _besideTitle = nullptr;
  EditorWidget* _besideEditor = nullptr;
  bool _besideHadKeyboard = false;  // the page beside was the last to have the keyboard
  Gtk::Box* _emptyState = nullptr;
  std::string _emptyStateKind;
};

}  // namespace plotloom
