// The open novel without a window: its changes of chapters and pages through the real store in a
// temporary folder, the text kept before a deletion, and the backup made when a changed novel
// closes.
#include "novel/open_novel.hpp"
#include "../unit/odt_reading.hpp"
#include "../unit/test_support.hpp"
#include "core/files_private.hpp"
#include "core/gio.hpp"
#include "editing/undo_manager.hpp"
#include "gui_support.hpp"
#include "services/backup_service.hpp"
#include "services/export_presets_service.hpp"
#include "services/novel_details_service.hpp"
#include "services/novel_lock_service.hpp"
#include "services/services.hpp"
#include "services/snapshot_store.hpp"
#include "services/story_notes_service.hpp"
#include "services/writing_stats_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

// Members go in reverse order of declaration, so the services are destroyed before the temporary
// folder they write in. The novels the tests open are locals of the test bodies and go earlier
// still, which matters because their message callback points back into this fixture.
class OpenNovelTest : public testing::Test {
 protected:
  // The documents folder is redirected before the novel is created, so its files land under the
  // temporary root. Without a display the skip leaves _project null; a skip in SetUp also keeps
  // the test body from running.
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    setDocumentsDirectory(_root / "Documents");
    _project = runUntilDone(_services.projects.createProject("Novel"));
  }

  // Each call builds a new open novel over the same services and the same _project record, so a
  // test can close one and open the next. Every message meant for the writer is appended to told,
  // which keeps growing across those novels until a test clears it.
  std::unique_ptr<OpenNovel> open() {
    return std::make_unique<OpenNovel>(_services.projects, _services.preferences, _project,
                                       [this](const std::string& line) { told.push_back(line); });
  }
  // Opens the novel once more from its path, so that an expectation on the result checks what
  // reached the files and not the records the test already holds. It needs a _project that is not
  // null.
  std::shared_ptr<NovelProject> onDisk() { return runUntilDone(_services.projects.openProject(_project->path)); }
  // "Back Up Now" (asked until the backups' preferences are read), the novel closed, and the one
  // restored from the archive in place of it (none when there was no archive).
  void restoreFromBackUp(std::unique_ptr<OpenNovel>& novel) {
    // Filled by the signal handler below, which holds it by reference. It stays empty until a
    // backup reports its path, and that emptiness is what the loop tests.
    std::string archive;
    sigc::connection backedUp =
        novel->signalBackedUp().connect([&](std::string, std::string path) { archive = path; });
    // A request made too early may produce no archive, so it is repeated on each poll while the
    // path is still empty. As soon as one backup has reported its path no further one is asked
    // for.
    const bool made = waitFor([&] {
      if (archive.empty()) runUntilDone(novel->backUpNow());
      return !archive.empty();
    });
    // The handler refers to a local variable, so it is cut off before this function can return, on
    // the failing path as well.
    backedUp.disconnect();
    novel.reset();
    // ASSERT leaves only this helper and not the test that called it. With _project cleared
    // beforehand, a failure here shows up to the caller as a null _project, which it can assert on
    // before going on.
    _project = nullptr;
    ASSERT_TRUE(made) << testing::PrintToString(told);
    // The archive is unpacked under the temporary root and the novel is opened from the path that
    // restoring reports, so from here on _project is the restored novel and its path is no longer
    // the original one.
    const std::string restored = runUntilDone(BackupService::restore(archive, _root.path()));
    _project = runUntilDone(_services.projects.openProject(restored));
  }
  // Lists the archives by the novel's id, not by its path, so _project must still be the novel in
  // question when this is called.
  std::vector<BackupArchive> backups() { return runUntilDone(BackupService().list(_project->id)); }

  TempDir _root;
  Services _services;
  std::shared_ptr<NovelProject> _project;
  std::vector<std::string> told;
};

// Sorts a copy by the pages' order field, because the order of the list itself is not what is
// being checked. With "Page 1" at order 1 and "Nightfall" at order 0 the result is Nightfall, Page
// 1; equal orders would keep the list's sequence.
std::vector<std::string> titlesOf(const std::vector<std::shared_ptr<Page>>& pages) {
  auto sorted = pages;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
  std::vector<std::string> titles;
  for (const auto& page : sorted) titles.push_back(page->title);
  return titles;
}

}  // namespace

// Goes through creating, renaming, reordering and deleting in one novel, rereading it from disk
// after each half. The chapter starts with a "Page 1" of its own, so the page created here is its
// second.
TEST_F(OpenNovelTest, ChaptersAndPagesChangeThroughItAndTheTextOfWhatGoesIsKept) {
  auto novel = open();
  auto chapter = runUntilDone(novel->createChapter("Arrival"));
  ASSERT_TRUE(chapter && *chapter);
  auto second = runUntilDone(novel->createChapter("Storm"));
  ASSERT_TRUE(second && *second);
  auto page = runUntilDone(novel->createPage(*chapter, "Dusk"));
  ASSERT_TRUE(page && *page);
  EXPECT_TRUE(runUntilDone(novel->renameChapter(*chapter, "The Arrival")));
  EXPECT_TRUE(runUntilDone(novel->renamePage(*page, "Nightfall")));
  // A copy, so that reversing it leaves the novel's own list alone and reorderPages is what
  // applies the change. Page 1, Nightfall becomes Nightfall, Page 1.
  auto pages = (*chapter)->pages;
  std::reverse(pages.begin(), pages.end());
  EXPECT_TRUE(runUntilDone(novel->reorderPages(pages)));
  EXPECT_TRUE(runUntilDone(novel->reorderChapters({*second, *chapter})));
  auto stored = onDisk();
  ASSERT_EQ(stored->chapters.size(), 2u);
  // The chapter is looked up by id, because the test does not rely on how the list is arranged
  // after reading, only on each chapter's order field.
  auto arrival = stored->chapters[0]->id == (*chapter)->id ? stored->chapters[0] : stored->chapters[1];
  EXPECT_EQ(arrival->title, "The Arrival");
  EXPECT_EQ(arrival->order, 1) << "after Storm";
  EXPECT_EQ(titlesOf(arrival->pages), (std::vector<std::string>{"Nightfall", "Page 1"}));

  // Deleting: a page with words is kept first, so it can come back; an empty one is not.
  runUntilDone(_services.projects.savePage(_project, *chapter, *page, "The boats came in.\n"));
  EXPECT_TRUE(runUntilDone(novel->deletePage(*page)));
  EXPECT_TRUE(runUntilDone(novel->deleteChapter(*second)));
  auto deleted = runUntilDone(SnapshotStore::deletedPages(_project->path, *_project));
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0]->content, "The boats came in.\n");
  EXPECT_EQ(deleted[0]->reason, Snapshot::Reason::kPageDeleted);
  // Read again, since the earlier record was loaded before the deletions and cannot show them.
  stored = onDisk();
  ASSERT_EQ(stored->chapters.size(), 1u);
  EXPECT_EQ(titlesOf(stored->chapters[0]->pages), (std::vector<std::string>{"Page 1"}));
  // None of these changes has anything to tell the writer. Streaming the first line is fine here
  // because the message is evaluated only when the expectation fails, and then told is not empty.
  EXPECT_TRUE(told.empty()) << told.front();
}

TEST_F(OpenNovelTest, ANovelChangedWhileOpenIsBackedUpWhenItClosesAndAnUnchangedOneIsNot) {
  // Opened and closed unchanged, then opened, changed and closed: one archive, of the change.
  open().reset();
  auto novel = open();
  ASSERT_TRUE(runUntilDone(novel->createChapter("Arrival")));
  // flushAndWait gives back a problem as text, or nothing when all is written within the time
  // given. Having no value is therefore the success case, here and in the other tests.
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  novel.reset();
  // The archive is finished after the novel object is already gone, so there is nothing left to
  // wait on but the list of backups, which is polled with a generous limit.
  ASSERT_TRUE(waitFor([&] { return !backups().empty(); }, 60s)) << "no backup of the changed novel";
  auto made = backups();
  // Exactly one archive answers both halves of the test: a second one could only come from the
  // first, unchanged opening.
  ASSERT_EQ(made.size(), 1u) << "the unchanged novel was backed up too";
  ASSERT_TRUE(made[0].usable()) << made[0].problem;
  EXPECT_EQ(made[0].summary->chapters, 1);
}

namespace {

// What an open novel told, in order: "selection", "chapters", "chapter <title>", "pages <title>",
// "page <title>", "snapshots", "targets".
class Heard {
 public:
  // Subscribes to seven signals and writes each down as a short line, so that a test can compare
  // both which signals came and in what sequence. Titles are read at the moment of the signal, so
  // a rename shows the new title.
  explicit Heard(OpenNovel& novel) {
    _connections = {
        novel.signalSelectionChanged().connect([this] { said.push_back("selection"); }),
        novel.signalChaptersChanged().connect([this] { said.push_back("chapters"); }),
        novel.signalChapterChanged().connect([this](auto chapter) { said.push_back("chapter " + chapter->title); }),
        novel.signalPagesChanged().connect([this](auto chapter) { said.push_back("pages " + chapter->title); }),
        novel.signalPageChanged().connect([this](auto page) { said.push_back("page " + page->title); }),
        novel.signalSnapshotsChanged().connect([this](std::string) { said.push_back("snapshots"); }),
        novel.signalTargetsChanged().connect([this] { said.push_back("targets"); }),
    };
  }
  // The handlers hold a pointer to this object, so they are disconnected before it goes. In the
  // tests it is declared after the novel and is therefore destroyed first, while the signals still
  // exist.
  ~Heard() {
    for (auto& connection : _connections) connection.disconnect();
  }
  // What was said since the last call.
  std::vector<std::string> take() { return std::exchange(said, {}); }
  std::vector<std::string> said;

 private:
  std::vector<sigc::connection> _connections;
};

using Said = std::vector<std::string>;

}  // namespace

// Runs a table of steps against one novel and checks after each the exact signals, the selected
// chapter and page, and the page open in the session.
TEST_F(OpenNovelTest, TheWriterIsOnOnePageAndEachChangeTellsOnlyWhatChanged) {
  // Made through the store before the novel is opened, so the creation of these chapters and pages
  // is not among the signals heard. Arrival then holds Page 1 and Dusk, and Storm a Page 1.
  auto arrival = runUntilDone(_services.projects.createChapter(_project, "Arrival"));
  auto storm = runUntilDone(_services.projects.createChapter(_project, "Storm"));
  auto dusk = runUntilDone(_services.projects.createPage(_project, arrival, "Dusk"));
  auto novel = open();
  // Its writing history read, and with it the targets.
  ASSERT_TRUE(waitFor([&] { return novel->stats() != nullptr; }));
  // Connected only once the writing history is there, so that the targets signalled by its loading
  // cannot turn up in the first step's list.
  Heard heard(*novel);
  // Opened on the first chapter and its first page, which is open in the session.
  ASSERT_EQ(novel->selectedChapter(), arrival);
  ASSERT_EQ(novel->selectedPage()->title, "Page 1");
  ASSERT_TRUE(novel->session().document());
  EXPECT_EQ(novel->session().document()->page(), novel->selectedPage());

  // One row of the table. The exact list of signals is compared, so a signal too many fails a step
  // just as a missing one does.
  struct Step {
    const char* what;
    std::function<void()> run;
    Said told;
    std::string chapter, page;  // selected after it
  };
  // The steps depend on each other and run in this order. For example, the reorder puts Nightfall
  // before Page 1 in Arrival, and this is why Nightfall is selected later, once Dawn is deleted
  // and again once Harbour is. The lambdas look up pages when they run, not when the table is
  // built.
  const std::vector<Step> steps = {
      {"the next page", [&] { novel->selectNeighbourPage(+1); }, {"selection"}, "Arrival", "Dusk"},
      {"no page after the last", [&] { novel->selectNeighbourPage(+1); }, {}, "Arrival", "Dusk"},
      {"a page of another chapter brings it along",
       [&] { novel->selectPage(storm->pages[0]); }, {"selection"}, "Storm", "Page 1"},
      {"a chapter opens on its first page", [&] { novel->selectChapter(arrival); }, {"selection"}, "Arrival", "Page 1"},
      {"a renamed page: its row", [&] { runUntilDone(novel->renamePage(dusk, "Nightfall")); }, {"page Nightfall"},
       "Arrival", "Page 1"},
      {"a renamed chapter: its row", [&] { runUntilDone(novel->renameChapter(storm, "Gale")); }, {"chapter Gale"},
       "Arrival", "Page 1"},
      {"pages reordered: that chapter's list", [&] { runUntilDone(novel->reorderPages({dusk, arrival->pages[0]})); },
       {"pages Arrival"}, "Arrival", "Page 1"},
      {"chapters reordered: the list", [&] { runUntilDone(novel->reorderChapters({storm, arrival})); }, {"chapters"},
       "Arrival", "Page 1"},
      {"targets", [&] { runUntilDone(novel->setTargets(80000, 500)); }, {"targets"}, "Arrival", "Page 1"},
      {"a chapter's target", [&] { runUntilDone(novel->setChapterTarget(storm->id, 4000)); }, {"targets"}, "Arrival",
       "Page 1"},
      {"a page in another chapter is not selected",
       [&] { runUntilDone(novel->createPage(storm, "Squall")); }, {"pages Gale", "chapter Gale"}, "Arrival", "Page 1"},
      {"a page in the chapter the writer is in is",
       [&] { runUntilDone(novel->createPage(arrival, "Dawn")); }, {"pages Arrival", "chapter Arrival", "selection"},
       "Arrival", "Dawn"},
      {"the selected page deleted: the chapter's first",
       [&] { runUntilDone(novel->deletePage(novel->selectedPage())); },
       {"pages Arrival", "chapter Arrival", "selection"}, "Arrival", "Nightfall"},
      {"a new chapter is selected", [&] { runUntilDone(novel->createChapter("Harbour")); }, {"chapters", "selection"},
       "Harbour", "Page 1"},
      {"another chapter deleted: only the list", [&] { runUntilDone(novel->deleteChapter(storm)); }, {"chapters"},
       "Harbour", "Page 1"},
      {"the selected chapter deleted: the first left",
       [&] { runUntilDone(novel->deleteChapter(novel->selectedChapter())); }, {"chapters", "selection"}, "Arrival",
       "Nightfall"},
  };
  for (const auto& step : steps) {
    step.run();
    // Taking the list also empties it, so a failing step does not spill its signals into the next
    // one.
    EXPECT_EQ(heard.take(), step.told) << step.what;
    // An ASSERT, because the titles below are read through these pointers; the rest of the loop
    // uses EXPECT so that one run shows every step that differs.
    ASSERT_TRUE(novel->selectedChapter() && novel->selectedPage()) << step.what;
    EXPECT_EQ(novel->selectedChapter()->title, step.chapter) << step.what;
    EXPECT_EQ(novel->selectedPage()->title, step.page) << step.what;
    // Checked after every step, including those without a selection signal: the document in the
    // session must belong to the selected page at all times.
    EXPECT_EQ(novel->session().document()->page(), novel->selectedPage()) << step.what;
  }
  // The values set halfway through the table must have survived the later creations and deletions
  // of pages and chapters.
  EXPECT_EQ(novel->stats()->targets().novel, 80000);
  EXPECT_EQ(novel->stats()->targets().daily, 500);
  EXPECT_TRUE(told.empty()) << told.front();
}

// One novel goes through a snapshot, its restore with undo and redo, then the deletion of a page
// and its chapter, and the return of that page.
TEST_F(OpenNovelTest, ASnapshotIsTakenAndRestoredAndADeletedPageComesBackWhereItStood) {
  auto chapter = runUntilDone(_services.projects.createChapter(_project, "Arrival"));
  auto second = runUntilDone(_services.projects.createPage(_project, chapter, "Dusk"));
  runUntilDone(_services.projects.savePage(_project, chapter, second, "The gulls rose.\n"));
  // A synopsis, a status and a story time are put on Dusk so that the end of the test can tell
  // whether a deleted page comes back with its details and not just with its text.
  PageDetails planned;
  planned.synopsis = "The birds know first.";
  planned.statusId = "revised";
  planned.storyTime = StoryTime::parse("2026-03-14 05:30");
  runUntilDone(_services.projects.setPageDetails(_project, chapter, second, planned));
  auto novel = open();
  // Its writing history read, and with it the targets.
  ASSERT_TRUE(waitFor([&] { return novel->stats() != nullptr; }));
  Heard heard(*novel);
  // This is Page 1, the chapter's first page, not Dusk: the two halves of the test work on
  // different pages.
  auto page = novel->selectedPage();
  // Kept so that the test can later prove the restore changed this same document in place. A new
  // one would have lost the undo history that the last steps use.
  auto document = novel->session().document();
  document->insert_at_cursor("The boats came in.");

  // Taken of the text as the writer sees it.
  ASSERT_TRUE(runUntilDone(novel->takeSnapshot(page, "First light")));
  EXPECT_EQ(heard.take(), Said{"snapshots"});
  EXPECT_EQ(told.back(), "Snapshot of \u201cPage 1\u201d taken");
  auto snapshots = runUntilDone(novel->snapshotsOf(page->id));
  ASSERT_TRUE(snapshots && snapshots->size() == 1u);
  EXPECT_EQ((*snapshots)[0]->content, "The boats came in.\n");

  // Restored over what was typed since: that text is kept first, the page shows the snapshot's
  // text at once and saves it, and one Undo takes the restore back.
  document->insert_at_cursor(" Then the storm.");
  ASSERT_TRUE(runUntilDone(novel->restoreSnapshot((*snapshots)[0])));
  EXPECT_EQ(heard.take(), (Said{"page Page 1", "snapshots"}));
  ASSERT_EQ(novel->session().document(), document);
  EXPECT_EQ(document->plainText(), "The boats came in.\n");
  EXPECT_EQ(page->content, "The boats came in.\n") << "handed to the store";
  // The list starts with the newest, so index 0 is the text kept just before the restore and the
  // snapshot named by the writer has moved to index 1.
  snapshots = runUntilDone(novel->snapshotsOf(page->id));
  ASSERT_TRUE(snapshots && snapshots->size() == 2u);
  EXPECT_EQ((*snapshots)[0]->reason, Snapshot::Reason::kBeforeRestore);
  EXPECT_EQ((*snapshots)[0]->content, "The boats came in. Then the storm.\n");
  // The restore counts as a single step in the history: one undo brings back the longer text
  // whole, and one redo applies the snapshot again.
  document->undo();
  EXPECT_EQ(document->plainText(), "The boats came in. Then the storm.\n");
  document->redo();
  EXPECT_EQ(document->plainText(), "The boats came in.\n");

  // The second page deleted, then its chapter: it comes back into a new chapter of that title,
  // in place of the new chapter's empty first page, selected, and leaves the deleted pages.
  ASSERT_TRUE(runUntilDone(novel->deletePage(second)));
  ASSERT_TRUE(runUntilDone(novel->deleteChapter(chapter)));
  auto deleted = runUntilDone(novel->deletedPages());
  ASSERT_TRUE(deleted);
  // Looked up by its title, since the list may also hold other pages that went with the chapter.
  auto gulls = std::find_if(deleted->begin(), deleted->end(), [](const auto& s) { return s->pageTitle == "Dusk"; });
  ASSERT_NE(gulls, deleted->end());
  // The signals of the two deletions are thrown away, so the list compared below belongs to the
  // restore alone.
  heard.take();
  ASSERT_TRUE(runUntilDone(novel->restoreDeletedPage(*gulls)));
  // A count of one shows that the chapter was made anew and that no other was left. The page list
  // below then shows that the new chapter's empty first page did not stay beside Dusk.
  ASSERT_EQ(_project->chapters.size(), 1u);
  auto back = _project->chapters[0];
  EXPECT_EQ(back->title, "Arrival");
  EXPECT_EQ(titlesOf(back->pages), (std::vector<std::string>{"Dusk"}));
  EXPECT_EQ(novel->selectedPage()->title, "Dusk");
  EXPECT_EQ(novel->session().document()->plainText(), "The gulls rose.\n");
  // The chapter has to exist before its pages can be told, and the selection comes last, when the
  // page it points to is in place.
  EXPECT_EQ(heard.take(), (Said{"chapters", "pages Arrival", "chapter Arrival", "selection"}));
  deleted = runUntilDone(novel->deletedPages());
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(std::none_of(deleted->begin(), deleted->end(), [](const auto& s) { return s->pageTitle == "Dusk"; }));
  // The same facts are read back from the files, since the checks above concern the records in
  // memory.
  EXPECT_EQ(onDisk()->chapters.at(0)->pages.at(0)->content, "The gulls rose.\n");
  EXPECT_EQ(onDisk()->chapters.at(0)->pages.at(0)->details, planned) << "with what was planned for it";
}

// Follows one comment through later typing, saving, a snapshot, its removal and the restore,
// comparing it each time with what was read from disk.
TEST_F(OpenNovelTest, ACommentIsSavedOnItsWordsAndComesBackWithASnapshot) {
  runUntilDone(_services.projects.createChapter(_project, "Arrival"));
  auto novel = open();
  ASSERT_TRUE(waitFor([&] { return novel->stats() != nullptr; }));
  ASSERT_TRUE(novel->session().document());
  auto page = novel->selectedPage();
  auto document = novel->session().document();
  document->insert_at_cursor("The tide came in fast.");
  // The offsets count characters and the end is exclusive: in "The tide came in fast." the words
  // "came in" run from 9 up to 16.
  const auto id =
      document->addComment(document->get_iter_at_offset(9), document->get_iter_at_offset(16), "Check the tables");
  // Five characters typed in front push the commented words from 9..16 to 14..21. A comment that
  // kept its old offsets would be saved on the wrong words.
  document->insert(document->begin(), "Then ");
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  auto saved = onDisk()->chapters.at(0)->pages.at(0);
  EXPECT_EQ(saved->content, "Then The tide came in fast.\n");
  ASSERT_EQ(saved->comments.size(), 1u);
  EXPECT_EQ(saved->comments[0].id, id);
  EXPECT_EQ(saved->comments[0].text, "Check the tables");
  // The range is used to cut the saved text, which checks the position by its meaning and not by
  // numbers. Characters and bytes agree here because the text is plain ASCII.
  EXPECT_EQ(saved->content.value().substr(saved->comments[0].start, saved->comments[0].end - saved->comments[0].start),
            "came in");
  EXPECT_EQ(saved->wordCount, 6) << "a comment is no words";

  // A snapshot keeps it; restored over a page that lost it, it is back on its words.
  ASSERT_TRUE(runUntilDone(novel->takeSnapshot(page, "")));
  auto snapshots = runUntilDone(novel->snapshotsOf(page->id));
  ASSERT_TRUE(snapshots && !snapshots->empty());
  EXPECT_EQ((*snapshots)[0]->comments, saved->comments);
  // The text itself stays as it is, so the comment is the only thing the restore has to bring
  // back.
  document->removeComment(id);
  ASSERT_TRUE(runUntilDone(novel->restoreSnapshot((*snapshots)[0])));
  EXPECT_EQ(document->comments(), saved->comments);
  // Restoring changes the open document first; the file is compared only after the flush, so this
  // also covers the way from the restored document back to disk.
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  EXPECT_EQ(onDisk()->chapters.at(0)->pages.at(0)->comments, saved->comments);
}

// Searches two pages, changes one of them behind the search result, then replaces. The outcome
// must fit the text as it stands at the replacement.
TEST_F(OpenNovelTest, ReplaceAllChangesWhatIsThereWhenItRunsNotWhatWasCounted) {
  auto chapter = runUntilDone(_services.projects.createChapter(_project, "Arrival"));
  auto other = runUntilDone(_services.projects.createPage(_project, chapter, "Dusk"));
  runUntilDone(_services.projects.savePage(_project, chapter, other, "Anna met Anna.\n"));
  auto novel = open();
  auto document = novel->session().document();
  // Typed in lower case and left unsaved. It counts towards the three matches, so the search
  // ignores case here and reads the open document; the other two matches are in Dusk.
  document->insert_at_cursor("anna waved.");

  auto found = runUntilDone(novel->findAll(OpenNovel::Search("Anna", SearchOptions(false, true))));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->matches, 3u);
  EXPECT_EQ(found->pages.size(), 2u);
  // The page changes while the writer is asked (another window's save, a restore): the matches
  // counted are no longer where they were.
  runUntilDone(_services.projects.savePage(_project, chapter, other, "Yes. Anna met Anna.\n"));

  // The search result is moved in and must not be used afterwards.
  ASSERT_TRUE(runUntilDone(novel->replaceAll(std::move(*found), "Eve")));
  EXPECT_EQ(other->content, "Yes. Eve met Eve.\n");
  // The open page is changed in its document as well, so the writer sees the replacement without
  // reopening the page.
  EXPECT_EQ(document->plainText(), "Eve waved.\n");
  EXPECT_EQ(told.back(), "Replaced 3 matches in 2 pages");
  // Each page's text before was kept.
  for (const auto& page : chapter->pages) {
    auto kept = runUntilDone(novel->snapshotsOf(page->id));
    ASSERT_TRUE(kept && !kept->empty()) << page->title;
    EXPECT_EQ(kept->front()->reason, Snapshot::Reason::kBeforeReplaceAll);
  }
  // The open page's replacement may still be waiting to be saved, so the flush comes before the
  // file is read.
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  // The manifest holds every replacement.
  auto written = onDisk();
  ASSERT_EQ(written->chapters.at(0)->pages.size(), 2u);
  // Collected and sorted, so the comparison does not depend on the sequence in which the pages are
  // read back.
  std::vector<std::string> texts;
  for (const auto& page : written->chapters.at(0)->pages) texts.push_back(page->content);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"Eve waved.\n", "Yes. Eve met Eve.\n"}));
}

// Visits pages back and forth to see when the session hands back the same document and when it
// makes a new one: kept after a short absence, replaced when the stored text differs or too many
// others came between.
TEST_F(OpenNovelTest, APageLeftKeepsItsHistoryUntilItsTextChangesElsewhereOrItIsLongAgo) {
  auto chapter = runUntilDone(_services.projects.createChapter(_project, "Arrival"));
  // The chapter brings Page 1 with it, so there are kKeptDocuments + 2 pages in all. Leaving out
  // the first still gives one page more than the limit, enough to push its document out. The
  // numbering starts at 2 to follow on from Page 1.
  for (size_t i = 0; i < WritingSession::kKeptDocuments + 1; ++i)
    runUntilDone(_services.projects.createPage(_project, chapter, "Page " + std::to_string(i + 2)));
  auto novel = open();
  auto pages = chapter->pages;
  std::stable_sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
  // Asks for the session's document at each call, because a change of page changes which document
  // that is.
  auto type = [&](const std::string& words) { novel->session().document()->insert_at_cursor(words); };

  // Typed, left for another page and back: the same document, its caret and its history.
  type("The boats came in.");
  auto first = novel->session().document();
  novel->selectPage(pages[1]);
  type("Gulls.");
  novel->selectPage(pages[0]);
  ASSERT_EQ(novel->session().document(), first);
  // The typed sentence has 18 characters, so an offset of 18 is the end of it, where the caret was
  // when the page was left.
  EXPECT_EQ(first->get_insert()->get_iter().get_offset(), 18) << "the caret where it was";
  first->undo();
  // One undo takes back all the typing and leaves an empty page, which reads as a single newline.
  EXPECT_EQ(first->plainText(), "\n");
  // Puts the words back, so that the page is left with its typed text before the store changes it.
  first->redo();

  // Its text changed elsewhere while it was left (a Replace All through the store): it opens
  // afresh from the record, with no history that would take back text it no longer holds.
  novel->selectPage(pages[1]);
  runUntilDone(_services.projects.savePage(_project, chapter, pages[0], "The ships came in.\n"));
  novel->selectPage(pages[0]);
  // Reusing the old document would show the old sentence, and its history could write that
  // sentence over the newer text.
  ASSERT_NE(novel->session().document(), first);
  EXPECT_EQ(novel->session().document()->plainText(), "The ships came in.\n");
  EXPECT_FALSE(novel->session().document()->undoManager().canUndo());

  // Every other page visited since: the first one's document is the oldest and goes.
  auto again = novel->session().document();
  // Selects kKeptDocuments + 1 other pages in turn, one beyond the limit. The first page's text is
  // unchanged this time, so its age alone is the reason for a new document.
  for (size_t i = 1; i < pages.size(); ++i) novel->selectPage(pages[i]);
  novel->selectPage(pages[0]);
  EXPECT_NE(novel->session().document(), again);
  EXPECT_EQ(novel->session().document()->plainText(), "The ships came in.\n");
  // One left recently is still kept.
  novel->selectPage(pages.back());
  auto recent = novel->session().document();
  novel->selectPage(pages[1]);
  novel->selectPage(pages.back());
  EXPECT_EQ(novel->session().document(), recent);
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  // All this changing of pages must not have added or lost any in the stored chapter.
  EXPECT_EQ(onDisk()->chapters.at(0)->pages.size(), pages.size());
}

// --- The title and the details --------------------------------------------------------------

namespace {

std::string detailsPath(const std::shared_ptr<NovelProject>& project) {
  return NovelDetailsService::pathIn(project->path);
}

}  // namespace

// First checks that nothing is written while nothing is set, then that title and details go to
// their separate places, and last that a fresh opening finds both.
TEST_F(OpenNovelTest, DetailsAreWrittenOnlyOnceSetAndReadBackWhenTheNovelOpensAgain) {
  runUntilDone(_services.projects.createChapter(_project, "Arrival"));
  // The manifest's text and the list of files are taken before the novel is opened, so that
  // opening it counts among the things that must leave them unchanged.
  const std::string manifest = readFile(_project->path + "/.plotloom");
  const auto files = novelFiles(_project->path);
  auto novel = open();
  int changes = 0;
  sigc::connection heard = novel->signalDetailsChanged().connect([&] { ++changes; });

  // A novel without details gets no file, and the same title and no details write nothing.
  EXPECT_EQ(runUntilDone(novel->loadedDetails()), NovelDetails());
  ASSERT_TRUE(runUntilDone(novel->setDetails("Novel", NovelDetails())));
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  EXPECT_EQ(novelFiles(_project->path), files);
  EXPECT_EQ(readFile(_project->path + "/.plotloom"), manifest);
  EXPECT_EQ(changes, 0);

  // The title is the manifest's (the folder keeps its name); the rest goes beside it.
  const NovelDetails details("Jane Doe", "Jane Doe\n1 Harbour Road");
  ASSERT_TRUE(runUntilDone(novel->setDetails("The Tide", details)));
  // Title and details changed together in one call, and that is one signal, not two.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(novel->details(), details);
  EXPECT_EQ(_project->title, "The Tide");
  EXPECT_EQ(onDisk()->title, "The Tide");
  EXPECT_EQ(fs::path(_project->path).filename(), "Novel");
  // The whole file is compared, so the order of the keys and the lack of spaces are part of the
  // expectation. In the raw string the \n is two characters, the escape that JSON writes for the
  // line break in the contact.
  EXPECT_EQ(readFile(detailsPath(_project)),
            R"({"version":1,"author":"Jane Doe","contact":"Jane Doe\n1 Harbour Road"})");

  // An export names the author.
  const std::string epub = _root / "book.epub";
  runUntilDone(novel->exportTo(epub, ExportOptions{ExportFormat::kEpub, false}));
  // A missing entry is treated as empty text, so it fails this expectation like an entry without
  // the author, with no access to an empty optional.
  EXPECT_NE(zipEntryAt(epub, "OEBPS/content.opf").value_or("").find("<dc:creator id=\"creator\">Jane Doe</dc:creator>"),
            std::string::npos);

  // Opened again, the novel has them from the file.
  novel.reset();
  // Replaces the record with one read from disk, so that the next novel does not start from the
  // record the test has been changing.
  _project = onDisk();
  auto again = open();
  EXPECT_EQ(runUntilDone(again->loadedDetails()), details);
  EXPECT_EQ(again->details(), details);
  // Told may hold progress lines besides the final one, so each line is checked by its beginning:
  // anything that does not concern the export fails.
  for (const auto& line : told) EXPECT_TRUE(line.starts_with("Export")) << line;
  EXPECT_TRUE(told.back().starts_with("Exported to")) << told.back();
}

// Prepares the folder by hand before the novel opens, then checks the message, the file set aside
// and the file written next.
TEST_F(OpenNovelTest, ADamagedDetailsFileIsSetAsideAndTheWriterToldNeverWrittenOver) {
  const std::string damaged = "{\"version\":1,\"author\":\"Jane";
  writeFile(detailsPath(_project), damaged);
  // The first name for a file set aside is already taken, which forces the next one, ending in
  // "-2". The earlier file must keep its own content.
  writeFile(detailsPath(_project) + ".unreadable", "set aside before");
  // Started before the novel is opened, so that a line logged while the details are read is caught
  // whenever it comes.
  testing::internal::CaptureStderr();
  auto novel = open();
  EXPECT_EQ(runUntilDone(novel->loadedDetails()), NovelDetails());
  EXPECT_NE(testing::internal::GetCapturedStderr().find(detailsPath(_project)), std::string::npos);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].starts_with("Cannot read the novel's details \"" + detailsPath(_project) + "\"")) << told[0];
  EXPECT_NE(told[0].find("it was kept as \u201c.plotloom-details.unreadable-2\u201d"), std::string::npos) << told[0];
  EXPECT_EQ(readFile(detailsPath(_project) + ".unreadable-2"), damaged);
  EXPECT_EQ(readFile(detailsPath(_project) + ".unreadable"), "set aside before");
  // The damaged file was moved away and not copied, so the path is free for the next save.
  EXPECT_FALSE(fs::exists(detailsPath(_project)));

  // An empty contact is left out of the file, as the exact text below shows.
  ASSERT_TRUE(runUntilDone(novel->setDetails("Novel", NovelDetails("Jane Doe", ""))));
  EXPECT_EQ(readFile(detailsPath(_project)), R"({"version":1,"author":"Jane Doe"})");
  EXPECT_EQ(readFile(detailsPath(_project) + ".unreadable-2"), damaged);
  // The damage was told once when the file was read; saving afterwards does not tell it again.
  EXPECT_EQ(told.size(), 1u) << told.back();
}

// Forces the novel into another folder while it is open and checks that its details file moves on
// with it, then sends the result through a backup.
TEST_F(OpenNovelTest, TheDetailsGoAlongIntoAConflictCopyAndABackup) {
  runUntilDone(_services.projects.createChapter(_project, "Arrival"));
  auto novel = open();
  const NovelDetails details("Jane Doe", "jane@example.com");
  ASSERT_TRUE(runUntilDone(novel->setDetails("Novel", details)));

  // Another program leaves a manifest that cannot be read, so nothing can be merged with it:
  // this one's work moves to a copy, the details with it, and later details are written there.
  const std::string original = _project->path;
  writeFile(original + "/.plotloom", "{\"title\": \"half a manifest");
  testing::internal::CaptureStderr();
  // Any change that writes the manifest would do: the rename makes the store meet the unreadable
  // file, and its success means the change was kept in the copy. The log of this is captured to
  // keep it out of the test's output.
  ASSERT_TRUE(runUntilDone(novel->renamePage(_project->chapters[0]->pages[0], "Mine")));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(_project->path, original + " (conflict copy)");
  // Compared as text between the two folders, before the next change makes them differ.
  EXPECT_EQ(readFile(detailsPath(_project)), readFile(original + "/.plotloom-details"));
  const NovelDetails later("Jane Doe", "jane@example.org");
  ASSERT_TRUE(runUntilDone(novel->setDetails("Novel (conflict copy)", later)));
  EXPECT_EQ(runUntilDone(NovelDetailsService::read(_project->path)), later);
  // The original must keep what it had when the copy was made. Writing to the remembered old path
  // would show up here.
  EXPECT_EQ(runUntilDone(NovelDetailsService::read(original)), details) << "the original was written";

  // A backup holds them, and the novel restored from it has them.
  restoreFromBackUp(novel);
  // The helper's own assertions cannot stop this test, so a failed restore is caught here, before
  // the null record is used.
  ASSERT_TRUE(_project);
  auto reopened = open();
  EXPECT_EQ(runUntilDone(reopened->loadedDetails()), later);
}

// --- Export presets ------------------------------------------------------------------------------

namespace {

std::string presetsPath(const std::shared_ptr<NovelProject>& project) {
  return ExportPresetsService::pathIn(project->path);
}

// Builds a set with one preset that carries a format, a page separation and a single chosen
// chapter, so that reading it back proves more than the name. The id is taken by value and moved
// into the list of chapters.
ExportPresets somePresets(std::string chapterId) {
  ExportOptions submission(ExportFormat::kDocx, true);
  submission.pages = PageSeparation::kSeparator;
  submission.chapterIds = {std::move(chapterId)};
  ExportPresets presets;
  presets.put(ExportPreset("Agent", submission));
  return presets;
}

}  // namespace

// Three openings of one folder: without presets, with the saved ones, and with a file it cannot
// read. Each novel is closed before the next begins.
TEST_F(OpenNovelTest, PresetsAreWrittenOnlyOnceSavedReadBackAndADamagedFileIsSetAsideNeverWrittenOver) {
  auto chapter = runUntilDone(_services.projects.createChapter(_project, "Arrival"));
  const std::string manifest = readFile(_project->path + "/.plotloom");
  const auto files = novelFiles(_project->path);
  auto novel = open();
  EXPECT_EQ(runUntilDone(novel->loadedExportPresets()), ExportPresets());
  // Saving an empty set is accepted and still creates no file, so the list of files must match the
  // one taken before opening.
  ASSERT_TRUE(runUntilDone(novel->setExportPresets(ExportPresets())));
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  EXPECT_EQ(novelFiles(_project->path), files) << "a novel without presets has no file";

  const ExportPresets presets = somePresets(chapter->id);
  ASSERT_TRUE(runUntilDone(novel->setExportPresets(presets)));
  EXPECT_EQ(novel->exportPresets(), presets);
  EXPECT_EQ(runUntilDone(ExportPresetsService::read(_project->path)), presets);
  EXPECT_EQ(readFile(_project->path + "/.plotloom"), manifest) << "the manifest holds none of it";
  novel.reset();
  auto again = open();
  EXPECT_EQ(runUntilDone(again->loadedExportPresets()), presets);
  // Closed before the test writes the presets file by hand, so no open novel stands behind the
  // file while it is replaced.
  again.reset();
  EXPECT_TRUE(told.empty()) << told.front();

  // A file this version cannot read (a later one's) stays as it is, set aside, and the next save
  // starts afresh beside it.
  const std::string newer = R"({"version":2,"presets":[{"name":"Agent","format":"docx","margins":"wide"}]})";
  writeFile(presetsPath(_project), newer);
  testing::internal::CaptureStderr();
  auto third = open();
  EXPECT_EQ(runUntilDone(third->loadedExportPresets()), ExportPresets());
  EXPECT_NE(testing::internal::GetCapturedStderr().find(presetsPath(_project)), std::string::npos)
      << "the log names the file";
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].starts_with("Cannot read the export presets \"" + presetsPath(_project) + "\""))
      << told[0];
  EXPECT_NE(told[0].find("newer version"), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("it was kept as \u201c.plotloom-export-presets.unreadable\u201d"), std::string::npos)
      << told[0];
  EXPECT_EQ(readFile(presetsPath(_project) + ".unreadable"), newer);
  EXPECT_FALSE(fs::exists(presetsPath(_project)));
  // The save succeeds at the original path while the file set aside keeps its text, so neither
  // takes the place of the other.
  ASSERT_TRUE(runUntilDone(third->setExportPresets(presets)));
  EXPECT_EQ(runUntilDone(ExportPresetsService::read(_project->path)), presets);
  EXPECT_EQ(readFile(presetsPath(_project) + ".unreadable"), newer);
}

// The same course as for the details: an unreadable manifest moves the work to a copy, later
// changes go there alone, and a backup of the copy holds them.
TEST_F(OpenNovelTest, ThePresetsGoAlongIntoAConflictCopyAndABackup) {
  auto chapter = runUntilDone(_services.projects.createChapter(_project, "Arrival"));
  auto novel = open();
  // Keeps the set as first saved, so the original folder can be compared with it after the copy
  // has gained a second preset.
  const ExportPresets presets = somePresets(chapter->id);
  ASSERT_TRUE(runUntilDone(novel->setExportPresets(presets)));

  // A manifest left by another program that cannot be read, so nothing can be merged with it:
  // this one's work moves to a copy, the presets with it.
  const std::string original = _project->path;
  writeFile(original + "/.plotloom", "{\"title\": \"half a manifest");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(runUntilDone(novel->renamePage(_project->chapters[0]->pages[0], "Mine")));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(_project->path, original + " (conflict copy)");
  EXPECT_EQ(runUntilDone(ExportPresetsService::read(_project->path)), presets);
  // Copied before it is added to, so presets stays at one entry and later has two. The difference
  // tells which folder the second save reached.
  ExportPresets later = presets;
  later.put(ExportPreset("E-book", ExportOptions(ExportFormat::kEpub)));
  ASSERT_TRUE(runUntilDone(novel->setExportPresets(later)));
  EXPECT_EQ(runUntilDone(ExportPresetsService::read(_project->path)), later);
  EXPECT_EQ(runUntilDone(ExportPresetsService::read(original)), presets) << "the original was written";

  restoreFromBackUp(novel);
  ASSERT_TRUE(_project);
  auto reopened = open();
  EXPECT_EQ(runUntilDone(reopened->loadedExportPresets()), later);
}

// --- Story notes ---------------------------------------------------------------------------------

namespace {

std::string notesPath(const std::shared_ptr<NovelProject>& project) {
  return StoryNotesService::pathIn(project->path);
}

// Reads the notes file directly, past the open novel, so the expectations can tell what is stored
// from what is merely held in memory.
StoryNotes notesOnDisk(const std::shared_ptr<NovelProject>& project) {
  return runUntilDone(StoryNotesService::read(project->path));
}

// The names in the order of the list, so comparing them also checks the sequence of the entries.
std::vector<std::string> namesIn(const StoryNotes& notes) {
  std::vector<std::string> names;
  for (const auto& note : notes) names.push_back(note->name);
  return names;
}

// Counts the replacements of one file, on whatever thread writes it.
class WritesOf {
 public:
  explicit WritesOf(std::string path) {
    // Counts the step in which the file is replaced, and only for this path, so the other steps of
    // a write and other files are left out.
    FilesTesting::setWriteObserver([this, path](Files::WriteStep step, const std::string& written, std::string_view) {
      if (step == Files::WriteStep::kReplaced && written == path) ++count;
    });
  }
  // Takes the observer away before the counter it points to is gone.
  ~WritesOf() { FilesTesting::setWriteObserver(nullptr); }
  // Atomic, because the writing thread raises it while the test's thread reads it.
  std::atomic<int> count = 0;
};

}  // namespace

// Follows the notes file from not existing, through quick typing and an export, to the last change
// made just before the novel closes.
TEST_F(OpenNovelTest, StoryNotesAreWrittenOnlyOnceMadeAsTypedAndReadBackWhenTheNovelOpensAgain) {
  runUntilDone(_services.projects.createChapter(_project, "Arrival"));
  const std::string manifest = readFile(_project->path + "/.plotloom");
  const auto files = novelFiles(_project->path);
  auto novel = open();
  int changes = 0;
  sigc::connection heard = novel->signalStoryNotesChanged().connect([&] { ++changes; });

  // A novel whose writer makes no entry gets no file.
  EXPECT_TRUE(runUntilDone(novel->loadedStoryNotes()).empty());
  // An unknown id is passed over: it creates no file and raises no signal, as the checks below
  // show.
  runUntilDone(novel->deleteStoryNote("no such entry"));
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  EXPECT_EQ(novelFiles(_project->path), files);
  EXPECT_EQ(changes, 0);

  auto maren = runUntilDone(novel->createStoryNote(StoryNote::Kind::kCharacter, "Maren"));
  ASSERT_TRUE(maren);
  EXPECT_EQ(maren->id.size(), 36u);
  auto harbour = runUntilDone(novel->createStoryNote(StoryNote::Kind::kPlace, "Harbour"));
  auto lamp = runUntilDone(novel->createStoryNote(StoryNote::Kind::kThing, "Lamp"));
  ASSERT_TRUE(harbour && lamp);
  EXPECT_NE(maren->id, harbour->id);
  EXPECT_EQ(namesIn(notesOnDisk(_project)), (std::vector<std::string>{"Maren", "Harbour", "Lamp"}));
  runUntilDone(novel->deleteStoryNote(harbour->id));
  EXPECT_EQ(namesIn(novel->storyNotes()), (std::vector<std::string>{"Maren", "Lamp"}));
  EXPECT_EQ(namesIn(notesOnDisk(_project)), (std::vector<std::string>{"Maren", "Lamp"}));
  // Three entries made and one deleted give four signals; the deletion of an unknown id added
  // none.
  EXPECT_EQ(changes, 4);

  // Saved as typed, a keystroke at a time: the writes keep up without one per keystroke, and the
  // last state is the one on disk. A record handed in for the entry takes its place.
  const std::string summary = "the keeper's daughter, afraid of boats";
  // Started after the entries were created, so their writes are not counted, and it observes the
  // rest of the test.
  WritesOf writes(notesPath(_project));
  // The tasks are collected and not waited for one by one. Waiting after each letter would let
  // every save finish on its own and hide whether they are combined.
  std::vector<Task<void>> typing;
  for (size_t typed = 1; typed <= summary.size(); ++typed) {
    // The record returned by createStoryNote is changed in place and handed in again, as an editor
    // would do with each letter.
    maren->summary = summary.substr(0, typed);
    typing.push_back(novel->updateStoryNote(maren));
  }
  // A separate record with the same id. The novel is expected to take over this very object, which
  // the pointer comparison further down confirms.
  auto renamed = std::make_shared<StoryNote>(*lamp);
  renamed->name = "The Lamp";
  renamed->alsoCalled = {"the light"};
  typing.push_back(novel->updateStoryNote(renamed));
  for (auto& each : typing) runUntilDone(std::move(each));
  // The summary has 38 characters, so with the renamed lamp there are 39 updates, and they may
  // replace the file at most three times.
  EXPECT_LE(writes.count, 3) << "a write for every keystroke";
  auto stored = notesOnDisk(_project);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(*stored[0], *maren);
  EXPECT_EQ(*stored[1], *renamed);
  EXPECT_EQ(novel->storyNotes()[1], renamed);

  // The notes as a document.
  const std::string markdown = _root / "notes.md";
  runUntilDone(novel->exportTo(markdown, ExportOptions{ExportFormat::kMarkdown, false, ExportContent::kStoryNotes}));
  // Kinds without entries get no heading, which is why no places appear after Harbour was deleted.
  // Maren has no other names and the lamp no summary, and neither leaves an empty line of its own.
  EXPECT_EQ(readFile(markdown),
            "# Novel: Story Notes\n\n## Characters\n\n### Maren\n\n*the keeper's daughter, afraid of boats*\n\n"
            "## Things\n\n### The Lamp\n\n**Also called:** the light\n");
  EXPECT_EQ(told, std::vector<std::string>({"Exporting\u2026 0%", "Exporting\u2026 50%", "Exporting\u2026 100%",
                                            "Exported to \"notes.md\""}));

  // Closing waits for the last change; nothing of the notes reaches the manifest.
  maren->alsoCalled = {"Mare"};
  // Not waited for by the caller, so it is the flush that has to wait for this write before it
  // reports that all is stored.
  novel->updateStoryNote(maren).detach();
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  EXPECT_EQ(notesOnDisk(_project)[0]->alsoCalled, std::vector<std::string>{"Mare"});
  EXPECT_EQ(readFile(_project->path + "/.plotloom"), manifest);
  // The handler counts in a local variable; it is disconnected before the novel is closed, so
  // nothing signalled while closing reaches it.
  heard.disconnect();
  novel.reset();

  // Opened again, the novel has them from the file; a change the window had no time to wait for
  // still reaches it.
  auto again = open();
  auto loaded = runUntilDone(again->loadedStoryNotes());
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(*loaded[0], *maren);
  // Two changes follow each other without waiting, and the novel goes straight after. The first
  // may already be on its way to disk when the second arrives, and the second is the one that must
  // remain.
  loaded[0]->summary = "being written as the window went";
  again->updateStoryNote(loaded[0]).detach();
  loaded[0]->summary = "left as the window went";
  again->updateStoryNote(loaded[0]).detach();
  again.reset();
  // With the novel gone there is no task left to wait for, so the test polls until nothing is
  // writing this file and reads it after that.
  ASSERT_TRUE(waitFor([&] { return !Files::isWriting(notesPath(_project)); }));
  EXPECT_EQ(notesOnDisk(_project)[0]->summary, "left as the window went");
}

// Runs the same course for a file cut off in the middle and for an intact one of a newer version,
// since both have to be set aside.
TEST_F(OpenNovelTest, ADamagedStoryNotesFileIsSetAsideAndTheWriterToldNeverWrittenOver) {
  // From a newer version too: what it means is not known here, so it is not read as ours.
  for (const std::string damaged :
       {"{\"version\":1,\"entries\":[{\"id\":\"a\",\"kind\":\"character\"", "{\"version\":2,\"entries\":[]}"}) {
    SCOPED_TRACE(damaged);
    // Each round works on a novel of its own, and the messages are cleared, so the count of one
    // message holds for the round alone.
    _project = runUntilDone(_services.projects.createProject("Damaged"));
    told.clear();
    writeFile(notesPath(_project), damaged);
    writeFile(notesPath(_project) + ".unreadable", "set aside before");
    testing::internal::CaptureStderr();
    auto novel = open();
    EXPECT_TRUE(runUntilDone(novel->loadedStoryNotes()).empty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find(notesPath(_project)), std::string::npos);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].starts_with("Cannot read the story notes \"" + notesPath(_project) + "\"")) << told[0];
    EXPECT_NE(told[0].find("it was kept as \u201c.plotloom-story-notes.unreadable-2\u201d, and the story notes start "
                           "afresh"),
              std::string::npos)
        << told[0];
    EXPECT_EQ(readFile(notesPath(_project) + ".unreadable-2"), damaged);
    EXPECT_EQ(readFile(notesPath(_project) + ".unreadable"), "set aside before");
    EXPECT_FALSE(fs::exists(notesPath(_project)));

    // The fresh list holds just the new entry: nothing from the unreadable file is carried over,
    // and that file keeps its text.
    ASSERT_TRUE(runUntilDone(novel->createStoryNote(StoryNote::Kind::kNote, "Tides")));
    EXPECT_EQ(namesIn(notesOnDisk(_project)), std::vector<std::string>{"Tides"});
    EXPECT_EQ(readFile(notesPath(_project) + ".unreadable-2"), damaged);
    EXPECT_EQ(told.size(), 1u) << told.back();
    novel.reset();
    // The archives are looked up by the id of _project, so this wait has to come before the next
    // round puts another novel there.
    ASSERT_TRUE(waitFor([&] { return !backups().empty(); })) << "the changed novel's backup, before its folder goes";
  }
}

// Sets up names that are easily confused, a short form, a possessive and a name inside a longer
// one, and checks count, position and order of the mentions.
TEST_F(OpenNovelTest, AnEntryIsMentionedOnEveryPageThatNamesItInReadingOrderThePageBeingWrittenAsTyped) {
  auto one = runUntilDone(_services.projects.createChapter(_project, "One"));
  auto dusk = runUntilDone(_services.projects.createPage(_project, one, "Dusk"));
  auto two = runUntilDone(_services.projects.createChapter(_project, "Two"));
  runUntilDone(_services.projects.savePage(_project, one, dusk, "Nobody here but the mare.\n"));
  runUntilDone(_services.projects.savePage(_project, two, two->pages[0], "Maren's lamp. Old Tom waved.\n"));
  auto novel = open();
  // Reading order is now the reverse of the order of creation, so a result sorted by creation
  // would fail.
  ASSERT_TRUE(runUntilDone(novel->reorderChapters({two, one})));
  auto maren = runUntilDone(novel->createStoryNote(StoryNote::Kind::kCharacter, "Maren"));
  maren->alsoCalled = {"Mare"};
  runUntilDone(novel->updateStoryNote(maren));
  auto tom = runUntilDone(novel->createStoryNote(StoryNote::Kind::kCharacter, "Tom"));
  auto oldTom = runUntilDone(novel->createStoryNote(StoryNote::Kind::kCharacter, "Old Tom"));
  ASSERT_TRUE(maren && tom && oldTom);
  // Typed on the page being written (One's first), not saved yet.
  ASSERT_EQ(novel->selectedPage(), one->pages[0]);
  // In this text "Mare" starts at 0, "Maren" at 12 and "Tom" at 19. Maren with her short form has
  // two mentions here, the first four characters long.
  novel->session().document()->insert_at_cursor("Mare ran to Maren. Tom");

  using Mention = StoryNoteMention;
  // Builds the expected result from the live records, so chapter and page titles do not have to be
  // repeated. The count covers the whole page, while start and length describe its first mention.
  auto mention = [](const std::shared_ptr<Chapter>& chapter, const std::shared_ptr<Page>& page, int64_t count,
                    size_t start, size_t length) {
    Mention made;
    made.chapterId = chapter->id;
    made.chapterTitle = chapter->title;
    made.pageId = page->id;
    made.pageTitle = page->title;
    made.count = count;
    made.firstStart = start;
    made.firstLength = length;
    return made;
  };
  // Two comes first now; the possessive is part of the mention, "mare" in a field is not Maren,
  // and Old Tom is not Tom.
  EXPECT_EQ(runUntilDone(novel->mentionsOf(maren->id)),
            (std::vector<Mention>{mention(two, two->pages[0], 1, 0, 7), mention(one, one->pages[0], 2, 0, 4)}));
  // The Tom in "Old Tom waved" belongs to the longer name, so this entry has the one mention at 19
  // on the page being written and none in Two.
  EXPECT_EQ(runUntilDone(novel->mentionsOf(tom->id)), (std::vector<Mention>{mention(one, one->pages[0], 1, 19, 3)}));
  // "Maren's lamp. " is 14 characters long, so the longer name starts at 14 and covers 7.
  EXPECT_EQ(runUntilDone(novel->mentionsOf(oldTom->id)),
            (std::vector<Mention>{mention(two, two->pages[0], 1, 14, 7)}));
  runUntilDone(novel->deleteStoryNote(tom->id));
  EXPECT_TRUE(runUntilDone(novel->mentionsOf(tom->id)).empty()) << "an entry no longer there";
}

// The same course as for the details and the presets, with an entry whose record is changed after
// the move to the copy.
TEST_F(OpenNovelTest, TheStoryNotesGoAlongIntoAConflictCopyAndABackup) {
  runUntilDone(_services.projects.createChapter(_project, "Arrival"));
  auto novel = open();
  auto maren = runUntilDone(novel->createStoryNote(StoryNote::Kind::kCharacter, "Maren"));
  ASSERT_TRUE(maren);

  // Another program leaves a manifest that cannot be read, so nothing can be merged with it:
  // this one's work moves to a copy, the notes with it, and later changes are written there.
  const std::string original = _project->path;
  writeFile(original + "/.plotloom", "{\"title\": \"half a manifest");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(runUntilDone(novel->renamePage(_project->chapters[0]->pages[0], "Mine")));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(_project->path, original + " (conflict copy)");
  // Makes sure the notes have been written in the new folder before the two files are compared.
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  EXPECT_EQ(readFile(notesPath(_project)), readFile(original + "/.plotloom-story-notes"));
  // This record came from before the move and still belongs to the open novel, so changing it must
  // write to the copy and leave the original's summary empty.
  maren->summary = "the keeper's daughter";
  runUntilDone(novel->updateStoryNote(maren));
  EXPECT_EQ(notesOnDisk(_project)[0]->summary, "the keeper's daughter");
  EXPECT_EQ(runUntilDone(StoryNotesService::read(original))[0]->summary, "") << "the original was written";

  // A backup holds them, and the novel restored from it has them.
  restoreFromBackUp(novel);
  ASSERT_TRUE(_project);
  auto reopened = open();
  auto loaded = runUntilDone(reopened->loadedStoryNotes());
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(*loaded[0], *maren);
}

// Blocks the file with a folder of the same name, makes two changes, tries to close, then clears
// the way.
TEST_F(OpenNovelTest, AStoryNotesWriteThatFailsIsToldOnceKeptAndTriedAgain) {
  auto novel = open();
  EXPECT_TRUE(runUntilDone(novel->loadedStoryNotes()).empty());
  // Something in the file's way that no write replaces, whoever runs the test.
  fs::create_directory(notesPath(_project));
  testing::internal::CaptureStderr();
  // The entry is returned although it could not be written: the novel goes on holding it in
  // memory, and that is what is written in the end.
  auto maren = runUntilDone(novel->createStoryNote(StoryNote::Kind::kCharacter, "Maren"));
  ASSERT_TRUE(maren);
  maren->summary = "the keeper's daughter";
  runUntilDone(novel->updateStoryNote(maren));
  // Both the creation and the update failed to save, but the second failure adds no second
  // message.
  ASSERT_EQ(told.size(), 1u) << "told at every change";
  EXPECT_TRUE(told[0].starts_with("Could not save the story notes: ")) << told[0];
  auto closing = runUntilDone(novel->flushAndWait(5s));
  // Here the optional holds the problem. A caller about to close the novel learns from it that
  // something is not yet on disk.
  ASSERT_TRUE(closing.has_value()) << "closing would lose the notes without asking";
  EXPECT_EQ(*closing, told[0]);
  testing::internal::GetCapturedStderr();

  // Once the way is clear, closing writes what was kept.
  fs::remove(notesPath(_project));
  // No change is made in between, so the flush itself has to try the kept notes again and now
  // reports no problem.
  EXPECT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  auto stored = notesOnDisk(_project);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(*stored[0], *maren);
}

namespace {

// The manifest as raw text, for checks on whether a key is present at all, which the parsed record
// would not show.
std::string manifestText(const std::shared_ptr<NovelProject>& project) {
  return readFile(project->path + "/" + std::string(ProjectService::kManifestName));
}

}  // namespace

// Moves an open page with unsaved text to another chapter, then moves an unselected page, then
// moves within one chapter, checking memory, manifest and chapter files.
TEST_F(OpenNovelTest, APageMovedToAnotherChapterKeepsItsTextFormattingDetailsAndSnapshotsAndBothFilesFollow) {
  auto arrival = runUntilDone(_services.projects.createChapter(_project, "Arrival"));
  auto storm = runUntilDone(_services.projects.createChapter(_project, "Storm"));
  auto dusk = runUntilDone(_services.projects.createPage(_project, arrival, "Dusk"));
  // The text is given twice, plain and as runs with their attributes: a bold sentence and an
  // unformatted line end, which together make up the same text.
  runUntilDone(_services.projects.savePage(_project, arrival, dusk, "The gulls rose.\n",
                                           {DocumentOperation{std::string("The gulls rose."), {{"bold", true}}},
                                            DocumentOperation{std::string("\n"), {}}}));
  PageDetails details;
  details.synopsis = "The birds know first.";
  details.statusId = "revised";
  details.storyTime = StoryTime::parse("Day 3, 05:30");
  runUntilDone(_services.projects.setPageDetails(_project, arrival, dusk, details));
  auto novel = open();
  ASSERT_TRUE(runUntilDone(novel->takeSnapshot(dusk, "Before the move")));
  // The snapshot has told its own message, so the list is cleared for the last check that moving
  // tells nothing.
  told.clear();
  novel->selectPage(dusk);
  auto document = novel->session().document();
  // The caret is put at the end first, so the typed words follow "The gulls rose." directly and
  // the search for the joined sentence can succeed.
  document->place_cursor(document->end());
  document->insert_at_cursor(" Then rain.");  // typed, not yet saved
  Heard heard(*novel);

  runUntilDone(novel->movePage(dusk, storm, 0));
  // The chapter the page leaves is told before the one it enters, each with its pages and then its
  // row, and the selection comes last because the selected page is now in another chapter.
  EXPECT_EQ(heard.take(), (Said{"pages Arrival", "chapter Arrival", "pages Storm", "chapter Storm", "selection"}));
  EXPECT_EQ(novel->selectedChapter(), storm) << "the selection follows the page";
  EXPECT_EQ(novel->selectedPage(), dusk);
  EXPECT_EQ(novel->session().document(), document) << "the page stays open as it is";
  // The same checks run on the records in memory and on those read back, so a move made in just
  // one of them is noticed.
  for (const auto& stored : {_project, onDisk()}) {
    ASSERT_EQ(stored->chapters.size(), 2u);
    const auto& from = stored->chapters[0];
    const auto& to = stored->chapters[1];
    EXPECT_EQ(titlesOf(from->pages), (std::vector<std::string>{"Page 1"}));
    EXPECT_EQ(titlesOf(to->pages), (std::vector<std::string>{"Dusk", "Page 1"}));
    // Orders are numbered from 0 again in both chapters, without a gap or a duplicate left by the
    // page that moved.
    EXPECT_EQ(to->pages[0]->order, 0);
    EXPECT_EQ(to->pages[1]->order, 1);
    EXPECT_EQ(from->pages[0]->order, 0);
    const auto& moved = to->pages[0];
    EXPECT_EQ(moved->id, dusk->id);
    EXPECT_NE(moved->content.value().find("The gulls rose. Then rain."), std::string::npos)
        << "what was typed went along";
    EXPECT_EQ(moved->details, details);
    EXPECT_FALSE(moved->formatting.empty());
    // "The gulls rose. Then rain." has five words, all counted in the chapter the page moved to;
    // the chapter it left holds only an empty page.
    EXPECT_EQ(to->wordCount, 5);
    EXPECT_EQ(from->wordCount, 0);
  }
  // Found by the page's id, which the move left unchanged, so the earlier snapshot still belongs
  // to it.
  auto snapshots = runUntilDone(novel->snapshotsOf(dusk->id));
  ASSERT_TRUE(snapshots && snapshots->size() == 1u);
  EXPECT_EQ((*snapshots)[0]->name, "Before the move");
  // Both chapters' files hold what their chapters hold now.
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  // Each chapter has a file of its own, so a move has to rewrite both: the text must be gone from
  // one and present in the other.
  auto arrivalFile = odtContentOf(_project->path + "/" + arrival->fileName);
  auto stormFile = odtContentOf(_project->path + "/" + storm->fileName);
  ASSERT_TRUE(arrivalFile && stormFile);
  EXPECT_EQ(arrivalFile->find("gulls"), std::string::npos);
  EXPECT_NE(stormFile->find("The gulls rose."), std::string::npos);
  EXPECT_NE(stormFile->find("Then rain."), std::string::npos);

  // A page that is not selected leaves the selection where it is; an index past the end is last;
  // within one chapter it is a reorder.
  heard.take();
  // This takes the chapter's last remaining page, so Arrival is left with none. Index 99 in a list
  // of two puts it behind both.
  runUntilDone(novel->movePage(arrival->pages[0], storm, 99));
  EXPECT_EQ(heard.take(), (Said{"pages Arrival", "chapter Arrival", "pages Storm", "chapter Storm"}));
  EXPECT_EQ(novel->selectedPage(), dusk);
  EXPECT_TRUE(arrival->pages.empty());
  // Storm now holds Dusk and two pages called Page 1; index 2 makes Dusk the last of the three.
  // One chapter is involved, so only its signals come, and the selected page is still the same.
  runUntilDone(novel->movePage(dusk, storm, 2));
  EXPECT_EQ(heard.take(), (Said{"pages Storm", "chapter Storm"}));
  EXPECT_EQ(titlesOf(onDisk()->chapters[1]->pages), (std::vector<std::string>{"Page 1", "Page 1", "Dusk"}));
  EXPECT_TRUE(told.empty()) << told.front();
}

// Sets details on pages, changes the list of labels under them, and finally returns to the
// defaults to see the manifest empty of both.
TEST_F(OpenNovelTest, PageDetailsAndStatusLabelsAreSavedAndAGoneLabelTakesItsPagesStatusAlong) {
  auto chapter = runUntilDone(_services.projects.createChapter(_project, "Arrival"));
  auto dusk = runUntilDone(_services.projects.createPage(_project, chapter, "Dusk"));
  auto novel = open();
  EXPECT_EQ(novel->statusLabels(), StatusLabel::defaults());
  ASSERT_TRUE(waitFor([&] { return novel->stats() != nullptr; }));
  Heard heard(*novel);
  int labelsTold = 0;
  sigc::connection labelsHeard = novel->signalStatusLabelsChanged().connect([&] { ++labelsTold; });

  PageDetails details;
  details.synopsis = "Night falls.";
  details.statusId = "final";
  details.pointOfViewId = "maren";
  runUntilDone(novel->setPageDetails(dusk, details));
  EXPECT_EQ(heard.take(), Said{"page Dusk"});
  EXPECT_EQ(onDisk()->chapters[0]->pages[1]->details, details);
  // The same details again: with nothing different there is no signal, so the list stays empty.
  runUntilDone(novel->setPageDetails(dusk, details));
  EXPECT_EQ(heard.take(), Said{}) << "nothing changed";
  // A status that matches no label is dropped, while the synopsis that came with it is saved.
  PageDetails unknown = details;
  unknown.statusId = "no-such-label";
  runUntilDone(novel->setPageDetails(chapter->pages[0], unknown));
  EXPECT_EQ(chapter->pages[0]->details.statusId, "") << "only a label in force";
  EXPECT_EQ(chapter->pages[0]->details.synopsis, "Night falls.");
  heard.take();

  // Renamed, reordered, one removed and one added (without an id, in a colour not written as one).
  auto labels = StatusLabel::defaults();
  labels[1].name = "Draft";
  std::swap(labels[0], labels[2]);
  labels.erase(labels.begin() + 3);  // "final"
  labels.push_back(StatusLabel{"", "Plot Hole", "red"});
  runUntilDone(novel->setStatusLabels(labels));
  EXPECT_EQ(labelsTold, 1);
  // Dusk is the one page told, as no other had the removed label; Page 1 has no status since its
  // unknown one was dropped.
  EXPECT_EQ(heard.take(), Said{"page Dusk"}) << "its label went";
  EXPECT_EQ(dusk->details.statusId, "");
  EXPECT_EQ(dusk->details.synopsis, "Night falls.") << "the rest stays";
  const auto& now = novel->statusLabels();
  ASSERT_EQ(now.size(), 4u);
  EXPECT_EQ(now[0].id, "revised");
  EXPECT_EQ(now[1].name, "Draft");
  // The label came in without an id and has one now, so pages can refer to it.
  EXPECT_FALSE(now[3].id.empty());
  EXPECT_TRUE(StatusLabel::wellFormed(now));
  EXPECT_EQ(onDisk()->statusLabels, now);
  EXPECT_EQ(onDisk()->chapters[0]->pages[1]->details.statusId, "");
  // The synopsis goes out as the novel has it now.
  const std::string synopsis = _root.path() + "/synopsis.md";
  runUntilDone(novel->exportTo(synopsis, ExportOptions{ExportFormat::kMarkdown, false, ExportContent::kSynopsis}));
  EXPECT_NE(readFile(synopsis).find("## Arrival\n\n### Page 1\n\nNight falls.\n\n### Dusk\n\nNight falls.\n"),
            std::string::npos)
      << readFile(synopsis);
  EXPECT_EQ(told.back(), "Exported to \"synopsis.md\"");
  told.clear();

  // Back to the defaults, details cleared: the manifest holds neither again.
  runUntilDone(novel->setStatusLabels(StatusLabel::defaults()));
  EXPECT_EQ(labelsTold, 2);
  EXPECT_TRUE(_project->statusLabels.empty());
  runUntilDone(novel->setPageDetails(dusk, PageDetails()));
  runUntilDone(novel->setPageDetails(chapter->pages[0], PageDetails()));
  // The keys themselves must be missing, not merely empty, which is why the manifest is searched
  // as text.
  const std::string after = manifestText(_project);
  EXPECT_EQ(after.find("statusLabels"), std::string::npos);
  EXPECT_EQ(after.find("details"), std::string::npos);
  labelsHeard.disconnect();
  EXPECT_TRUE(told.empty()) << told.front();
}

// The lock in the folder: another computer's fresh one is told and the novel opens all the same;
// this window's own stands while it is open, goes when it closes, and is in no backup; the list
// of novels says where one is open.
TEST_F(OpenNovelTest, TheLockSaysWhereTheNovelIsOpenAndGoesWhenItCloses) {
  // Worked out from the original folder and kept, because _project names another folder once the
  // novel has been restored.
  const std::string lockPath = NovelLockService::ownPathIn(_project->path);
  // A lock of this process with the host name changed, which makes it look like a fresh one from
  // another computer.
  auto laptop = NovelLock::ofThisProcess(DateTime::now());
  laptop.host = "laptop-of-another";
  runUntilDone(NovelLockService::write(_project->path, laptop));
  auto summaries = runUntilDone(_services.projects.listRecentProjects());
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0]->openElsewhere, laptop.openElsewhereMessage(DateTime::now()));

  auto novel = open();
  // The novel's own lock appears some time after opening, so it is polled for; until then reading
  // it may give nothing, and the check for null comes first.
  ASSERT_TRUE(waitFor([&] {
    auto lock = runUntilDone(NovelLockService::readOwn(_project->path));
    return lock && lock->standing(DateTime::now()) == NovelLock::Standing::kOurs;
  }));
  EXPECT_EQ(told, (std::vector<std::string>{laptop.openElsewhereMessage(DateTime::now())}));
  // The other computer's lock is its own file: opening here leaves it, and the list still says so.
  EXPECT_EQ(runUntilDone(_services.projects.listRecentProjects()).at(0)->openElsewhere,
            laptop.openElsewhereMessage(DateTime::now()));
  EXPECT_TRUE(fs::exists(NovelLockService::pathIn(_project->path, laptop.host)));
  // Closes the novel and swaps _project for the restored one. The next two checks therefore look
  // at different folders: the lock path at the original, the full list of locks at the restored
  // copy.
  restoreFromBackUp(novel);
  EXPECT_TRUE(waitFor([&] { return !fs::exists(lockPath); })) << "released when it closed";
  EXPECT_TRUE(runUntilDone(NovelLockService::readAll(_project->path)).empty()) << "a restored novel is open nowhere";

  // A stale lock of another computer is not told.
  told.clear();
  // One hour back, as 3,600 seconds make 3,600,000,000 microseconds. It is written into the
  // restored novel's folder, which held no lock until now.
  laptop.refreshed = DateTime::fromMicroseconds(DateTime::now().microsecondsSinceEpoch() - 3600'000'000LL);
  runUntilDone(NovelLockService::write(_project->path, laptop));
  novel = open();
  // The same wait as for the fresh lock, at whose end the message had already been told, so an
  // empty list at this point means the stale lock was passed over.
  ASSERT_TRUE(waitFor([&] {
    auto lock = runUntilDone(NovelLockService::readOwn(_project->path));
    return lock && lock->standing(DateTime::now()) == NovelLock::Standing::kOurs;
  }));
  EXPECT_TRUE(told.empty()) << testing::PrintToString(told);
}
