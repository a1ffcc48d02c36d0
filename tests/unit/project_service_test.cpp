// The project store on real directories under a private home.
#include "services/project_service.hpp"
#include "core/errors.hpp"
#include "core/files.hpp"
#include "core/json_writer.hpp"
#include "odt_reading.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <map>

using namespace plotloom;
using namespace plotloom::test;

namespace {

// Tests a project store against real directories, running each asynchronous call to its end and
// then comparing the objects in memory, the manifest's bytes on disk and the project read back
// from them. A project normally comes from create(), gets chapters through addChapter() and is
// read again by reopen(), which gives an object separate from the first. That separation lets the
// tests deriving from TwoWriters hold one project open twice and make one save meet a manifest the
// other has changed. Tests that overlap changes keep the returned tasks and wait for them later,
// since waiting at once would put the calls one after another.
class ProjectStore : public testing::Test {
 protected:
  // The documents directory is only named here, not made: the first test relies on its absence to
  // see the store create it.
  void SetUp() override { setDocumentsDirectory(documents()); }

  std::string documents() const { return _root / "Documents"; }
  std::string projectsFolder() const { return documents() + "/Plotloom"; }

  std::shared_ptr<NovelProject> create(const std::string& title) {
    return runUntilDone(store.createProject(title));
  }
  // Goes by the project's present path, so after a conflict it reads the copy the project moved
  // to. The result is null where the directory has no manifest, so callers that dereference it at
  // once rely on one being there.
  std::shared_ptr<NovelProject> reopen(const std::shared_ptr<NovelProject>& project) {
    return runUntilDone(store.openProject(project->path));
  }
  std::string manifestOf(const std::shared_ptr<NovelProject>& project) {
    return readFile(project->path + "/.plotloom");
  }
  std::shared_ptr<Chapter> addChapter(const std::shared_ptr<NovelProject>& project,
                                      const std::string& title) {
    return runUntilDone(store.createChapter(project, title));
  }

  // Declared before the store and so destroyed after it: the directory outlives the service
  // working in it.
  TempDir _root;
  ProjectService store;
};

// Puts title and order number into one string, such as "Intro#1", so a single vector comparison
// checks the position in the list, the title and the stored order together. An order that no
// longer matches the position shows up at once.
std::vector<std::string> titlesOf(const std::vector<std::shared_ptr<Chapter>>& chapters) {
  std::vector<std::string> titles;
  for (const auto& chapter : chapters)
    titles.push_back(chapter->title + "#" + std::to_string(chapter->order));
  return titles;
}

}  // namespace

TEST_F(ProjectStore, ProjectsFolderIsCreatedInTheDocumentsDirectory) {
  // Neither the documents directory nor the folder inside it exists yet, so the later check proves
  // that the call makes the missing parent too.
  EXPECT_FALSE(fs::exists(documents()));
  EXPECT_EQ(runUntilDone(ProjectService::_defaultProjectsDir()), projectsFolder());
  EXPECT_TRUE(fs::is_directory(projectsFolder()));

  // A documents directory set to the home directory means "none": $HOME/Documents.
  setDocumentsDirectory(g_get_home_dir());
  std::string fallback = std::string(g_get_home_dir()) + "/Documents/Plotloom";
  EXPECT_EQ(runUntilDone(ProjectService::_defaultProjectsDir()), fallback);
  EXPECT_TRUE(fs::is_directory(fallback));
}

// A plain test instead of one on the fixture, whose SetUp would name a documents directory first
// and defeat the case.
TEST(ProjectStoreWithoutDocumentsDirectory, FallsBackToDocumentsInHome) {
  setDocumentsDirectory("");
  // GLib keeps a directory it has once reported; only a fresh process (as under ctest) shows
  // a desktop that reports none.
  if (g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS))
    GTEST_SKIP() << "documents directory already cached";
  std::string fallback = std::string(g_get_home_dir()) + "/Documents/Plotloom";
  EXPECT_EQ(runUntilDone(ProjectService::_defaultProjectsDir()), fallback);
  EXPECT_TRUE(fs::is_directory(fallback));
}

// A used directory name gets the first free number, (1) and then (2), while the title stays as
// typed. Two projects may therefore share a title and are told apart by path and id.
TEST_F(ProjectStore, CreateProjectFindsAFreeCleanedDirectoryName) {
  auto first = create("My Novel");
  auto second = create("My Novel");
  auto third = create("My Novel");
  auto odd = create("What? A/B <*|\"\\>");
  auto colon = create(" Notes: vol. 1");
  // A plain file holds the name here. A search that looked only for directories would think
  // "Taken" free.
  writeFile(projectsFolder() + "/Taken", "a file, not a project");
  auto taken = create("Taken");

  EXPECT_EQ(first->path, projectsFolder() + "/My Novel");
  EXPECT_EQ(second->path, projectsFolder() + "/My Novel (1)");
  EXPECT_EQ(third->path, projectsFolder() + "/My Novel (2)");
  // Each replaced character becomes one underscore: "?" and "/" give one each, and the six
  // characters after the last space give six. Runs are not merged.
  EXPECT_EQ(odd->path, projectsFolder() + "/What_ A_B ______");
  // The leading space and the colon are kept, so cleaning neither trims nor replaces every
  // punctuation mark.
  EXPECT_EQ(colon->path, projectsFolder() + "/ Notes: vol. 1");
  EXPECT_EQ(taken->path, projectsFolder() + "/Taken (1)");
  for (const auto& project : {first, second, third}) EXPECT_EQ(project->title, "My Novel");
  EXPECT_EQ(odd->title, "What? A/B <*|\"\\>");
  EXPECT_NE(first->id, second->id);
  EXPECT_TRUE(first->chapters.empty());

  auto read = reopen(odd);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, *odd);
  // Compares bytes, not just values: the manifest is exactly what toJsonString() gives for the
  // project in memory.
  EXPECT_EQ(manifestOf(odd), odd->toJsonString());
}

// Two outcomes that callers must tell apart: a directory without a manifest gives a null pointer,
// while a manifest that is there but cannot be used throws FormatError.
TEST_F(ProjectStore, OpenProjectWithoutManifestGivesNothingAndABrokenOneFails) {
  fs::create_directories(projectsFolder() + "/Empty");
  EXPECT_EQ(runUntilDone(store.openProject(projectsFolder() + "/Empty")), nullptr);

  auto project = create("Broken");
  // Valid JSON whose only chapter has an id but no title, so the failure comes from the missing
  // member and not from the syntax.
  writeFile(project->path + "/.plotloom", R"({"id":"n","title":"T","path":"/p","chapters":[{"id":"c"}]})");
  // Caught by hand because the message itself is checked: it has to name the manifest's path and
  // the chapter by index and id.
  try {
    runUntilDone(store.openProject(project->path));
    ADD_FAILURE() << "a broken manifest was read";
  } catch (const FormatError& e) {
    std::string message = e.what();
    EXPECT_NE(message.find(project->path + "/.plotloom"), std::string::npos) << message;
    EXPECT_NE(message.find("chapter 0 (id \"c\"): required member \"title\" is missing"), std::string::npos)
        << message;
  }
}

// A manifest carries a path of its own, and in a copied directory that is still the original's.
// The opened project has to take the directory it was opened from, or the rename and the save
// below would land in the original.
TEST_F(ProjectStore, ACopiedProjectWritesIntoItsOwnDirectory) {
  auto original = create("Original");
  addChapter(original, "One");
  std::string originalManifest = manifestOf(original);
  std::string copy = _root / "Elsewhere/Copy";
  fs::create_directories(_root / "Elsewhere");
  fs::copy(original->path, copy, fs::copy_options::recursive);

  // The trailing slash is dropped from the path, so paths built by appending "/" and a name keep
  // their form.
  auto opened = runUntilDone(store.openProject(copy + "/"));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->path, copy);
  runUntilDone(store.renameChapter(opened, opened->chapters[0], "Renamed"));
  runUntilDone(
      store.savePage(opened, opened->chapters[0], opened->chapters[0]->pages[0], "copied words\n"));

  // The original's manifest must be unchanged byte for byte after both a chapter rename and a page
  // save in the copy.
  EXPECT_EQ(manifestOf(original), originalManifest);
  EXPECT_TRUE(fs::exists(original->path + "/One.odt"));
  EXPECT_TRUE(fs::exists(copy + "/Renamed.odt"));
  auto reread = runUntilDone(store.openProject(copy));
  EXPECT_EQ(reread->path, copy);
  EXPECT_EQ(reread->chapters[0]->pages[0]->content, "copied words\n");
}

TEST_F(ProjectStore, ListRecentProjectsNewestFirstSkippingWhatIsNotAProject) {
  // The projects folder does not exist at this point. That counts as an empty list, not an error.
  EXPECT_TRUE(runUntilDone(store.listRecentProjects()).empty());
  fs::create_directories(projectsFolder() + "/No manifest");
  writeFile(projectsFolder() + "/stray.txt", "x");
  EXPECT_TRUE(runUntilDone(store.listRecentProjects()).empty());

  auto older = create("Older");
  auto newer = create("Newer");
  auto middle = create("Middle");
  // A restore being unpacked, manifest and all, is no novel yet.
  fs::create_directories(projectsFolder() + "/.plotloom-restore-x1y2z3");
  // The manifest is a good one, so if this directory is left out it cannot be because its manifest
  // failed to read.
  fs::copy_file(middle->path + "/.plotloom", projectsFolder() + "/.plotloom-restore-x1y2z3/.plotloom");
  // Make "Older" the most recently changed.
  addChapter(older, "Fresh");
  // A link to a project directory is listed in its own right, which is why "Newer" appears twice
  // in the expected titles.
  fs::create_directory_symlink(newer->path, projectsFolder() + "/Link to newer");
  auto broken = create("Broken");
  writeFile(broken->path + "/.plotloom", "{ not json");

  // The unreadable project is reported on stderr while the listing carries on. Capturing the
  // output lets the test check that the report names the directory and the reason.
  testing::internal::CaptureStderr();
  auto projects = runUntilDone(store.listRecentProjects());
  std::string errors = testing::internal::GetCapturedStderr();

  std::vector<std::string> titles;
  for (const auto& project : projects) titles.push_back(project->title);
  // "Older" leads because its new chapter was the last change. "Middle" was created after "Newer",
  // and "Broken" is missing because its manifest cannot be parsed.
  EXPECT_EQ(titles, (std::vector<std::string>{"Older", "Middle", "Newer", "Newer"}));
  EXPECT_NE(errors.find(broken->path), std::string::npos) << errors;
  EXPECT_NE(errors.find("not valid JSON"), std::string::npos) << errors;
}

TEST_F(ProjectStore, CreateChapterWritesItsFileAndOnePage) {
  auto project = create("Novel");
  auto intro = addChapter(project, "Intro");
  auto again = addChapter(project, "Intro");
  auto odd = addChapter(project, "A/B?");

  EXPECT_EQ(intro->fileName, "Intro.odt");
  EXPECT_EQ(again->fileName, "Intro (1).odt");
  EXPECT_EQ(odd->fileName, "A_B_.odt");
  EXPECT_EQ(again->title, "Intro");
  // Equal titles are allowed within a project. The two "Intro" chapters differ in order and in
  // file name.
  EXPECT_EQ(titlesOf(project->chapters), (std::vector<std::string>{"Intro#0", "Intro#1", "A/B?#2"}));
  ASSERT_EQ(intro->pages.size(), 1u);
  EXPECT_EQ(intro->pages[0]->title, "Page 1");
  EXPECT_EQ(intro->pages[0]->content, "");
  EXPECT_EQ(intro->pages[0]->wordCount, 0);
  EXPECT_EQ(intro->pages[0]->order, 0);
  EXPECT_EQ(intro->wordCount, 0);
  // An ODT file is a ZIP archive, and these four bytes begin a ZIP entry. Finding them shows that
  // even an empty chapter gets a real archive and not an empty file.
  for (const auto& name : {"Intro.odt", "Intro (1).odt", "A_B_.odt"})
    EXPECT_EQ(readFile(project->path + "/" + name).substr(0, 4), std::string("PK\3\4")) << name;
  EXPECT_EQ(manifestOf(project), project->toJsonString());
  EXPECT_EQ(*reopen(project), *project);
}

TEST_F(ProjectStore, ChapterFileThatCannotBeWrittenLeavesTheProjectUnchanged) {
  auto project = create("Novel");
  std::string manifest = manifestOf(project);
  // Taken before the attempt, so that a change stamped on the project in spite of the failure is
  // noticed.
  auto lastModified = project->lastModified;
  {
    // Room for an empty file but not for the chapter file's contents: a full disk.
    FileSizeLimit full(100);
    EXPECT_THROW(addChapter(project, "Doomed"), GlibError);
  }
  // Creating a chapter is all or nothing, unlike saving a page: when its file cannot be written,
  // the list, the time stamp and the manifest all stay as they were.
  EXPECT_TRUE(project->chapters.empty());
  EXPECT_EQ(project->lastModified, lastModified);
  EXPECT_EQ(manifestOf(project), manifest);
  // The listing includes dot files, so a half-written chapter or a leftover temporary file would
  // show up here.
  EXPECT_EQ(listNames(project->path), std::vector<std::string>{".plotloom"});
}

TEST_F(ProjectStore, RenameChapterMovesItsFileWithoutOverwritingAnother) {
  auto project = create("Novel");
  auto first = addChapter(project, "First");
  auto second = addChapter(project, "Second");
  // Swaps the archive for recognisable text, so that an overwrite by the other chapter's rename
  // can be detected.
  writeFile(project->path + "/Second.odt", "second chapter's file");

  // Only the file name is cleaned: "Opening?" stays the title and the file becomes "Opening_.odt".
  runUntilDone(store.renameChapter(project, first, "Opening?"));
  EXPECT_EQ(first->title, "Opening?");
  EXPECT_EQ(first->fileName, "Opening_.odt");
  EXPECT_TRUE(fs::exists(project->path + "/Opening_.odt"));
  EXPECT_FALSE(fs::exists(project->path + "/First.odt"));

  // The cleaned name belongs to another chapter's file: the next free name is taken.
  runUntilDone(store.renameChapter(project, first, "Second"));
  EXPECT_EQ(first->title, "Second");
  EXPECT_EQ(first->fileName, "Second (1).odt");
  EXPECT_EQ(readFile(project->path + "/Second.odt"), "second chapter's file");
  EXPECT_TRUE(fs::exists(project->path + "/Second (1).odt"));

  // The same name again keeps its own file.
  runUntilDone(store.renameChapter(project, first, "Second"));
  EXPECT_EQ(first->fileName, "Second (1).odt");
  EXPECT_TRUE(fs::exists(project->path + "/Second (1).odt"));

  // A chapter whose file has gone changes only the manifest, and still never takes a used name.
  fs::remove(project->path + "/Second.odt");
  runUntilDone(store.renameChapter(project, second, "Second (1)"));
  // The title cleans to "Second (1).odt", which is the first chapter's file, so another number is
  // added. No file appears under the new name because there was none to move.
  EXPECT_EQ(second->fileName, "Second (1) (1).odt");
  EXPECT_FALSE(fs::exists(project->path + "/Second (1) (1).odt"));
  // The manifest now names a chapter file that does not exist, and the project still opens with
  // equal contents.
  EXPECT_EQ(*reopen(project), *project);
}

TEST_F(ProjectStore, FileNamesFromAManifestNeverReachOutsideTheProject) {
  auto project = create("Novel");
  auto chapter = addChapter(project, "Chapter");
  // With its own file gone, the chapter has nothing of its own to move or delete. Any file that
  // does move was reached through the planted name.
  fs::remove(project->path + "/Chapter.odt");
  writeFile(projectsFolder() + "/victim.odt", "someone else's file");
  fs::create_directories(project->path + "/sub");
  writeFile(project->path + "/sub/inner.odt", "inner");

  // Covers steps to the parent with either slash, the dot entries and a path into a subdirectory.
  // Even a file inside the project is out of reach unless it lies directly in the project's
  // directory. Each rename must still end with a plain file name.
  for (const char* hostile : {"../victim.odt", "..", ".", "sub/inner.odt", "..\\victim.odt", ""}) {
    chapter->fileName = hostile;
    runUntilDone(store.renameChapter(project, chapter, "Renamed"));
    EXPECT_EQ(chapter->fileName, "Renamed.odt") << hostile;
  }
  // Deletion has to refuse the name as well. The chapter leaves the list, but the file that the
  // name points at stays.
  chapter->fileName = "../victim.odt";
  runUntilDone(store.deleteChapter(project, chapter));
  EXPECT_EQ(readFile(projectsFolder() + "/victim.odt"), "someone else's file");
  EXPECT_EQ(readFile(project->path + "/sub/inner.odt"), "inner");
  EXPECT_TRUE(project->chapters.empty());
}

TEST_F(ProjectStore, DeleteAndReorderChaptersRenumber) {
  auto project = create("Novel");
  auto a = addChapter(project, "A");
  auto b = addChapter(project, "B");
  auto c = addChapter(project, "C");

  // A moves from position 0 to 1 below. Its order changes, but that is a change to the project and
  // not to the chapter.
  auto aStamp = a->lastModified;
  runUntilDone(store.reorderChapters(project, {c, a, b}));
  EXPECT_EQ(titlesOf(project->chapters), (std::vector<std::string>{"C#0", "A#1", "B#2"}));
  EXPECT_EQ(a->lastModified, aStamp) << "reordering leaves the chapters' own times";

  runUntilDone(store.deleteChapter(project, a));
  // The gap is closed after a deletion: with A gone from position 1, B moves from 2 to 1.
  EXPECT_EQ(titlesOf(project->chapters), (std::vector<std::string>{"C#0", "B#1"}));
  EXPECT_FALSE(fs::exists(project->path + "/A.odt"));
  EXPECT_TRUE(fs::exists(project->path + "/B.odt"));

  // A chapter whose file is already gone is still deleted.
  fs::remove(project->path + "/C.odt");
  runUntilDone(store.deleteChapter(project, c));
  EXPECT_EQ(titlesOf(project->chapters), (std::vector<std::string>{"B#0"}));
  EXPECT_EQ(*reopen(project), *project);
}

TEST_F(ProjectStore, PagesAreCreatedRenamedDeletedAndReordered) {
  auto project = create("Novel");
  auto chapter = addChapter(project, "One");
  auto p1 = chapter->pages[0];
  // The spaces around the title are there to show that page titles are stored as given, without
  // trimming.
  auto p2 = runUntilDone(store.createPage(project, chapter, " Second "));
  auto p3 = runUntilDone(store.createPage(project, chapter, "Third"));
  auto p4 = runUntilDone(store.createPage(project, chapter, "Fourth"));
  EXPECT_EQ(p2->title, " Second ");
  EXPECT_EQ(p4->order, 3);
  EXPECT_EQ(p4->content, "");

  runUntilDone(store.savePage(project, chapter, p2, "two words"));
  runUntilDone(store.savePage(project, chapter, p3, "three more words"));
  // The chapter's count is the sum over its pages: 0 for the first, 2 and 3 for the saved ones,
  // and 0 for the fourth.
  EXPECT_EQ(chapter->wordCount, 5);

  runUntilDone(store.renamePage(project, chapter, p3, "Renamed"));
  EXPECT_EQ(p3->title, "Renamed");
  EXPECT_GE(chapter->lastModified, p3->lastModified);

  runUntilDone(store.deletePage(project, chapter, p2));
  ASSERT_EQ(chapter->pages.size(), 3u);
  // Deleting a page takes its words out of the chapter's total: 5 less the 2 of the deleted page.
  EXPECT_EQ(chapter->wordCount, 3);
  for (size_t i = 0; i < chapter->pages.size(); ++i) EXPECT_EQ(chapter->pages[i]->order, int64_t(i));

  // Orders follow the new list, so p4 goes from the last place to 0 and p1 from 0 to 2.
  runUntilDone(store.reorderPages(project, chapter, {p4, p3, p1}));
  EXPECT_EQ(chapter->pages[0]->id, p4->id);
  EXPECT_EQ(p4->order, 0);
  EXPECT_EQ(p1->order, 2);
  EXPECT_EQ(*reopen(project), *project);
}

// A reorder list is a wish about order, not about membership. Entries deleted since it was built
// are ignored, and those created since are kept after the listed ones, so an outdated list can
// neither revive nor lose anything.
TEST_F(ProjectStore, AReorderBuiltBeforeACreateOrDeleteKeepsWhatExistsNow) {
  auto project = create("Novel");
  auto a = addChapter(project, "A");
  auto b = addChapter(project, "B");
  auto c = addChapter(project, "C");
  // The panel's list, taken before D was created and C deleted.
  std::vector<std::shared_ptr<Chapter>> dragged{c, b, a};
  auto d = addChapter(project, "D");
  runUntilDone(store.deleteChapter(project, c));
  runUntilDone(store.reorderChapters(project, dragged));
  // From the list C, B, A the deleted C is dropped, leaving B and A. D is not in the list and goes
  // to the end.
  EXPECT_EQ(titlesOf(project->chapters), (std::vector<std::string>{"B#0", "A#1", "D#2"}));

  auto p1 = a->pages[0];
  auto p2 = runUntilDone(store.createPage(project, a, "Two"));
  std::vector<std::shared_ptr<Page>> pages{p2, p1};
  auto p3 = runUntilDone(store.createPage(project, a, "Three"));
  runUntilDone(store.deletePage(project, a, p1));
  runUntilDone(store.reorderPages(project, a, pages));
  ASSERT_EQ(a->pages.size(), 2u);
  // Compares pointers: reordering keeps the same page objects, so callers holding one still hold
  // the project's own.
  EXPECT_EQ(a->pages[0], p2);
  EXPECT_EQ(a->pages[1], p3) << "a page created meanwhile is kept, at the end";
  EXPECT_EQ(p3->order, 1);
  EXPECT_EQ(*reopen(project), *project);
}

// After each change the manifest must equal, byte for byte, a full serialisation of the project.
// This guards against any part of the written text going stale. Quotes, a tab, a backslash and a
// non-ASCII letter are included because they are where escaping could differ.
TEST_F(ProjectStore, EveryChangeWritesTheManifestAsTheWholeProjectWrittenAfresh) {
  auto project = create("Novel \"One\"");
  // Filled in by the first steps and captured by reference in the later ones, so the steps depend
  // on running in the order of the table.
  std::shared_ptr<Chapter> one, two;
  std::shared_ptr<Page> second;
  const std::vector<DocumentOperation> bold = {DocumentOperation{std::string("Caf\u00e9"), {{"bold", true}}},
                                               DocumentOperation{std::string(" \"noir\"\n"), {}}};
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"chapter created", [&] { one = addChapter(project, "One"); }},
      {"another chapter created", [&] { two = addChapter(project, "Two\tTabbed"); }},
      {"text saved", [&] { runUntilDone(store.savePage(project, one, one->pages[0], "first words\n")); }},
      {"formatting saved",
       [&] { runUntilDone(store.savePage(project, one, one->pages[0], "Caf\u00e9 \"noir\"\n", bold)); }},
      {"page created", [&] { second = runUntilDone(store.createPage(project, one, "Second")); }},
      {"page renamed", [&] { runUntilDone(store.renamePage(project, one, second, "Second \\ renamed")); }},
      {"pages reordered",
       [&] {
         runUntilDone(store.reorderPages(project, one, {second, one->pages[0]}));
       }},
      {"counted while typing, then saved",
       [&] {
         // Sets the counts in memory without going through the store, so they disagree with the
         // text until the save below.
         second->wordCount = 99;
         one->wordCount = 120;
         runUntilDone(store.savePage(project, one, second, "typed on\n"));
       }},
      {"same text saved again, counts set right",
       [&] {
         // The text is the same as before, so this save has no new content to write. The count
         // must still go back from 7 to 2, or the memory would no longer match the manifest.
         second->wordCount = 7;
         runUntilDone(store.savePage(project, one, second, "typed on\n"));
       }},
      {"chapter renamed", [&] { runUntilDone(store.renameChapter(project, two, "Second Part")); }},
      {"chapters reordered",
       [&] {
         runUntilDone(store.reorderChapters(project, {two, one}));
       }},
      {"page deleted", [&] { runUntilDone(store.deletePage(project, one, second)); }},
      {"chapter deleted", [&] { runUntilDone(store.deleteChapter(project, two)); }},
  };
  for (const auto& step : steps) {
    step.run();
    // A new writer for each step, so its text holds this step's project alone.
    JsonWriter afresh;
    project->toJson(afresh);
    EXPECT_EQ(manifestOf(project), afresh.text()) << step.name;
  }
  EXPECT_EQ(*reopen(project), *project);
}

TEST_F(ProjectStore, SavingTheTextAPageHoldsWritesNothing) {
  auto project = create("Novel");
  auto chapter = addChapter(project, "One");
  auto page = chapter->pages[0];
  runUntilDone(store.savePage(project, chapter, page, "stored words"));
  const std::string manifest = readFile(project->path + "/.plotloom");
  const DateTime stamped = project->lastModified;
  page->wordCount = 9;  // as the editor leaves it while typing
  // The stored text has no final newline. A text that differs from it only by one counts as the
  // same, and the page keeps the form it had.
  for (const char* same : {"stored words", "stored words\n"}) {
    runUntilDone(store.savePage(project, chapter, page, same));
    EXPECT_EQ(readFile(project->path + "/.plotloom"), manifest) << same;
  }
  EXPECT_EQ(project->lastModified, stamped);
  EXPECT_EQ(page->content, "stored words");
  // Nothing was written, yet the count of 9 is put right to the 2 words of the text, and the
  // chapter's total with it.
  EXPECT_EQ(page->wordCount, 2);
  EXPECT_EQ(chapter->wordCount, 2);
}

TEST_F(ProjectStore, FormattingIsSavedWithItsTextAndOnlyWhenThereIsSome) {
  auto project = create("Novel");
  auto chapter = addChapter(project, "One");
  auto page = chapter->pages[0];
  // The runs joined together, "strong" and " words\n", give exactly the page's text. Formatting is
  // kept only while that holds.
  const std::vector<DocumentOperation> bold = {DocumentOperation{std::string("strong"), {{"bold", true}}},
                                               DocumentOperation{std::string(" words\n"), {}}};
  runUntilDone(store.savePage(project, chapter, page, "strong words\n", bold));
  EXPECT_EQ(page->formatting, bold);
  EXPECT_EQ(reopen(project)->chapters[0]->pages[0]->formatting, bold) << "on disk";

  // The same text and formatting again writes nothing; a format taken away is a change.
  const std::string manifest = manifestOf(project);
  runUntilDone(store.savePage(project, chapter, page, "strong words\n", bold));
  EXPECT_EQ(manifestOf(project), manifest);
  runUntilDone(store.savePage(project, chapter, page, "strong words\n",
                              {DocumentOperation{std::string("strong words\n"), {}}}));
  EXPECT_TRUE(page->formatting.empty()) << "runs without attributes are no formatting";
  // A page without formatting leaves the member out of the manifest altogether instead of writing
  // an empty one.
  EXPECT_EQ(manifestOf(project).find("formatting"), std::string::npos);

  // Formatting made for another text is not kept.
  runUntilDone(store.savePage(project, chapter, page, "changed\n", bold));
  // The bold runs spell "strong words\n" while the new text is "changed\n". The text wins and the
  // formatting is dropped.
  EXPECT_EQ(page->content, "changed\n");
  EXPECT_TRUE(page->formatting.empty());
}

TEST_F(ProjectStore, AChapterFileHoldsItsPagesAndReplacesALinkWithoutWritingThroughIt) {
  auto project = create("Novel");
  auto chapter = addChapter(project, "One");
  runUntilDone(store.savePage(project, chapter, chapter->pages[0], "strong words\n",
                              {DocumentOperation{std::string("strong"), {{"bold", true}}},
                               DocumentOperation{std::string(" words\n"), {}}}));
  auto second = runUntilDone(store.createPage(project, chapter, "Two"));
  PageComment note;
  // The note's text is chosen to be findable, so the searches below can show that neither it nor
  // an annotation element reaches the chapter file.
  note.id = "k1";
  note.text = "a note, not prose";
  note.end = 5;
  runUntilDone(store.savePage(project, chapter, second, "plain page\n", {}, std::vector<PageComment>{note}));
  const std::string file = project->path + "/" + chapter->fileName;
  // The file is a link to something outside the novel: it is replaced, the outside left alone.
  const std::string outside = _root / "outside.odt";
  writeFile(outside, "not mine");
  fs::remove(file);
  fs::create_symlink(outside, file);
  runUntilDone(store.writeChapterFile(project, chapter));
  EXPECT_FALSE(fs::is_symlink(file));
  // Writing through the link would have replaced this text with the chapter's archive.
  EXPECT_EQ(readFile(outside), "not mine");
  auto content = odtContentOf(file);
  ASSERT_TRUE(content);
  // Only the bold run is wrapped in a styled span. The rest follows as plain text, and the final
  // newline ends the paragraph.
  EXPECT_NE(content->find(R"(<text:span text:style-name="T1">strong</text:span> words</text:p>)"), std::string::npos) << *content;
  EXPECT_NE(content->find(R"(>plain page</text:p>)"), std::string::npos) << *content;
  // The chapter's file is its prose: the comments live in the manifest alone.
  EXPECT_EQ(content->find("annotation"), std::string::npos) << *content;
  EXPECT_EQ(content->find("a note"), std::string::npos);

  // A chapter deleted meanwhile gets no file.
  runUntilDone(store.deleteChapter(project, chapter));
  // The caller still holds the deleted chapter, so the call works with a valid object. It has to
  // notice that the chapter is no longer in the project, or it would bring the file back.
  runUntilDone(store.writeChapterFile(project, chapter));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ProjectStore, SavePageCountsWordsAndStampsPageChapterProject) {
  auto project = create("Novel");
  auto chapter = addChapter(project, "One");
  auto page = chapter->pages[0];
  auto other = runUntilDone(store.createPage(project, chapter, "Other"));
  runUntilDone(store.savePage(project, chapter, other, "one two three"));

  auto before = DateTime::now();
  runUntilDone(store.savePage(project, chapter, page, "  Once upon\ta time \n"));
  EXPECT_EQ(page->content, "  Once upon\ta time \n");
  EXPECT_EQ(page->wordCount, 4);
  // Four words here, split at spaces and a tab, and three on the other page make seven.
  EXPECT_EQ(chapter->wordCount, 7);
  // The stamps may be equal but must not run backwards from page to chapter to project.
  EXPECT_LE(before, page->lastModified);
  EXPECT_LE(page->lastModified, chapter->lastModified);
  EXPECT_LE(chapter->lastModified, project->lastModified);

  // The no-break space and the ideographic space separate words as ordinary blanks do, so this
  // page has none and the chapter keeps only the other page's three.
  for (const char* blank : {"", " \n\t\u00a0\u3000"}) {
    runUntilDone(store.savePage(project, chapter, page, blank));
    EXPECT_EQ(page->wordCount, 0);
    EXPECT_EQ(chapter->wordCount, 3);
  }
  EXPECT_EQ(*reopen(project), *project);
}

TEST_F(ProjectStore, OverlappingChangesReachTheDiskInOrder) {
  auto project = create("Novel");
  auto chapter = addChapter(project, "One");
  auto page = chapter->pages[0];

  // Autosaves and structural changes started without waiting, as a busy writer would cause.
  // Each save completes only once a manifest holding its draft, or a later one, is on disk.
  auto saveAndLook = [](ProjectService store, std::shared_ptr<NovelProject> project, std::shared_ptr<Chapter> chapter,
                        std::shared_ptr<Page> page, int draft) -> Task<void> {
    // The arguments are taken by value because the coroutine goes on after the call that started
    // it has returned. The service is copied too, so the order of writes has to hold between its
    // copies.
    co_await store.savePage(project, chapter, page, "draft " + std::to_string(draft) + "\n");
    auto onDisk = NovelProject::fromJsonString(readFile(project->path + "/.plotloom"));
    const std::string& content = onDisk->chapters[0]->pages[0]->content;
    // "draft " is six characters long, so the number starts at index 6, and stoi stops at the
    // newline. A larger number is fine, since one write may already hold later drafts.
    EXPECT_GE(std::stoi(content.substr(6)), draft);
  };
  std::vector<Task<void>> saves;
  for (int i = 0; i < 20; ++i) {
    saves.push_back(saveAndLook(store, project, chapter, page, i));
    if (i == 10) saves.push_back(store.renamePage(project, chapter, page, "Renamed"));
  }
  // Started before any of the tasks above is waited for, so it joins the changes still under way.
  auto created = store.createPage(project, chapter, "Late");
  for (auto& save : saves) runUntilDone(std::move(save));
  runUntilDone(std::move(created));

  EXPECT_EQ(manifestOf(project), project->toJsonString());
  auto read = reopen(project);
  // The last draft started must be the one that stays, whatever the saves before it were doing.
  EXPECT_EQ(read->chapters[0]->pages[0]->content, "draft 19\n");
  EXPECT_EQ(read->chapters[0]->pages[0]->title, "Renamed");
  EXPECT_EQ(read->chapters[0]->pages.size(), 2u);
  // No temporary file may be left behind by any of the overlapping writes.
  EXPECT_EQ(listNames(project->path), (std::vector<std::string>{".plotloom", "One.odt"}));
}

TEST_F(ProjectStore, FailedManifestWriteKeepsTheChangeInMemoryAndTheOldFileOnDisk) {
  auto project = create("Novel");
  auto chapter = addChapter(project, "One");
  auto page = chapter->pages[0];
  std::string manifest = manifestOf(project);

  // The project's path now leads nowhere, while the old manifest survives at the new place for
  // comparison.
  fs::rename(project->path, _root / "moved away");
  EXPECT_THROW(runUntilDone(store.savePage(project, chapter, page, "lost?\n")), GlibError);
  // A failed save does not roll the page back: the writer's text stays in memory, where a later
  // save can still write it.
  EXPECT_EQ(page->content, "lost?\n");
  EXPECT_EQ(readFile(_root / "moved away/.plotloom"), manifest);

  // A file where the project directory should be.
  fs::remove_all(project->path);
  writeFile(project->path, "not a directory");
  EXPECT_THROW(runUntilDone(store.createPage(project, chapter, "P")), GlibError);
}

// Root may write into any directory, so ctest runs this one as an unprivileged user.
TEST_F(ProjectStore, UnwritableDirectoryKeepsTheManifestAndTheChangeInMemory) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  auto project = create("Novel");
  auto chapter = addChapter(project, "One");
  auto page = chapter->pages[0];
  std::string manifest = manifestOf(project);
  // Without the write permission no name can be added to or replaced in the directory, but the
  // manifest can still be read.
  fs::permissions(project->path, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(runUntilDone(store.savePage(project, chapter, page, "typed\n")), GlibError);
  EXPECT_THROW(addChapter(project, "Two"), GlibError);
  // Restored before the checks, as the directory's entries could not be removed without it. The
  // expectations above do not end the test early, so this line is reached.
  fs::permissions(project->path, fs::perms::owner_all);
  EXPECT_EQ(page->content, "typed\n");
  // The two failures differ: the page's text is kept in memory, but the chapter without a file is
  // not added.
  EXPECT_EQ(project->chapters.size(), 1u);
  EXPECT_EQ(manifestOf(project), manifest);
  EXPECT_EQ(listNames(project->path), (std::vector<std::string>{".plotloom", "One.odt"}));
}

TEST_F(ProjectStore, ANewTitleIsTheManifestsAndTheFolderKeepsItsName) {
  auto project = create("Draft");
  const std::string folder = project->path;
  runUntilDone(store.retitleProject(project, "The Tide / Turning"));
  // The slash in the title does no harm, because a new title is never turned into a directory
  // name.
  EXPECT_EQ(project->path, folder);
  EXPECT_EQ(listNames(projectsFolder()), std::vector<std::string>{"Draft"});
  EXPECT_EQ(reopen(project)->title, "The Tide / Turning");
  EXPECT_EQ(*reopen(project), *project);
}

TEST_F(ProjectStore, OverlappingRenamesAndADeleteOfOneChapterFollowItsFile) {
  auto project = create("Busy");
  auto chapter = addChapter(project, "A");
  // Both renames start before either is waited for. The second has to begin from the name the
  // first leaves, A to B to C. Going by the old name would strand the chapter's file under
  // "B.odt".
  auto first = store.renameChapter(project, chapter, "B");
  auto second = store.renameChapter(project, chapter, "C");
  runUntilDone(std::move(first));
  runUntilDone(std::move(second));
  EXPECT_EQ(chapter->fileName, "C.odt");
  EXPECT_EQ(listNames(project->path), (std::vector<std::string>{".plotloom", "C.odt"}));

  auto rename = store.renameChapter(project, chapter, "D");
  // Started while the rename may still be running. The outcome must be that of running both in the
  // order they were started.
  auto remove = store.deleteChapter(project, chapter);
  runUntilDone(std::move(rename));
  runUntilDone(std::move(remove));
  EXPECT_TRUE(project->chapters.empty());
  EXPECT_EQ(*reopen(project), *project);
}

// Two windows (or programs) with the same project open: whoever saves second finds that the
// manifest is no longer the version it read, and keeps its own version in a copy beside it.
class TwoWriters : public ProjectStore {
 protected:
  void SetUp() override {
    ProjectStore::SetUp();
    // The handler gets the project that moved together with the path it left. By then the
    // project's own path may be the copy's, so the test records the one passed in.
    _connection = store.signalConflictCopy().connect(
        [this](std::shared_ptr<NovelProject> project, std::string original) {
          _told.emplace_back(project->id + " left " + original);
        });
  }
  // The handler uses this object's list, which is destroyed before the store in the base class, so
  // the connection has to end first.
  void TearDown() override { _connection.disconnect(); }

  std::vector<std::string> _told;
  sigc::connection _connection;
};

TEST_F(TwoWriters, TheSecondSaveGoesToACopyAndNeitherTextIsLost) {
  auto setUp = create("Twins");
  addChapter(setUp, "One");
  // Both are read before either saves, so they start from the same version. The first save then
  // makes the second one's version outdated.
  auto first = reopen(setUp);
  auto second = reopen(setUp);
  const std::string original = setUp->path;

  runUntilDone(store.savePage(first, first->chapters[0], first->chapters[0]->pages[0], "first words"));
  runUntilDone(
      store.savePage(second, second->chapters[0], second->chapters[0]->pages[0], "second words"));

  EXPECT_EQ(_told, std::vector<std::string>{second->id + " left " + original});
  EXPECT_EQ(first->path, original);
  // The project object itself moves to the copy, in path and title, so the caller goes on with the
  // same pointer.
  EXPECT_EQ(second->path, original + " (conflict copy)");
  EXPECT_EQ(second->title, "Twins (conflict copy)");
  EXPECT_EQ(reopen(first)->chapters[0]->pages[0]->content, "first words");
  auto copy = reopen(second);
  EXPECT_EQ(*copy, *second);
  EXPECT_EQ(copy->chapters[0]->pages[0]->content, "second words");
  EXPECT_TRUE(fs::exists(second->path + "/One.odt")) << "the chapter's file did not come along";

  // Both go on saving where they are, without further conflicts.
  runUntilDone(store.renamePage(first, first->chapters[0], first->chapters[0]->pages[0], "A"));
  // Saving in the copy is checked against the copy's own manifest from now on, so it meets no
  // further conflict.
  runUntilDone(store.renamePage(second, second->chapters[0], second->chapters[0]->pages[0], "B"));
  EXPECT_EQ(*reopen(first), *first);
  EXPECT_EQ(*reopen(second), *second);
  EXPECT_EQ(_told.size(), 1u);
  EXPECT_EQ(runUntilDone(store.listRecentProjects()).size(), 2u);
}

TEST_F(TwoWriters, TheFilesBesideTheManifestComeAlongIntoTheCopy) {
  auto setUp = create("Pair");
  addChapter(setUp, "One");
  const std::map<std::string, std::string> beside = {
      {".plotloom-details", R"({"version":1,"author":"Jane Doe","contact":"1 Harbour Road"})"},
      {".plotloom-stats", R"({"version":1,"days":{"2026-12-14":120}})"},
      {".plotloom-story-notes", R"({"version":1,"entries":[{"id":"a1","kind":"character","name":"Maren"}]})"}};
  for (const auto& [name, bytes] : beside) writeFile(setUp->path + "/" + name, bytes);
  auto first = reopen(setUp);
  auto second = reopen(setUp);
  runUntilDone(store.renamePage(first, first->chapters[0], first->chapters[0]->pages[0], "Theirs"));
  runUntilDone(store.renamePage(second, second->chapters[0], second->chapters[0]->pages[0], "Mine"));
  // Has to hold before the files are compared. Had the project stayed in its old directory, the
  // loop would only read back what the test wrote there.
  ASSERT_EQ(second->path, setUp->path + " (conflict copy)");
  for (const auto& [name, bytes] : beside) EXPECT_EQ(readFile(second->path + "/" + name), bytes) << name;
}

TEST_F(TwoWriters, ChangesInFlightAtTheConflictMakeOneCopyHoldingThemAll) {
  auto setUp = create("Crowd");
  auto chapter = addChapter(setUp, "One");
  auto mine = reopen(setUp);
  // Someone else saves meanwhile, and a second time in place, as an editor might.
  runUntilDone(store.renamePage(setUp, chapter, chapter->pages[0], "Theirs"));
  // The added space leaves the JSON valid but changes the bytes, so the manifest differs once more
  // from the version that was read.
  writeFile(setUp->path + "/.plotloom", readFile(setUp->path + "/.plotloom") + " ");

  auto& myChapter = mine->chapters[0];
  // All three changes start before any is waited for, and all are based on the outdated version.
  // One of them makes the copy, and the others must follow into it instead of each making their
  // own.
  auto save = store.savePage(mine, myChapter, myChapter->pages[0], "mine");
  auto create = store.createPage(mine, myChapter, "Two");
  auto rename = store.renameChapter(mine, myChapter, "Uno");
  runUntilDone(std::move(save));
  runUntilDone(std::move(create));
  runUntilDone(std::move(rename));

  EXPECT_EQ(_told.size(), 1u);
  EXPECT_FALSE(fs::exists(setUp->path + " (conflict copy 2)")) << "more than one copy";
  EXPECT_EQ(*reopen(mine), *mine);
  EXPECT_EQ(mine->chapters[0]->pages.size(), 2u);
  EXPECT_EQ(mine->chapters[0]->pages[0]->content, "mine");
  EXPECT_EQ(reopen(setUp)->chapters[0]->pages[0]->title, "Theirs");

  // A later conflict over the original takes the next free name.
  auto early = reopen(setUp);
  auto late = reopen(setUp);
  runUntilDone(store.renamePage(early, early->chapters[0], early->chapters[0]->pages[0], "Early"));
  runUntilDone(store.renamePage(late, late->chapters[0], late->chapters[0]->pages[0], "Late"));
  EXPECT_EQ(early->path, setUp->path);
  // The first copy's name carries no number and the next one is 2, unlike new projects, whose
  // numbering starts at (1).
  EXPECT_EQ(late->path, setUp->path + " (conflict copy 2)");
}

TEST_F(TwoWriters, AManifestDeletedOrRewrittenWithTheSameBytesIsNoConflict) {
  auto project = create("Gone");
  // With no manifest on disk there is no other version to protect, so the next change simply
  // writes it again.
  fs::remove(project->path + "/.plotloom");
  auto chapter = addChapter(project, "One");
  EXPECT_EQ(*reopen(project), *project);

  // A backup or sync tool that copies the file over with its own bytes changes nothing.
  const std::string manifest = project->path + "/.plotloom";
  const std::string bytes = readFile(manifest);
  // Removing and rewriting makes a new file with the same contents. The store must not take a new
  // file or a new time stamp alone as a sign of someone else's change.
  fs::remove(manifest);
  writeFile(manifest, bytes);
  runUntilDone(store.createPage(project, chapter, "Two"));
  EXPECT_TRUE(_told.empty());
  EXPECT_EQ(*reopen(project), *project);
}
