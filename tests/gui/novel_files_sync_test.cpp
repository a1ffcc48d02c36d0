// The files beside an open novel's manifest written on another computer: brought in as sync tools
// bring them (a temporary file renamed over the original, or a conflict copy beside it), taken
// into the open novel and merged with this window's changes, with the real files and main loop.
#include "../unit/test_support.hpp"
#include "core/files.hpp"
#include "gui_support.hpp"
#include "novel/open_novel.hpp"
#include "services/backup_service.hpp"
#include "services/export_presets_service.hpp"
#include "services/novel_details_service.hpp"
#include "services/services.hpp"
#include "services/snapshot_store.hpp"
#include "services/story_notes_service.hpp"
#include "services/writing_stats_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <sys/stat.h>

using namespace plotloom;
using namespace plotloom::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Opens a real novel in a temporary folder, changes the files beside its manifest from outside,
// and waits on the main loop until the open novel has taken the changes in. Each test runs in the
// same order: seed files if needed, open() and let it settle, bring in another version, wait for a
// visible result, then compare memory, disk and the lines told to the writer. The callbacks
// connected in open() fill the fixture's counters and lists, which the tests read afterwards.
// Waiting for settled() before reading matters, since a merge may still be writing its result.
class NovelFilesSyncTest : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves _project null. The test body is then not run, but TearDown still is,
    // and it finds no connections to undo.
    if (!initGtk()) GTEST_SKIP() << "no display";
    // Must come before createProject, so that the novel is made under the temporary folder and not
    // among the user's own documents.
    setDocumentsDirectory(_root / "Documents");
    _project = runUntilDone(_services.projects.createProject("Novel"));
    runUntilDone(_services.projects.createChapter(_project, "Arrival"));
  }

  // Returns only once the story notes are loaded, the writing history exists and no file work is
  // left. What a test brings in afterwards is therefore a change to an open novel, not part of its
  // loading. The signals are connected before the load, so notesChanged may already be above zero
  // on return.
  std::unique_ptr<OpenNovel> open() {
    auto novel = std::make_unique<OpenNovel>(_services.projects, _services.preferences, _project,
                                             [this](const std::string& line) { told.push_back(line); });
    heard.emplace_back(novel->signalStoryNotesChanged().connect([this] { ++notesChanged; }));
    heard.emplace_back(novel->signalSnapshotsChanged().connect(
        [this](std::string pageId) { snapshotsHeard.push_back(pageId); }));
    runUntilDone(novel->loadedStoryNotes());
    EXPECT_TRUE(waitFor([&] { return novel->stats() && settled(*novel); }));
    return novel;
  }
  void TearDown() override {
    for (auto& connection : heard) connection.disconnect();
  }

  std::string pathOf(std::string_view name) const { return _project->path + "/" + std::string(name); }
  // Written whole under a temporary name beside it, then renamed over it; the bytes written.
  std::string bringIn(std::string_view name, const std::string& text) {
    // The text is handed back so that a test can later compare the file with the exact bytes
    // brought in.
    return bringInto(_project->path, name, text);
  }
  static std::string bringInto(const std::string& folder, std::string_view name, const std::string& text) {
    // The temporary file lies in the same folder as its target, so the rename stays on one
    // filesystem and swaps the file in one step: a reader finds the old version or the new one,
    // never half of it.
    const std::string temporary = folder + "/.syncthing." + std::string(name) + ".tmp";
    writeFile(temporary, text);
    fs::rename(temporary, folder + "/" + std::string(name));
    return text;
  }
  // Every write replaces the file by a rename: a file written back has another inode.
  ino_t inodeOf(std::string_view name) const {
    struct stat info {};
    // A missing file gives 0.
    return ::stat(pathOf(name).c_str(), &info) == 0 ? info.st_ino : 0;
  }
  bool settled(OpenNovel& novel) {
    // Only writes of the story notes and the history are looked for here. A test on another file,
    // such as the details or the presets, has just the idle check to cover it.
    return novel.filesSync().idle() && !Files::isWriting(pathOf(StoryNotesService::kFileName)) &&
           !Files::isWriting(pathOf(WritingStatsService::kFileName));
  }
  static std::vector<std::string> namesOf(const StoryNotes& notes) {
    std::vector<std::string> names;
    // The summary is part of the line so that one comparison covers both; an entry without a
    // summary reads "Maren: ", with the space kept.
    for (const auto& note : notes) names.push_back(note->name + ": " + note->summary);
    return names;
  }
  // The ids are given by the caller because they tell whether two versions hold the same entry:
  // "m" on both sides is one entry changed, while a new id is an entry added.
  static StoryNotes entries(std::vector<std::pair<std::string, std::string>> idsAndNames) {
    StoryNotes notes;
    for (const auto& [id, name] : idsAndNames)
      notes.push_back(makeStoryNote(id, StoryNote::Kind::kCharacter, name));
    return notes;
  }

  TempDir _root;
  Services _services;
  std::shared_ptr<NovelProject> _project;
  std::vector<std::string> told;
  std::vector<sigc::connection> heard;
  int notesChanged = 0;
  std::vector<std::string> snapshotsHeard;
};

}  // namespace

TEST_F(NovelFilesSyncTest, StoryNotesAndHistoryRenamedOverThemAreTakenInAndNothingIsWrittenBack) {
  // Written before open(), so this is the version the window starts from and the one both
  // computers had.
  writeFile(pathOf(StoryNotesService::kFileName), StoryNotesService::toJsonString(entries({{"m", "Maren"}})));
  auto novel = open();
  ASSERT_EQ(namesOf(novel->storyNotes()), std::vector<std::string>{"Maren: "});
  // Taken after open(), so that signals from loading are not mistaken for the one expected below.
  const int before = notesChanged;

  // One entry changed and one added, to show that both kinds of change arrive.
  auto theirs = entries({{"m", "Maren"}, {"h", "Harbour"}});
  theirs[0]->summary = "a sailor's daughter";
  const std::string notesBrought =
      bringIn(StoryNotesService::kFileName, StoryNotesService::toJsonString(theirs));
  WritingStats history;
  history.days["2026-12-14"] = 1234;
  const std::string historyBrought = bringIn(WritingStatsService::kFileName, history.toJsonString());
  // Read after the renames, which give each file the inode of its temporary file, and before the
  // main loop is run again by the wait below.
  const ino_t notesInode = inodeOf(StoryNotesService::kFileName),
              historyInode = inodeOf(WritingStatsService::kFileName);

  ASSERT_TRUE(waitFor([&] {
    return novel->storyNotes().size() == 2 && novel->stats()->stats().days.size() == 1;
  })) << "taken in";
  EXPECT_EQ(namesOf(novel->storyNotes()),
            (std::vector<std::string>{"Maren: a sailor's daughter", "Harbour: "}));
  EXPECT_GT(notesChanged, before);
  EXPECT_EQ(novel->stats()->stats().days.at("2026-12-14"), 1234);
  // A needless write back would follow the taking in, so the files are compared only when no write
  // is left.
  ASSERT_TRUE(waitFor([&] { return settled(*novel); }));
  // Equal bytes alone would not show a rewrite with the same content, which is why the inodes are
  // compared as well.
  EXPECT_EQ(readFile(pathOf(StoryNotesService::kFileName)), notesBrought);
  EXPECT_EQ(readFile(pathOf(WritingStatsService::kFileName)), historyBrought);
  EXPECT_EQ(inodeOf(StoryNotesService::kFileName), notesInode) << "nothing written back";
  EXPECT_EQ(inodeOf(WritingStatsService::kFileName), historyInode) << "nothing written back";
  EXPECT_FALSE(novel->stats()->hasUnwrittenChanges());
  // The streamed part is evaluated only when the check fails, that is when there is a line, so
  // front() is not called on an empty list.
  EXPECT_TRUE(told.empty()) << told.front();

  // This window's own writes afterwards are never taken for someone else's: written over the
  // version taken in, and nothing more happens.
  runUntilDone(novel->createStoryNote(StoryNote::Kind::kPlace, "Lighthouse"));
  ASSERT_TRUE(waitFor([&] { return settled(*novel); }));
  EXPECT_EQ(namesOf(StoryNotesService::fromJsonString(readFile(pathOf(StoryNotesService::kFileName)))),
            (std::vector<std::string>{"Maren: a sailor's daughter", "Harbour: ", "Lighthouse: "}));
  EXPECT_EQ(novel->storyNotes().size(), 3u);
  EXPECT_TRUE(told.empty()) << told.front();
}

TEST_F(NovelFilesSyncTest, WordsNotYetWrittenHereAreMergedWithTheOtherHistoryAndWrittenOnce) {
  WritingStats start;
  start.days["2026-12-13"] = 100;
  writeFile(pathOf(WritingStatsService::kFileName), start.toJsonString());
  auto novel = open();
  // The day comes from the history's own idea of today, so the key matches the one recordEdit
  // counts under.
  const std::string today = dayKey(novel->stats()->today());

  // Typed here, waiting for the history's next write.
  novel->stats()->recordEdit(0, 20);
  ASSERT_TRUE(novel->stats()->hasUnwrittenChanges());
  // There, from the version both had: more words that day, fewer today.
  WritingStats theirs = start;
  theirs.days["2026-12-13"] = 250;
  theirs.days[today] = 5;
  bringIn(WritingStatsService::kFileName, theirs.toJsonString());

  // Each day keeps the larger count and the two are not added up: 100 here and 250 there give 250,
  // while 20 here and 5 there give 20, not 25.
  const std::map<std::string, int64_t> merged = {{"2026-12-13", 250}, {today, 20}};
  ASSERT_TRUE(waitFor([&] { return novel->stats()->stats().days == merged && settled(*novel); }));
  EXPECT_EQ(WritingStats::fromJsonString(readFile(pathOf(WritingStatsService::kFileName))).days, merged);
  EXPECT_FALSE(novel->stats()->hasUnwrittenChanges())
      << "the merged history on disk holds this window's words";
  // Words that came from the other computer do not count towards this session: neither its 5 today
  // nor the 150 more of the day before.
  EXPECT_EQ(novel->stats()->wordsThisSession(), 20);
  EXPECT_TRUE(told.empty()) << told.front();
}

TEST_F(NovelFilesSyncTest, ConflictCopiesAreMergedAndMovedToTheBackups) {
  WritingStats start;
  start.days["2026-12-14"] = 100;
  writeFile(pathOf(WritingStatsService::kFileName), start.toJsonString());
  writeFile(pathOf(StoryNotesService::kFileName), StoryNotesService::toJsonString(entries({{"m", "Maren"}})));
  auto novel = open();
  // A copy is changed and handed to updateStoryNote, so the novel's own entry is not altered
  // behind its back.
  auto maren = std::make_shared<StoryNote>(*novel->storyNotes()[0]);
  maren->summary = "a captain";
  runUntilDone(novel->updateStoryNote(maren));

  // What a sync tool kept of the other computer's versions when both changed the files.
  WritingStats other;
  // Less than the 100 held here, so this day must stay at 100; the next one exists only in the
  // copy and must be added with its 500.
  other.days["2026-12-14"] = 60;
  other.days["2026-12-13"] = 500;
  // The two copies carry their mark in different places, this one before the file's name and the
  // notes' one after it, and both shapes must be recognised.
  const std::string statsCopy = ".sync-conflict-20261215-140211-ABCDEFG.plotloom-stats";
  bringIn(statsCopy, other.toJsonString());
  auto theirs = entries({{"m", "Maren"}, {"s", "Storm"}});
  theirs[0]->summary = "a fisher";
  const std::string notesCopy = ".plotloom-story-notes (laptop's conflicted copy 2026-12-15)";
  bringIn(notesCopy, StoryNotesService::toJsonString(theirs));

  ASSERT_TRUE(waitFor([&] {
    return !fs::exists(pathOf(statsCopy)) && !fs::exists(pathOf(notesCopy)) && settled(*novel);
  })) << "the copies are taken";
  // The same rule as for a renamed file: the larger of 100 and 60, and the day only the copy has.
  const std::map<std::string, int64_t> days = {{"2026-12-13", 500}, {"2026-12-14", 100}};
  EXPECT_EQ(novel->stats()->stats().days, days);
  EXPECT_EQ(WritingStats::fromJsonString(readFile(pathOf(WritingStatsService::kFileName))).days, days);
  // Both sides gave "Maren" a summary where the shared version had none, so neither text is
  // dropped: this window's entry keeps its name and the other follows it under a marked one.
  // "Storm" was only there and is simply added.
  const std::vector<std::string> notes = {"Maren: a captain", "Maren (from another computer): a fisher",
                                          "Storm: "};
  EXPECT_EQ(namesOf(novel->storyNotes()), notes);
  EXPECT_EQ(namesOf(StoryNotesService::fromJsonString(readFile(pathOf(StoryNotesService::kFileName)))),
            notes);
  // One line for two copies: the history merges without a word, and only the entry changed on both
  // sides is told.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("\u201cMaren\u201d"), std::string::npos) << told[0];

  const std::string backups =
      BackupService().folderOf(_project->id) + "/" + std::string(NovelFilesSync::kConflictsFolder);
  ASSERT_TRUE(fs::exists(backups + "/" + statsCopy));
  // The copies are moved as they came, not rewritten from what was read, so their bytes still
  // match.
  EXPECT_EQ(readFile(backups + "/" + statsCopy), other.toJsonString());
  EXPECT_EQ(readFile(backups + "/" + notesCopy), StoryNotesService::toJsonString(theirs));
}

TEST_F(NovelFilesSyncTest, AnotherVersionThatCannotBeReadIsSetAsideAndThisOneStays) {
  writeFile(pathOf(StoryNotesService::kFileName), StoryNotesService::toJsonString(entries({{"m", "Maren"}})));
  auto novel = open();
  // Cut off in the middle of an entry, so it is not valid JSON. The rename has also replaced the
  // only readable version on disk.
  bringIn(StoryNotesService::kFileName, "{\"version\":1,\"entries\":[{\"id\":");

  ASSERT_TRUE(waitFor([&] {
    return fs::exists(pathOf(std::string(StoryNotesService::kFileName) + ".unreadable")) && settled(*novel);
  }));
  // Since the broken text took this file's place, finding "Maren" here means the window's version
  // was put back under the usual name.
  EXPECT_EQ(namesOf(StoryNotesService::fromJsonString(readFile(pathOf(StoryNotesService::kFileName)))),
            std::vector<std::string>{"Maren: "});
  EXPECT_EQ(namesOf(novel->storyNotes()), std::vector<std::string>{"Maren: "});
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(".plotloom-story-notes.unreadable"), std::string::npos) << told[0];
}

TEST_F(NovelFilesSyncTest, SnapshotsFromTheOtherComputerStandBesideThisOnesOnTheirPage) {
  auto novel = open();
  auto page = novel->selectedPage();
  ASSERT_TRUE(page);
  ASSERT_TRUE(runUntilDone(novel->takeSnapshot(page, "Here")));
  auto mine = runUntilDone(novel->snapshotsOf(page->id));
  ASSERT_TRUE(mine && mine->size() == 1u);
  // A copy by value, from which both foreign versions below are made, so that they differ from it
  // only where the test changes them.
  const Snapshot ours = *mine->front();
  ASSERT_TRUE(waitFor([&] { return settled(*novel); }));
  // Cleared once this window's own snapshot has settled, so the wait below can be met only by the
  // files brought in.
  snapshotsHeard.clear();

  // The other computer's own snapshot of the page, and a sync tool's copy of this one holding
  // other words (both sides wrote a file of that name).
  const std::string folder = _project->path + "/" + std::string(SnapshotStore::kFolderName) + "/" +
                             SnapshotStore::folderNameOf(page->id);
  Snapshot theirs = ours;
  theirs.id = "7e57a11e-0000-4000-8000-000000000001";
  theirs.name = "There";
  theirs.content = "Their words.\n";
  // One second later than this computer's snapshot, as 1'000'000 microseconds.
  theirs.takenAt = DateTime::fromMicroseconds(ours.takenAt.microsecondsSinceEpoch() + 1'000'000, true);
  bringInto(folder, SnapshotStore::fileNameOf(theirs), theirs.toJsonString());
  Snapshot copied = ours;
  copied.content = "Other words.\n";
  std::string copyName = SnapshotStore::fileNameOf(ours);
  // The mark goes in before the last five characters, so the name keeps its ending.
  copyName.insert(copyName.size() - 5, ".sync-conflict-20261215-140211-ABCDEFG");
  bringInto(folder, copyName, copied.toJsonString());
  // The same snapshot copied whole is one snapshot.
  std::string sameName = SnapshotStore::fileNameOf(ours);
  sameName.insert(sameName.size() - 5, " (conflicted copy 2026-12-15)");
  bringInto(folder, sameName, ours.toJsonString());

  ASSERT_TRUE(waitFor([&] {
    return std::count(snapshotsHeard.begin(), snapshotsHeard.end(), page->id) > 0 && settled(*novel);
  })) << "the page's snapshots are told to have changed";
  auto listed = runUntilDone(novel->snapshotsOf(page->id));
  ASSERT_TRUE(listed);
  // Multisets keep repeats, so a snapshot listed twice would show. Four files lie in the folder
  // but three entries are expected, as the whole copy counts as the original.
  std::multiset<std::string> contents, ids;
  for (const auto& snapshot : *listed) {
    contents.insert(snapshot->name + ": " + snapshot->content);
    ids.insert(snapshot->id);
  }
  EXPECT_EQ(contents, (std::multiset<std::string>{"Here: " + ours.content, "Here: Other words.\n",
                                                  "There: Their words.\n"}));
  // The copy with other words was written with the same id as the original, so three distinct ids
  // mean the listing gave it one of its own.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u) << "each told apart";
  EXPECT_TRUE(fs::exists(folder + "/" + SnapshotStore::fileNameOf(ours))) << "none written over";
}

TEST_F(NovelFilesSyncTest, TheFirstSnapshotsOfAPageFromTheOtherComputerAreHeardOfToo) {
  auto novel = open();
  auto page = novel->selectedPage();
  ASSERT_TRUE(page);
  // No snapshots yet, so no folder for them: a sync tool makes both folders, then the file.
  const std::string root = _project->path + "/" + std::string(SnapshotStore::kFolderName);
  ASSERT_FALSE(fs::exists(root));
  const std::string folder = root + "/" + SnapshotStore::folderNameOf(page->id);
  // Folders and file are made without running the main loop in between, so the file can already be
  // there when the window first learns of its folder. It must still be heard of.
  fs::create_directories(folder);
  Snapshot theirs;
  theirs.id = "7e57a11e-0000-4000-8000-000000000002";
  // Ties the snapshot to the page on screen; the wait below looks for this same id.
  theirs.pageId = page->id;
  theirs.pageTitle = page->title;
  theirs.name = "There";
  theirs.content = "Their words.\n";
  theirs.takenAt = DateTime::fromMicroseconds(DateTime::now().microsecondsSinceEpoch(), true);
  theirs.pageLastModified = theirs.takenAt;
  bringInto(folder, SnapshotStore::fileNameOf(theirs), theirs.toJsonString());

  ASSERT_TRUE(
      waitFor([&] { return std::count(snapshotsHeard.begin(), snapshotsHeard.end(), page->id) > 0; }));
  auto listed = runUntilDone(novel->snapshotsOf(page->id));
  ASSERT_TRUE(listed && listed->size() == 1u);
  EXPECT_EQ(listed->front()->content, theirs.content);
}

TEST_F(NovelFilesSyncTest, AnAuthorChangedOnBothComputersIsKeptBothWays) {
  auto novel = open();
  ASSERT_TRUE(runUntilDone(novel->setDetails("", NovelDetails("Jane Doe", "1 Harbour Road"))));
  // The other computer's details, kept by a sync tool as its conflict copy.
  const std::string copy = ".plotloom-details.sync-conflict-20261215-140211-ABCDEFG";
  // Both fields differ from the ones set here, so the two versions cannot be reconciled and one
  // has to stand aside.
  const std::string theirs = bringIn(copy, NovelDetails("J. Doe", "").toJsonString());

  const std::string aside =
      pathOf(std::string(NovelDetailsService::kFileName) + std::string(NovelFilesSync::kOtherSuffix));
  ASSERT_TRUE(waitFor([&] { return !fs::exists(pathOf(copy)) && settled(*novel); }));
  EXPECT_EQ(novel->details(), NovelDetails("Jane Doe", "1 Harbour Road")) << "this computer's stay";
  // The file on disk must agree with the open novel, not only the novel in memory.
  EXPECT_EQ(NovelDetails::fromJsonString(readFile(pathOf(NovelDetailsService::kFileName))), novel->details());
  ASSERT_TRUE(fs::exists(aside));
  // The other version is kept beside the details file under its own suffix, byte for byte, so the
  // writer can still fetch it.
  EXPECT_EQ(readFile(aside), theirs);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("another computer"), std::string::npos) << told[0];
}

TEST_F(NovelFilesSyncTest, PresetsWrittenInPlaceByAnotherProgramAreTakenIn) {
  auto novel = open();
  ExportPresets presets;
  presets.put(ExportPreset("Agent", ExportOptions(ExportFormat::kDocx, true)));
  // An editor writing over the file itself rather than renaming another over it.
  {
    // The inner block closes the stream, which puts the text on disk before the wait. Until then
    // the file may be seen empty, and that passing state must not lead to a line told to the
    // writer.
    std::ofstream out(pathOf(ExportPresetsService::kFileName), std::ios::binary | std::ios::trunc);
    out << presets.toJsonString();
  }
  ASSERT_TRUE(waitFor([&] { return novel->exportPresets() == presets && settled(*novel); }));
  // Taking the presets in must leave the other program's text as it was written.
  EXPECT_EQ(readFile(pathOf(ExportPresetsService::kFileName)), presets.toJsonString());
  EXPECT_TRUE(told.empty()) << told.front();
}
