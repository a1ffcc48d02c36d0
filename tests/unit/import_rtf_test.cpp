// RTF as a project's texts hold it, read into paragraphs.
#include "import/rtf_reader.hpp"
#include "services/import_service.hpp"

#include "imported_runs.hpp"

#include <gtest/gtest.h>

using namespace plotloom;
using namespace plotloom::test;

namespace {

// "{align=center}text|---|<bold>more</>": paragraphs between bars, a page break as "---".
std::string describe(const std::vector<ImportedParagraph>& paragraphs) {
  std::string out;
  for (const auto& paragraph : paragraphs) {
    // The loop variable is a reference, so comparing addresses finds the first paragraph even when
    // another has equal content. An empty paragraph adds nothing but its bar, which is how "a||b"
    // shows one in the middle.
    if (&paragraph != &paragraphs.front()) out += '|';
    // A page break is an entry of its own in the list; its formats and runs are not looked at.
    if (paragraph.kind == ImportedParagraph::Kind::kPageBreak) {
      out += "---";
      continue;
    }
    // Paragraph formats appear in braces only when there are some, so plain paragraphs stay bare
    // text.
    const std::string formats = formatsOf(paragraph.paragraph);
    if (!formats.empty()) out += "{" + formats + "}";
    out += describeRuns(paragraph.runs);
  }
  return out;
}

TEST(RtfReader, ReadsTextFormatsAndParagraphs) {
  struct Case {
    const char* what;
    std::string rtf;
    std::string paragraphs;
    // Empty unless a case says otherwise, and compared all the same: a case that names nothing
    // left out also proves that nothing was counted.
    std::map<std::string, int64_t> leftOut = {};
  };
  const Case cases[] = {
      {"tables of fonts and colours skipped, \\par and a backslash at a line end end paragraphs",
       "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
       "{\\colortbl;\\red255\\green255\\blue255;}\n{\\*\\expandedcolortbl;;}\n"
       "\\pard\\tx566\\pardirnatural\\partightenfactor0\n\n\\f0\\fs24 \\cf0 One\\\nTwo\\par Three}",
       "One|Two|Three"},
      {"character formats switched on and off",
       "{\\rtf1 a \\b bold\\b0  \\i it\\i0 {\\ul under}\\ul0 \\strike s\\strike0 \\uldb x\\ulnone "
       "y\\striked1 z}",
       "a <bold>bold</> <italic>it</><underline>under</><strike>s</><underline>x</>y<strike>z</>"},
      {"a group keeps its formats to itself; \\plain drops them",
       "{\\rtf1 x{\\b y{\\i z}}w\\b\\i both\\plain  none}",
       "x<bold>y</><bold italic>z</>w<bold italic>both</> none"},
      {"alignment until \\pard",
       "{\\rtf1\\pard\\qc Centre\\par\\pard\\qr Right\\par\\qj Just\\par\\pard\\ql Left}",
       "{align=center}Centre|{align=right}Right|{align=justify}Just|Left"},
      {"a line break ends the paragraph with the same formats", "{\\rtf1\\qc\\b one\\line two}",
       "{align=center}<bold>one</>|{align=center}<bold>two</>"},
      {"empty paragraphs kept, none after the last \\par", "{\\rtf1 a\\par\\par b\\par}", "a||b"},
      {"line ends in the source are no text, a page break is one", "{\\rtf1 a\r\nb\\page c}", "ab|---|c"},
      {"control characters dropped, the line and paragraph separators end the paragraph",
       "{\\rtf1 a\\u10?b\\'0dc\x01\\u8232?d\\u8233?e}", "abc|d|e"},
      {"named characters",
       "{\\rtf1 a\\tab b\\emdash c\\endash d\\lquote e\\rquote \\ldblquote f\\rdblquote\\bullet}",
       "a\tb\u2014c\u2013d\u2018e\u2019\u201Cf\u201D\u2022"},
      {"escapes and special spaces and hyphens",
       "{\\rtf1 \\{braces\\} back\\\\slash no\\~break soft\\-ly non\\_stop}",
       "{braces} back\\slash no\u00A0break softly non\u2011stop"},
      {"bytes in the code page", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'93q\\'94 na\xefve}",
       "caf\u00E9 \u201Cq\u201D na\u00EFve"},
      {"another code page", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", "\u041F\u0440\u0438"},
      {"two bytes to a character", "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0}", "\u3042"},
      {"the Macintosh character set", "{\\rtf1\\mac caf\\'8e}", "caf\u00E9"},
      {"\\u with its fallback characters skipped as \\uc says",
       "{\\rtf1\\uc1 caf\\u233e \\uc0\\u8364 x \\uc2\\u8220\\'93\\'94y{\\uc1\\u8221\\'94}\\uc2\\u8212 --z}",
       "caf\u00E9 \u20ACx \u201Cy\u201D\u2014z"},
      {"negative \\u, surrogate pairs and numbers that name no character",
       "{\\rtf1 \\u-4064?\\u-10179?\\u-8704?\\u-870487?\\u128512?\\u2000000?}", "\uF020\U0001F600\uFFFD\U0001F600\uFFFD"},
      {"destinations without body text",
       "{\\rtf1{\\fonttbl{\\f0 Times;}}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}"
       "{\\*\\generator X;}{\\*\\unknown hidden \\par}{\\header head}Body}",
       "Body"},
      {"pictures counted once, the alternative for older readers not at all",
       "{\\rtf1 a{\\pict\\pngblip 89504e47}b{\\*\\shppict{\\pict\\pngblip "
       "00}}{\\nonshppict{\\pict\\wmetafile8 00}}c"
       "{\\pict\\bin4 {}}}}d{\\shp{\\*\\shpinst{\\sp{\\sn pib}{\\sv {\\pict\\pngblip 00}}}}{\\shprslt{\\pict 00}}}}",
       "abcd",
       {{"images", 4}}},
      {"an attached picture with its placeholder character",
       "{\\rtf1\\ansi\\ansicpg1252 a{{\\NeXTGraphic pic.png \\width100 \\height100 \\noorient}\\'ac}b \\'ac}",
       "ab \u00AC",
       {{"images", 1}}},
      {"footnotes and annotations counted, their text left out",
       "{\\rtf1 text{\\footnote \\pard note\\par}more{\\*\\atnid J}{\\*\\atnauthor Jo}\\chatn"
       "{\\*\\annotation{\\*\\atndate 1}\\pard x\\par} end{\\*\\footnote y}}",
       "textmore end",
       {{"footnotes", 2}, {"comments", 1}}},
      {"a field gives its result",
       "{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"http://x\"}}{\\fldrslt{\\ul link}}} and "
       "{\\field{\\fldinst PAGE}{\\fldrslt 3}}}",
       "see <underline>link</> and 3"},
      {"list items told by their list text",
       "{\\rtf1\\pard\\ls1\\ilvl0{\\listtext\t\\uc0\\u8226 \t}one\\\n{\\listtext\t\\uc0\\u8226 \t}two\\\n"
       "\\pard\\ls2\\ilvl0{\\listtext\t1.\t}first\\par{\\pntext\\f1 b)\\tab}second\\par\\pard plain}",
       "{list=bullet}one|{list=bullet}two|{list=ordered}first|{list=ordered}second|plain"},
      {"tables counted, their cells kept as paragraphs",
       "{\\rtf1\\trowd\\cellx100\\cellx200\\pard\\intbl a\\cell b\\cell\\row\\trowd\\cellx100\\pard\\intbl "
       "c\\cell\\row"
       "\\pard after\\par\\trowd\\pard\\intbl d\\cell\\row}",
       "a|b|c|after|d",
       {{"tables", 2}}},
      {"hidden text left out", "{\\rtf1 shown{\\v hidden\\par}\\v  gone\\v0  back}", "shown back"},
      {"what follows the document's group is no part of it", "{\\rtf1 a}junk{\\rtf1 b}", "a"},
      {"a file cut short keeps what it has", "{\\rtf1 a\\par{\\b b", "a|<bold>b</>"},
  };
  // The picture case counts four: the bare \pict, the one in \shppict, the one with \bin4 and the
  // one in \shpinst. Those in \nonshppict and \shprslt are second copies for older readers. \bin4
  // takes the next four bytes as data, braces included, so only the fifth character, a closing
  // brace, ends the group. Rows that follow each other are one table, and the paragraph between
  // rows in the table case starts a second.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so counts from one input cannot reach the comparison of the next.
    ImportLeftOut leftOut;
    EXPECT_EQ(describe(RtfReader::read(c.rtf, "“text”", leftOut)), c.paragraphs);
    EXPECT_EQ(leftOut.counts, c.leftOut);
  }
}

TEST(RtfReader, RefusesWhatIsNotRtfAndNestingPastTheLimit) {
  ImportLeftOut leftOut;
  // The signature has to be the control word rtf itself at the very start: \rtfx only begins like
  // it, and a real header inside other markup comes too late.
  for (const char* bytes : {"", "plain text", "{\\rtfx}", "<html>{\\rtf1}</html>"}) {
    SCOPED_TRACE(bytes);
    // Caught by hand because the wording is checked too; ADD_FAILURE reports the case where
    // nothing is thrown.
    try {
      RtfReader::read(bytes, "“The Storm”", leftOut);
      ADD_FAILURE() << "read";
    } catch (const ImportRefusedError& error) {
      EXPECT_STREQ(error.what(), "“The Storm” is not an RTF document.");
    }
  }
  // Builds a document nested exactly depth groups deep. The brace before \rtf1 is the first level,
  // so depth - 1 more are opened and depth closed: a depth of 3 gives "{\rtf1 {{deep}}}". The
  // depth must be at least 1, since a negative count would turn into a huge string length.
  auto nested = [](int depth) {
    return "{\\rtf1 " + std::string(depth - 1, '{') + "deep" + std::string(depth, '}');
  };
  // The limit itself is still allowed; one level more, below, is refused.
  EXPECT_EQ(describe(RtfReader::read(nested(RtfReader::kMaxDepth), "“The Storm”", leftOut)), "deep");
  try {
    RtfReader::read(nested(RtfReader::kMaxDepth + 1), "“The Storm”", leftOut);
    ADD_FAILURE() << "read";
  } catch (const ImportRefusedError& error) {
    // The message spells out 1000 while the input is built from kMaxDepth, so a new limit may need
    // this text changed as well.
    EXPECT_STREQ(error.what(),
                 "“The Storm” nests its groups more than 1000 deep, which no text needs; it is not read.");
  }
  // Opened and never closed, a million deep: refused as soon as it passes the limit.
  EXPECT_THROW(RtfReader::read("{\\rtf1 " + std::string(1'000'000, '{'), "“The Storm”", leftOut),
               ImportRefusedError);
}

}  // namespace
