// One novel written on two computers: the other computer's manifest arriving as a sync tool
// brings it (a temporary file renamed over the manifest), taken into the open novel and merged
// with this window's changes, with the real store, files and main loop.
#include "novel/open_novel.hpp"
#include "../unit/odt_reading.hpp"
#include "../unit/test_support.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "editing/undo_manager.hpp"
#include "gui_support.hpp"
#include "services/backup_service.hpp"
#include "services/services.hpp"
#include "services/snapshot_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <filesystem>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class NovelSyncTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    setDocumentsDirectory(_root / "Documents");
    _project = runUntilDone(_services.projects.createProject("Novel"));
    auto arrival = runUntilDone(_services.projects.createChapter(_project, "Arrival"));
    runUntilDone(_services.projects.savePage(_project, arrival, arrival->pages[0],
                                             "The boats came in at dusk.\nNobody waited for them.\n"));
    runUntilDone(_services.projects.createPage(_project, arrival, "Dusk"));
    runUntilDone(_services.projects.createChapter(_project, "Storm"));
  }

  std::unique_ptr<OpenNovel> open() {
    auto novel = std::make_unique<OpenNovel>(_services.projects, _services.preferences, _project,
                                             [this](const std::string& line) { told.push_back(line); });
    heard.emplace_back(novel->signalChaptersChanged().connect([this] { said.push_back("chapters"); }));
    heard.emplace_back(novel->signalChapterChanged().connect([this](auto c) { said.push_back("chapter " + c->title); }));
    heard.emplace_back(novel->signalPagesChanged().connect([this](auto c) { said.push_back("pages " + c->title); }));
    heard.emplace_back(novel->signalPageChanged().connect([this](auto p) { said.push_back("page " + p->title); }));
    return novel;
  }
  void TearDown() override {
    for (auto& connection : heard) connection.disconnect();
  }
  bool heardOf(const std::string& what) const { return std::find(said.begin(), said.end(), what) != said.end(); }

  std::string manifestPath() const { return _project->path + "/.plotloom"; }
  // The novel as the other computer has it: last synced from here, kept in another folder.
  std::shared_ptr<NovelProject> theirs() {
    auto other = runUntilDone(_services.projects.openProject(_project->path));
    other->path = "/home/laptop/Documents/Plotloom/Novel";
    return other;
  }
  // Brought as sync tools bring a file: written whole under a temporary name beside it, then
  // renamed over it. The bytes written.
  std::string bringIn(const std::string& text) {
    const std::string temporary = _project->path + "/.syncthing..plotloom.tmp";
    writeFile(temporary, text);
    fs::rename(temporary, manifestPath());
    return text;
  }
  std::string bringIn(const NovelProject& other) { return bringIn(other.toJsonString()); }
  // A sync tool's conflict file, put beside the manifest as the tool does: written under a
  // temporary name, then renamed. Its path.
  std::string bringBeside(const std::string& name, const std::string& text) {
    const std::string temporary = _project->path + "/.syncthing." + name + ".tmp";
    writeFile(temporary, text);
    fs::rename(temporary, _project->path + "/" + name);
    return _project->path + "/" + name;
  }
  // The conflict files offered and withdrawn by `novel`, in turn.
  void listen(OpenNovel& novel, std::vector<std::string>& found, std::vector<std::string>& gone) {
    heard.emplace_back(novel.signalConflictFileFound().connect([&found](std::string path) { found.push_back(path); }));
    heard.emplace_back(novel.signalConflictFileGone().connect([&gone](std::string path) { gone.push_back(path); }));
  }
  std::string backupsFolder() {
    return runUntilDone(BackupService::fromPreferences(_services.preferences)).folderOf(_project->id);
  }
  static std::shared_ptr<Page> pageTitled(const NovelProject& project, const std::string& title) {
    for (const auto& chapter : project.chapters)
      for (const auto& page : chapter->pages)
        if (page->title == title) return page;
    return nullptr;
  }
  // Nothing seen is left to take in, and no write of the manifest is under way.
  bool settled(OpenNovel& novel) { return novel.sync().idle() && !Files::isWriting(manifestPath()); }

  TempDir _root;
  Services _services;
  std::shared_ptr<NovelProject> _project;
  std::vector<std::string> told, said;
  std::vector<sigc::connection> heard;
};

}  // namespace

TEST_F(NovelSyncTest, AManifestRenamedOverItIsTakenInThePageOnScreenTooAndNothingIsWrittenBack) {
  auto novel = open();
  auto document = novel->session().document();
  ASSERT_TRUE(document);
  // The caret in the second line, before "waited".
  const std::string before = document->plainText();
  const int caret = static_cast<int>(g_utf8_pointer_to_offset(before.c_str(), before.c_str() + before.find("waited")));
  document->place_cursor(document->get_iter_at_offset(caret));

  // Elsewhere: the first line rewritten (longer), a page added, a chapter renamed.
  auto other = theirs();
  auto arrival = other->chapters[0];
  arrival->pages[0]->content = std::string("At dusk, slowly, the boats came in.\nNobody waited for them.\n");
  arrival->pages[0]->wordCount = countWords(arrival->pages[0]->content);
  auto dawn = std::make_shared<Page>(*arrival->pages[1]);
  dawn->id = "page-dawn-from-the-laptop";
  dawn->title = "Dawn";
  dawn->order = 2;
  arrival->pages.push_back(dawn);
  other->chapters[1]->title = "The Storm";
  const std::string written = bringIn(*other);

  ASSERT_TRUE(waitFor([&] { return document->plainText().starts_with("At dusk, slowly"); }, 30s))
      << document->plainText();
  EXPECT_EQ(novel->session().document(), document) << "the page on screen is the same document";
  const std::string after = document->plainText();
  EXPECT_EQ(document->get_insert()->get_iter().get_offset(),
            static_cast<int>(g_utf8_pointer_to_offset(after.c_str(), after.c_str() + after.find("waited"))))
      << "the caret stays before \"waited\"";
  EXPECT_FALSE(document->isDirty());
  ASSERT_TRUE(pageTitled(*_project, "Dawn"));
  EXPECT_EQ(_project->chapters[1]->title, "The Storm");
  EXPECT_EQ(novel->selectedPage()->title, "Page 1");
  for (const char* what : {"page Page 1", "page Dawn", "pages Arrival", "chapter Arrival", "chapter The Storm"})
    EXPECT_TRUE(heardOf(what)) << what << " in " << testing::PrintToString(said);
  EXPECT_FALSE(heardOf("chapters")) << "the chapters stayed where they were";
  EXPECT_EQ(_project->path, _root.path() + "/Documents/Plotloom/Novel") << "this computer keeps its folder";

  // Nothing goes back: the manifest is the one brought in, and the guard knows it.
  ASSERT_TRUE(waitFor([&] { return settled(*novel); }));
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  EXPECT_EQ(readFile(manifestPath()), written);
  EXPECT_EQ(_project->manifestVersion->contentHash(), std::hash<std::string_view>{}(written));
  // The chapter's file follows its pages.
  auto odt = odtContentOf(_project->path + "/" + _project->chapters[0]->fileName);
  ASSERT_TRUE(odt);
  EXPECT_NE(odt->find("At dusk, slowly"), std::string::npos);
  EXPECT_TRUE(told.empty()) << told.front();
}

TEST_F(NovelSyncTest, OurOwnSavesAreNeverTakenForSomeoneElses) {
  auto novel = open();
  auto document = novel->session().document();
  // Saves, each a write of the manifest the watch sees, while the writer types on: taken for
  // someone else's, each would come back as "the other computer's" text of the page.
  typeAtCaret(document, "Still ");
  novel->session().flush();
  typeAtCaret(document, "quietly ");
  ASSERT_TRUE(runUntilDone(novel->renamePage(_project->chapters[0]->pages[1], "Nightfall")));
  ASSERT_TRUE(waitFor([&] { return !novel->session().hasPendingSave() && settled(*novel); }));
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  // Then the same bytes brought in again, which the watch does look at (and takes in as the
  // version on disk): every event before it has been looked at by then.
  const auto version = _project->manifestVersion;
  bringIn(readFile(manifestPath()));
  ASSERT_TRUE(waitFor([&] { return _project->manifestVersion != version; }, 30s)) << "the copy was not seen";
  EXPECT_EQ(said, std::vector<std::string>{"page Nightfall"});
  EXPECT_TRUE(document->undoManager().canUndo()) << "the page was loaded again";
  EXPECT_EQ(document->plainText(), "Still quietly The boats came in at dusk.\nNobody waited for them.\n");
  EXPECT_TRUE(runUntilDone(SnapshotStore::list(_project->path, _project->chapters[0]->pages[0]->id)).empty());
  EXPECT_TRUE(told.empty()) << told.front();
}

TEST_F(NovelSyncTest, PagesChangedOnEachSideAreBothKeptWithoutAConflictCopy) {
  auto novel = open();
  auto other = theirs();
  other->chapters[0]->pages[1]->content = std::string("The lamps were lit on the pier.\n");
  other->chapters[1]->title = "Gale";
  bringIn(*other);
  // Written here at the same time, on the page on screen, and a page renamed: saved at once.
  typeAtCaret(novel->session().document(), "Still ");
  novel->session().flush();
  ASSERT_TRUE(runUntilDone(novel->renamePage(_project->chapters[1]->pages[0], "Squall")));
  ASSERT_TRUE(waitFor([&] { return _project->chapters[1]->title == "Gale" && settled(*novel); }, 30s));
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());

  auto stored = runUntilDone(_services.projects.openProject(_project->path));
  EXPECT_EQ(stored->chapters[0]->pages[0]->content.value(), "Still The boats came in at dusk.\nNobody waited for them.\n");
  EXPECT_EQ(stored->chapters[0]->pages[1]->content.value(), "The lamps were lit on the pier.\n");
  EXPECT_EQ(stored->chapters[1]->title, "Gale");
  EXPECT_EQ(stored->chapters[1]->pages[0]->title, "Squall");
  EXPECT_FALSE(fs::exists(_project->path + " (conflict copy)"));
  EXPECT_EQ(_project->title, "Novel");
  EXPECT_TRUE(runUntilDone(SnapshotStore::list(_project->path, _project->chapters[0]->pages[0]->id)).empty());
  EXPECT_TRUE(told.empty()) << told.front();
}

TEST_F(NovelSyncTest, APageRewrittenOnBothSidesKeepsThisTextAndTheOtherInASnapshot) {
  // Whichever comes first (the watch, or the save finding the manifest changed), the same end.
  for (const bool savedFirst : {false, true}) {
    SCOPED_TRACE(savedFirst ? "saved first" : "typing waits");
    SetUp();
    told.clear();
    auto novel = open();
    auto other = theirs();
    other->chapters[0]->pages[0]->content = std::string("Theirs: the boats never came.\n");
    // A comment on "boats" there: it goes with that text into the snapshot.
    PageComment note;
    note.id = "3d2f6a0e-8c1b-4f5e-9a7d-2b6c4e8f1a30";
    note.text = "Which boats?";
    note.start = 12;
    note.end = 17;
    other->chapters[0]->pages[0]->comments = {note};
    bringIn(*other);
    typeAtCaret(novel->session().document(), "Mine: ");
    if (savedFirst) novel->session().flush();
    const std::string message = "\u201cPage 1\u201d was changed here and on another computer: this computer's text "
                                "stays in the page, and the other is kept as its snapshot \u201cFrom another "
                                "computer\u201d.";
    ASSERT_TRUE(waitFor([&] { return !told.empty(); }, 30s));
    EXPECT_EQ(told, std::vector<std::string>{message});
    ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
    ASSERT_TRUE(waitFor([&] { return settled(*novel); }));

    const std::string mine = "Mine: The boats came in at dusk.\nNobody waited for them.\n";
    EXPECT_EQ(novel->session().document()->plainText(), mine);
    auto stored = runUntilDone(_services.projects.openProject(_project->path));
    EXPECT_EQ(stored->chapters[0]->pages[0]->content.value(), mine);
    auto kept = runUntilDone(SnapshotStore::list(_project->path, _project->chapters[0]->pages[0]->id));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->name, "From another computer");
    EXPECT_EQ(kept[0]->content, "Theirs: the boats never came.\n");
    ASSERT_EQ(kept[0]->comments.size(), 1u);
    EXPECT_EQ(kept[0]->comments[0].text, "Which boats?");
    EXPECT_EQ(std::string_view(kept[0]->content).substr(kept[0]->comments[0].start, 5), "boats");
    EXPECT_TRUE(novel->session().document()->comments().empty()) << "this side's text had none";
    EXPECT_FALSE(fs::exists(_project->path + " (conflict copy)"));
    novel.reset();
  }
}

TEST_F(NovelSyncTest, AVersionMadeBesideThisWindowsLastWriteIsMergedWithTheVersionBothHad) {
  // This window writes page 1; the other computer's version comes from the one both had at the
  // open, with `page` rewritten. A sync tool that found both changed sets this window's write
  // aside as its conflict copy before renaming the other version over the manifest; without that
  // copy, the other version was made on top of this window's write (and took page 1 back).
  struct Case {
    const char* what;
    bool copyLeft;
    const char* page;
    const char* pageOneAfter;
    const char* kept;  // the text of page 1's snapshot from the other computer, if any
  };
  const std::string mine = "Mine: The boats came in at dusk.\nNobody waited for them.\n";
  const std::string theirsText = "Theirs: the lamps were lit on the pier.\n";
  const Case cases[] = {
      {"other pages, set aside", true, "Dusk", mine.c_str(), nullptr},
      {"the same page, set aside", true, "Page 1", mine.c_str(), theirsText.c_str()},
      {"made on top of this write", false, "Dusk", "The boats came in at dusk.\nNobody waited for them.\n", nullptr},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    SetUp();
    told.clear();
    const std::string both = readFile(manifestPath());
    auto novel = open();
    typeAtCaret(novel->session().document(), "Mine: ");
    ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
    ASSERT_TRUE(waitFor([&] { return settled(*novel); }));
    const std::string written = readFile(manifestPath());
    ASSERT_NE(written, both);

    auto other = NovelProject::fromJsonString(both);
    pageTitled(*other, each.page)->content = theirsText;
    const auto version = _project->manifestVersion->contentHash();
    if (each.copyLeft) fs::rename(manifestPath(), _project->path + "/.sync-conflict-20261215-140211-ABCDEFG.plotloom");
    bringIn(*other);
    ASSERT_TRUE(waitFor([&] { return _project->manifestVersion->contentHash() != version && settled(*novel); }, 30s));
    ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
    ASSERT_TRUE(waitFor([&] { return settled(*novel); }));

    auto stored = runUntilDone(_services.projects.openProject(_project->path));
    EXPECT_EQ(pageTitled(*stored, "Page 1")->content.value(), each.pageOneAfter);
    EXPECT_EQ(novel->session().document()->plainText(), each.pageOneAfter);
    if (std::string(each.page) == "Dusk") {
      EXPECT_EQ(pageTitled(*stored, "Dusk")->content.value(), theirsText);
    }
    auto kept = runUntilDone(SnapshotStore::list(_project->path, pageTitled(*stored, "Page 1")->id));
    ASSERT_EQ(kept.size(), each.kept ? 1u : 0u);
    if (each.kept) {
      EXPECT_EQ(kept[0]->content, each.kept);
    }
    EXPECT_FALSE(fs::exists(_project->path + " (conflict copy)"));
    novel.reset();
  }
}

TEST_F(NovelSyncTest, TheWriterMovesOnOnlyWhenTheirPlaceWentElsewhereAndTypedWordsAreNeverDeleted) {
  auto novel = open();
  const std::string storm = _project->chapters[1]->id;
  // The chapter on screen deleted there: the first one left is on screen.
  auto other = theirs();
  other->chapters.erase(other->chapters.begin());
  other->chapters[0]->order = 0;
  bringIn(*other);
  ASSERT_TRUE(waitFor([&] { return novel->selectedChapter() && novel->selectedChapter()->id == storm; }, 30s));
  EXPECT_EQ(_project->chapters.size(), 1u);
  EXPECT_TRUE(heardOf("chapters"));
  ASSERT_TRUE(novel->session().document());
  EXPECT_EQ(novel->session().document()->page(), novel->selectedPage());
  ASSERT_TRUE(waitFor([&] { return settled(*novel); }));

  // The page being written deleted there while words typed here wait for their save: it stays.
  typeAtCaret(novel->session().document(), "Thunder. ");
  other = theirs();
  other->chapters[0]->pages.clear();
  const auto version = _project->manifestVersion;
  bringIn(*other);
  ASSERT_TRUE(waitFor([&] { return _project->manifestVersion != version && settled(*novel); }, 30s));
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  auto stored = runUntilDone(_services.projects.openProject(_project->path));
  ASSERT_EQ(stored->chapters.size(), 1u);
  ASSERT_EQ(stored->chapters[0]->pages.size(), 1u);
  EXPECT_EQ(stored->chapters[0]->pages[0]->content.value(), "Thunder. \n");
  EXPECT_EQ(novel->selectedPage()->id, stored->chapters[0]->pages[0]->id);
}

TEST_F(NovelSyncTest, AManifestThatCannotBeReadLeavesAConflictCopyAsBefore) {
  auto novel = open();
  const std::string original = _project->path;
  const std::string broken = bringIn("{\"id\": \"half a manifest");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(runUntilDone(novel->renamePage(_project->chapters[0]->pages[1], "Nightfall")));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(_project->path, original + " (conflict copy)");
  EXPECT_EQ(readFile(original + "/.plotloom"), broken) << "the other one is left alone";
  auto copy = runUntilDone(_services.projects.openProject(_project->path));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->chapters[0]->pages[1]->title, "Nightfall");
}

TEST_F(NovelSyncTest, ConflictFilesAreOfferedOneAtATimeWhetherThereOrBroughtAndAgainWhenTheNovelNextOpens) {
  const std::string manifest = readFile(manifestPath());
  const std::set<std::string> there = {bringBeside(".sync-conflict-20261215-140211-ABCDEFG.plotloom", manifest),
                                       bringBeside(".plotloom (laptop's conflicted copy 2026-12-15)", manifest)};
  writeFile(_project->path + "/.plotloom-stats.sync-conflict-20261215-140211-ABCDEFG", "{}");
  std::vector<std::string> found, gone;
  std::set<std::string> left;  // for later
  {
    auto novel = open();
    listen(*novel, found, gone);
    ASSERT_TRUE(waitFor([&] { return !found.empty() && settled(*novel); }));
    ASSERT_EQ(found.size(), 1u) << "one at a time";
    EXPECT_TRUE(there.contains(found[0])) << found[0];
    novel->postponeConflictFile();
    ASSERT_EQ(found.size(), 2u) << "the next at once";
    EXPECT_TRUE(there.contains(found[1]) && found[1] != found[0]) << found[1];

    // Brought while the second is offered, it waits; the second gone meanwhile (merged on the
    // other computer) is withdrawn, and the new one takes its place.
    const std::string brought = bringBeside(" (conflicted copy 2026-12-15 140211).plotloom", manifest);
    left = {found[0], brought};
    fs::remove(found[1]);
    ASSERT_TRUE(waitFor([&] { return found.size() == 3; }, 30s));
    EXPECT_EQ(found[2], brought);
    EXPECT_EQ(gone, std::vector<std::string>{found[1]});
    novel->postponeConflictFile();
    ASSERT_TRUE(waitFor([&] { return settled(*novel); }));
    EXPECT_EQ(found.size(), 3u) << "what was left for later is not offered again in this window";
  }
  // Opened again, both left for later are offered again, in turn.
  found.clear();
  auto again = open();
  listen(*again, found, gone);
  ASSERT_TRUE(waitFor([&] { return !found.empty() && settled(*again); }));
  again->postponeConflictFile();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), left);
}

TEST_F(NovelSyncTest, AConflictFileMergedKeepsEveryWordOfBothSidesAndGoesToTheBackupsFolder) {
  // Made from the version this window opened with, the file is merged by the rules; made from
  // one older than that, nothing in it is taken on trust (a page differing keeps this text, what
  // only the file has comes back).
  for (const bool fromTheSharedVersion : {true, false}) {
    SCOPED_TRACE(fromTheSharedVersion ? "from the version shared" : "from an older one");
    SetUp();
    told.clear();
    auto novel = open();
    std::vector<std::string> found, gone;
    listen(*novel, found, gone);
    // There: the first page rewritten, a page added, a chapter renamed; "Dusk" as it was.
    auto other = theirs();
    other->chapters[0]->pages[0]->content = std::string("Theirs: the boats never came.\n");
    auto dawn = std::make_shared<Page>(*other->chapters[0]->pages[1]);
    dawn->id = "page-dawn-from-the-laptop";
    dawn->title = "Dawn";
    dawn->content = std::string("The tide went out.\n");
    dawn->order = 2;
    other->chapters[0]->pages.push_back(dawn);
    other->chapters[1]->title = "The Storm";
    if (!fromTheSharedVersion) other->chapters[0]->pages[1]->lastModified = DateTime::fromMicroseconds(0, true);
    const std::string theirText = other->toJsonString();
    // Here: words typed on the first page (not saved yet), "Dusk" deleted.
    typeAtCaret(novel->session().document(), "Mine: ");
    ASSERT_TRUE(runUntilDone(novel->deletePage(_project->chapters[0]->pages[1])));
    const std::string name = ".plotloom.sync-conflict-20261215-140211-ABCDEFG";
    const std::string path = bringBeside(name, theirText);
    ASSERT_TRUE(waitFor([&] { return !found.empty(); }, 30s));
    ASSERT_EQ(found[0], path);

    ASSERT_TRUE(runUntilDone(novel->mergeConflictFile(path)));
    ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
    const std::string mine = "Mine: The boats came in at dusk.\nNobody waited for them.\n";
    auto stored = runUntilDone(_services.projects.openProject(_project->path));
    ASSERT_EQ(stored->chapters.size(), 2u);
    std::vector<std::string> titles;
    for (const auto& page : stored->chapters[0]->pages) titles.push_back(page->title);
    EXPECT_EQ(titles, fromTheSharedVersion ? (std::vector<std::string>{"Page 1", "Dawn"})
                                           : (std::vector<std::string>{"Page 1", "Dusk", "Dawn"}));
    EXPECT_EQ(stored->chapters[0]->pages[0]->content.value(), mine);
    EXPECT_EQ(stored->chapters[0]->pages.back()->content.value(), "The tide went out.\n");
    EXPECT_EQ(stored->chapters[1]->title, fromTheSharedVersion ? "The Storm" : "Storm");
    EXPECT_TRUE(pageTitled(*_project, "Dawn"));
    EXPECT_EQ(novel->session().document()->plainText(), mine);
    auto kept = runUntilDone(SnapshotStore::list(_project->path, _project->chapters[0]->pages[0]->id));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->name, "From another computer");
    EXPECT_EQ(kept[0]->content, "Theirs: the boats never came.\n");

    EXPECT_FALSE(fs::exists(path));
    const std::string moved = backupsFolder() + "/" + name;
    EXPECT_EQ(readFile(moved), theirText) << "moved, never deleted";
    const std::string came = fromTheSharedVersion ? "\u201cDawn\u201d" : "\u201cDusk\u201d and \u201cDawn\u201d";
    EXPECT_EQ(told.back(), "Merged another computer's version of the novel. " + came +
                               " came from it. \u201cPage 1\u201d keeps this computer's text; the other is its "
                               "snapshot \u201cFrom another computer\u201d. The file is kept in the backups folder.");
    EXPECT_FALSE(fs::exists(_project->path + " (conflict copy)"));
    novel.reset();
    for (auto& connection : heard) connection.disconnect();
    fs::remove(moved);
  }
}

TEST_F(NovelSyncTest, AConflictFileThatIsNoVersionOfThisNovelIsToldAndLeftWhereItIs) {
  auto stranger = runUntilDone(_services.projects.createProject("Another Novel"));
  const struct {
    const char* what;
    std::string text;
    std::string cause;
  } cases[] = {
      {"half written", "{\"id\": \"half a manifest", "Cannot read"},
      {"another novel's", readFile(stranger->path + "/.plotloom"), "it is a version of another novel (\u201cAnother Novel\u201d)"},
  };
  auto novel = open();
  const std::string before = readFile(manifestPath());
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    told.clear();
    const std::string path = bringBeside(".plotloom (conflicted copy 2026-12-15)", each.text);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(runUntilDone(novel->mergeConflictFile(path)));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].starts_with("Another computer's version of this novel (\u201c.plotloom (conflicted copy "
                                    "2026-12-15)\u201d) cannot be read, so it was left where it is: "))
        << told[0];
    EXPECT_NE(told[0].find(each.cause), std::string::npos) << told[0];
    EXPECT_EQ(readFile(path), each.text);
    EXPECT_EQ(readFile(manifestPath()), before);
  }
}

TEST(NovelSyncCaret, StaysNearWhereItWas) {
  struct Case {
    const char* what;
    const char* before;
    const char* after;
    int caret, expected;
  };
  const Case cases[] = {
      {"before the change", "one two three", "one two four", 2, 2},
      {"after the change", "one two three", "one 2 three", 10, 8},
      {"inside what changed: its end", "one two three", "one xy three", 5, 6},
      {"text added before it", "abc", "xxabc", 1, 3},
      {"in characters, not bytes", "\u00e9t\u00e9 long", "\u00e9t\u00e9 tr\u00e8s long", 5, 10},
      {"everything replaced: the end", "abc", "xyz12", 2, 5},
      {"at the very end", "abc", "abcdef", 3, 3},
  };
  for (const auto& each : cases)
    EXPECT_EQ(PageDocument::caretNear(each.before, each.after, each.caret), each.expected) << each.what;
}
