// The bytes of each export format: the book's structure (title, chapters, the pages' headings)
// as headings of their level in sizes that show it, chapters on pages of their own, the author
// where each format names one, the standard manuscript exactly as it was, and the story notes as a
// document of their own.
#include "services/export_service.hpp"
#include "odt_reading.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <tuple>

using namespace plotloom;
using namespace plotloom::test;

namespace {

// A title, two chapters, headings of each level (one of them centred), formatting, a list, a
// quote and a run of spaces.
Manuscript book(std::string author = "", std::vector<std::string> contact = {}) {
  // Builds one operation of a page: a piece of text with its attributes. What formats a whole line
  // (header, align, list, blockquote) sits on the "\n" that ends it, so "Storm" followed by a "\n"
  // with header 1 makes "Storm" the heading.
  auto run = [](std::string text, DocumentAttributes attributes = {}) {
    return DocumentOperation{std::move(text), std::move(attributes)};
  };
  Manuscript manuscript;
  manuscript.id = "6f1c2a4e-1111-4222-8333-444455556666";
  // The "&" here and the "<first>" in the first chapter's title make the tests see escaping: the
  // XML formats must give "Sea &amp; Sky" and "One &lt;first&gt;", Markdown "\<first\>", and plain
  // text the characters as they are.
  manuscript.title = "Sea & Sky";
  manuscript.author = std::move(author);
  manuscript.contact = std::move(contact);
  Manuscript::Chapter one;
  one.title = "One <first>";
  // The comment tests count characters into this page: "Storm\n" takes 0 to 5 and "It was " 6 to
  // 12, so "dark" is 13 to 17, the end not included. Changing any text before it shifts those
  // offsets.
  one.pages.push_back({run("Storm"), run("\n", {{"header", int64_t(1)}}), run("It was "),
                       run("dark", {{"bold", true}}), run(" and  wet.\n"), run("Centred"),
                       run("\n", {{"align", std::string("center")}})});
  // The offsets of this page matter too: "Deeper" is 0 to 6, and after "Deeper\n" (7) and
  // "Deepest\n" (8) the item "one" is 15 to 18. As the chapter's second page it also gives the one
  // place where a page separator can stand.
  one.pages.push_back({run("Deeper"), run("\n", {{"header", int64_t(2)}}), run("Deepest"),
                       run("\n", {{"header", int64_t(3)}, {"align", std::string("center")}}), run("one"),
                       run("\n", {{"list", std::string("bullet")}}), run("two"),
                       run("\n", {{"list", std::string("bullet")}}), run("A quote"),
                       run("\n", {{"blockquote", true}})});
  Manuscript::Chapter two;
  two.title = "Two";
  // A chapter of a single page, so no separator belongs in it. "words" is 5 to 10, just before the
  // full stop, which the footnote test relies on.
  two.pages.push_back({run("Last words.\n")});
  manuscript.chapters = {one, two};
  return manuscript;
}

// Reads one file out of a zip package. A missing one is recorded as a failure but doesn't stop the
// test: the caller gets an empty string, so its later searches fail too. Tests that expect a file
// to be absent call zipEntryIn directly instead.
std::string entry(const std::string& package, const std::string& name) {
  auto bytes = zipEntryIn(package, name);
  EXPECT_TRUE(bytes) << "no " << name;
  return bytes.value_or("");
}

// The definition of the style named `name`, from its start tag to its end.
std::string styleNamed(const std::string& xml, const std::string& name) {
  // The closing quote belongs to the search: without it "Heading" would also find "Heading_20_1",
  // and "P2" would find "P20". A style that isn't defined gives an empty string, in which every
  // later search finds nothing.
  const size_t start = xml.find("<style:style style:name=\"" + name + "\"");
  if (start == std::string::npos) return "";
  const size_t close = xml.find('>', start);
  // A style without children is a single tag ending in "/>" and has no end tag of its own.
  // Searching on for "</style:style>" would run into the next style and return its properties as
  // well.
  if (xml[close - 1] == '/') return xml.substr(start, close + 1 - start);
  const size_t end = xml.find("</style:style>", close);
  // 14 is the length of "</style:style>", so the end tag is part of what is returned.
  return xml.substr(start, end + 14 - start);
}

// Each heading of a content document: its outline level, style and text.
using Heading = std::tuple<int, std::string, std::string>;
// Works by pattern, not by an XML parser: it finds only headings whose start tag has exactly the
// outline level and then the style name. The text comes back as it stands in the file, still
// escaped, which is why the expected values say "&lt;first&gt;".
std::vector<Heading> headingsOf(const std::string& content) {
  static const std::regex kHeading(
      "<text:h text:outline-level=\"(\\d+)\" text:style-name=\"([^\"]+)\">(.*?)</text:h>");
  std::vector<Heading> found;
  for (auto it = std::sregex_iterator(content.begin(), content.end(), kHeading); it != std::sregex_iterator();
       ++it)
    found.emplace_back(std::stoi((*it)[1]), (*it)[2], (*it)[3]);
  return found;
}

// The paragraphs' text in order (headings and list items too), markup left out.
std::vector<std::string> paragraphsOf(const std::string& content) {
  // The space or ">" after the letter keeps longer tag names that begin the same way, such as
  // text:page-number, from counting as paragraphs. The match ends at the first closing p or h tag,
  // so a paragraph nested in another would cut the outer one short.
  static const std::regex kParagraph("<text:(p|h)[ >].*?</text:(p|h)>");
  // Tags are removed without leaving anything in their place, so text on both sides of a tab runs
  // together: "Jane Doe<text:tab/>about 100 words" becomes "Jane Doeabout 100 words".
  static const std::regex kTags("<[^>]+>");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(content.begin(), content.end(), kParagraph);
       it != std::sregex_iterator(); ++it)
    found.push_back(std::regex_replace(it->str(), kTags, ""));
  return found;
}

// The font size a style sheet gives `selector`, in em.
double cssSize(const std::string& css, const std::string& selector) {
  // The line break before the selector and the " {" after it make it match a whole rule: "h1"
  // finds neither "h1.book-title {" nor a longer selector that ends in h1. So the style sheet has
  // to start each rule on a line of its own.
  const size_t rule = css.find("\n" + selector + " {");
  if (rule == std::string::npos) return 0;
  const size_t size = css.find("font-size:", rule);
  // A size found after the rule's closing brace belongs to a later rule. Returning 0 makes the
  // caller's check that sizes are above 1 fail, rather than letting it compare another rule's
  // size.
  if (size == std::string::npos || size > css.find('}', rule)) return 0;
  // Skips the 10 characters of "font-size:"; stod then reads the number and stops at the unit.
  return std::stod(css.substr(size + 10));
}

}  // namespace

TEST(ExportOdt, ABooksTitleChaptersAndHeadingsAreNamedHeadingStylesSizedByLevel) {
  const std::string package = ExportService::_odtBytes(book(), false);
  const std::string content = entry(package, "content.xml");
  const std::string styles = entry(package, "styles.xml");

  // The book's title is a paragraph (text:p) in the Title style and not a heading, so it is
  // checked here and is absent from the list of headings below.
  EXPECT_NE(content.find("<text:p text:style-name=\"Title\">Sea &amp; Sky</text:p>"), std::string::npos)
      << content;
  // The chapters are level 1, the pages' headings 1 to 3 the levels below.
  const std::vector<Heading> expected = {{1, "Heading_20_1", "One &lt;first&gt;"},
                                         {2, "Heading_20_2", "Storm"},
                                         {3, "Heading_20_3", "Deeper"},
                                         {4, "P2", "Deepest"},
                                         {1, "Heading_20_1", "Two"}};
  // A page's header n comes out at level n + 1, since the chapter takes level 1: "Deeper" has
  // header 2 and becomes level 3. Comparing the whole list also proves that no other paragraph,
  // such as "Centred", became a heading.
  EXPECT_EQ(headingsOf(content), expected);
  // The centred heading keeps its level's style beneath its own.
  const std::string centred = styleNamed(content, "P2");
  EXPECT_NE(centred.find("style:parent-style-name=\"Heading_20_4\""), std::string::npos) << centred;
  EXPECT_NE(centred.find("fo:text-align=\"center\""), std::string::npos) << centred;
  // Sizes are the named styles': LibreOffice drops a percentage in a style without a parent.
  EXPECT_EQ(content.find("fo:font-size"), std::string::npos) << content;

  // One expected named style of styles.xml. Display is compared only where outline isn't 0, so it
  // stays empty for Title and Subtitle.
  struct Level {
    const char* style;
    const char* display;
    const char* size;
    int outline;  // 0: not a heading
  };
  for (const Level& level :
       {Level{"Title", "", "24pt", 0}, Level{"Subtitle", "", "16pt", 0},
        Level{"Heading_20_1", "Heading 1", "20pt", 1}, Level{"Heading_20_2", "Heading 2", "18pt", 2},
        Level{"Heading_20_3", "Heading 3", "16pt", 3}, Level{"Heading_20_4", "Heading 4", "14pt", 4}}) {
    SCOPED_TRACE(level.style);
    const std::string style = styleNamed(styles, level.style);
    // An assertion, as every check after it would fail on an empty string with a less clear
    // message.
    ASSERT_FALSE(style.empty()) << styles;
    EXPECT_NE(style.find(std::string("fo:font-size=\"") + level.size + "\""), std::string::npos) << style;
    EXPECT_NE(style.find("style:parent-style-name=\"Heading\""), std::string::npos) << style;
    if (level.outline) {
      EXPECT_NE(style.find(std::string("style:display-name=\"") + level.display + "\""), std::string::npos)
          << style;
      EXPECT_NE(style.find("style:default-outline-level=\"" + std::to_string(level.outline) + "\""),
                std::string::npos);
    }
    // A chapter starts a new page, nothing else does.
    EXPECT_EQ(style.find("fo:break-before=\"page\"") != std::string::npos, level.outline == 1) << style;
  }
  EXPECT_NE(styleNamed(styles, "Heading").find("fo:font-weight=\"bold\""), std::string::npos);
  EXPECT_NE(styles.find("<style:default-style style:family=\"paragraph\">"), std::string::npos);
  // The closing tags are part of the search, which ties the 12pt to a default style; a named style
  // of the same size wouldn't satisfy it.
  EXPECT_NE(styles.find("fo:font-size=\"12pt\"/></style:default-style>"), std::string::npos)
      << "the text stays 12 pt";
  EXPECT_EQ(styles.find("<style:header>"), std::string::npos) << "a book has no manuscript header";
}

TEST(ExportOdt, TheTitlePageNamesTheAuthorAndTheContactLines) {
  // The author is "Jane & Joe" while the first contact line is "Jane Doe". Because they differ, a
  // standard manuscript prints both; the submission test further down covers the case where they
  // are the same.
  const std::vector<std::string> contact = {"Jane Doe", "1 Harbour Road", "jane@example.com"};
  struct Case {
    bool standard;
    std::vector<std::string> front;  // the paragraphs before the first chapter
    const char* header;              // a standard manuscript's, before the page number
  };
  // The two layouts order the same facts differently: a book gives title, author, then contact; a
  // standard manuscript gives author with word count, contact, then the title and "by" the author.
  const Case cases[] = {
      {false, {"Sea &amp; Sky", "Jane &amp; Joe", "Jane Doe", "1 Harbour Road", "jane@example.com"}, nullptr},
      // The word count at the right margin of the first line (the tab before it has no text).
      {true,
       {"Jane &amp; Joeabout 100 words", "Jane Doe", "1 Harbour Road", "jane@example.com", "Sea &amp; Sky",
        "by Jane &amp; Joe"},
       "<text:p text:style-name=\"Header\">Jane &amp; Joe / Sea &amp; Sky / <text:page-number"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.standard ? "standard manuscript" : "book");
    const std::string package = ExportService::_odtBytes(book("Jane & Joe", contact), each.standard);
    const std::string content = entry(package, "content.xml");
    auto paragraphs = paragraphsOf(content);
    // Must come before the slice and the index below: with fewer paragraphs, begin() + size would
    // pass the end. It asks for one more than the front matter, as the paragraph after it is read
    // too.
    ASSERT_GT(paragraphs.size(), each.front.size());
    EXPECT_EQ(std::vector<std::string>(paragraphs.begin(), paragraphs.begin() + each.front.size()),
              each.front);
    // The chapter's title follows at once, so the title page holds nothing beyond the expected
    // lines.
    EXPECT_EQ(paragraphs[each.front.size()], "One &lt;first&gt;");
    // The header is null for the book case and may only be used in the other branch, since
    // searching for a null pointer is undefined.
    if (!each.standard) {
      EXPECT_NE(content.find("<text:p text:style-name=\"Subtitle\">Jane &amp; Joe</text:p>"),
                std::string::npos);
    } else {
      EXPECT_NE(entry(package, "styles.xml").find(each.header), std::string::npos);
    }
  }
}

// The bytes of a standard manuscript without an author, kept beside the tests.
TEST(ExportOdt, AStandardManuscriptIsWrittenAsItWas) {
  const std::string data = std::string(PLOTLOOM_TEST_DATA) + "/";
  // Uses the plain book, with no author, contact lines or chapter ids. The two files are compared
  // byte for byte, so a wanted change to this output, or to the text of book(), means updating the
  // stored files as well.
  const std::string package = ExportService::_odtBytes(book(), true);
  EXPECT_EQ(entry(package, "content.xml"), readFile(data + "standard-manuscript-content.xml"));
  EXPECT_EQ(entry(package, "styles.xml"), readFile(data + "standard-manuscript-styles.xml"));
}

// --- What a preset chooses, in every format ---------------------------------------------------

namespace {

// The same book with ids on its chapters, which book() leaves empty. Options that choose chapters
// name them by these ids.
Manuscript bookWithIds(std::string author = "", std::vector<std::string> contact = {}) {
  Manuscript manuscript = book(std::move(author), std::move(contact));
  manuscript.chapters[0].id = "c-1";
  manuscript.chapters[1].id = "c-2";
  return manuscript;
}

// Options for a format with everything else at its default. The separator is filled in even when
// the pages run on or break, so those cases show that it has no effect unless kSeparator is
// chosen.
ExportOptions optionsFor(ExportFormat format, PageSeparation pages = PageSeparation::kRunOn,
                         std::string separator = "#") {
  ExportOptions options(format);
  options.pages = pages;
  options.separator = std::move(separator);
  return options;
}

// What a reader of each format sees as text: ODT's content and an e-book's first chapter, their
// paragraphs one a line; Markdown and text as they are.
std::string readable(const std::string& bytes, ExportFormat format,
                     const std::string& chapterFile = "chapter-1") {
  // Covers the paragraph tags of both ODT (text:p, text:h) and XHTML (p, h1 to h4, li), so one
  // pattern serves both. Attributes are allowed for by the space after the name.
  static const std::regex kParagraph("<(text:p|text:h|p|h[1-4]|li)[ >].*?</(text:p|text:h|p|h[1-4]|li)>");
  static const std::regex kTags("<[^>]+>");
  std::string xml;
  if (format == ExportFormat::kOdt)
    xml = entry(bytes, "content.xml");
  else if (format == ExportFormat::kEpub)
    xml = entry(bytes, "OEBPS/" + chapterFile + ".xhtml");
  else
    return bytes;
  // Every paragraph ends in a line break, so "Centred\nDeeper\n" in an expectation means that the
  // two paragraphs are direct neighbours, with not even an empty one between them.
  std::string lines;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), kParagraph); it != std::sregex_iterator(); ++it)
    lines += std::regex_replace(it->str(), kTags, "") + "\n";
  return lines;
}

}  // namespace

TEST(ExportPreset, PagesRunOnStartNewPagesOrStandApartByTheSeparatorInEachFormat) {
  struct Case {
    ExportFormat format;
    PageSeparation pages;
    const char* separator;
    const char* between;  // what stands between the end of one page and the start of the next
  };
  // In Markdown the book's title takes "#", the chapters "##" and a page's header n has n + 2
  // marks, so "Deeper" with header 2 is "#### Deeper". The spaces around " # " are dropped in the
  // output. A page break leaves no trace in the text, so its rows expect the same as running on;
  // for ODT the loop below checks the break itself.
  const Case cases[] = {
      {ExportFormat::kOdt, PageSeparation::kRunOn, "#", "Centred\nDeeper\n"},
      {ExportFormat::kOdt, PageSeparation::kSeparator, "* * *", "Centred\n* * *\nDeeper\n"},
      {ExportFormat::kEpub, PageSeparation::kRunOn, "#", "Centred\nDeeper\n"},
      {ExportFormat::kEpub, PageSeparation::kPageBreak, "#", "Centred\nDeeper\n"},
      {ExportFormat::kEpub, PageSeparation::kSeparator, "§", "Centred\n§\nDeeper\n"},
      {ExportFormat::kMarkdown, PageSeparation::kRunOn, "#", "Centred\n\n#### Deeper"},
      {ExportFormat::kMarkdown, PageSeparation::kPageBreak, "#", "Centred\n\n#### Deeper"},
      // Escaped: a line of "#" alone would be an empty heading, "***" a rule.
      {ExportFormat::kMarkdown, PageSeparation::kSeparator, " # ", "Centred\n\n\\#\n\n#### Deeper"},
      {ExportFormat::kMarkdown, PageSeparation::kSeparator, "***", "Centred\n\n\\*\\*\\*\n\n#### Deeper"},
      {ExportFormat::kText, PageSeparation::kRunOn, "#", "Centred\n\nDeeper"},
      {ExportFormat::kText, PageSeparation::kPageBreak, "#", "Centred\n\nDeeper"},
      {ExportFormat::kText, PageSeparation::kSeparator, "#", "Centred\n\n#\n\nDeeper"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string(ExportService::nameOf(each.format)) + ", " +
                 std::string(ExportOptions::nameOf(each.pages)) + " \"" + each.separator + "\"");
    const std::string text =
        readable(ExportService::_bytes(bookWithIds(), optionsFor(each.format, each.pages, each.separator)),
                 each.format);
    EXPECT_NE(text.find(each.between), std::string::npos) << text;
  }
  // In ODT (and so DOCX and PDF) a page break starts each page after a chapter's first on a page
  // of its own, with nothing else between them.
  for (auto pages : {PageSeparation::kRunOn, PageSeparation::kPageBreak}) {
    SCOPED_TRACE(ExportOptions::nameOf(pages));
    const std::string package = ExportService::_bytes(bookWithIds(), optionsFor(ExportFormat::kOdt, pages));
    const std::string content = entry(package, "content.xml");
    // The match points into content, so content has to be a named string that outlives it, not a
    // temporary.
    std::smatch found;
    ASSERT_TRUE(std::regex_search(
        content, found, std::regex("<text:h text:outline-level=\"3\" text:style-name=\"([^\"]+)\">Deeper")))
        << content;
    // When pages run on, the heading may use a named style, which is defined in styles.xml.
    // styleNamed then finds nothing in content.xml and returns an empty string, which rightly
    // counts as having no page break.
    EXPECT_EQ(styleNamed(content, found[1]).find("fo:break-before=\"page\"") != std::string::npos,
              pages == PageSeparation::kPageBreak);
    // Both ways must read the same as the ordinary book: the break lives in the style and adds no
    // paragraph.
    EXPECT_EQ(readable(package, ExportFormat::kOdt),
              readable(ExportService::_odtBytes(bookWithIds(), false), ExportFormat::kOdt));
  }
}

TEST(ExportPreset, OnlyTheChaptersChosenGoOutInTheBooksOrder) {
  struct Case {
    std::vector<std::string> chosen;
    std::vector<std::string> titles;  // of the chapters that go out
  };
  // No choice means the whole book. The third case names the chapters in reverse and still gets
  // the book's order; the fourth shows that an unknown id is passed over as long as another one is
  // found.
  const Case cases[] = {
      {{}, {"One <first>", "Two"}},
      {{"c-2"}, {"Two"}},
      {{"c-2", "c-1"}, {"One <first>", "Two"}},
      {{"gone", "c-1"}, {"One <first>"}},
  };
  for (auto format :
       {ExportFormat::kOdt, ExportFormat::kEpub, ExportFormat::kMarkdown, ExportFormat::kText}) {
    for (const auto& each : cases) {
      SCOPED_TRACE(std::string(ExportService::nameOf(format)) + ", " + std::to_string(each.chosen.size()) +
                   " chosen");
      ExportOptions options(format);
      options.chapterIds = each.chosen;
      const std::string bytes = ExportService::_bytes(bookWithIds(), options);
      std::string text;
      if (format == ExportFormat::kEpub) {
        // Tries both file names, so the test doesn't depend on whether a lone second chapter is
        // numbered 1 or 2. It asks zipEntryIn first because entry would record a failure for a
        // file that is rightly absent.
        for (size_t i = 1; i <= 2; ++i)
          if (zipEntryIn(bytes, "OEBPS/chapter-" + std::to_string(i) + ".xhtml"))
            text += readable(bytes, format, "chapter-" + std::to_string(i));
      } else {
        text = readable(bytes, format);
      }
      // Undoes each format's escaping so that one list of plain titles serves all four: "&lt;" and
      // "&gt;" in ODT and EPUB, a backslash before "<" or ">" in Markdown. Plain text needs
      // nothing.
      if (format != ExportFormat::kMarkdown && format != ExportFormat::kText) {
        text = std::regex_replace(text, std::regex("&lt;"), "<");
        text = std::regex_replace(text, std::regex("&gt;"), ">");
      } else if (format == ExportFormat::kMarkdown) {
        text = std::regex_replace(text, std::regex("\\\\([<>])"), "$1");
      }
      // Each title is checked both ways, present when chosen and absent when not. The search minds
      // upper and lower case, so the list item "two" in the first chapter isn't taken for the
      // title "Two".
      for (const char* title : {"One <first>", "Two"}) {
        const bool expected = std::find(each.titles.begin(), each.titles.end(), title) != each.titles.end();
        EXPECT_EQ(text.find(title) != std::string::npos, expected) << title << " in " << text;
      }
      // The prose must go with its title. "Two" is the book's last chapter, so it is at the back
      // of the list whenever it is expected at all.
      EXPECT_EQ(text.find("Last words.") != std::string::npos, each.titles.back() == "Two") << text;
    }
  }
  // A preset whose chapters are all gone exports nothing rather than the whole book.
  ExportOptions gone(ExportFormat::kMarkdown);
  gone.chapterIds = {"gone"};
  // The choice isn't empty here, it only matches nothing. Treating the two alike would send out
  // every chapter, so this case has to throw.
  EXPECT_THROW(ExportService::_bytes(bookWithIds(), gone), ExportError);
}

TEST(ExportPreset, WithoutATitlePageTheBookStartsAtItsFirstChapter) {
  for (bool standard : {false, true}) {
    SCOPED_TRACE(standard ? "standard manuscript" : "book");
    ExportOptions options(ExportFormat::kOdt, standard);
    // Author and contact lines are still passed in, which shows that the option removes them from
    // the front and not merely that there was nothing to print.
    options.titlePage = false;
    const std::string package = ExportService::_bytes(bookWithIds("Jane Doe", {"1 Harbour Road"}), options);
    const auto paragraphs = paragraphsOf(entry(package, "content.xml"));
    ASSERT_FALSE(paragraphs.empty());
    EXPECT_EQ(paragraphs.front(), "One &lt;first&gt;");
    if (standard) {
      EXPECT_NE(entry(package, "styles.xml").find("Jane Doe / Sea &amp; Sky / <text:page-number"),
                std::string::npos)
          << "the header still names the book";
    }
  }
  ExportOptions options(ExportFormat::kEpub);
  options.titlePage = false;
  const std::string epub = ExportService::_bytes(bookWithIds("Jane Doe"), options);
  // Leaving the page out of the package isn't enough: the checks below also look in the package
  // document and the navigation, where a reference to the absent file would be a broken link.
  EXPECT_EQ(zipEntryIn(epub, "OEBPS/title.xhtml"), std::nullopt);
  const std::string opf = entry(epub, "OEBPS/content.opf");
  EXPECT_EQ(opf.find("title.xhtml"), std::string::npos) << opf;
  // The spine has to open with the first chapter; the exact text shows that no other item comes
  // before it.
  EXPECT_NE(opf.find("<spine>\n<itemref idref=\"c1\"/>"), std::string::npos) << opf;
  EXPECT_NE(opf.find("<dc:creator id=\"creator\">Jane Doe</dc:creator>"), std::string::npos)
      << "the author stays named";
  EXPECT_EQ(entry(epub, "OEBPS/nav.xhtml").find("title.xhtml"), std::string::npos);
}

// A submission as agents and editors ask for it.
TEST(ExportPreset, AStandardManuscriptHasTheSubmissionTitlePageAndHashesBetweenScenes) {
  const std::string package = ExportService::_odtBytes(
      bookWithIds("Jane Doe", {"Jane Doe", "1 Harbour Road", "jane@example.com"}), true);
  const std::string content = entry(package, "content.xml");
  const auto paragraphs = paragraphsOf(content);
  // The contact block begins with the author's name, so that line carries the word count and the
  // name stands there once. With an author unlike the first contact line, the name would get a
  // line of its own above them.
  const std::vector<std::string> front = {"Jane Doeabout 100 words", "1 Harbour Road", "jane@example.com",
                                          "Sea &amp; Sky",           "by Jane Doe",    "One &lt;first&gt;"};
  ASSERT_GT(paragraphs.size(), front.size());
  EXPECT_EQ(std::vector<std::string>(paragraphs.begin(), paragraphs.begin() + front.size()), front)
      << "the author's name is not repeated when the contact lines start with it";
  // The count at the right margin of the first line, the name at the left.
  std::smatch first;
  ASSERT_TRUE(std::regex_search(
      content, first,
      std::regex("<text:p text:style-name=\"(P\\d+)\">Jane Doe<text:tab/>about 100 words</text:p>")))
      << content;
  EXPECT_NE(
      styleNamed(content, first[1]).find("<style:tab-stop style:position=\"6.5in\" style:type=\"right\"/>"),
      std::string::npos);
  // The title about halfway down the page, centred; "by" the author centred under it.
  std::smatch title;
  ASSERT_TRUE(std::regex_search(content, title,
                                std::regex("<text:p text:style-name=\"(P\\d+)\">Sea &amp; Sky</text:p>")));
  const std::string titleStyle = styleNamed(content, title[1]);
  EXPECT_NE(titleStyle.find("fo:text-align=\"center\""), std::string::npos) << titleStyle;
  std::smatch below;
  ASSERT_TRUE(std::regex_search(titleStyle, below, std::regex("fo:margin-top=\"([0-9.]+)in\"")))
      << titleStyle;
  // With 3 * 0.19 = 0.57 added, the margin above the title must come to 4.25 within 0.01, so it
  // has to lie at about 3.68 inches.
  EXPECT_NEAR(std::stod(below[1]) + 3 * 0.19, 4.25, 0.01) << "halfway down the nine inches of text";
  // Scenes that run on are apart by a "#" centred on its own line; a chapter starts a new page.
  const auto hash = std::find(paragraphs.begin(), paragraphs.end(), "#");
  // Guards the two lines below, which read the neighbours of the place found.
  ASSERT_NE(hash, paragraphs.end());
  EXPECT_EQ(*(hash - 1), "Centred");
  EXPECT_EQ(*(hash + 1), "Deeper");
  // The first chapter has two pages and so one gap; the second has a single page. One "#" in all
  // therefore means none before, after or between chapters.
  EXPECT_EQ(std::count(paragraphs.begin(), paragraphs.end(), "#"), 1)
      << "only between scenes, never after a chapter's last";
  std::smatch separator;
  ASSERT_TRUE(
      std::regex_search(content, separator, std::regex("<text:p text:style-name=\"(P\\d+)\">#</text:p>")));
  // The zero indent matters as much as the alignment: a first-line indent would push the sign off
  // the centre. The two attributes are searched as one string, so they must be written next to
  // each other in this order.
  EXPECT_NE(styleNamed(content, separator[1]).find("fo:text-align=\"center\" fo:text-indent=\"0in\""),
            std::string::npos);
  std::smatch chapter;
  // The second chapter is the one looked at. Its heading has an automatic style here, not
  // Heading_20_1, so the page break has to be found in that style in content.xml.
  ASSERT_TRUE(std::regex_search(
      content, chapter, std::regex("<text:h text:outline-level=\"1\" text:style-name=\"(P\\d+)\">Two")));
  EXPECT_NE(styleNamed(content, chapter[1]).find("fo:break-before=\"page\""), std::string::npos);
}

TEST(ExportPreset, TheWordCountIsRoundedAsManuscriptsGiveIt) {
  struct Case {
    int64_t words;
    const char* shown;
  };
  // The cases sit at the edges of the rules. No words give no text, and a few give at least 100,
  // though 12 would round to 0. Up to there and beyond it goes to the nearest hundred: 149 gives
  // 100, 150 gives 200, 39,949 gives 39,900. From about 40,000 it goes to the nearest thousand:
  // 40,499 gives 40,000, where hundreds would give 40,500. Halves go up, as 87,500 shows.
  for (const Case& each : {Case{0, ""}, Case{12, "about 100 words"}, Case{149, "about 100 words"},
                           Case{150, "about 200 words"}, Case{7'449, "about 7,400 words"},
                           Case{39'949, "about 39,900 words"}, Case{39'950, "about 40,000 words"},
                           Case{40'499, "about 40,000 words"}, Case{87'312, "about 87,000 words"},
                           Case{87'500, "about 88,000 words"}, Case{1'234'567, "about 1,235,000 words"}}) {
    EXPECT_EQ(ExportService::roughWordCount(each.words), each.shown) << each.words;
  }
}

TEST(ExportEpub, HeadingsAreHeadingsOfTheirLevelInSizesThatShowItEachChapterInItsOwnFile) {
  const std::string package = ExportService::_epubBytes(book());
  const std::string chapter = entry(package, "OEBPS/chapter-1.xhtml");
  // The chapter's title is the h1, so a page's header 1 becomes h2 and so on down. Alignment is
  // written on the element itself, while the sizes come from the style sheet.
  for (const char* heading : {"<h1>One &lt;first&gt;</h1>", "<h2>Storm</h2>", "<h3>Deeper</h3>",
                              "<h4 style=\"text-align:center;\">Deepest</h4>"})
    EXPECT_NE(chapter.find(heading), std::string::npos) << heading << " in " << chapter;
  EXPECT_NE(entry(package, "OEBPS/chapter-2.xhtml").find("<h1>Two</h1>"), std::string::npos);
  EXPECT_NE(entry(package, "OEBPS/title.xhtml").find("<h1 class=\"book-title\">Sea &amp; Sky</h1>"),
            std::string::npos);
  const std::string opf = entry(package, "OEBPS/content.opf");
  // Also fixes the reading order, title page first, and by ending at "</spine>" shows that nothing
  // follows the last chapter.
  EXPECT_NE(
      opf.find("<itemref idref=\"title\"/>\n<itemref idref=\"c1\"/>\n<itemref idref=\"c2\"/>\n</spine>"),
      std::string::npos)
      << opf;

  // Each level smaller than the one above and larger than the text.
  const std::string css = entry(package, "OEBPS/style.css");
  // Starts above any expected size, so that the first selector is tested only against the text.
  // From then on each must be strictly smaller than the one before; a rule that is missing gives 0
  // and fails the check against 1.
  double above = 100;
  for (const char* selector : {"h1.book-title", "h1", "h2", "h3", "h4"}) {
    SCOPED_TRACE(selector);
    const double size = cssSize(css, selector);
    EXPECT_GT(size, 1.0) << css;
    EXPECT_LT(size, above);
    above = size;
  }
  EXPECT_NE(css.find("section { page-break-before: always; break-before: page; }"), std::string::npos);
}

TEST(ExportEpub, TheAuthorIsTheCreatorWhenOneIsSet) {
  const std::string creator =
      "<dc:creator id=\"creator\">Jane &amp; Joe</dc:creator>\n"
      "<meta refines=\"#creator\" property=\"role\" scheme=\"marc:relators\">aut</meta>\n";
  struct Case {
    const char* author;  // as typed in the details
    bool named;
  };
  NovelProject project("6f1c2a4e-1111-4222-8333-444455556666", "Sea & Sky", "/nowhere", {});
  // An author of nothing but spaces and a tab counts as none. Spaces around a name are dropped: "
  // Jane & Joe " must come out as "Jane &amp; Joe".
  for (const Case& each : {Case{"", false}, Case{" \t ", false}, Case{"  Jane & Joe ", true}}) {
    SCOPED_TRACE(std::string("author \"") + each.author + "\"");
    const Manuscript manuscript = Manuscript::of(project, NovelDetails(each.author, ""));
    const std::string package = ExportService::_epubBytes(manuscript);
    const std::string opf = entry(package, "OEBPS/content.opf");
    const std::string title = entry(package, "OEBPS/title.xhtml");
    // With no author the element has to be absent altogether, not present and empty; the same goes
    // for the line on the title page.
    EXPECT_EQ(opf.find("dc:creator") != std::string::npos, each.named) << opf;
    EXPECT_EQ(title.find("<p class=\"author\">") != std::string::npos, each.named) << title;
    if (!each.named) continue;
    // The neighbours on both sides are part of the search, so it fixes the place of the creator as
    // well, between title and language.
    EXPECT_NE(opf.find("</dc:title>\n" + creator + "<dc:language>"), std::string::npos) << opf;
    EXPECT_NE(title.find("<p class=\"author\">Jane &amp; Joe</p>"), std::string::npos) << title;
  }
}

// --- The story notes as a document ---------------------------------------------------------------

namespace {

// In the writer's order, kinds mixed: what goes first in the document is the kind, then the order.
StoryNotes someStoryNotes() {
  auto note = [](StoryNote::Kind kind, std::string name, std::vector<std::string> others = {},
                 std::string summary = "", std::string notes = "") {
    auto made = std::make_shared<StoryNote>();
    // The id is copied from the name before the name is moved from below; the other way round it
    // could be left empty.
    made->id = name;
    made->kind = kind;
    made->name = std::move(name);
    made->alsoCalled = std::move(others);
    made->summary = std::move(summary);
    made->notes = std::move(notes);
    return made;
  };
  // Each entry brings a case of its own: "Saint-Malo" has no other names, "Maren" a blank one
  // among them and spaces around her summary, the third has a blank name, and "Old Tom" has a name
  // alone. The characters are kept apart so that grouping them has something to do.
  return {note(StoryNote::Kind::kPlace, "Saint-Malo", {}, "the harbour town"),
          note(StoryNote::Kind::kCharacter, "Maren", {"Mare", " ", "the keeper\u2019s girl"},
               " the keeper's daughter, afraid of boats ", "Born the winter the light failed.\n\n  Never *learnt* to swim.\n"),
          note(StoryNote::Kind::kNote, "  "),
          note(StoryNote::Kind::kCharacter, "Old Tom")};
}

}  // namespace

TEST(ExportStoryNotes, EntriesGoByKindEachWithItsNamesSummaryAndNotes) {
  const Manuscript notes = Manuscript::ofStoryNotes("Sea & Sky", someStoryNotes(), NovelDetails("Jane Doe", "1 Road"));
  EXPECT_EQ(notes.title, "Sea & Sky: Story Notes");
  EXPECT_EQ(notes.author, "Jane Doe");
  // The details do have a contact line, "1 Road"; a document of story notes leaves it out.
  EXPECT_TRUE(notes.contact.empty());
  // Without a book title the colon goes too, rather than leaving ": Story Notes".
  EXPECT_EQ(Manuscript::ofStoryNotes("", {}).title, "Story Notes");

  // The blank other name is skipped, the summary loses its outer spaces, and the blank name
  // becomes "Unnamed". Notes are plain text: a blank line parts paragraphs, leading spaces go, and
  // the typed asterisks are escaped, unlike the ones the export itself adds for bold and italics.
  // An entry with nothing to say keeps its heading.
  EXPECT_EQ(ExportService::_markdown(notes),
            "# Sea & Sky: Story Notes\n\n"
            "## Characters\n\n"
            "### Maren\n\n"
            "**Also called:** Mare, the keeper\u2019s girl\n\n"
            "*the keeper's daughter, afraid of boats*\n\n"
            "Born the winter the light failed.\n\n"
            "Never \\*learnt\\* to swim.\n\n"
            "### Old Tom\n\n"
            "## Places\n\n"
            "### Saint-Malo\n\n"
            "*the harbour town*\n\n"
            "## Notes\n\n"
            "### Unnamed\n");

  // In the ODT, the kinds are chapters and the entries their headings, in the styles word
  // processors know.
  const std::string content = entry(ExportService::_odtBytes(notes, false), "content.xml");
  const std::vector<Heading> headings = {{1, "Heading_20_1", "Characters"}, {2, "Heading_20_2", "Maren"},
                                         {2, "Heading_20_2", "Old Tom"},    {1, "Heading_20_1", "Places"},
                                         {2, "Heading_20_2", "Saint-Malo"}, {1, "Heading_20_1", "Notes"},
                                         {2, "Heading_20_2", "Unnamed"}};
  EXPECT_EQ(headingsOf(content), headings);
  const auto paragraphs = paragraphsOf(content);
  // Ends with the next entry's heading, which proves that nothing else follows Maren's notes. The
  // asterisks have no backslashes here, as ODT doesn't need them escaped.
  const std::vector<std::string> maren = {"Maren", "Also called: Mare, the keeper\u2019s girl",
                                          "the keeper's daughter, afraid of boats", "Born the winter the light failed.",
                                          "Never *learnt* to swim.", "Old Tom"};
  auto at = std::find(paragraphs.begin(), paragraphs.end(), "Maren");
  ASSERT_NE(at, paragraphs.end()) << testing::PrintToString(paragraphs);
  // The length is capped at what is left after "Maren": a document that ends early then fails the
  // comparison instead of being read past its end. The type is spelled out because size() is
  // unsigned and the distance is signed, and std::min needs one type for both.
  EXPECT_EQ(std::vector<std::string>(at, at + std::min<ptrdiff_t>(maren.size(), paragraphs.end() - at)), maren);
}

// --- The synopsis -----------------------------------------------------------------------------------

TEST(ExportSynopsis, ChaptersAsHeadingsEachPageWithItsTitleStatusAndSynopsis) {
  // Makes a page with prose by default, so that there is text which must stay out of the synopsis.
  // As with the story notes, the id is copied from the title before the title is moved.
  auto page = [](std::string title, std::string status, std::string synopsis, std::string content = "Words.") {
    auto made = std::make_shared<Page>();
    made->id = title;
    made->title = std::move(title);
    made->content = std::move(content);
    made->details.statusId = std::move(status);
    made->details.synopsis = std::move(synopsis);
    return made;
  };
  auto chapter = [](std::string title, std::vector<std::shared_ptr<Page>> pages) {
    auto made = std::make_shared<Chapter>();
    made->title = std::move(title);
    made->pages = std::move(pages);
    return made;
  };
  // The blank title must become "Untitled", the synopsis with a blank line two paragraphs, and a
  // page with neither status nor synopsis a bare heading. The chapter without pages still gets its
  // own heading.
  NovelProject project(
      "n1", "Sea & Sky", "/p",
      {chapter("Arrival", {page("Dusk", "first-draft", "Maren sees the *boats*.\n\n  She runs.  \n", "Never exported."),
                           page(" ", "", "")}),
       chapter("Storm", {page("Gale", "final", ""), page("Calm", "", "Nothing moves.")}), chapter("Empty", {})});
  const Manuscript synopsis = Manuscript::ofSynopsis(project, NovelDetails("Jane Doe", "1 Road"));
  EXPECT_EQ(synopsis.title, "Sea & Sky: Synopsis");
  EXPECT_EQ(synopsis.author, "Jane Doe");
  EXPECT_EQ(Manuscript::ofSynopsis(NovelProject("n", "", "/p", {})).title, "Synopsis");
  // The project sets no labels yet, so the ids "first-draft" and "final" are shown as "First
  // Draft" and "Final". An empty id gives no status line.
  EXPECT_EQ(ExportService::_markdown(synopsis),
            "# Sea & Sky: Synopsis\n\n"
            "## Arrival\n\n"
            "### Dusk\n\n"
            "**Status:** First Draft\n\n"
            "Maren sees the \\*boats\\*.\n\n"
            "She runs.\n\n"
            "### Untitled\n\n"
            "## Storm\n\n"
            "### Gale\n\n"
            "**Status:** Final\n\n"
            "### Calm\n\n"
            "Nothing moves.\n\n"
            "## Empty\n");

  // The novel's own labels name the status; the pages' text never goes out.
  project.statusLabels = {{"final", "Done", "#000000"}};
  // Built anew from the project, because the synopsis made above was put together before the
  // labels changed.
  const std::string content = entry(ExportService::_odtBytes(Manuscript::ofSynopsis(project), false), "content.xml");
  const std::vector<Heading> headings = {{1, "Heading_20_1", "Arrival"}, {2, "Heading_20_2", "Dusk"},
                                         {2, "Heading_20_2", "Untitled"}, {1, "Heading_20_1", "Storm"},
                                         {2, "Heading_20_2", "Gale"},     {2, "Heading_20_2", "Calm"},
                                         {1, "Heading_20_1", "Empty"}};
  EXPECT_EQ(headingsOf(content), headings);
  const auto paragraphs = paragraphsOf(content);
  auto at = std::find(paragraphs.begin(), paragraphs.end(), "Gale");
  ASSERT_NE(at, paragraphs.end()) << testing::PrintToString(paragraphs);
  // "Gale" could be the last paragraph if its status were lost; this keeps at[1] from reading past
  // the end.
  ASSERT_LT(at + 1, paragraphs.end());
  EXPECT_EQ(at[1], "Status: Done");
  EXPECT_EQ(std::find(paragraphs.begin(), paragraphs.end(), "Status: First Draft"), paragraphs.end())
      << "a label the novel does not have is no status";
  EXPECT_EQ(content.find("Never exported"), std::string::npos);
  EXPECT_TRUE(ExportService::offers(ExportContent::kSynopsis, ExportFormat::kMarkdown));
  EXPECT_TRUE(ExportService::offers(ExportContent::kSynopsis, ExportFormat::kOdt));
  EXPECT_FALSE(ExportService::offers(ExportContent::kSynopsis, ExportFormat::kEpub));
}

TEST(ExportComments, OdtCarriesThemOverTheirWordsTheOtherFormatsLeaveThemOut) {
  Manuscript manuscript = book();
  PageComment comment;
  comment.id = "k1";
  comment.text = "Check the <tide> tables";
  comment.createdAt = DateTime::parse("2024-02-01T09:15:00.000");
  comment.start = 13;  // "dark" in "Storm\nIt was dark and  wet."
  comment.end = 17;
  // One list of comments for each page, in the order of the pages. The chapter has two pages and
  // only the first has a list, so the second counts as having no comments.
  manuscript.chapters[0].comments = {{comment}};
  const std::string odt = entry(ExportService::_odtBytes(manuscript, ExportOptions()), "content.xml");
  // The annotation's dc:date needs this namespace declared; without comments nothing uses it, and
  // the check on the plain book below expects it to be gone.
  EXPECT_NE(odt.find(" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"), std::string::npos);
  // The annotation opens inside the bold span, right before "dark", and its end mark comes after
  // the span closes. Both carry the same name, "comment1", which is what ties them into a range.
  EXPECT_NE(odt.find("<office:annotation office:name=\"comment1\"><dc:date>2024-02-01T09:15:00.000</dc:date>"
                     "<text:p>Check the &lt;tide&gt; tables</text:p></office:annotation>dark</text:span>"
                     "<office:annotation-end office:name=\"comment1\"/> and"),
            std::string::npos)
      << odt;
  // The prose is what it was without them.
  const std::string without = entry(ExportService::_odtBytes(book(), ExportOptions()), "content.xml");
  EXPECT_EQ(without.find("xmlns:dc"), std::string::npos) << "a book without comments is written as before";
  // An annotation holds a text:p within the paragraph it is in. It has to be cut out before
  // paragraphsOf runs, as the inner closing tag would otherwise end the outer paragraph early. The
  // end marks are single tags with a name of their own, hence the second alternative.
  static const std::regex kAnnotations("<office:annotation[ >].*?</office:annotation>|<office:annotation-end[^>]*>");
  EXPECT_EQ(paragraphsOf(std::regex_replace(odt, kAnnotations, "")), paragraphsOf(without));

  EXPECT_EQ(ExportService::_markdown(manuscript), ExportService::_markdown(book()));
  EXPECT_EQ(ExportService::_text(manuscript), ExportService::_text(book()));
  const std::string epub = ExportService::_epubBytes(manuscript);
  // Only the chapter file is compared, the place where the commented words are.
  EXPECT_EQ(entry(epub, "OEBPS/chapter-1.xhtml"), entry(ExportService::_epubBytes(book()), "OEBPS/chapter-1.xhtml"));
}

TEST(ExportComments, AsFootnotesEachIsMarkedAfterItsWordsAndNotedAfterItsChapter) {
  Manuscript manuscript = book();
  auto note = [](std::string text, size_t start, size_t end) {
    PageComment comment;
    comment.id = text;
    comment.text = std::move(text);
    comment.start = start;
    comment.end = end;
    return comment;
  };
  // "dark" on the first page; "Deeper" (across the end of its run) and "one" on the second; the
  // second chapter's "words", where two comments end together.
  manuscript.chapters[0].comments = {{note("Check the <tide> tables", 13, 17)},
                                     {note("a list?", 15, 18), note("too deep", 0, 6)}};
  // Both comments end at 10, so their marks meet before the full stop: "Last words[^4][^5]." The
  // one listed first gets the lower number.
  manuscript.chapters[1].comments = {{note("whose?", 5, 10), note("last", 0, 10)}};
  ExportOptions options;
  options.commentsAsFootnotes = true;

  struct Case {
    const char* format;
    std::string out;
    std::vector<std::string> expected;  // in this order
  };
  const std::string epub = ExportService::_epubBytes(manuscript, options);
  // Numbers follow where the comments end, not how they are listed: on the second page "too deep"
  // ends at 6 and gets 2, while "a list?", listed first, ends at 18 and gets 3. They run on
  // through the book, so the second chapter starts at 4, yet each chapter's notes stand at its own
  // end. In EPUB the mark and the note link to each other through "ref-n" and "note-n".
  const std::vector<Case> cases = {
      {"markdown",
       ExportService::_markdown(manuscript, options),
       {"It was **dark**[^1] and  wet.", "Deeper[^2]", "one[^3]",
        "[^1]: Check the \\<tide\\> tables\n"
        "[^2]: too deep\n[^3]: a list?\n",
        "## Two", "Last words[^4][^5].", "[^4]: whose?\n[^5]: last\n"}},
      {"text",
       ExportService::_text(manuscript, options),
       {"It was dark[1] and  wet.", "Deeper[2]", "one[3]",
        "[1] Check the <tide> tables\n[2] too deep\n[3] a list?\n", "Two", "Last words[4][5].",
        "[4] whose?\n[5] last\n"}},
      {"epub, first chapter",
       entry(epub, "OEBPS/chapter-1.xhtml"),
       {"<strong>dark</strong><a epub:type=\"noteref\" href=\"#note-1\" id=\"ref-1\"><sup>1</sup></a> and  "
        "wet.",
        "<li>one<a epub:type=\"noteref\" href=\"#note-3\" id=\"ref-3\"><sup>3</sup></a></li>",
        "<aside epub:type=\"footnote\" id=\"note-1\"><p><a href=\"#ref-1\">1</a> Check the &lt;tide&gt; "
        "tables</p></aside>",
        "<aside epub:type=\"footnote\" id=\"note-3\">", "</section>"}},
      {"epub, second chapter",
       entry(epub, "OEBPS/chapter-2.xhtml"),
       {"id=\"ref-4\"", "id=\"ref-5\"", "id=\"note-5\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // Each piece is searched for only after the end of the one before. Finding them all therefore
    // proves their order too, for example that the first chapter's notes come before "## Two".
    size_t from = 0;
    for (const auto& piece : c.expected) {
      const size_t at = c.out.find(piece, from);
      ASSERT_NE(at, std::string::npos) << piece << "\n in:\n" << c.out;
      from = at + piece.size();
    }
  }
  // The option changes nothing where comments go as comments.
  EXPECT_EQ(entry(ExportService::_odtBytes(manuscript, options), "content.xml"),
            entry(ExportService::_odtBytes(manuscript, ExportOptions()), "content.xml"));
}
