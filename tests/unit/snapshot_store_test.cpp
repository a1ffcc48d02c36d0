// Snapshots of pages on real folders: written and read back whole, listed newest first, never
// led outside their folder by a page id, and found again, moved and emptied once a page is gone.
#include "services/snapshot_store.hpp"

#include "core/errors.hpp"
#include "core/json_writer.hpp"
#include "services/project_service.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

using namespace plotloom;
using namespace plotloom::test;

namespace {

// Runs the snapshot store against a real project in a temporary folder, so both the returned
// objects and the files on disk can be checked. Before each test the fixture builds a project with
// one chapter and a saved page. Its helpers run the store's asynchronous calls to the end before
// returning, so steps written one after another happen in that order. Tests then add, damage or
// move files below root() and look at the result through list() and deleted(). The JSON tests at
// the end need no project and work on strings alone.
class Snapshots : public testing::Test {
 protected:
  // The documents folder is redirected first because createProject is given no location of its
  // own. The page is saved last, since it comes from the new chapter, which is expected to hold
  // one already.
  void SetUp() override {
    setDocumentsDirectory(_root / "Documents");
    project = runUntilDone(projects.createProject("Snapshots"));
    chapter = runUntilDone(projects.createChapter(project, "One"));
    page = chapter->pages[0];
    runUntilDone(projects.savePage(project, chapter, page, "First words.\n"));
  }

  // Only builds the path and creates nothing, so a test can also use it to check that the folder
  // is absent.
  std::string root() const { return project->path + "/" + std::string(SnapshotStore::kFolderName); }

  std::shared_ptr<Snapshot> take(const std::shared_ptr<Page>& of, const std::string& name = "",
                                 Snapshot::Reason reason = Snapshot::Reason::kManual) {
    return runUntilDone(SnapshotStore::take(project->path, *chapter, *of, name, reason));
  }
  std::vector<std::shared_ptr<Snapshot>> list(const std::string& pageId) {
    return runUntilDone(SnapshotStore::list(project->path, pageId));
  }
  // The project object goes along with its path because the answer depends on which pages the
  // novel still holds, not on the snapshot files alone.
  std::vector<std::shared_ptr<Snapshot>> deleted() {
    return runUntilDone(SnapshotStore::deletedPages(project->path, *project));
  }
  // The page joins the end of the fixture's chapter, so the first one added has order 1, after the
  // page from SetUp at 0.
  std::shared_ptr<Page> addPage(const std::string& title, const std::string& text) {
    auto added = runUntilDone(projects.createPage(project, chapter, title));
    runUntilDone(projects.savePage(project, chapter, added, text));
    return added;
  }
  // Takes the page out of the project as deleting it does, without touching its snapshots.
  void deletePage(const std::shared_ptr<Page>& gone) {
    runUntilDone(projects.deletePage(project, chapter, gone));
  }

  // Declared first and so destroyed last: the folder object outlives the service and the project
  // objects that work in it.
  TempDir _root;
  ProjectService projects;
  std::shared_ptr<NovelProject> project;
  std::shared_ptr<Chapter> chapter;
  std::shared_ptr<Page> page;
};

// An unnamed snapshot is shown by its page title, so the result has one entry per snapshot, in the
// order given.
std::vector<std::string> namesOf(const std::vector<std::shared_ptr<Snapshot>>& snapshots) {
  std::vector<std::string> names;
  for (const auto& snapshot : snapshots)
    names.push_back(snapshot->name.empty() ? snapshot->pageTitle : snapshot->name);
  return names;
}

// Every file below `folder`, as paths relative to it.
std::vector<std::string> filesBelow(const std::string& folder) {
  std::vector<std::string> files;
  // The iterator would throw on a missing folder; here that counts as holding no files.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
  // Directory iteration has no set order, so sorting makes the result comparable.
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(Snapshots, ASnapshotIsWrittenBesideTheManifestAndReadsBackWhole) {
  page->content = "Bold start and plain end.\n";
  // The texts of the two operations joined together give exactly the content above, 10 and 16
  // characters making 26.
  page->formatting = {
      DocumentOperation{std::string("Bold start"), {{"bold", true}}},
      DocumentOperation{std::string(" and plain end.\n"), {{"align", std::string("center")}}}};
  page->wordCount = 5;
  const std::string manifest = readFile(project->path + "/.plotloom");

  // Deliberately not awaited yet. The edits below happen between the call and its completion, so
  // the test passes only if the store has copied the text and formatting before handing control
  // back.
  auto taking =
      SnapshotStore::take(project->path, *chapter, *page, "Draft \"one\"", Snapshot::Reason::kManual);
  // The page changes while the snapshot is written: the snapshot keeps what it was.
  page->content = "Changed meanwhile.\n";
  page->formatting.clear();
  auto taken = runUntilDone(std::move(taking));

  EXPECT_EQ(taken->content, "Bold start and plain end.\n");
  EXPECT_EQ(taken->formatting.size(), 2u);
  EXPECT_EQ(taken->pageId, page->id);
  EXPECT_EQ(taken->chapterId, chapter->id);
  EXPECT_EQ(taken->chapterTitle, "One");
  EXPECT_EQ(taken->name, "Draft \"one\"");
  EXPECT_EQ(taken->wordCount, 5);
  EXPECT_TRUE(taken->takenAt.isUtc());
  EXPECT_TRUE(taken->pageLastModified.isUtc());
  // Compares the instant rather than the objects, because the page's own time need not be in UTC
  // while the snapshot's is.
  EXPECT_EQ(taken->pageLastModified.microsecondsSinceEpoch(), page->lastModified.microsecondsSinceEpoch());

  auto files = filesBelow(root());
  ASSERT_EQ(files.size(), 1u);
  // One folder named by the page id, then a UTC time to the millisecond and eight hex digits, as
  // in 20260101T000000.000Z-1a2b3c4d.json.
  EXPECT_TRUE(g_regex_match_simple("^[0-9a-f-]{36}/[0-9]{8}T[0-9]{6}\\.[0-9]{3}Z-[0-9a-f]{8}\\.json$",
                                   files[0].c_str(), G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT))
      << files[0];
  EXPECT_EQ(files[0], page->id + "/" + SnapshotStore::fileNameOf(*taken));
  EXPECT_EQ(readFile(project->path + "/.plotloom"), manifest) << "the manifest changed";

  auto listed = list(page->id);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(*listed[0], *taken);
}

TEST_F(Snapshots, TheListIsNewestFirstAndEmptyWithoutAFolder) {
  EXPECT_TRUE(list(page->id).empty());
  EXPECT_FALSE(fs::exists(root())) << "looking created the folder";
  take(page, "one");
  take(page, "two", Snapshot::Reason::kBeforeReplaceAll);
  take(page, "three", Snapshot::Reason::kBeforeRestore);
  auto listed = list(page->id);
  EXPECT_EQ(namesOf(listed), (std::vector<std::string>{"three", "two", "one"}));
  EXPECT_EQ(listed[1]->reason, Snapshot::Reason::kBeforeReplaceAll);
}

TEST_F(Snapshots, FilesThatAreNotSnapshotsOfThePageAreSkippedWithALineEach) {
  auto kept = take(page, "kept");
  auto other = addPage("Other", "Other words.\n");
  auto foreign = take(other, "foreign");
  const std::string folder = root() + "/" + page->id;
  // The name has the right form, so it is the cut-off JSON inside that makes this file unusable.
  writeFile(folder + "/20260101T000000.000Z-00000000.json", "{\"id\": \"broken");
  writeFile(folder + "/notes.txt", "not a snapshot at all");
  // A complete, readable snapshot whose only fault is lying in the wrong folder: the page id
  // inside it is not the one being listed.
  fs::copy_file(root() + "/" + other->id + "/" + SnapshotStore::fileNameOf(*foreign),
                folder + "/" + SnapshotStore::fileNameOf(*foreign));
  // What a write cut short leaves, and a folder: neither is looked at.
  writeFile(folder + "/." + SnapshotStore::fileNameOf(*kept) + ".1a2b3c4d", "{\"id\": \"half");
  fs::create_directory(folder + "/inner");

  // Capturing starts after the setup, so only lines written by the listing are counted.
  testing::internal::CaptureStderr();
  auto listed = list(page->id);
  std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(*listed[0], *kept);
  // One line each for the broken JSON, the text note and the foreign snapshot; the dotted file and
  // the inner folder add none.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 3) << errors;
  EXPECT_NE(errors.find("notes.txt"), std::string::npos) << errors;
  EXPECT_NE(errors.find("another page"), std::string::npos) << errors;
}

TEST_F(Snapshots, NoPageIdLeadsOutsideTheFolder) {
  // The 300 letters exceed the 255 checked below. The id with a zero byte needs its length of 8
  // spelled out, as the constructor would otherwise stop at the zero and leave "nul".
  const std::string hostile[] = {"../x",
                                 "a/b",
                                 "",
                                 "..",
                                 ".",
                                 "/etc",
                                 "x\\y",
                                 std::string(300, 'p'),
                                 std::string(65, 'q'),
                                 std::string("nul\0byte", 8),
                                 "\u00e9t\u00e9"};
  std::set<std::string> folders;
  for (const auto& id : hostile) {
    SCOPED_TRACE("page id \"" + id + "\"");
    std::string folderName = SnapshotStore::folderNameOf(id);
    // "." and ".." need their own check because they name existing folders rather than a new one
    // below the root.
    EXPECT_TRUE(ProjectService::isPlainFileName(folderName) && folderName.size() <= 255 &&
                folderName != "." && folderName != "..")
        << folderName;
    // Two ids sharing a folder would mix the snapshots of different pages.
    EXPECT_TRUE(folders.insert(folderName).second) << "two ids share " << folderName;
    page->id = id;
    take(page, "hostile");
    auto listed = list(id);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->pageId, id);
  }
  // Everything is inside the snapshot folder, one level down, and nothing else was written.
  for (const auto& file : filesBelow(root())) EXPECT_EQ(std::count(file.begin(), file.end(), '/'), 1) << file;
  // One file per id, so no snapshot has overwritten another.
  EXPECT_EQ(filesBelow(root()).size(), std::size(hostile));
  // An id such as "../x" used as it stands would leave an extra entry here, beside the manifest.
  EXPECT_EQ(listNames(project->path),
            (std::vector<std::string>{".plotloom", ".plotloom-snapshots", "One.odt"}));
  // A plain id keeps its own name.
  EXPECT_EQ(SnapshotStore::folderNameOf("a-B_9"), "a-B_9");
}

TEST_F(Snapshots, DeletedPagesAreThoseWithSnapshotsButNoLongerInTheNovel) {
  auto second = addPage("Second", "Second page.\n");
  auto third = addPage("Third", "Third page.\n");
  take(page, "first kept");
  take(second, "second, older");
  auto newestOfSecond = take(second, "second, newer", Snapshot::Reason::kPageDeleted);
  auto ofThird = take(third, "", Snapshot::Reason::kChapterDeleted);
  // Having snapshots is not enough: all three pages are still in the novel.
  EXPECT_TRUE(deleted().empty());

  deletePage(second);
  auto found = deleted();
  ASSERT_EQ(found.size(), 1u);
  // The page has two snapshots but is reported once, by its newest.
  EXPECT_EQ(*found[0], *newestOfSecond);

  deletePage(third);
  found = deleted();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(*found[0], *ofThird) << "newest first";
  EXPECT_EQ(found[1]->id, newestOfSecond->id);
  EXPECT_EQ(found[0]->pageTitle, "Third");
  EXPECT_EQ(found[0]->chapterTitle, "One");
  // The order is the one at the time of the snapshot: the pages stood at 0, 1 and 2, and removing
  // the second one later does not change what was stored.
  EXPECT_EQ(found[0]->pageOrder, 2);
}

TEST_F(Snapshots, AdoptedSnapshotsFollowThePageToItsNewId) {
  auto gone = addPage("Gone", "Words that were deleted.\n");
  auto older = take(gone, "older");
  auto newer = take(gone, "newer", Snapshot::Reason::kPageDeleted);
  deletePage(gone);
  // Same title and text, but a page with an id of its own, as when a deleted page is brought back.
  auto back = addPage("Gone", "Words that were deleted.\n");

  runUntilDone(SnapshotStore::adopt(project->path, gone->id, back->id));
  auto listed = list(back->id);
  ASSERT_EQ(listed.size(), 2u);
  // The list is newest first, so its first entry is matched with the later snapshot.
  for (const auto& [adopted, original] : {std::pair{listed[0], newer}, std::pair{listed[1], older}}) {
    EXPECT_EQ(adopted->pageId, back->id);
    // Starting from a copy with only the page id changed shows that everything else survives the
    // move, including the snapshot's own id and time.
    Snapshot expected = *original;
    expected.pageId = back->id;
    EXPECT_EQ(*adopted, expected);
  }
  EXPECT_TRUE(list(gone->id).empty());
  EXPECT_FALSE(fs::exists(root() + "/" + gone->id)) << "the emptied folder stayed";
  EXPECT_TRUE(deleted().empty());
}

TEST_F(Snapshots, AdoptingNeverReplacesAFileAlreadyInPlace) {
  auto gone = addPage("Gone", "Old words.\n");
  auto original = take(gone, "original");
  deletePage(gone);
  auto back = addPage("Back", "New words.\n");
  // Another snapshot under the very name the adopted one would take.
  const std::string name = SnapshotStore::fileNameOf(*original);
  fs::create_directories(root() + "/" + back->id);
  Snapshot squatter = *original;
  // The file name is built from the time and the start of the id. Keeping both while changing the
  // rest gives a different snapshot with the same file name.
  squatter.id = original->id.substr(0, 8) + "-0000-4000-8000-000000000000";
  // Without the new page's id, the listing would skip this file as belonging to another page.
  squatter.pageId = back->id;
  squatter.name = "already here";
  writeFile(root() + "/" + back->id + "/" + name, squatter.toJsonString());

  testing::internal::CaptureStderr();
  runUntilDone(SnapshotStore::adopt(project->path, gone->id, back->id));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Keeping"), std::string::npos);
  EXPECT_EQ(namesOf(list(back->id)), std::vector<std::string>{"already here"});
  // The snapshot that could not move stays in the old folder under the old page id, so it can
  // still be listed there.
  EXPECT_EQ(namesOf(list(gone->id)), std::vector<std::string>{"original"}) << "the snapshot was lost";
}

TEST_F(Snapshots, DiscardEmptiesOnlyThatPage) {
  auto gone = addPage("Gone", "Words.\n");
  take(gone, "one");
  take(gone, "two");
  take(page, "stays");
  deletePage(gone);
  // The remains of an interrupted write must go as well, or the folder would not be empty and
  // could not be removed.
  writeFile(root() + "/" + gone->id + "/.20260101T000000.000Z-abcdefab.json.1a2b3c4d", "{\"half");

  runUntilDone(SnapshotStore::discard(project->path, gone->id));
  EXPECT_FALSE(fs::exists(root() + "/" + gone->id));
  EXPECT_TRUE(deleted().empty());
  EXPECT_EQ(namesOf(list(page->id)), std::vector<std::string>{"stays"});

  // A file that is no snapshot of the page is never deleted, nor its folder.
  auto other = addPage("Other", "Other.\n");
  take(other, "of other");
  deletePage(other);
  writeFile(root() + "/" + other->id + "/keep-me.txt", "the writer's own note");
  testing::internal::CaptureStderr();
  runUntilDone(SnapshotStore::discard(project->path, other->id));
  testing::internal::GetCapturedStderr();
  // The snapshot itself is gone; only the foreign file keeps the folder in place.
  EXPECT_EQ(filesBelow(root() + "/" + other->id), std::vector<std::string>{"keep-me.txt"});
}

TEST(Snapshot, JsonReadsBackEveryMemberAndIgnoresUnknownOnes) {
  Snapshot snapshot;
  snapshot.id = "0b5e0c1a-2f6e-4d3b-9a51-0d1e2f3a4b5c";
  snapshot.pageId = "page-1";
  // The quotes here and the line break in the chapter title have to survive JSON escaping.
  snapshot.pageTitle = "A \"quoted\" title";
  snapshot.chapterId = "chapter-1";
  snapshot.chapterTitle = "Chapter\nOne";
  snapshot.pageOrder = 3;
  snapshot.chapterOrder = 7;
  snapshot.pageLastModified = DateTime::parse("2026-12-01T10:00:00.000");
  snapshot.name = "Before the big rewrite";
  // Six decimals, although file names carry only three: the JSON must keep the full precision.
  snapshot.takenAt = DateTime::parse("2026-12-14T09:15:02.123456Z");
  snapshot.reason = Snapshot::Reason::kChapterDeleted;
  snapshot.content = "Italic here\n";
  snapshot.formatting = {DocumentOperation{std::string("Italic"), {{"italic", true}, {"size", int64_t(14)}}},
                         DocumentOperation{std::string(" here\n"), {}}};
  snapshot.wordCount = 2;
  const std::string text = snapshot.toJsonString();
  EXPECT_EQ(*Snapshot::fromJsonString(text), snapshot);

  // A later version's members are passed over.
  std::string later = text;
  // Position 1 is just behind the opening brace, so the text now begins
  // {"colour":"blue","tags":[1,2], and goes on with the original members.
  later.insert(1, "\"colour\":\"blue\",\"tags\":[1,2],");
  EXPECT_EQ(*Snapshot::fromJsonString(later), snapshot);

  // Listed by hand, so a new reason has to be added here to be covered.
  for (auto reason :
       {Snapshot::Reason::kManual, Snapshot::Reason::kBeforeReplaceAll, Snapshot::Reason::kBeforeRestore,
        Snapshot::Reason::kPageDeleted, Snapshot::Reason::kChapterDeleted})
    EXPECT_EQ(Snapshot::reasonNamed(Snapshot::nameOf(reason)), reason);
}

TEST(Snapshot, ABrokenFileIsRefusedNamingTheMember) {
  // A valid page member shared by the cases, so that each of those has a single fault elsewhere.
  const std::string page =
      "\"page\":{\"id\":\"p\",\"title\":\"T\",\"content\":\"x\",\"lastModified\":\"2026-12-14T09:00:00\"}";
  struct Case {
    std::string text;
    // Text the error message must contain. Member names include their quotes, so a stray "id"
    // inside another word does not count.
    const char* named;
  };
  const Case cases[] = {
      {"{\"takenAt\":\"2026-12-14T09:00:00Z\",\"reason\":\"manual\"," + page + "}", "\"id\""},
      {"{\"id\":\"s\",\"takenAt\":\"yesterday\",\"reason\":\"manual\"," + page + "}", "\"takenAt\""},
      {"{\"id\":\"s\",\"takenAt\":\"2026-12-14T09:00:00Z\",\"reason\":\"whim\"," + page + "}", "\"reason\""},
      {"{\"id\":\"s\",\"takenAt\":\"2026-12-14T09:00:00Z\",\"reason\":\"manual\"}", "\"page\""},
      {"{\"id\":\"s\",\"takenAt\":\"2026-12-14T09:00:00Z\",\"reason\":\"manual\",\"page\":[]}", "\"page\""},
      {"{\"id\":\"s\",\"takenAt\":\"2026-12-14T09:00:00Z\",\"reason\":\"manual\",\"page\":{\"title\":\"T\"}}",
       "\"id\""},
      {"{\"id\":\"s\",\"takenAt\":\"2026-12-14T09:00:00Z\",\"reason\":\"manual\",\"chapterOrder\":1.5," +
           page + "}",
       "\"chapterOrder\""},
      {"[1, 2]", "object"},
  };
  for (const auto& c : cases) {
    try {
      Snapshot::fromJsonString(c.text);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test through the framework.
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

}  // namespace
