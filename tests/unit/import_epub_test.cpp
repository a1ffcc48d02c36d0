// E-books read in their reading order, our own exports among them, and every package that must be
// refused.
#include "import/epub_reader.hpp"
#include "import/import_limits.hpp"
#include "services/export_service.hpp"
#include "services/import_service.hpp"

#include "crafted_zip.hpp"
#include "imported_paragraphs.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

using namespace plotloom;
using namespace plotloom::test;

namespace {

// These tests build small e-books in memory, write them to a temporary file and check what
// EpubReader makes of them. The helpers nest: xhtml makes a chapter, item and opf make the package
// document, package adds the fixed entries, craftZip turns the list into bytes and readEpub reads
// them back. One test pins the reading order and what is skipped, one sends a book through
// ExportService and back, and the last spoils a good package in many ways and checks each refusal.
// The name below is what the reader is told to call the file, and every refusal must mention it.
const char* const kShown = "“book.epub”";

// The path given here must match the name under which package() stores the package document. Its
// folder matters too: the hrefs in the manifest are resolved against OEBPS/.
const std::string kContainer =
    "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
    "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
    "</container>";

// The body goes in unescaped, so callers write markup and entities themselves. The epub prefix is
// declared here because bodies use epub:type, and an undeclared prefix would break the namespaces.
// The document type can be replaced to name a DTD or to declare entities.
std::string xhtml(const std::string& body, const std::string& doctype = "<!DOCTYPE html>") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + doctype +
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>t</title>"
         "</head><body>" +
         body + "</body></html>";
}

// A package document with `items` (id, href, media type, properties) and `spine` (itemrefs).
std::string opf(const std::string& items, const std::string& spine, const std::string& prolog = "") {
  // The prolog lands between the XML declaration and the root element, the one place where a
  // document type may stand. The title has two spaces on purpose, and the reader is expected to
  // return it with one.
  return "<?xml version=\"1.0\"?>" + prolog +
         "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>The  Tide</dc:title><dc:creator>Ann Lee</dc:creator>"
         "</metadata><manifest>" +
         items + "</manifest><spine>" + spine + "</spine></package>";
}

// The media type is fixed to XHTML, so a test that wants another kind, such as the style sheet,
// spells its item out.
std::string item(const std::string& id, const std::string& href, const std::string& properties = "") {
  return "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"application/xhtml+xml\"" +
         (properties.empty() ? "" : " properties=\"" + properties + "\"") + "/>";
}

std::vector<CraftedEntry> package(const std::string& opfBytes, std::vector<CraftedEntry> parts) {
  // An EPUB container must have its mimetype entry first, so the fixed entries precede the parts.
  // A case that needs one of them missing or different builds its own list for craftZip.
  std::vector<CraftedEntry> entries = {{"mimetype", "application/epub+zip"},
                                       {"META-INF/container.xml", kContainer},
                                       {"OEBPS/content.opf", opfBytes}};
  for (auto& part : parts) entries.push_back(std::move(part));
  return entries;
}

// The temporary directory lasts until read has returned, and the document is used after it is
// gone. The cap is a parameter so that a case can reach the limit on unpacked bytes with a small
// book.
ImportedDocument readEpub(const std::string& bytes, uint64_t cap = kMaxImportedBytes) {
  TempDir dir;
  writeFile(dir / "book.epub", bytes);
  return EpubReader::read(dir / "book.epub", kShown, ImportProgress(), cap);
}

// Two hrefs test how names are resolved: "text/../two.xhtml" must find OEBPS/two.xhtml, and
// "text/chapter%201.xhtml" must find the entry with a real space in its name.
TEST(EpubReader, ReadsTheSpineInOrderWithAPageBreakBetweenFiles) {
  // The manifest in another order than the spine, parts in folders and named with escapes, a
  // title page, the table of contents out of the reading order, a file of notes, HTML's entities
  // in XHTML that names its document type.
  const std::string bytes = craftZip(
      package(opf(item("c2", "text/../two.xhtml") + item("title", "title.xhtml") +
                      item("nav", "nav.xhtml", "nav") + item("c1", "text/chapter%201.xhtml") +
                      item("notes", "notes.xhtml") + "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>",
                  "<itemref idref=\"title\"/><itemref idref=\"nav\" linear=\"no\"/><itemref idref=\"c1\"/>"
                  "<itemref idref=\"css\"/><itemref idref=\"c2\"/><itemref idref=\"notes\"/>"),
              {{"OEBPS/title.xhtml", xhtml("<h1>The Tide</h1><p class=\"author\">Ann  Lee</p><img src=\"cover.jpg\"/>")},
               {"OEBPS/nav.xhtml", xhtml("<nav epub:type=\"toc\"><ol><li><a href=\"x\">One</a></li></ol></nav>")},
               {"OEBPS/text/chapter 1.xhtml",
                xhtml("<section><h1>One</h1><p>It was <b>dark</b>&nbsp;and\n <em>wet</em>.<a epub:type=\"noteref\" "
                      "href=\"../notes.xhtml#n1\">1</a></p><hr/><p>Later.</p></section>",
                      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                      "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">")},
               {"OEBPS/two.xhtml", xhtml("<h1 style=\"page-break-before:always\">Two</h1><p>The end.</p>")},
               {"OEBPS/notes.xhtml", xhtml("<aside epub:type=\"footnote\" id=\"n1\"><p>A note.</p></aside>")},
               {"OEBPS/style.css", "p {}"}}),
      "");
  const ImportedDocument document = readEpub(bytes);
  EXPECT_EQ(document.title, "The Tide");
  // The spine puts c1 before c2 although the manifest lists c2 first. The title page, the
  // contents, the style sheet and the notes add no paragraphs. Chapter Two asks for a page break
  // of its own, yet only one stands between the files. The rule becomes "***", and the note's mark
  // "1" vanishes, leaving the full stop right after "wet".
  const std::vector<ImportedParagraph> expected = {
      heading(1, {run("One")}),
      paragraph({run("It was "), run("dark", {{"bold", true}}), run("\u00a0and "), run("wet", {{"italic", true}}),
                 run(".")}),
      paragraph({run("***")}),
      paragraph({run("Later.")}),
      pageBreak(),
      heading(1, {run("Two")}),
      paragraph({run("The end.")}),
  };
  EXPECT_EQ(document.paragraphs, expected) << describe(document.paragraphs);
  // The one image is the cover on the title page, so a page that yields no text still has its
  // images counted. The note counts once, although both its reference and its body are in the
  // book.
  const std::map<std::string, int64_t> leftOut = {{"images", 1}, {"footnotes", 1}};
  EXPECT_EQ(document.leftOut.counts, leftOut);

  TempDir dir;
  writeFile(dir / "book.epub", bytes);
  // The bytes are the ones just read successfully, so only the cancellation can make this read
  // throw. It must surface as GlibError, not as a refusal of the book.
  GCancellable* cancellable = g_cancellable_new();
  g_cancellable_cancel(cancellable);
  EXPECT_THROW(EpubReader::read(dir / "book.epub", kShown, ImportProgress(cancellable)), GlibError);
  g_object_unref(cancellable);
}

TEST(EpubReader, OurOwnExportComesBackWithItsChaptersTextsAndFormats) {
  const DocumentAttributes bold = {{"bold", true}}, italic = {{"italic", true}};
  Manuscript manuscript;
  manuscript.id = "6f1c2a4e-1111-4222-8333-444455556666";
  manuscript.title = "Sea & Sky";
  manuscript.author = "Jane Doe";
  // In a manuscript the format of a line sits on the run that holds its line end: "Storm" is plain
  // and the "\n" after it carries the header. In an imported document the same format belongs to
  // the paragraph.
  manuscript.chapters = {
      {"harbour", "Harbour",
       {{run("It was "), run("dark", bold), run(", "), run("wet", italic), run(" and "),
         run("cold", {{"bold", true}, {"italic", true}}), run(".\n"), run("Storm"), run("\n", {{"header", int64_t(1)}}),
         run("Centred"), run("\n", {{"align", std::string("center")}}), run("one"),
         run("\n", {{"list", std::string("bullet")}}), run("A quote"), run("\n", {{"blockquote", true}})},
        {run("Morning & <noon>.\n")}}},
      {"two", "Two", {{run("Last "), run("words", {{"strike", true}}), run(".\n")}}},
  };
  TempDir dir;
  writeFile(dir / "book.epub", ExportService::_epubBytes(manuscript));
  const ImportedDocument document = EpubReader::read(dir / "book.epub", kShown, ImportProgress());
  EXPECT_EQ(document.title, "Sea & Sky");
  // The chapter title takes heading level 1, so "Storm", a level 1 header inside the chapter,
  // returns as level 2. The two texts of Harbour follow each other without a break, and only the
  // chapters are separated by one. The first paragraph is already the chapter heading, so nothing
  // of the book's title or author may leak into the text.
  const std::vector<ImportedParagraph> expected = {
      heading(1, {run("Harbour")}),
      paragraph({run("It was "), run("dark", bold), run(", "), run("wet", italic), run(" and "),
                 run("cold", {{"bold", true}, {"italic", true}}), run(".")}),
      heading(2, {run("Storm")}),
      paragraph({run("Centred")}, {{"align", std::string("center")}}),
      paragraph({run("one")}, {{"list", std::string("bullet")}}),
      paragraph({run("A quote")}, {{"blockquote", true}}),
      paragraph({run("Morning & <noon>.")}),
      pageBreak(),
      heading(1, {run("Two")}),
      paragraph({run("Last "), run("words", {{"strike", true}}), run(".")}),
  };
  EXPECT_EQ(document.paragraphs, expected) << describe(document.paragraphs);
  EXPECT_TRUE(document.leftOut.counts.empty());
}

TEST(EpubReader, RefusesWhatIsNoEpubDamagedHostileOrEmpty) {
  const std::string chapter = xhtml("<p>Words.</p>");
  const std::string fine = opf(item("c1", "c1.xhtml"), "<itemref idref=\"c1\"/>");
  // Builds a complete book around one good chapter, so a case only has to supply the package
  // document it wants to spoil.
  auto withChapter = [&](const std::string& opfBytes, const std::string& href = "OEBPS/c1.xhtml") {
    return craftZip(package(opfBytes, {{href, chapter}}), "");
  };
  const std::string whole = withChapter(fine);
  // Without this check a mistake in the helpers could make every case below be refused for the
  // wrong reason.
  ASSERT_EQ(readEpub(whole).paragraphs.size(), 1u) << "the package the cases spoil reads";

  struct Case {
    const char* what;
    std::string bytes;
    const char* says;  // the refusal's reason
    uint64_t cap = kMaxImportedBytes;
  };
  // The paths show where the border lies: from OEBPS/ the first ".." of "../../etc/passwd" reaches
  // the root of the book and the second leaves it. Half a zip fails because its directory of
  // entries stands at the end. The chapter of 200'000 letters meets a cap of 100'000, while the
  // other cases keep the default.
  const Case cases[] = {
      {"no mimetype", craftZip({{"META-INF/container.xml", kContainer}, {"OEBPS/content.opf", fine},
                                {"OEBPS/c1.xhtml", chapter}},
                               ""),
       "not an EPUB"},
      {"another mimetype", craftZip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                                     {"META-INF/container.xml", kContainer}, {"OEBPS/content.opf", fine}},
                                    ""),
       "not an EPUB"},
      {"not a zip", "<html><body>not a package</body></html>", "damaged"},
      {"a zip cut short", whole.substr(0, whole.size() / 2), "damaged"},
      {"no container", craftZip({{"mimetype", "application/epub+zip"}, {"OEBPS/content.opf", fine}}, ""), "no “META-INF/container.xml”"},
      {"a spine file missing", craftZip(package(fine, {}), ""), "no “OEBPS/c1.xhtml”"},
      {"a package document declaring entities",
       withChapter(opf(item("c1", "c1.xhtml"), "<itemref idref=\"c1\"/>",
                       "<!DOCTYPE package [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>")),
       "declares entities"},
      {"a chapter declaring an external entity",
       craftZip(package(fine, {{"OEBPS/c1.xhtml", xhtml("<p>&x;</p>", "<!DOCTYPE html [<!ENTITY x SYSTEM "
                                                                      "\"file:///etc/passwd\">]>")}}),
                ""),
       "declares entities"},
      {"a chapter that is no XML", craftZip(package(fine, {{"OEBPS/c1.xhtml", "<p>unclosed <b>tags</p>"}}), ""),
       "its XML cannot be read"},
      {"a spine entry up past the package's root",
       withChapter(opf(item("c1", "../../etc/passwd"), "<itemref idref=\"c1\"/>")), "outside the book"},
      {"a spine entry from the root of the file system",
       withChapter(opf(item("c1", "/etc/passwd"), "<itemref idref=\"c1\"/>")), "outside the book"},
      {"a spine entry elsewhere", withChapter(opf(item("c1", "file:///etc/passwd"), "<itemref idref=\"c1\"/>")),
       "outside the book"},
      {"a package document up past the root",
       craftZip({{"mimetype", "application/epub+zip"},
                 {"META-INF/container.xml",
                  "<container><rootfiles><rootfile full-path=\"../content.opf\"/></rootfiles></container>"}},
                ""),
       "outside the book"},
      {"a chapter inflating beyond the cap",
       craftZip(package(fine, {{"OEBPS/c1.xhtml", xhtml("<p>" + std::string(200'000, 'a') + "</p>")}}), ""),
       "unpacks to more than", 100'000},
      {"no text", craftZip(package(fine, {{"OEBPS/c1.xhtml", xhtml("<p> </p><img src=\"a.png\"/>")}}), ""), "no text"},
      {"an empty spine", withChapter(opf(item("c1", "c1.xhtml"), "")), "no text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only ImportRefusedError is caught. Another exception escapes the loop and fails the test, so
    // a spoiled book must end in a proper refusal and not in some lower error.
    try {
      readEpub(c.bytes, c.cap);
      ADD_FAILURE() << "read";
    } catch (const ImportRefusedError& error) {
      const std::string line = error.what();
      EXPECT_NE(line.find(kShown), std::string::npos) << line;
      EXPECT_NE(line.find(c.says), std::string::npos) << line;
      // The refusal has to fit on one line.
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
  }
}

}  // namespace
