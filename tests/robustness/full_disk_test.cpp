// The projects folder on a small file system that fills up or turns read-only: the manifest on
// disk stays the last good one, the records keep the change, the failure reaches the caller,
// and the next write that can succeed stores everything. Runs in a mount namespace of its own
// (run-in-mount-namespace.sh), where it mounts its own tmpfs.
#include "../unit/test_support.hpp"
#include "core/errors.hpp"
#include "core/gio.hpp"
#include "core/timer.hpp"
#include "services/backup_scheduler.hpp"
#include "services/backup_service.hpp"
#include "services/project_service.hpp"
#include "services/snapshot_store.hpp"
#include "services/writing_stats_service.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstring>

namespace plotloom {
namespace {

// The project store these runs write through.
ProjectService store;

// A tmpfs of `bytes` mounted on a fresh folder, which becomes the documents directory.
class SmallDisk {
 public:
  // g_mkdtemp replaces the XXXXXX inside _where itself, so mounting, filling and cleaning up all
  // use the name it settled on. A test declares its disk first, so the disk is destroyed last,
  // after the records that live on it.
  explicit SmallDisk(size_t bytes) : _where(std::string(g_get_home_dir()) + "/disk-XXXXXX") {
    g_mkdtemp(_where.data());
    std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", _where.c_str(), "tmpfs", 0, options.c_str()) != 0)
      ADD_FAILURE() << "mount tmpfs: " << std::strerror(errno);
    test::setDocumentsDirectory(_where);
  }
  // MNT_DETACH takes the mount out of the tree even if a file on it is still open. It has to come
  // before rmdir, because a folder that is a mount point can't be removed.
  ~SmallDisk() {
    ::umount2(_where.c_str(), MNT_DETACH);
    ::rmdir(_where.c_str());
  }
  const std::string& path() const { return _where; }

  // Takes all the free space but `leave` bytes, until release().
  void fill(size_t leave) {
    std::string filler = _where + "/filler";
    FILE* file = std::fopen(filler.c_str(), "wb");
    static const std::string kBlock(4096, 'x');
    // The flush after each block hands it to the kernel at once, so running out of space shows
    // here and ends the loop rather than staying hidden in stdio's buffer.
    while (std::fwrite(kBlock.data(), 1, kBlock.size(), file) == kBlock.size() && std::fflush(file) == 0) {
    }
    std::fclose(file);
    // Give back what should stay free; tmpfs counts whole pages.
    auto size = test::fs::file_size(filler);
    // Cutting the filler's tail frees that much: with `leave` 16384 the file shrinks by four
    // 4096-byte pages, with 0 it keeps everything it took. A filler no larger than `leave` is
    // emptied.
    test::fs::resize_file(filler, size > leave ? size - leave : 0);
  }
  void release() { ::unlink((_where + "/filler").c_str()); }

  // A remount changes the flags of the mount already there, so the files on it survive the switch
  // in both directions.
  void setReadOnly(bool readOnly) {
    unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    if (::mount(nullptr, _where.c_str(), nullptr, flags, nullptr) != 0)
      ADD_FAILURE() << "remount: " << std::strerror(errno);
  }

 private:
  std::string _where;
};

std::string manifestOf(const NovelProject& project) {
  return project.path + "/" + std::string(ProjectService::kManifestName);
}

// Words 0, 11, 22 and so on take five bytes, the others four: 100 words make 410 bytes, 40000 make
// 163637. The size matters, since it has to exceed the largest space a full-disk case leaves free.
std::string prose(size_t words) {
  std::string text;
  for (size_t i = 0; i < words; ++i) text += i % 11 ? "ink " : "ink.\n";
  return text;
}

// A failed write must leave no trace behind: neither a half manifest nor a temporary file.
void expectOnlyTheProjectFiles(const NovelProject& project) {
  // Stats files and the snapshot folder count as leftovers here too, so this suits only projects
  // that have neither.
  for (const auto& name : test::listNames(project.path))
    EXPECT_TRUE(name == ProjectService::kManifestName || name.ends_with(".odt")) << "left behind: " << name;
}

// `name` becomes the last part of the test's name, where googletest accepts only letters, digits
// and underscores.
struct FullDiskCase {
  const char* name;
  size_t leftFree;  // bytes still free when the disk is "full"
};

class FullDisk : public testing::TestWithParam<FullDiskCase> {};

// Each step builds on the one before: a small manifest goes to disk, larger changes are refused
// while the disk is full, and a later unrelated write has to bring the file level with the
// records.
TEST_P(FullDisk, KeepsTheLastManifestAndTheChangeUntilTheNextWriteSucceeds) {
  SmallDisk disk(512 * 1024);
  auto project = runUntilDone(store.createProject("Winter"));
  auto chapter = runUntilDone(store.createChapter(project, "One"));
  auto page = chapter->pages[0];
  runUntilDone(store.savePage(project, chapter, page, prose(100)));
  const std::string before = test::readFile(manifestOf(*project));

  disk.fill(GetParam().leftFree);
  const std::string longer = prose(40000);  // ~160 KB: more than is left
  try {
    runUntilDone(store.savePage(project, chapter, page, longer));
    FAIL() << "a save onto a full disk succeeded";
  } catch (const GlibError& e) {
    EXPECT_TRUE(e.matches(G_IO_ERROR, G_IO_ERROR_NO_SPACE)) << e.what();
  }
  // The new title is tiny, but the record still holds the long text from the failed save and the
  // write carries it along, so even 128 KB free is too little.
  EXPECT_THROW(runUntilDone(store.renamePage(project, chapter, page, "Thaw")), GlibError);
  // With a few pages free the new chapter's own small file may still fit, so only the case with
  // nothing left can expect the chapter to stay out of the project.
  if (GetParam().leftFree == 0) {
    EXPECT_THROW(runUntilDone(store.createChapter(project, "Two")), GlibError);
    EXPECT_EQ(project->chapters.size(), 1u) << "a chapter whose file could not be written joined the project";
  }

  EXPECT_EQ(test::readFile(manifestOf(*project)), before);
  EXPECT_EQ(page->content, longer);
  EXPECT_EQ(page->title, "Thaw");
  expectOnlyTheProjectFiles(*project);

  disk.release();
  // Creating a page touches neither the first page's text nor its title, so finding both after
  // reopening shows that a write stores the whole project and not just its own change.
  auto second = runUntilDone(store.createPage(project, chapter, "Spring"));
  auto reopened = runUntilDone(store.openProject(project->path));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(*reopened, *project) << "the write after the disk had room again did not store everything";
  EXPECT_EQ(reopened->chapters[0]->pages[0]->content, longer);
}

INSTANTIATE_TEST_SUITE_P(Space, FullDisk,
                         testing::Values(FullDiskCase{"NothingLeft", 0}, FullDiskCase{"FourPagesLeft", 16 * 1024},
                                         FullDiskCase{"AlmostEnough", 128 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadOnlyDisk, RefusedWritesKeepTheManifestAndTheChange) {
  SmallDisk disk(512 * 1024);
  auto project = runUntilDone(store.createProject("Glass"));
  auto chapter = runUntilDone(store.createChapter(project, "One"));
  runUntilDone(store.savePage(project, chapter, chapter->pages[0], "first words"));
  const std::string before = test::readFile(manifestOf(*project));

  disk.setReadOnly(true);
  try {
    runUntilDone(store.savePage(project, chapter, chapter->pages[0], "second words"));
    FAIL() << "a save onto a read-only disk succeeded";
  } catch (const GlibError& e) {
    EXPECT_NE(std::string(e.what()).find(manifestOf(*project)), std::string::npos)
        << "the failure does not say which file: " << e.what();
  }
  // A refused deletion differs from a refused save: the saved text stays in the record, while the
  // chapter must not leave the project, as the count of 1 below checks.
  EXPECT_THROW(runUntilDone(store.deleteChapter(project, chapter)), GlibError);
  EXPECT_EQ(test::readFile(manifestOf(*project)), before);
  EXPECT_EQ(chapter->pages[0]->content, "second words");
  EXPECT_EQ(project->chapters.size(), 1u);

  disk.setReadOnly(false);
  // Only the chapter's title changes here, yet the refused "second words" must reach the disk with
  // it.
  runUntilDone(store.renameChapter(project, chapter, "Uno"));
  auto reopened = runUntilDone(store.openProject(project->path));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(*reopened, *project);
  EXPECT_EQ(reopened->chapters[0]->pages[0]->content, "second words");
  expectOnlyTheProjectFiles(*project);
}

TEST(FullDiskStats, AStatsWriteFailsWithTheCauseKeepsTheLastFileAndLaterStoresEverything) {
  SmallDisk disk(512 * 1024);
  auto project = runUntilDone(store.createProject("Ledger"));
  const std::string statsFile = WritingStatsService::pathIn(project->path);
  WritingStatsRecorder recorder(project->path, WritingStats());
  // The arguments are the word counts before and after an edit, so this one adds 20 words and the
  // later 20 to 45 adds 25, giving the 45 expected for today at the end.
  recorder.recordEdit(0, 20);
  runUntilDone(recorder.flush());
  const std::string before = test::readFile(statsFile);

  disk.fill(0);
  recorder.recordEdit(20, 45);
  try {
    runUntilDone(recorder.flush());
    FAIL() << "a stats write onto a full disk succeeded";
  } catch (const GlibError& e) {
    EXPECT_TRUE(e.matches(G_IO_ERROR, G_IO_ERROR_NO_SPACE)) << e.what();
    EXPECT_NE(std::string(e.what()).find(statsFile), std::string::npos) << "the failure does not say which file";
  }
  // The call throws, but the recorder keeps the targets: 90000 is read back after the later flush
  // without being set again.
  EXPECT_THROW(runUntilDone(recorder.setTargets(90000, 1000)), GlibError);
  EXPECT_EQ(test::readFile(statsFile), before);
  EXPECT_TRUE(recorder.hasUnwrittenChanges());
  for (const auto& name : test::listNames(project->path))
    EXPECT_TRUE(name == ProjectService::kManifestName || name == WritingStatsService::kFileName || name.ends_with(".odt"))
        << "left behind: " << name;

  disk.release();
  runUntilDone(recorder.flush());
  auto stored = runUntilDone(WritingStatsService::read(project->path));
  EXPECT_EQ(stored, recorder.stats());
  EXPECT_EQ(stored.targets.novel, 90000);
  EXPECT_EQ(stored.wordsOn(recorder.today()), 45);
}

TEST(FullDiskSnapshots, ASnapshotFailsWithTheCauseLeavesNoFileAndSucceedsOnceThereIsRoom) {
  SmallDisk disk(512 * 1024);
  auto project = runUntilDone(store.createProject("Album"));
  auto chapter = runUntilDone(store.createChapter(project, "One"));
  auto page = chapter->pages[0];
  runUntilDone(store.savePage(project, chapter, page, prose(100)));
  // This page has no snapshot yet while the other one has, so the loop below covers both a page
  // folder that already exists and one that does not.
  auto fresh = runUntilDone(store.createPage(project, chapter, "No snapshots yet"));
  auto first =
      runUntilDone(SnapshotStore::take(project->path, *chapter, *page, "", Snapshot::Reason::kManual));
  const std::string root = project->path + "/" + std::string(SnapshotStore::kFolderName);

  disk.fill(0);
  // The text is set on the records directly, because a save through the store would itself fail
  // now. The snapshots are taken from the records passed in, so they see it.
  page->content = fresh->content = prose(40000);  // ~160 KB: more than is left
  for (const auto& full : {page, fresh}) {
    try {
      auto taking =
          SnapshotStore::take(project->path, *chapter, *full, "", Snapshot::Reason::kBeforeReplaceAll);
      runUntilDone(std::move(taking));
      FAIL() << "a snapshot onto a full disk succeeded";
    } catch (const GlibError& e) {
      EXPECT_TRUE(e.matches(G_IO_ERROR, G_IO_ERROR_NO_SPACE)) << e.what();
      EXPECT_NE(std::string(e.what()).find(root + "/" + full->id + "/"), std::string::npos)
          << "the failure does not say which file: " << e.what();
    }
  }
  // Neither a half file nor a temporary one, and the list reads as before.
  EXPECT_EQ(test::listNames(root + "/" + page->id),
            std::vector<std::string>{SnapshotStore::fileNameOf(*first)});
  // The attempt may or may not have got as far as making the page's folder; either is accepted as
  // long as no file is in it.
  if (test::fs::exists(root + "/" + fresh->id)) {
    EXPECT_TRUE(test::listNames(root + "/" + fresh->id).empty());
  }
  EXPECT_EQ(runUntilDone(SnapshotStore::list(project->path, page->id)).size(), 1u);

  disk.release();
  auto second =
      runUntilDone(SnapshotStore::take(project->path, *chapter, *page, "", Snapshot::Reason::kManual));
  auto listed = runUntilDone(SnapshotStore::list(project->path, page->id));
  ASSERT_EQ(listed.size(), 2u);
  // The list puts the newest snapshot first, so the one just taken is at index 0 and the one from
  // before the disk filled follows it.
  EXPECT_EQ(*listed[0], *second);
  EXPECT_EQ(listed[0]->content, page->content);
}

// Words that deflate does not squeeze to nothing, so an archive of them needs real room.
std::string varied(size_t words) {
  std::string text;
  uint32_t state = 7;
  for (size_t i = 0; i < words; ++i) {
    // The multiplication wraps at 32 bits, which unsigned arithmetic defines, and the fixed start
    // makes the text the same on every run. The first state is 3429651764, and shifted right by 12
    // it gives "w837317". Each pass adds exactly one word, which the word count in the backup test
    // relies on.
    state = state * 1103515245 + 12345;
    text += "w" + std::to_string(state >> 12) + (i % 11 ? " " : ".\n");
  }
  return text;
}

TEST(FullDiskBackups, ABackupFailsWithTheCauseLeavesNothingAndTheSchedulerTellsOnceUntilThereIsRoom) {
  SmallDisk disk(1024 * 1024);
  auto project = runUntilDone(store.createProject("Vault"));
  auto chapter = runUntilDone(store.createChapter(project, "One"));
  runUntilDone(store.savePage(project, chapter, chapter->pages[0], varied(30000)));
  // The backups sit on the same small disk as the project, so filling it stops them as well.
  const BackupService backups(disk.path() + "/backups");
  const std::string folder = backups.folderOf(project->id);
  ASSERT_EQ(::mkdir((disk.path() + "/backups").c_str(), 0700), 0);
  // Making the folder while there is room leaves the archive as the thing that fails, and gives
  // the checks for leftovers a folder to list.
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);

  // Some pages stay free so that writing can begin and then run out partway, the case in which a
  // partial archive could be left behind.
  disk.fill(16 * 1024);
  try {
    runUntilDone(backups.backUp(project->path));
    FAIL() << "a backup onto a full disk succeeded";
  } catch (const GlibError& e) {
    EXPECT_TRUE(e.matches(G_IO_ERROR, G_IO_ERROR_NO_SPACE)) << e.what();
    EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << "the failure does not say where: " << e.what();
  }
  EXPECT_TRUE(test::listNames(folder).empty()) << "neither a partial archive nor a temporary is left";

  BackupScheduler scheduler(backups, project->path);
  std::vector<std::string> told;
  size_t succeeded = 0;
  scheduler.signalFailed().connect([&](std::string message) { told.push_back(std::move(message)); });
  scheduler.signalBackedUp().connect([&](BackupOutcome) { ++succeeded; });
  // One full attempt: a change is noted, the tick must report that it started a backup, and the
  // main context is run, blocking between events, until the scheduler is idle. The handlers'
  // results can then be checked.
  auto attempt = [&] {
    scheduler.noteChange();
    EXPECT_TRUE(scheduler.tickNow());
    while (scheduler.isRunning()) g_main_context_iteration(nullptr, TRUE);
  };
  for (int i = 0; i < 3; ++i) attempt();
  ASSERT_EQ(told.size(), 1u) << "a failure that keeps coming is told once";
  // The text comes from g_strerror rather than a literal, so the check holds in whatever language
  // the system reports errors.
  EXPECT_NE(told[0].find(g_strerror(ENOSPC)), std::string::npos) << told[0];
  EXPECT_TRUE(test::listNames(folder).empty());

  disk.release();
  attempt();
  EXPECT_EQ(succeeded, 1u);
  // The success adds no message, so the count stays at the one from the three failures.
  EXPECT_EQ(told.size(), 1u);
  const auto names = test::listNames(folder);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(BackupService::parseArchiveName(names[0])) << names[0];
  const auto listed = runUntilDone(backups.list(project->id));
  ASSERT_EQ(listed.size(), 1u);
  // This must be an ASSERT, since the next check reads through `summary`, which an unusable
  // archive may not have.
  ASSERT_TRUE(listed[0].usable()) << listed[0].problem;
  EXPECT_EQ(listed[0].summary->words, 30000);
}

}  // namespace
}  // namespace plotloom
