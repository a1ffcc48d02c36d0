// ImportService on real files: what it refuses and why, the new novel it makes and what it leaves
// behind when it cannot, and a novel exported as Markdown brought back.
#include "crafted_zip.hpp"
#include "import_support.hpp"
#include "services/export_service.hpp"
#include "services/import_service.hpp"
#include "services/project_service.hpp"
#include "services/story_notes_service.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace plotloom {
namespace {

using test::listNames;
using test::TempDir;
using test::writeFile;

// The line an import of `path` is refused with, or "" when it is not.
std::string refusalOf(const std::string& path) {
  // Only ImportRefusedError is turned into text. Any other exception, such as a GlibError, passes
  // through and fails the calling test, so "" means that the read ran to its end.
  try {
    runUntilDone(ImportService::read(path));
  } catch (const ImportRefusedError& e) {
    return e.what();
  }
  return "";
}

// The format comes from the extension alone, and no file has to exist. Case does not matter
// ("A.DOCX"), a trailing slash is allowed for a project folder ("/p/My Book.scriv/"), and ".md" on
// its own counts as a name without an extension.
TEST(ImportService, FormatsByName) {
  const std::vector<std::pair<std::string, std::optional<ImportFormat>>> cases = {
      {"a.docx", ImportFormat::kDocx},   {"A.DOCX", ImportFormat::kDocx},      {"a.odt", ImportFormat::kOdt},
      {"a.md", ImportFormat::kMarkdown}, {"a.markdown", ImportFormat::kMarkdown}, {"a.txt", ImportFormat::kText},
      {"a.text", ImportFormat::kText},   {"a.html", ImportFormat::kHtml},      {"a.htm", ImportFormat::kHtml},
      {"a.xhtml", ImportFormat::kHtml},  {"a.epub", ImportFormat::kEpub},      {"My Book.scriv", ImportFormat::kScrivener},
      {"/p/My Book.scriv/", ImportFormat::kScrivener}, {"a.pdf", std::nullopt}, {"README", std::nullopt},
      {".md", std::nullopt},
  };
  for (const auto& [path, format] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ImportService::formatOf(path), format);
  }
  // Each format's name must lead back to the same format, so nameOf and formatNamed have to change
  // together when a format is added, and this list with them.
  for (auto format : {ImportFormat::kDocx, ImportFormat::kOdt, ImportFormat::kMarkdown, ImportFormat::kText,
                      ImportFormat::kHtml, ImportFormat::kEpub, ImportFormat::kScrivener})
    EXPECT_EQ(ImportService::formatNamed(ImportService::nameOf(format)), format);
  EXPECT_EQ(ImportService::formatNamed("pdf"), std::nullopt);
}

// Every case is written under its own name and read back, and the refusal must match to the
// letter. The message quotes the bare file name in curly quotes, not the path, and names the kind
// that the extension promised.
TEST(ImportService, RefusesWhatIsNotWhatItsNameSaysOrHoldsNoText) {
  TempDir home;
  // The length is given because the bytes hold NULs: built from the literal alone, the string
  // would stop after the first 8 of its 16 bytes.
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // A well-formed archive with none of the parts of a document. It serves three cases: whole as a
  // DOCX, whole as a text file, and cut in half as an EPUB, which loses the directory that a ZIP
  // keeps at its end.
  const std::string zip = test::craftZip({{"hello.txt", "hello"}}, "");
  struct Case {
    std::string name;
    std::string bytes;
    std::string refusal;
  };
  // Wrong content and missing text are told apart. "caf\xE9" is not valid UTF-8, so the page is
  // refused as no HTML file, while blank.md is readable Markdown whose separator and empty heading
  // leave no words to import.
  const std::vector<Case> cases = {
      {"notes.docx", "plain words", "\u201Cnotes.docx\u201D is not a Word document."},
      {"other.docx", zip, "\u201Cother.docx\u201D is not a Word document."},
      {"book.odt", test::craftZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}}, ""),
       "\u201Cbook.odt\u201D is not an OpenDocument text."},
      {"book.epub", test::craftZip({{"mimetype", "application/zip"}}, ""), "\u201Cbook.epub\u201D is not an EPUB book."},
      {"cut.epub", zip.substr(0, zip.size() / 2), "\u201Ccut.epub\u201D is damaged or not a document of its kind."},
      {"picture.md", png, "\u201Cpicture.md\u201D is not a Markdown file."},
      {"archive.txt", zip, "\u201Carchive.txt\u201D is not a text file."},
      {"page.html", "<p>caf\xE9</p>", "\u201Cpage.html\u201D is not an HTML file."},
      {"empty.txt", "", "\u201Cempty.txt\u201D has no text to import."},
      {"blank.md", "\n\n   \n***\n\n#\n", "\u201Cblank.md\u201D has no text to import."},
      {"report.pdf", "%PDF-1.4",
       "\u201Creport.pdf\u201D is not a kind of file Plotloom imports (DOCX, ODT, Markdown, text, HTML, EPUB or a "
       "Scrivener project)."},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    writeFile(home / each.name, each.bytes);
    EXPECT_EQ(refusalOf(home / each.name), each.refusal);
  }
  // A folder can carry a text file's extension, and it must get the ordinary refusal rather than a
  // read error. The .scriv folder below is the opposite case: the right kind of entry, but without
  // a project file inside.
  test::fs::create_directory(home / "folder.txt");
  EXPECT_EQ(refusalOf(home / "folder.txt"), "\u201Cfolder.txt\u201D is not a text file.");
  test::fs::create_directory(home / "Old.scriv");
  writeFile(home / "Old.scriv/notes.txt", "no project file");
  EXPECT_EQ(refusalOf(home / "Old.scriv"), "\u201COld.scriv\u201D is not a Scrivener project.");
  // A missing file is still an ImportRefusedError, worded with the system's reason, since
  // refusalOf would let a GlibError through.
  EXPECT_EQ(refusalOf(home / "gone.md"), "\u201Cgone.md\u201D cannot be read: No such file or directory.");
}

TEST(ImportService, ReadsOnAWorkerThreadWithTitleAndProgress) {
  TempDir home;
  writeFile(home / "The Quiet Town.md", "# One\n\nSnow fell.\n");
  writeFile(home / "titled.md", "---\ntitle: Winter\n---\n\nWords.\n");
  std::vector<double> heard;
  // The callback holds a reference to `heard`, so the vector has to outlive every report,
  // including those delivered after the read has returned.
  const ImportSource source =
      runUntilDone(ImportService::read(home / "The Quiet Town.md", nullptr, [&](double f) { heard.push_back(f); }));
  EXPECT_EQ(source.format, ImportFormat::kMarkdown);
  EXPECT_EQ(source.title, "The Quiet Town");
  EXPECT_EQ(test::describe(std::get<ImportedDocument>(source.content)), (std::vector<std::string>{"h1 One", "p Snow fell."}));
  // Runs what is still queued on the default main context without blocking, so that late progress
  // reports have reached `heard` before its last value is checked.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), 1.0);
  // The title in the front matter wins over the file name; without one, as above, the title is the
  // file name less its extension.
  EXPECT_EQ(runUntilDone(ImportService::read(home / "titled.md")).title, "Winter");

  // The cancellable is cancelled before the read starts. That must surface as GIO's cancelled
  // error and not as a refusal, so that a caller can tell a user's choice from a bad file.
  GObjectPtr<GCancellable> cancel = adoptRef(g_cancellable_new());
  g_cancellable_cancel(cancel.get());
  try {
    runUntilDone(ImportService::read(home / "titled.md", cancel.get()));
    ADD_FAILURE() << "a cancelled read went on";
  } catch (const GlibError& e) {
    EXPECT_TRUE(e.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED));
  }
}

// The word counts are written by hand and must fit the runs: two words on each page of the first
// chapter give the 4 that the reopened chapter reports. Both chapters are called "One" on purpose,
// to make their file names collide.
ImportedBook smallBook() {
  ImportedBook book;
  book.title = "The Quiet Town";
  book.chapters.push_back(
      {"One", {{"Page 1", {{"Snow ", {}}, {"fell", {{"bold", true}}}, {".\n", {}}}, "The snow comes.", 2},
               {"Page 2", {{"Plain words.\n", {}}}, "", 2}}});
  book.chapters.push_back({"One", {{"Page 1", {{"Again.\n", {}}}, "", 1}}});
  book.notes.push_back({"The harbour", "Old stones.\nGulls."});
  return book;
}

// Checks the folder on disk first, then reopens it through ProjectService and StoryNotesService,
// so that what is compared was really written and not just held in memory.
TEST(ImportService, CreatesTheNovelAsANewNovelIsMade) {
  TempDir projects;
  const std::string path = runUntilDone(ImportService::createNovel(smallBook(), projects.path()));
  EXPECT_EQ(path, projects / "The Quiet Town");
  // The parent folder must hold the novel and nothing else, which would also show a working folder
  // left beside it.
  EXPECT_EQ(listNames(projects.path()), (std::vector<std::string>{"The Quiet Town"}));
  // The second "One" is saved as "One (1).odt". It is listed first because a space sorts before a
  // dot; the order of the chapters is checked separately below.
  EXPECT_EQ(listNames(path), (std::vector<std::string>{".plotloom", ".plotloom-story-notes", "One (1).odt", "One.odt"}));

  ProjectService store;
  auto project = runUntilDone(store.openProject(path));
  ASSERT_TRUE(project);
  EXPECT_EQ(project->title, "The Quiet Town");
  EXPECT_EQ(project->path, path);
  ASSERT_EQ(project->chapters.size(), 2u);
  const auto& one = *project->chapters[0];
  EXPECT_EQ(one.title, "One");
  EXPECT_EQ(one.fileName, "One.odt");
  EXPECT_EQ(project->chapters[1]->fileName, "One (1).odt");
  EXPECT_EQ(one.wordCount, 4);
  ASSERT_EQ(one.pages.size(), 2u);
  EXPECT_EQ(one.pages[0]->title, "Page 1");
  EXPECT_EQ(std::string(one.pages[0]->content), "Snow fell.\n");
  // A page with any format keeps all its runs, the plain ones too. The second page has a single
  // plain run, and its formatting comes back empty.
  EXPECT_EQ(one.pages[0]->formatting, smallBook().chapters[0].pages[0].runs);
  EXPECT_EQ(one.pages[0]->details.synopsis, "The snow comes.");
  EXPECT_TRUE(one.pages[1]->formatting.empty());
  EXPECT_EQ(one.pages[1]->wordCount, 2);
  EXPECT_TRUE(one.pages[1]->details.empty());
  auto notes = runUntilDone(StoryNotesService::read(path));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->kind, StoryNote::Kind::kNote);
  EXPECT_EQ(notes[0]->name, "The harbour");
  EXPECT_EQ(notes[0]->notes, "Old stones.\nGulls.");

  // The name taken: the next one tries " (1)" as a new novel's folder does; no notes, no file.
  ImportedBook again = smallBook();
  again.notes.clear();
  const std::string second = runUntilDone(ImportService::createNovel(again, projects.path()));
  EXPECT_EQ(second, projects / "The Quiet Town (1)");
  EXPECT_FALSE(test::fs::exists(StoryNotesService::pathIn(second)));
  EXPECT_EQ(listNames(projects.path()), (std::vector<std::string>{"The Quiet Town", "The Quiet Town (1)"}));
}

TEST(ImportService, LeavesNothingWhenItFailsOrIsCancelled) {
  TempDir projects;
  ImportedBook book = smallBook();
  // One page of 100,000 letters, far beyond the 4096 set as the limit below, so that writing the
  // chapter fails partway.
  book.chapters[0].pages[0].runs = {{std::string(100'000, 'w') + "\n", {{"bold", true}}}};
  {
    // A disk that fills up while the chapters are written.
    test::FileSizeLimit full(4096);
    EXPECT_THROW(runUntilDone(ImportService::createNovel(book, projects.path())), GlibError);
  }
  // The failed import must take away all it had made, so the parent folder is as empty as before.
  // The limit ended with the braces above and does not touch the imports that follow.
  EXPECT_EQ(listNames(projects.path()), std::vector<std::string>{});

  GObjectPtr<GCancellable> cancel = adoptRef(g_cancellable_new());
  g_cancellable_cancel(cancel.get());
  try {
    runUntilDone(ImportService::createNovel(smallBook(), projects.path(), cancel.get()));
    ADD_FAILURE() << "a cancelled import made a novel";
  } catch (const GlibError& e) {
    EXPECT_TRUE(e.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED));
  }
  EXPECT_EQ(listNames(projects.path()), std::vector<std::string>{});

  // Cancelled while it runs: the report of its progress cancels it halfway.
  ImportedBook many;
  many.title = "Many";
  // Two hundred small chapters make the import long enough for a progress report to arrive while
  // chapters are still being written.
  for (int i = 0; i < 200; ++i) many.chapters.push_back({"C" + std::to_string(i), {{"Page 1", {{"Words here.\n", {}}}, "", 2}}});
  GObjectPtr<GCancellable> halfway = adoptRef(g_cancellable_new());
  try {
    // The first report above zero cancels, and cancelling again on later reports changes nothing.
    // No failure is recorded when the call returns normally, because the import may finish before
    // a report is delivered.
    runUntilDone(ImportService::createNovel(many, projects.path(), halfway.get(), [&](double fraction) {
      if (fraction > 0) g_cancellable_cancel(halfway.get());
    }));
  } catch (const GlibError& e) {
    EXPECT_TRUE(e.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED));
  }
  // Either it finished before the report came back, or nothing is there.
  const auto left = listNames(projects.path());
  EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"Many"}) << left.size();
}

// A novel whose pages each open with their heading, as the Markdown export writes headings.
std::shared_ptr<NovelProject> lighthouse() {
  using Runs = std::vector<DocumentOperation>;
  // The order matters: the id copies the title before it is moved away, and the content is taken
  // from the runs before they are moved into the formatting.
  auto page = [](std::string title, Runs runs) {
    auto made = std::make_shared<Page>();
    made->id = title;
    made->title = std::move(title);
    made->content = Page::textOf(runs);
    made->formatting = std::move(runs);
    return made;
  };
  auto chapter = [](std::string title, std::vector<std::shared_ptr<Page>> pages) {
    auto made = std::make_shared<Chapter>();
    made->id = title;
    made->title = std::move(title);
    made->pages = std::move(pages);
    return made;
  };
  // Formats of a whole line sit on the run that holds its line end, not on its words. A heading is
  // therefore its plain text followed by "\n" with "header".
  const DocumentAttributes h1 = {{"header", int64_t(1)}}, bullet = {{"list", std::string("bullet")}};
  // The novel lives in memory only, and its path need not exist. The Storm page holds signs that
  // mean something in Markdown, so it comes back unchanged only if the export escapes them and the
  // import undoes that.
  return std::make_shared<NovelProject>(
      "id", "The Lighthouse", "/nowhere",
      std::vector<std::shared_ptr<Chapter>>{
          chapter("Arrival",
                  {page("The Quay", {{"The Quay", {}},
                                     {"\n", h1},
                                     {"It was ", {}},
                                     {"dark", {{"bold", true}}},
                                     {" and ", {}},
                                     {"cold", {{"italic", true}}},
                                     {", ", {}},
                                     {"so cold", {{"strike", true}}},
                                     {".\nfirst item", {}},
                                     {"\n", bullet},
                                     {"second item", {}},
                                     {"\n", bullet},
                                     {"she said", {}},
                                     {"\n", {{"blockquote", true}}}}),
                   page("Night", {{"Night", {}},
                                  {"\n", h1},
                                  {"Lamps ", {}},
                                  {"burned", {{"bold", true}, {"italic", true}}},
                                  {".\nStep one", {}},
                                  {"\n", {{"list", std::string("ordered")}}},
                                  {"A smaller part", {}},
                                  {"\n", {{"header", int64_t(2)}}},
                                  {"End.\n", {}}})}),
          chapter("Storm", {page("The Storm", {{"The Storm", {}},
                                               {"\n", h1},
                                               {"Waves * and _ signs # [here] <b>.\nDeep heading", {}},
                                               {"\n", {{"header", int64_t(3)}}},
                                               {"Last words.\n", {}}})}),
      });
}

TEST(ImportService, AMarkdownExportComesBackAsItWent) {
  TempDir home;
  const auto original = lighthouse();
  writeFile(home / "export.md", ExportService::_markdown(Manuscript::of(*original)));
  const ImportSource source = runUntilDone(ImportService::read(home / "export.md"));
  // This split has to mirror the export's layout: chapters at heading 2, and pages at the headings
  // below them. Another choice would divide the same text differently and the comparison would
  // fail.
  const ImportedBook book =
      ImportService::split(source, ImportSplit{ImportSplit::Chapters::kHeading2, ImportSplit::Pages::kNextHeading});
  const std::string path = runUntilDone(ImportService::createNovel(book, home.path()));
  ProjectService store;
  auto back = runUntilDone(store.openProject(path));
  ASSERT_TRUE(back);
  // The file is called export.md, so this title can only have come from inside the document.
  EXPECT_EQ(back->title, "The Lighthouse");
  ASSERT_EQ(back->chapters.size(), original->chapters.size());
  for (size_t c = 0; c < original->chapters.size(); ++c) {
    const auto& want = *original->chapters[c];
    const auto& got = *back->chapters[c];
    EXPECT_EQ(got.title, want.title);
    // Stops the test on a different page count, since the loop below indexes both lists by the
    // same number.
    ASSERT_EQ(got.pages.size(), want.pages.size()) << want.title;
    for (size_t p = 0; p < want.pages.size(); ++p) {
      SCOPED_TRACE(want.pages[p]->title);
      EXPECT_EQ(got.pages[p]->title, want.pages[p]->title);
      // A heading that opens a page gives the page its title and also stays as the first line of
      // its content.
      EXPECT_EQ(std::string(got.pages[p]->content), std::string(want.pages[p]->content));
      EXPECT_EQ(std::vector<DocumentOperation>(got.pages[p]->formatting),
                std::vector<DocumentOperation>(want.pages[p]->formatting));
    }
  }
}

}  // namespace
}  // namespace plotloom
