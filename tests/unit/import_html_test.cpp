// Web pages read as a browser shows them: blocks as paragraphs with their formats, white space
// collapsed, what cannot come along counted.
#include "import/html_reader.hpp"
#include "services/import_service.hpp"

#include "imported_paragraphs.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

using namespace plotloom;
using namespace plotloom::test;

namespace {

// The tests in this part write a piece of HTML to a temporary page, read it with HtmlReader and
// compare the paragraphs, title and counts that come back. Two tables drive most of it: one maps
// markup to the exact paragraphs and runs expected, the other maps markup to the numbers of
// images, tables and notes left out. The last test covers pages with nothing to import and a read
// that is cancelled. These two constants are shorthand for the formats that the expected runs use
// most.
const DocumentAttributes kBold = {{"bold", true}};
const DocumentAttributes kItalic = {{"italic", true}};

// The second argument of read is the name that refusals must show. Without a cancellable a null
// pointer is passed on, which GLib takes to mean that the operation cannot be cancelled.
ImportedDocument readHtml(const std::string& html, GCancellable* cancellable = nullptr) {
  TempDir dir;
  writeFile(dir / "page.html", html);
  return HtmlReader::read(dir / "page.html", "“page.html”", ImportProgress(cancellable));
}

TEST(HtmlReader, BlocksBecomeParagraphsWithTheirFormatsAndWhiteSpaceAsABrowserShowsIt) {
  // The comparison is exact, down to where one run ends and the next begins. Neighbouring text
  // with equal formats must arrive as one run, whatever elements it came from:
  // <b>b</b><strong>s</strong> is expected as a single bold "bs".
  struct Case {
    const char* what;
    std::string html;
    std::vector<ImportedParagraph> expected;
  };
  // Some results worth tracing: in "b  <b> c </b> d" each gap shrinks to one space that stays with
  // the text before it, giving "a b ", a bold "c " and "d". A paragraph holding only a space
  // disappears, but one with a no-break space stays. Of the page breaks asked for, two remain: one
  // before b, and one between c and d, where both sides ask. Alignment to the left is expressed by
  // having no align attribute, even inside a justified block.
  const Case cases[] = {
      {"headings of each level, paragraphs, text outside any",
       "<h1>One</h1><p>Text</p><h3>Deep</h3><h6>Deepest</h6>loose",
       {heading(1, {run("One")}), paragraph({run("Text")}), heading(3, {run("Deep")}), heading(6, {run("Deepest")}),
        paragraph({run("loose")})}},
      {"white space: runs are one space, none at a line's ends, across elements too",
       "<p>  a \n\t b  <b> c </b> d </p>\n\n<p> </p><p>\u00a0</p>",
       {paragraph({run("a b "), run("c ", kBold), run("d")}), paragraph({run("\u00a0")})}},
      {"a line break ends the paragraph, a second one leaves an empty line, the last none",
       "<p>one<br>two<br/><br>  three<br></p>",
       {paragraph({run("one")}), paragraph({run("two")}), paragraph({}), paragraph({run("three")})}},
      {"a line break inside a formatted run keeps the format on both sides",
       "<p><i>one<br>two</i></p>", {paragraph({run("one", kItalic)}), paragraph({run("two", kItalic)})}},
      {"preformatted text keeps its spaces, tabs and empty lines, not the line end after <pre>",
       "<pre>\n  code  line\n\n\tend <b>x</b>\n</pre><p>after</p>",
       {paragraph({run("  code  line")}), paragraph({}), paragraph({run("\tend "), run("x", kBold)}),
        paragraph({run("after")})}},
      {"lists: bullets, numbers, a list inside an item",
       "<ul><li>a</li><li>b <ol><li>c</li></ol></li></ul><li>stray</li>",
       {paragraph({run("a")}, {{"list", std::string("bullet")}}), paragraph({run("b")}, {{"list", std::string("bullet")}}),
        paragraph({run("c")}, {{"list", std::string("ordered")}}),
        paragraph({run("stray")}, {{"list", std::string("bullet")}})}},
      {"a block quote's paragraphs and loose text",
       "<blockquote><p>q</p>r</blockquote><p>s</p>",
       {paragraph({run("q")}, {{"blockquote", true}}), paragraph({run("r")}, {{"blockquote", true}}),
        paragraph({run("s")})}},
      {"character formats by element",
       "<p><b>b</b><strong>s</strong><i>i</i><em>e</em><u>u</u><ins>n</ins><s>x</s><strike>y</strike><del>z</del>"
       "<b><i>bi</i></b></p>",
       {paragraph({run("bs", kBold), run("ie", kItalic), run("un", {{"underline", true}}),
                   run("xyz", {{"strike", true}}), run("bi", {{"bold", true}, {"italic", true}})})}},
      {"character formats by inline style, and taken off again",
       "<p><span style=\"font-weight:bold\">a</span><span style=\"FONT-WEIGHT: 700 !important\">b</span>"
       "<span style=\"font-style: italic\">c</span><span style=\"text-decoration: underline line-through\">d</span>"
       "<b>e<span style=\"font-weight:normal\">f</span></b><span style=\"font-weight:400;color:red\">g</span>"
       "<b style=\"font-weight:normal\">h</b></p>",
       {paragraph({run("ab", kBold), run("c", kItalic), run("d", {{"strike", true}, {"underline", true}}),
                   run("e", kBold), run("fgh")})}},
      {"alignment by attribute and style, inherited, and put back to the left",
       "<p align=\"center\">c</p><p style=\"text-align: right\">r</p><div style=\"text-align:justify\"><p>j</p>"
       "<p style=\"text-align:left\">l</p></div><center>m</center><h2 style=\"text-align:center\">T</h2>",
       {paragraph({run("c")}, {{"align", std::string("center")}}),
        paragraph({run("r")}, {{"align", std::string("right")}}),
        paragraph({run("j")}, {{"align", std::string("justify")}}), paragraph({run("l")}),
        paragraph({run("m")}, {{"align", std::string("center")}}),
        heading(2, {run("T")}, {{"align", std::string("center")}})}},
      {"page breaks before and after; none at either end, never two",
       "<p style=\"page-break-before: always\">a</p><p style=\"page-break-before:always\">b</p>"
       "<div style=\"break-after: page\">c</div><p style=\"break-before:page\">d</p>"
       "<p style=\"page-break-after:always\">e</p>",
       {paragraph({run("a")}), pageBreak(), paragraph({run("b")}), paragraph({run("c")}), pageBreak(),
        paragraph({run("d")}), paragraph({run("e")})}},
      {"a rule is a scene separator", "<p>a</p><hr><p>b</p>",
       {paragraph({run("a")}), paragraph({run("***")}), paragraph({run("b")})}},
      {"entities decoded", "<p>Caf&eacute; &amp; &lt;tea&gt;&nbsp;&#8212;&#x263A;</p>",
       {paragraph({run("Café & <tea>\u00a0\u2014\u263a")})}},
      {"the encoding the page declares", "<meta charset=\"iso-8859-1\"><p>caf\xe9</p>", {paragraph({run("café")})}},
      {"a title broken over lines is one heading, its formats kept",
       "<h2>Chapter 1<br/>The <i>Start</i></h2>", {heading(2, {run("Chapter 1 The "), run("Start", kItalic)})}},
      {"what no browser shows as text: the head, scripts, styles, navigation, hidden elements",
       "<html><head><title>T</title><style>p{}</style></head><body><script>var x = 1;</script>"
       "<nav><ol><li>Contents</li></ol></nav><noscript>js</noscript><p style=\"display: none\">hidden</p><p>shown</p>"
       "</body></html>",
       {paragraph({run("shown")})}},
      {"a table's cells as paragraphs, placed by the table's align but aligned by their own",
       "<table align=\"center\"><tr><td>a</td><td align=\"right\"> b </td></tr></table>",
       {paragraph({run("a")}), paragraph({run("b")}, {{"align", std::string("right")}})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ImportedDocument document = readHtml(c.html);
    // Both sides are printed through describe, so a failure shows the two lists of paragraphs in
    // readable form.
    EXPECT_EQ(document.paragraphs, c.expected) << describe(document.paragraphs) << "expected:\n"
                                               << describe(c.expected);
  }
}

TEST(HtmlReader, CountsImagesTablesAndNotesLeftOutAndTakesTheTitle) {
  struct Case {
    const char* what;
    std::string html;
    std::map<std::string, int64_t> counts;
    std::string text;  // the first paragraph's
  };
  // How the threes come about: the img, the svg and the picture count once each, and the img
  // inside the picture is not counted again. Three note references give three, and the note's own
  // body adds nothing. Where no reference exists, the two list items and the single div are
  // counted instead. In the last case a raised 2 outside a link and a link to "#top" are ordinary
  // text.
  const Case cases[] = {
      {"images and drawings", "<p>a<img src=\"x.png\">b</p><svg><text>t</text></svg><picture><img src=\"y\"></picture>",
       {{"images", 3}}, "ab"},
      {"tables, one inside another", "<table><tr><td><table><tr><td>x</td></tr></table></td></tr></table>",
       {{"tables", 2}}, "x"},
      {"notes by their references, their marks and their text left out",
       "<p>Word<sup><a href=\"#n1\">1</a></sup> more<a href=\"#n2\"><sup>2</sup></a>"
       " and<a epub:type=\"noteref\" href=\"notes.html#n3\">3</a>.</p>"
       "<aside epub:type=\"footnote\" id=\"n1\"><p>Note one</p></aside>",
       {{"footnotes", 3}}, "Word more and."},
      {"notes with no references, by the notes themselves",
       "<p>Text</p><section role=\"doc-endnotes\"><ol><li>x</li><li>y</li></ol></section>"
       "<div role=\"doc-footnote\">z</div>",
       {{"footnotes", 3}}, "Text"},
      {"a link that is no note stays text", "<p><a href=\"#top\">back</a> up<sup>2</sup></p>", {}, "back up2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ImportedDocument document = readHtml(c.html);
    EXPECT_EQ(document.leftOut.counts, c.counts);
    // This has to be an ASSERT, because front() on an empty vector is undefined.
    ASSERT_FALSE(document.paragraphs.empty());
    std::string text;
    // Only the words matter here, so the runs are joined and their formats ignored.
    for (const auto& r : document.paragraphs.front().runs) text += *r.text();
    EXPECT_EQ(text, c.text) << describe(document.paragraphs);
    // A note's body that slipped through would show up as a second paragraph, which the comparison
    // of the first one alone would miss.
    EXPECT_EQ(document.paragraphs.size(), 1u) << describe(document.paragraphs);
  }

  // The title's white space is collapsed as in the body. A page without a title gives an empty
  // string, not the name of its file.
  EXPECT_EQ(readHtml("<html><head><title>  The \n  Book </title></head><body>x</body></html>").title, "The Book");
  EXPECT_EQ(readHtml("<p>x</p>").title, "");
}

TEST(HtmlReader, RefusesAPageWithNoTextAndStopsWhenCancelled) {
  // Each page has something in it that is not text to import, apart from the first, which is
  // empty. The entity &#32; decodes to an ordinary space and so collapses to nothing, unlike the
  // no-break space that the first table keeps. Neither a title nor an image is enough to save a
  // page.
  for (const char* html : {"", "<html><head><title>Only a title</title></head><body> <img src=\"a\"> &#32; </body></html>",
                           "<script>document.write('x')</script>", "<p>\n</p><br><br>"}) {
    SCOPED_TRACE(html);
    try {
      readHtml(html);
      ADD_FAILURE() << "read";
    } catch (const ImportRefusedError& error) {
      EXPECT_NE(std::string(error.what()).find("“page.html”"), std::string::npos) << error.what();
    }
  }
  // Cancelled before the read begins, on a page that does have words, so the exception can only
  // come from the cancellation. The test owns this reference and gives it up once the read has
  // ended.
  GCancellable* cancellable = g_cancellable_new();
  g_cancellable_cancel(cancellable);
  EXPECT_THROW(readHtml("<p>words</p>", cancellable), GlibError);
  g_object_unref(cancellable);
}

}  // namespace
