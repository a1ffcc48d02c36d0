// The open novel without a window: its changes of chapters and pages through the real store in a
// temporary folder, the text kept before a deletion, and the backup made when a changed novel
// closes.
#include "novel/open_novel.hpp"
#include "../unit/test_support.hpp"
#include "core/gio.hpp"
#include "gui_support.hpp"
#include "services/backup_service.hpp"
#include "services/services.hpp"
#include "services/snapshot_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;

namespace {

class OpenNovelTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!initGtk()) GTEST_SKIP() << "no display";
    setDocumentsDirectory(_root / "Documents");
    _project = runUntilDone(_services.projects.createProject("Novel"));
  }

  std::unique_ptr<OpenNovel> open() {
    return std::make_unique<OpenNovel>(_services.projects, _services.preferences, _project,
                                       [this](const std::string& line) { told.push_back(line); });
  }
  std::shared_ptr<NovelProject> onDisk() { return runUntilDone(_services.projects.openProject(_project->path)); }
  std::vector<BackupArchive> backups() { return runUntilDone(BackupService().list(_project->id)); }

  TempDir _root;
  Services _services;
  std::shared_ptr<NovelProject> _project;
  std::vector<std::string> told;
};

std::vector<std::string> titlesOf(const std::vector<std::shared_ptr<Page>>& pages) {
  auto sorted = pages;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
  std::vector<std::string> titles;
  for (const auto& page : sorted) titles.push_back(page->title);
  return titles;
}

}  // namespace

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
  auto pages = (*chapter)->pages;
  std::reverse(pages.begin(), pages.end());
  EXPECT_TRUE(runUntilDone(novel->reorderPages(pages)));
  EXPECT_TRUE(runUntilDone(novel->reorderChapters({*second, *chapter})));
  auto stored = onDisk();
  ASSERT_EQ(stored->chapters.size(), 2u);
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
  stored = onDisk();
  ASSERT_EQ(stored->chapters.size(), 1u);
  EXPECT_EQ(titlesOf(stored->chapters[0]->pages), (std::vector<std::string>{"Page 1"}));
  EXPECT_TRUE(told.empty()) << told.front();
}

TEST_F(OpenNovelTest, ANovelChangedWhileOpenIsBackedUpWhenItClosesAndAnUnchangedOneIsNot) {
  // Opened and closed unchanged, then opened, changed and closed: one archive, of the change.
  open().reset();
  auto novel = open();
  ASSERT_TRUE(runUntilDone(novel->createChapter("Arrival")));
  ASSERT_FALSE(runUntilDone(novel->flushAndWait(5s)).has_value());
  novel.reset();
  ASSERT_TRUE(waitFor([&] { return !backups().empty(); }, 60s)) << "no backup of the changed novel";
  auto made = backups();
  ASSERT_EQ(made.size(), 1u) << "the unchanged novel was backed up too";
  ASSERT_TRUE(made[0].usable()) << made[0].problem;
  EXPECT_EQ(made[0].summary->chapters, 1);
}
