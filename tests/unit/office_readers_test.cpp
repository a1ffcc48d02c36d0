// Word and OpenDocument files read for importing: documents LibreOffice writes, packages made byte
// by byte for the exact cases and the hostile ones, and our own exports read back.
#include "import/docx_reader.hpp"
#include "import/odt_reader.hpp"
#include "services/export_service.hpp"
#include "services/import_service.hpp"

#include "crafted_zip.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace plotloom;
using namespace plotloom::test;

namespace {

using Reader = std::function<ImportedDocument(const std::string&, const std::string&, const ImportProgress&, uint64_t)>;

struct Format {
  const char* name;  // the extension and LibreOffice's filter name
  Reader read;
};
const Format kDocx{"docx", &DocxReader::read};
const Format kOdt{"odt", &OdtReader::read};

// A paragraph as one line: "#2 " for a heading of level 2, its paragraph formats in braces, its
// runs with formats as "[bold,italic:text]"; "----" for a page break.
std::vector<std::string> described(const ImportedDocument& document) {
  std::vector<std::string> lines;
  for (const auto& paragraph : document.paragraphs) {
    if (paragraph.kind == ImportedParagraph::Kind::kPageBreak) {
      lines.push_back("----");
      continue;
    }
    std::string line;
    if (paragraph.kind == ImportedParagraph::Kind::kHeading) line += "#" + std::to_string(paragraph.level) + " ";
    // A format with a text value shows it, as in "{align=center} "; a plain flag shows its key
    // alone, as in "{blockquote} ".
    for (const auto& [key, value] : paragraph.paragraph) {
      line += "{" + key;
      if (const auto* text = std::get_if<std::string>(&value)) line += "=" + *text;
      line += "} ";
    }
    for (const auto& run : paragraph.runs) {
      std::string formats;
      // Just the keys are shown, so a format held with the value false would look the same as one
      // that is on. They come in the order of the attributes, which the expected lines have
      // alphabetically: "[bold,italic,underline:x]".
      for (const auto& [key, value] : run.attributes) formats += (formats.empty() ? "" : ",") + key;
      line += formats.empty() ? *run.text() : "[" + formats + ":" + *run.text() + "]";
    }
    lines.push_back(line);
  }
  return lines;
}

// The name given for messages is “book.docx” or “book.odt” whatever the path, so a refusal can be
// tested for it even when the file is called otherwise.
ImportedDocument readFile(const Format& format, const std::string& path, uint64_t cap = kMaxImportedBytes) {
  return format.read(path, "“book." + std::string(format.name) + "”", ImportProgress(), cap);
}

// Converts the files in `dir` with LibreOffice, headless, to `format` in `dir`/out; each one must
// come out (LibreOffice exits 0 even when it could not).
void convertWithLibreOffice(const TempDir& dir, const std::vector<std::string>& names, const std::string& filter) {
  // The program's name differs between installations, so both are tried. GLib hands over an
  // allocated string, or null; it is copied into args before it is freed.
  gchar* program = g_find_program_in_path("soffice");
  if (!program) program = g_find_program_in_path("libreoffice");
  // A failed assertion ends this function only; the test that called it goes on and finds no file
  // to read.
  ASSERT_NE(program, nullptr) << "LibreOffice is needed: the package libreoffice-writer-nogui";
  // A profile inside the temporary directory keeps the conversion apart from the settings, and
  // from a running instance, of whoever runs the tests.
  std::vector<std::string> args = {program, "-env:UserInstallation=file://" + dir.path() + "/profile", "--headless",
                                   "--norestore", "--convert-to", filter, "--outdir", dir / "out"};
  g_free(program);
  for (const auto& name : names) args.push_back(dir / name);
  // The pointers lead into the strings of args, so args must not grow from here on. GLib finds the
  // end of the list by the null.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  gchar* output = nullptr;
  GError* error = nullptr;
  // Blocks until the program ends. The exit status is not asked for; what the program printed is
  // kept for the message of a failed conversion.
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &output,
                                nullptr, nullptr, &error);
  const std::string said = output ? output : "";
  g_free(output);
  ASSERT_TRUE(ran) << (error ? error->message : "");
  for (const auto& name : names) {
    // For "book.html" and "docx:MS Word 2007 XML" this gives "out/book.docx": the extension is
    // what stands before the colon. Without a colon, as for "odt", find gives npos and the whole
    // filter is taken.
    const std::string converted = dir / "out/" + name.substr(0, name.rfind('.')) + "." + filter.substr(0, filter.find(':'));
    ASSERT_TRUE(fs::exists(converted)) << "LibreOffice did not convert " << name << ": " << said;
  }
}

TEST(OfficeReaders, ReadWhatLibreOfficeWritesFromHtml) {
  TempDir dir;
  writeFile(dir / "book.html",
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>The Salt Road</title></head><body>"
            "<h1>Chapter One</h1>"
            "<p>Plain <b>bold</b> <i>italic</i> <u>under</u> <s>struck</s> and <b><i>both</i></b>.</p>"
            "<p style=\"text-align:center\">Centred</p><p style=\"text-align:right\">Right</p>"
            "<p style=\"text-align:justify\">Justified</p>"
            "<blockquote>A quotation</blockquote>"
            "<ul><li>bullet one</li><li>bullet two</li></ul><ol><li>first</li><li>second</li></ol>"
            "<p>line one<br>line two</p>"
            "<h2>A scene</h2><p style=\"page-break-before:always\">After the break</p>"
            "<h3>Deeper</h3><table><tr><td>cell</td></tr></table>"
            "<p>Caf\u00e9 \u2014 \u201cquotes\u201d &amp; &lt;angles&gt;</p></body></html>");
  // One list for both formats, so the two readers must agree. The line break in "line one<br>line
  // two" makes two paragraphs, the page break gives a "----" before its paragraph, and the table
  // leaves no line at all.
  const std::vector<std::string> expected = {
      "#1 Chapter One",
      "Plain [bold:bold] [italic:italic] [underline:under] [strike:struck] and [bold,italic:both].",
      "{align=center} Centred",
      "{align=right} Right",
      "{align=justify} Justified",
      "{blockquote} A quotation",
      "{list=bullet} bullet one",
      "{list=bullet} bullet two",
      "{list=ordered} first",
      "{list=ordered} second",
      "line one",
      "line two",
      "#2 A scene",
      "----",
      "After the break",
      "#3 Deeper",
      "Caf\u00e9 \u2014 \u201cquotes\u201d & <angles>",
  };
  for (const Format* format : {&kDocx, &kOdt}) {
    SCOPED_TRACE(format->name);
    convertWithLibreOffice(dir, {"book.html"}, std::string(format->name) == "docx" ? "docx:MS Word 2007 XML" : "odt");
    const auto document = readFile(*format, dir / "out/book." + format->name);
    EXPECT_EQ(described(document), expected);
    EXPECT_EQ(document.title, "The Salt Road");
    EXPECT_EQ(document.leftOut.counts, (std::map<std::string, int64_t>{{"tables", 1}}));
  }
}

// --- Packages made byte by byte ------------------------------------------------------------

constexpr const char* kWordNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

// The body is put in as it is, so it must be well-formed XML. The section properties after it
// close the document and must not turn into a page break.
std::string wordDocument(const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document ") + kWordNamespaces +
         "><w:body>" + body + "<w:sectPr/></w:body></w:document>";
}

// Without more, the package holds just a types part and the document; tests that need styles,
// numbering or metadata add them as further entries.
std::string docxPackage(const std::string& document, std::vector<CraftedEntry> more = {}) {
  std::vector<CraftedEntry> entries = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"word/document.xml", document}};
  for (auto& entry : more) entries.push_back(std::move(entry));
  return craftZip(entries, "");
}

// Chapter has no heading level of its own and gets it from Heading1 through basedOn; it adds the
// page break. ListNumber puts its paragraphs in list 2 without any numbering in the paragraph
// itself. The bold of Heading1 and Title and the italic of Intense Quote are expected to stay out
// of the runs, as they belong to the look of the style.
constexpr const char* kWordStyles =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:rPr><w:b/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:rPr><w:b/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Chapter\"><w:name w:val=\"Chapter\"/><w:basedOn w:val=\"Heading1\"/>"
    "<w:pPr><w:pageBreakBefore/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Strong\"><w:name w:val=\"Strong Paragraph\"/><w:rPr><w:b/></w:rPr></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"Emphasis\"><w:name w:val=\"Emphasis\"/><w:rPr><w:i/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"IntenseQuote\"><w:name w:val=\"Intense Quote\"/><w:rPr><w:i/></w:rPr>"
    "</w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"ListNumber\"><w:name w:val=\"List Number\"/>"
    "<w:pPr><w:numPr><w:numId w:val=\"2\"/></w:numPr></w:pPr></w:style>"
    "</w:styles>";

// A paragraph names a num, which leads to an abstractNum, whose level gives the kind: list 1 goes
// to 10, a bullet at level 0 and decimal at level 1; list 2 goes to 20, lower Roman, which counts
// as ordered like decimal.
constexpr const char* kWordNumbering =
    "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:abstractNum w:abstractNumId=\"10\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/></w:lvl>"
    "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"decimal\"/></w:lvl></w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"20\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"lowerRoman\"/></w:lvl></w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"10\"/></w:num><w:num w:numId=\"2\"><w:abstractNumId w:val=\"20\"/></w:num>"
    "</w:numbering>";

std::string run(const std::string& text, const std::string& properties = "") {
  return "<w:r>" + (properties.empty() ? "" : "<w:rPr>" + properties + "</w:rPr>") + "<w:t xml:space=\"preserve\">" +
         text + "</w:t></w:r>";
}

std::string paragraph(const std::string& content, const std::string& properties = "") {
  return "<w:p>" + (properties.empty() ? "" : "<w:pPr>" + properties + "</w:pPr>") + content + "</w:p>";
}

TEST(OfficeReaders, WordDocumentInDetail) {
  // The Title paragraph gives the document's title and leaves the text. Text without
  // xml:space="preserve" loses its outer spaces, so "  two  spaces " and "\n  trimmed  " join as "
  // two  spaces trimmed". A lastRenderedPageBreak just notes where a page once ended and is
  // ignored, while a break of type page splits the paragraph. outlineLvl counts from 0, so 1 is a
  // heading of level 2.
  const std::string body =
      paragraph(run("The Crafted Book"), "<w:pStyle w:val=\"Title\"/>") +
      paragraph(run("One"), "<w:pStyle w:val=\"Heading1\"/>") +
      paragraph("<w:r><w:t xml:space=\"preserve\">  two  spaces </w:t><w:t>\n  trimmed  </w:t></w:r>") +
      paragraph("<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r>") +
      paragraph("<w:r><w:t>before</w:t><w:lastRenderedPageBreak/><w:t>same</w:t><w:br w:type=\"page\"/>"
                "<w:t>after</w:t></w:r>") +
      paragraph(run("Direct level"), "<w:pageBreakBefore/><w:outlineLvl w:val=\"1\"/><w:jc w:val=\"center\"/>") +
      paragraph(run("Inherited"), "<w:pStyle w:val=\"Chapter\"/>") +
      paragraph(run("all bold ") + run("but this", "<w:b w:val=\"0\"/>") +
                    run("x", "<w:rStyle w:val=\"Emphasis\"/><w:u w:val=\"single\"/>") +
                    run("y", "<w:u w:val=\"none\"/><w:dstrike/>"),
                "<w:pStyle w:val=\"Strong\"/><w:jc w:val=\"both\"/>") +
      paragraph(run("Quoted ") + run("inside", "<w:b/>"), "<w:pStyle w:val=\"IntenseQuote\"/>") +
      paragraph(run("dot"), "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>") +
      paragraph(run("deeper"), "<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr>") +
      paragraph(run("by style"), "<w:pStyle w:val=\"ListNumber\"/>") +
      paragraph(run("not listed"), "<w:pStyle w:val=\"ListNumber\"/><w:numPr><w:numId w:val=\"0\"/></w:numPr>") +
      paragraph("<w:hyperlink r:id=\"rId9\">" + run("link") +
                "</w:hyperlink><w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:ins>" + run(" added") +
                "</w:ins><w:r><w:footnoteReference w:id=\"1\"/></w:r><w:r><w:endnoteReference w:id=\"2\"/></w:r>"
                "<w:r><w:commentReference w:id=\"0\"/></w:r><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">"
                "<w:drawing/></mc:Choice><mc:Fallback><w:pict/></mc:Fallback></mc:AlternateContent></w:r>") +
      "<w:tbl><w:tr><w:tc>" + paragraph(run("cell")) + "</w:tc></w:tr></w:tbl>" +
      "<w:sdt><w:sdtContent>" + paragraph(run("in a control")) + "</w:sdtContent></w:sdt>" +
      paragraph("") +
      paragraph(run("section end"), "<w:sectPr><w:type w:val=\"nextPage\"/></w:sectPr>") +
      paragraph(run("end")) + paragraph("<w:r><w:br w:type=\"page\"/></w:r>");
  TempDir dir;
  writeFile(dir / "book.docx", docxPackage(wordDocument(body), {{"word/styles.xml", kWordStyles},
                                                                 {"word/numbering.xml", kWordNumbering}}));
  // The last paragraph holds nothing but a page break; with no text after it, it leaves no "----"
  // at the end. The break before "end" comes from the section that closes with "section end".
  const auto document = readFile(kDocx, dir / "book.docx");
  EXPECT_EQ(document.title, "The Crafted Book");
  // In the Strong paragraph bold comes from the style: w:b with 0 takes it off for "but this", and
  // "x" adds italic from its character style and an underline of its own. Underline "none" gives
  // none, and a double strike counts as strike. The quote shows just the bold set on "inside", not
  // the italic of its style. numId 0 takes "not listed" out of its style's list.
  EXPECT_EQ(described(document), (std::vector<std::string>{
                                     "#1 One",
                                     "  two  spaces trimmed",
                                     "a\tb",
                                     "c",
                                     "beforesame",
                                     "----",
                                     "after",
                                     "----",
                                     "#2 {align=center} Direct level",
                                     "----",
                                     "#1 Inherited",
                                     "{align=justify} [bold:all bold ]but this[bold,italic,underline:x][bold,strike:y]",
                                     "{blockquote} Quoted [bold:inside]",
                                     "{list=bullet} dot",
                                     "{list=ordered} deeper",
                                     "{list=ordered} by style",
                                     "not listed",
                                     "link added",
                                     "in a control",
                                     "",
                                     "section end",
                                     "----",
                                     "end",
                                 }));
  // The footnote and the endnote count together as 2. The picture is there twice, as a drawing and
  // as its fallback, but is one image. The deleted word "gone" is neither read nor counted, while
  // the inserted one and the link's text are read.
  EXPECT_EQ(document.leftOut.counts,
            (std::map<std::string, int64_t>{{"comments", 1}, {"footnotes", 2}, {"images", 1}, {"tables", 1}}));

  // A title paragraph that the metadata contradicts stays in the text, as a heading.
  writeFile(dir / "titled.docx",
            docxPackage(wordDocument(paragraph(run("Front"), "<w:pStyle w:val=\"Title\"/>") + paragraph(run("x"))),
                        {{"word/styles.xml", kWordStyles},
                         {"docProps/core.xml",
                          "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
                          "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title> Meta </dc:title>"
                          "</cp:coreProperties>"}}));
  const auto titled = readFile(kDocx, dir / "titled.docx");
  // The spaces around " Meta " are trimmed, and the metadata goes before the Title paragraph.
  // "Front" is then a heading of level 1, without the bold of its style.
  EXPECT_EQ(titled.title, "Meta");
  EXPECT_EQ(described(titled), (std::vector<std::string>{"#1 Front", "x"}));
}

constexpr const char* kOdfNamespaces =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"";

// Both arguments go in as raw XML: the automatic styles, which belong to this document's content,
// and the text itself. Named styles come from a part of their own, styles.xml.
std::string odfContent(const std::string& automaticStyles, const std::string& text) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content ") + kOdfNamespaces +
         "><office:automatic-styles>" + automaticStyles + "</office:automatic-styles><office:body><office:text>" + text +
         "</office:text></office:body></office:document-content>";
}

// mimetype comes first, as the format wants it. Its value is a parameter so that a test can have a
// package that differs from a text document in nothing else.
std::string odtPackage(const std::string& content, std::vector<CraftedEntry> more = {},
                       const std::string& mimeType = "application/vnd.oasis.opendocument.text") {
  std::vector<CraftedEntry> entries = {{"mimetype", mimeType}, {"content.xml", content}};
  for (auto& entry : more) entries.push_back(std::move(entry));
  return craftZip(entries, "");
}

TEST(OfficeReaders, OpenDocumentTextInDetail) {
  // P2 is a quotation only through its parent; P3 has no such parent and counts as one for being
  // indented on both sides. "end" reads as right alignment. P1 breaks before its paragraph, P4
  // after. T3 sets the weight to normal, to take off a bold that comes from the paragraph. L1
  // changes from bullets to numbers at its second level.
  const std::string automatic =
      "<style:style style:name=\"P1\" style:family=\"paragraph\"><style:paragraph-properties fo:text-align=\"center\" "
      "fo:break-before=\"page\"/></style:style>"
      "<style:style style:name=\"P2\" style:family=\"paragraph\" style:parent-style-name=\"Quotations\"/>"
      "<style:style style:name=\"P3\" style:family=\"paragraph\"><style:paragraph-properties fo:margin-left=\"0.5in\" "
      "fo:margin-right=\"0.5in\"/><style:text-properties fo:font-style=\"italic\"/></style:style>"
      "<style:style style:name=\"P4\" style:family=\"paragraph\"><style:paragraph-properties fo:text-align=\"end\" "
      "fo:break-after=\"page\"/></style:style>"
      "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>"
      "<style:style style:name=\"T2\" style:family=\"text\"><style:text-properties fo:font-style=\"italic\" "
      "style:text-underline-style=\"solid\"/></style:style>"
      "<style:style style:name=\"T3\" style:family=\"text\"><style:text-properties fo:font-weight=\"normal\" "
      "style:text-line-through-style=\"solid\"/></style:style>"
      "<text:list-style style:name=\"L1\"><text:list-level-style-bullet text:level=\"1\"/>"
      "<text:list-level-style-number text:level=\"2\"/></text:list-style>";
  // White space in the XML counts as one space, and as none at a paragraph's start: "  Leading \n
  // spaces " gives "Leading spaces ", and the text:s with a count of 3 adds three more, so four
  // stand before "kept". A line break starts a new paragraph, again without its leading spaces; a
  // soft page break does nothing.
  const std::string text =
      "<text:sequence-decls/>"
      "<text:p text:style-name=\"Title\">The Crafted Book</text:p>"
      "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">One</text:h>\n  "
      "<text:p>  Leading \n  spaces <text:s text:c=\"3\"/>kept<text:tab/>tab <text:span>and</text:span> one</text:p>"
      "<text:p>line one<text:line-break/>  line two<text:soft-page-break/> same</text:p>"
      "<text:p text:style-name=\"P1\">Centred after a break</text:p>"
      "<text:p>Plain <text:span text:style-name=\"T1\">bold <text:span text:style-name=\"T2\">both</text:span></text:span>"
      " <text:span text:style-name=\"Emphasis\">named</text:span></text:p>"
      "<text:p text:style-name=\"BoldBody\">all bold <text:span text:style-name=\"T3\">struck</text:span></text:p>"
      "<text:p text:style-name=\"P2\">Quoted</text:p>"
      "<text:p text:style-name=\"P3\">Indented both sides</text:p>"
      "<text:list text:style-name=\"L1\"><text:list-item><text:p>dot</text:p><text:list><text:list-item>"
      "<text:p>nested number</text:p></text:list-item></text:list></text:list-item>"
      "<text:list-header><text:p>no label</text:p></text:list-header></text:list>"
      "<text:list text:style-name=\"Numbers\"><text:list-item><text:p>named list</text:p></text:list-item></text:list>"
      "<text:h text:outline-level=\"2\">Deeper<text:note><text:note-citation>1</text:note-citation><text:note-body>"
      "<text:p>note</text:p></text:note-body></text:note></text:h>"
      "<text:p>x<office:annotation><text:p>remark</text:p></office:annotation>y<draw:frame><draw:image/></draw:frame>"
      "<text:a>linked</text:a></text:p>"
      "<table:table><table:table-row><table:table-cell><text:p>cell</text:p></table:table-cell></table:table-row>"
      "</table:table>"
      "<text:section><text:p text:style-name=\"P4\">in a section</text:p></text:section>"
      "<text:p/><text:p>end</text:p>";
  // BoldBody says 700 where T1 says bold; both mean the same. The bold of the heading's style and
  // the italic of Quotations are not carried into the runs, whereas the italic of Emphasis, used
  // on a span, is.
  const std::string styles =
      std::string("<office:document-styles ") + kOdfNamespaces + "><office:styles>"
      "<style:style style:name=\"Heading_20_1\" style:display-name=\"Heading 1\" style:family=\"paragraph\">"
      "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
      "<style:style style:name=\"Quotations\" style:family=\"paragraph\"><style:text-properties fo:font-style=\"italic\"/>"
      "</style:style>"
      "<style:style style:name=\"Emphasis\" style:family=\"text\"><style:text-properties fo:font-style=\"italic\"/>"
      "</style:style>"
      "<style:style style:name=\"BoldBody\" style:family=\"paragraph\"><style:text-properties fo:font-weight=\"700\"/>"
      "</style:style>"
      "<style:style style:name=\"Title\" style:family=\"paragraph\"/>"
      "<text:list-style style:name=\"Numbers\"><text:list-level-style-number text:level=\"1\" style:num-format=\"1\"/>"
      "</text:list-style></office:styles></office:document-styles>";
  TempDir dir;
  writeFile(dir / "book.odt", odtPackage(odfContent(automatic, text), {{"styles.xml", styles}}));
  const auto document = readFile(kOdt, dir / "book.odt");
  EXPECT_EQ(document.title, "The Crafted Book");
  // An inner span adds to the outer one: "both" has the bold of T1 and the italic and underline of
  // T2. A list header belongs to the list but has no label, so it reads as an ordinary paragraph.
  // "xylinked" closes up where a comment and a picture were taken out and keeps the link's words.
  EXPECT_EQ(described(document), (std::vector<std::string>{
                                     "#1 One",
                                     "Leading spaces    kept\ttab and one",
                                     "line one",
                                     "line two same",
                                     "----",
                                     "{align=center} Centred after a break",
                                     "Plain [bold:bold ][bold,italic,underline:both] [italic:named]",
                                     "[bold:all bold ][strike:struck]",
                                     "{blockquote} Quoted",
                                     "{blockquote} Indented both sides",
                                     "{list=bullet} dot",
                                     "{list=ordered} nested number",
                                     "no label",
                                     "{list=ordered} named list",
                                     "#2 Deeper",
                                     "xylinked",
                                     "{align=right} in a section",
                                     "----",
                                     "",
                                     "end",
                                 }));
  EXPECT_EQ(document.leftOut.counts,
            (std::map<std::string, int64_t>{{"comments", 1}, {"footnotes", 1}, {"images", 1}, {"tables", 1}}));

  writeFile(dir / "titled.odt",
            odtPackage(odfContent("", "<text:p>Words.</text:p>"),
                       {{"meta.xml", std::string("<office:document-meta ") + kOdfNamespaces +
                                         "><office:meta><dc:title>Meta Title</dc:title></office:meta>"
                                         "</office:document-meta>"}}));
  EXPECT_EQ(readFile(kOdt, dir / "titled.odt").title, "Meta Title");
}

// Every refusal is one line naming the file, and nothing else is thrown.
TEST(OfficeReaders, RefuseWhatIsNotADocumentOfTheirKind) {
  const std::string words = paragraph(run("Words."));
  // Two million characters against a cap of 100,000 bytes in the row that uses it: the text alone
  // is twenty times the limit.
  const std::string bombText = "<w:p><w:r><w:t>" + std::string(2'000'000, 'a') + "</w:t></w:r></w:p>";
  // b stands for three times a, 30 characters. No document here refers to either of them;
  // declaring them is enough for a refusal.
  const std::string entities = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>";
  // Two well-formed packages, to be cut in half or handed to the other format's reader. A zip's
  // directory is at its end, so the first half has lost it.
  const std::string goodDocx = docxPackage(wordDocument(words));
  const std::string goodOdt = odtPackage(odfContent("", "<text:p>Words.</text:p>"));
  struct Case {
    const char* what;
    const Format* format;
    std::string bytes;
    uint64_t cap = kMaxImportedBytes;
  };
  // An empty paragraph, one of spaces and a table do not count as text, so such a document is
  // refused instead of giving an empty import. The spreadsheet has readable text inside; its
  // mimetype alone tells it apart.
  const std::vector<Case> cases = {
      {"plain text", &kDocx, "Just some words.\n"},
      {"plain text", &kOdt, "Just some words.\n"},
      {"a damaged package", &kDocx, goodDocx.substr(0, goodDocx.size() / 2)},
      {"a damaged package", &kOdt, goodOdt.substr(0, goodOdt.size() / 2)},
      {"no document part", &kDocx, craftZip({{"[Content_Types].xml", "<Types/>"}, {"word/styles.xml", kWordStyles}}, "")},
      {"an OpenDocument text", &kDocx, goodOdt},
      {"a Word document", &kOdt, goodDocx},
      {"a spreadsheet", &kOdt,
       odtPackage(odfContent("", "<text:p>Words.</text:p>"), {}, "application/vnd.oasis.opendocument.spreadsheet")},
      {"no content part", &kOdt, craftZip({{"mimetype", "application/vnd.oasis.opendocument.text"}}, "")},
      {"declared entities", &kDocx,
       docxPackage(entities + "<w:document " + kWordNamespaces + "><w:body>" + words + "</w:body></w:document>")},
      {"declared entities", &kOdt,
       odtPackage(entities + "<office:document-content " + kOdfNamespaces + "/>")},
      {"declared entities in the styles", &kDocx,
       docxPackage(wordDocument(words), {{"word/styles.xml", entities + "<w:styles/>"}})},
      {"not XML", &kDocx, docxPackage("PK this is no XML")},
      {"past the cap", &kDocx, docxPackage(wordDocument(bombText)), 100'000},
      {"past the cap", &kOdt, odtPackage(odfContent("", "<text:p>" + std::string(2'000'000, 'a') + "</text:p>")), 100'000},
      {"no text", &kDocx, docxPackage(wordDocument(paragraph("") + paragraph(run("  ")) + "<w:tbl/>"))},
      {"no text", &kOdt, odtPackage(odfContent("", "<text:p/><text:p>  <text:s/></text:p>"))},
      {"the wrong root", &kDocx, docxPackage("<w:other " + std::string(kWordNamespaces) + "/>")},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " as " + c.format->name);
    const std::string path = dir / "input";
    writeFile(path, c.bytes);
    try {
      readFile(*c.format, path, c.cap);
      ADD_FAILURE() << "read";
    } catch (const ImportRefusedError& e) {
      // The message must hold the name handed to the reader; the path ends in "input", so the name
      // cannot have come from there. An exception of another type is not caught here and fails the
      // test.
      const std::string line = e.what();
      EXPECT_NE(line.find("“book."), std::string::npos) << line;
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
  }
}

TEST(OfficeReaders, StopWhenCancelled) {
  TempDir dir;
  writeFile(dir / "book.docx", docxPackage(wordDocument(paragraph(run("Words.")))));
  writeFile(dir / "book.odt", odtPackage(odfContent("", "<text:p>Words.</text:p>")));
  GCancellable* cancellable = g_cancellable_new();
  // Cancelled before the reading starts, so the readers have to ask at least once even for a
  // document this small.
  g_cancellable_cancel(cancellable);
  const ImportProgress progress(cancellable);
  // The test gives up its reference here, so progress must hold one of its own for as long as the
  // readers use it.
  g_object_unref(cancellable);
  for (const Format* format : {&kDocx, &kOdt}) {
    try {
      format->read(dir / ("book." + std::string(format->name)), "“book”", progress, kMaxImportedBytes);
      ADD_FAILURE() << format->name << " read";
    } catch (const GlibError& e) {
      // Being cancelled is not a refusal: it comes as GLib's own cancelled error, so a caller can
      // tell the two apart.
      EXPECT_TRUE(e.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED)) << e.what();
    }
  }
}

// --- Our own exports read back ---------------------------------------------------------------

DocumentOperation text(std::string value, DocumentAttributes attributes = {}) {
  return DocumentOperation{std::move(value), std::move(attributes)};
}

// The runs as the editor holds them: neighbours of the same formats joined.
std::vector<DocumentOperation> joined(const std::vector<DocumentOperation>& runs) {
  // In the pages below ".\tTabbed.\n" and "Centred" are two runs without formats; read back they
  // are one, ".\tTabbed.\nCentred". Joining them first keeps the comparison about the content and
  // not about where the runs were cut.
  std::vector<DocumentOperation> out;
  for (const auto& run : runs) {
    // The attributes must be equal in full, so a "\n" with a heading level stays a run of its own
    // between plain ones. std::get throws for an embed; the pages here hold text alone.
    if (!out.empty() && out.back().attributes == run.attributes)
      std::get<std::string>(out.back().insert) += *run.text();
    else
      out.push_back(run);
  }
  return out;
}

// Exported with each page under a heading of its own, so that the split finds the pages again.
TEST(OfficeReaders, ReadOurOwnExportsBack) {
  Manuscript manuscript;
  manuscript.id = "0b7c7d2e-1111-4222-8333-444455556666";
  manuscript.title = "Sea & Sky";
  manuscript.author = "Ann Writer";  // the title page's, not a chapter's
  Manuscript::Chapter one;
  one.title = "One";
  // Inside a page headings start at level 1. The export puts them one level lower, under the
  // chapter's title: "Storm" is read back as "#2 Storm".
  one.pages.push_back({text("Storm"), text("\n", {{"header", int64_t(1)}}), text("It was "),
                       text("dark", {{"bold", true}}), text(" and  "), text("wet", {{"italic", true}, {"underline", true}}),
                       text(", "), text("struck", {{"strike", true}}), text(".\tTabbed.\n"), text("Centred"),
                       text("\n", {{"align", std::string("center")}}), text("Right"),
                       text("\n", {{"align", std::string("right")}}), text("Even"),
                       text("\n", {{"align", std::string("justify")}})});
  // "Deepest", at level 2 in the page, becomes 3 in the file and so does not start a page of its
  // own when the book is split. The lone "\n" is an empty paragraph that has to survive both ways.
  one.pages.push_back({text("Deeper"), text("\n", {{"header", int64_t(1)}}), text("Deepest"),
                       text("\n", {{"header", int64_t(2)}}), text("one"), text("\n", {{"list", std::string("bullet")}}),
                       text("two"), text("\n", {{"list", std::string("ordered")}}), text("A quote with "),
                       text("bold", {{"bold", true}}), text("\n", {{"blockquote", true}}), text("\n"),
                       text("After a blank line.\n")});
  Manuscript::Chapter two;
  two.title = "Two";
  two.pages.push_back({text("Last words.\n")});
  manuscript.chapters = {one, two};

  // Between two pages of a chapter there is no break, just the heading; "----" stands between the
  // chapters and not after the last. The book's title and author are in no line: the title comes
  // back as the source's own.
  const std::vector<std::string> expected = {
      "#1 One",
      "#2 Storm",
      "It was [bold:dark] and  [italic,underline:wet], [strike:struck].\tTabbed.",
      "{align=center} Centred",
      "{align=right} Right",
      "{align=justify} Even",
      "#2 Deeper",
      "#3 Deepest",
      "{list=bullet} one",
      "{list=ordered} two",
      "{blockquote} A quote with [bold:bold]",
      "",
      "After a blank line.",
      "----",
      "#1 Two",
      "Last words.",
  };
  TempDir dir;
  for (const Format* format : {&kOdt, &kDocx}) {
    SCOPED_TRACE(format->name);
    const std::string path = dir / ("book." + std::string(format->name));
    ExportOptions options;
    options.format = *ExportService::formatNamed(format->name);
    runUntilDone(ExportService::exportManuscript(manuscript, path, options));
    // Goes through the import service and not straight to a reader. The source's content is a
    // variant, so the std::get below throws if the file was not taken for a document.
    const ImportSource source = runUntilDone(ImportService::read(path));
    EXPECT_EQ(source.title, "Sea & Sky");
    const auto& document = std::get<ImportedDocument>(source.content);
    EXPECT_EQ(described(document), expected);
    EXPECT_TRUE(document.leftOut.counts.empty());

    // Level 1 starts a chapter and the level below it a page. The levels are moved back on the
    // way, so the runs compare equal to the manuscript's, where "Storm" has level 1 again.
    const ImportedBook book = ImportService::split(source, {ImportSplit::Chapters::kHeading1, ImportSplit::Pages::kNextHeading});
    ASSERT_EQ(book.chapters.size(), manuscript.chapters.size());
    for (size_t c = 0; c < book.chapters.size(); ++c) {
      EXPECT_EQ(book.chapters[c].title, manuscript.chapters[c].title);
      ASSERT_EQ(book.chapters[c].pages.size(), manuscript.chapters[c].pages.size()) << c;
      for (size_t p = 0; p < book.chapters[c].pages.size(); ++p)
        EXPECT_EQ(book.chapters[c].pages[p].runs, joined(manuscript.chapters[c].pages[p])) << c << "/" << p;
    }
    // The page takes its title from the heading it starts with, which also stays in its runs.
    EXPECT_EQ(book.chapters[0].pages[1].title, "Deeper");
  }
}

}  // namespace
