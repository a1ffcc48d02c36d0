// The text and Markdown readers: what a writer's file becomes, paragraph by paragraph.
#include "import/markdown_reader.hpp"
#include "import/text_reader.hpp"
#include "import_support.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace plotloom {
namespace {

using test::describe;

// One input and the paragraphs it must become, in the notation of test::describe: a kind such as
// h1, p or break, then the text with its formats as tags. Both readers' tables use it.
struct ReaderCase {
  const char* name;
  std::string input;
  std::vector<std::string> paragraphs;
};

TEST(MarkdownReader, ParagraphsAndFormats) {
  // The tags in an expected line do not follow the nesting of the source: strike around bold comes
  // out as bold around strike. Marks pair from the left, so in "a ~~b ~~c~~ d" the first two
  // strike out "b " and the third stays as text. A hard break inside emphasis closes the paragraph
  // and the next one takes up the italics again.
  const std::vector<ReaderCase> cases = {
      {"headings and paragraphs", "# One\n\nFirst words.\n\n## Two\n\nMore.\n", {"h1 One", "p First words.", "h2 Two", "p More."}},
      {"setext headings", "Title\n=====\n\nSub\n---\n", {"h1 Title", "h2 Sub"}},
      {"emphasis", "It was **dark** and *cold* and ***both***.",
       {"p It was <b>dark</b> and <i>cold</i> and <b><i>both</i></b>."}},
      {"underscores", "_soft_ and __loud__", {"p <i>soft</i> and <b>loud</b>"}},
      {"strike", "a ~~gone~~ word", {"p a <s>gone</s> word"}},
      {"strike around emphasis", "~~**all**~~", {"p <b><s>all</s></b>"}},
      {"an odd strike mark is text", "a ~~b ~~c~~ d", {"p a <s>b </s>c~~ d"}},
      {"an unmatched strike mark", "only ~~one", {"p only ~~one"}},
      {"escaped tildes are text", "\\~\\~not\\~\\~", {"p ~~not~~"}},
      {"inline html formats", "<u>under</u> <s>gone</s> <b>b</b>", {"p <u>under</u> <s>gone</s> <b>b</b>"}},
      {"other inline html is text", "a <span>b</span>", {"p a <span>b</span>"}},
      {"code", "use `x` here", {"p use <code>x</code> here"}},
      {"soft break is a space", "one\ntwo", {"p one two"}},
      {"hard break ends the paragraph", "*one  \ntwo*", {"p <i>one</i>", "p <i>two</i>"}},
      {"lists", "- a\n- b\n\n1. c\n2. d\n", {"p [bullet] a", "p [bullet] b", "p [ordered] c", "p [ordered] d"}},
      {"block quote", "> said\n> on\n\nafter", {"p [quote] said on", "p after"}},
      {"thematic breaks are scene separators", "a\n\n***\n\nb\n\n---\n\nc", {"p a", "p * * *", "p b", "p * * *", "p c"}},
      {"a lone # is a scene separator", "a\n\n#\n\nb", {"p a", "p #", "p b"}},
      {"links keep their text", "see [the map](http://x)", {"p see the map"}},
      {"images are left out", "a ![pic](p.png) b", {"p a  b"}},
      {"html blocks as text", "<div>\nhello\n</div>\n", {"p <div>", "p hello", "p </div>"}},
      {"code blocks as lines", "```\nline 1\nline 2\n```\n", {"p line 1", "p line 2"}},
      {"tildes in code stay", "~~~\na ~~b~~\n~~~\n\n`~~x~~`", {"p a ~~b~~", "p <code>~~x~~</code>"}},
      {"entities", "caf&eacute; &amp; tea", {"p caf\u00e9 & tea"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // Whole lists are compared, so a paragraph too many, too few or out of order fails as surely
    // as a wrong word.
    EXPECT_EQ(describe(MarkdownReader::parse(each.input, ImportProgress())), each.paragraphs);
  }
}

TEST(MarkdownReader, FrontMatterTitleAndLeftOut) {
  const auto document = MarkdownReader::parse(
      "---\ntitle: \"The Lighthouse\"\nauthor: J\n---\n\n# One\n\n![a](a.png) ![b](b.png)\n", ImportProgress());
  // The title loses the quotation marks it had in the front matter.
  EXPECT_EQ(document.title, "The Lighthouse");
  // Neither the title nor the author line becomes a paragraph. Of the two images only the space
  // between them is left, so the last entry is "p", the separator and that one space.
  EXPECT_EQ(describe(document), (std::vector<std::string>{"h1 One", "p  "}));
  EXPECT_EQ(document.leftOut.counts.at("images"), 2);
  // A rule that is never closed is no front matter.
  EXPECT_EQ(describe(MarkdownReader::parse("---\n\nwords\n", ImportProgress())),
            (std::vector<std::string>{"p * * *", "p words"}));
}

TEST(TextReader, LinesAreParagraphs) {
  test::TempDir home;
  // The bytes in the windows-1252 case are not valid UTF-8, as E9 is followed by a space; read in
  // that code page, E9 is é and 93 and 94 are the curly quotes. The byte order mark must leave no
  // character behind.
  const std::vector<ReaderCase> cases = {
      {"a line each", "One.\nTwo.\n", {"p One.", "p Two."}},
      {"blank lines space them", "One.\n\n\nTwo.", {"p One.", "p Two."}},
      {"indents and trailing blanks go", "\tOne.  \n    Two.\n", {"p One.", "p Two."}},
      {"windows line ends", "One.\r\nTwo.\r\n", {"p One.", "p Two."}},
      {"old mac line ends", "One.\rTwo.", {"p One.", "p Two."}},
      {"chapter lines stay text", "Chapter 1\nIt began.", {"p Chapter 1", "p It began."}},
      {"a form feed is a page break", "One.\n\fTwo.", {"p One.", "break", "p Two."}},
      {"byte order mark", "\xEF\xBB\xBFOne.", {"p One."}},
      {"windows-1252", "caf\xE9 \x93quoted\x94", {"p caf\u00e9 \u201Cquoted\u201D"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // The reader takes a path and not a string, so every case goes through a file, the same one
    // written anew each time.
    test::writeFile(home / "t.txt", each.input);
    EXPECT_EQ(describe(TextReader::read(home / "t.txt", "\u201Ct.txt\u201D", ImportProgress())), each.paragraphs);
  }
}

}  // namespace
}  // namespace plotloom
