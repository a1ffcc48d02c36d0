// The ODT writer: the content document and the package's exact layout.
#include "services/odt_service.hpp"
#include "core/errors.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <map>

using namespace plotloom;
using namespace plotloom::test;

namespace {

// Checks the ODT writer at two levels: the XML of the content document as text, and the saved
// package as raw bytes and through libzip. The expected body of a plain document is set between
// kHead and kTail, so a stray byte in the frame shows up as well. The package test walks the
// headers by hand, because a zip library reads past the differences in layout that it looks for.
// The chapter test looks only for fragments, as that document also carries style definitions.
const std::string kHead =
    R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"><office:body><office:text>)";
const std::string kTail = "</office:text></office:body></office:document-content>";
// The body cases expect this same span for bold, italic and struck runs.
const std::string kSpan = R"(<text:span text:style-name="T1">)";

DocumentOperation text(std::string value, std::map<std::string, AttributeValue> attributes = {}) {
  return DocumentOperation{std::move(value), std::move(attributes)};
}

DocumentOperation image() {
  return DocumentOperation{DocumentEmbed{"image", "picture.png"}, {}};
}

uint32_t little(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  // Zip numbers are stored lowest byte first, so the loop goes from the last byte down: 50 4B 03
  // 04 becomes 0x04034B50. at() throws past the end, which ends a walk through a cut file with an
  // error instead of a stray read.
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

std::string entryText(zip_t* archive, zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_index(archive, index, 0, &stat);
  // The size in the entry's record is the uncompressed one, which is what zip_fread delivers for a
  // deflated entry.
  std::string data(stat.size, '\0');
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  zip_fread(file, data.data(), stat.size);
  zip_fclose(file);
  return data;
}

}  // namespace

TEST(OdtContent, BodyFromOperations) {
  struct Case {
    const char* name;
    std::vector<DocumentOperation> operations;
    std::string body;
  };
  // Every line feed closes a paragraph and opens the next, so "Hello\n" gives two paragraphs and
  // "\n\n" three. A styled run that crosses a line feed closes its span and opens it again, since
  // a span cannot reach over two paragraphs. An embed neither adds text nor splits the paragraph.
  // A style counts only as the boolean true: the string "true" leaves "x" without a span.
  const Case cases[] = {
      {"empty", {}, ""},
      {"a line and its final line feed", {text("Hello\n")}, "<text:p>Hello</text:p><text:p></text:p>"},
      {"bold run across a line feed",
       {text("one\ntwo", {{"bold", true}})},
       "<text:p>" + kSpan + "one</text:span></text:p><text:p>" + kSpan + "two</text:span></text:p>"},
      {"runs share a paragraph",
       {text("plain "), text("it", {{"italic", true}}), text(" end\n")},
       "<text:p>plain " + kSpan + "it</text:span> end</text:p><text:p></text:p>"},
      {"embed leaves no trace", {text("before"), image(), text("after")}, "<text:p>beforeafter</text:p>"},
      {"only an embed", {image()}, ""},
      {"escaping, once",
       {text("a & <b> \"c\" 'd' &amp;")},
       "<text:p>a &amp; &lt;b&gt; &quot;c&quot; 'd' &amp;amp;</text:p>"},
      {"only true styles count",
       {text("x", {{"bold", false}, {"underline", std::string("true")}, {"color", std::string("#f00")}}),
        text("y", {{"strike", true}, {"size", int64_t(12)}})},
       "<text:p>x" + kSpan + "y</text:span></text:p>"},
      {"empty lines", {text("\n\n")}, "<text:p></text:p><text:p></text:p><text:p></text:p>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OdtService::_deltaToOdtContent(c.operations), kHead + c.body + kTail) << c.name;
}

TEST(OdtPackage, EntriesInOrderMimetypeStoredAtOffset38AndNoExtraFields) {
  TempDir dir;
  std::string path = dir / "Chapter.odt";
  runUntilDone(OdtService::saveToFile(path, {text("Hello\n")}));
  const std::string bytes = readFile(path);

  // The first local header: signature, stored, no extra field, the media type right after.
  ASSERT_GT(bytes.size(), 80u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\3\4"));
  EXPECT_EQ(little(bytes, 8, 2), 0u) << "stored";
  // The name is 8 bytes long and follows the 30 bytes of the fixed header, so with no extra field
  // the 39 bytes of media type start at 38, where a program can recognise the format without
  // unpacking.
  EXPECT_EQ(little(bytes, 26, 2), 8u);
  EXPECT_EQ(little(bytes, 28, 2), 0u);
  EXPECT_EQ(bytes.substr(30, 8), "mimetype");
  EXPECT_EQ(bytes.substr(38, 39), "application/vnd.oasis.opendocument.text");

  // Every local and central header: no extra field, no comment, no data descriptor.
  size_t offset = 0;
  int locals = 0;
  while (little(bytes, offset, 4) == 0x04034b50) {
    // Bit 3 would mean that the sizes follow the data; the local header's size field could then be
    // zero and the step below would land in the wrong place.
    EXPECT_EQ(little(bytes, offset + 6, 2) & 0x8, 0u);
    EXPECT_EQ(little(bytes, offset + 28, 2), 0u);
    // Fixed part, name and compressed data; the extra field was just checked to be empty. For the
    // first entry 30 + 8 + 39 puts the next header at 77.
    offset += 30 + little(bytes, offset + 26, 2) + little(bytes, offset + 18, 4);
    ++locals;
  }
  EXPECT_EQ(locals, 4);
  int centrals = 0;
  // The central directory starts right where the last entry ends, so `offset` carries on without a
  // search for the end record.
  while (little(bytes, offset, 4) == 0x02014b50) {
    EXPECT_EQ(little(bytes, offset + 30, 2), 0u);
    EXPECT_EQ(little(bytes, offset + 32, 2), 0u);
    offset += 46 + little(bytes, offset + 28, 2);
    ++centrals;
  }
  EXPECT_EQ(centrals, 4);

  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(zip_get_num_entries(archive, 0), 4);
  const char* names[] = {"mimetype", "META-INF/manifest.xml", "meta.xml", "content.xml"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(zip_get_name(archive, i, 0), names[i]);
    zip_stat_t stat;
    zip_stat_index(archive, i, 0, &stat);
    EXPECT_EQ(stat.comp_method, i == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE) << names[i];
  }
  EXPECT_EQ(entryText(archive, 1),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">\n"
            "  <manifest:file-entry manifest:full-path=\"/\" "
            "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>\n"
            "  <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
            "</manifest:manifest>");
  EXPECT_EQ(entryText(archive, 2),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\">\n"
            "  <office:meta>\n"
            "    <meta:generator>Plotloom</meta:generator>\n"
            "  </office:meta>\n"
            "</office:document-meta>");
  EXPECT_EQ(entryText(archive, 3), kHead + "<text:p>Hello</text:p><text:p></text:p>" + kTail);
  zip_close(archive);
}

TEST(OdtPackage, WriteFailureIsReportedAndWritesNothing) {
  TempDir dir;
  EXPECT_THROW(runUntilDone(OdtService::saveToFile(dir / "missing/Chapter.odt", {})), GlibError);
  fs::create_directory(dir / "Taken.odt");
  EXPECT_THROW(runUntilDone(OdtService::saveToFile(dir / "Taken.odt", {})), GlibError);
  EXPECT_TRUE(fs::is_directory(dir / "Taken.odt"));
  // No name besides the directory may be left: neither a half-written file nor a temporary one,
  // and "missing" was not created.
  EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{"Taken.odt"});
}

TEST(OdtChapter, PagesWithTheirFormattingAsStylesTheDocumentDefines) {
  using Attributes = std::map<std::string, AttributeValue>;
  auto run = [](std::string text, Attributes attributes = {}) { return DocumentOperation{std::move(text), std::move(attributes)}; };
  // Runs of spaces would be merged by a reader of the XML: the two leading ones become one element
  // with a count of 2, while "and  wet" keeps one real space and adds one element. The two bullet
  // lines join into a single list.
  const std::string content = OdtService::_chapterContent({
      {run("Storm"), run("\n", {{"header", int64_t(1)}}), run("It was "), run("dark", {{"bold", true}}),
       run(" and  wet\n")},
      {run("  Indented\tthen "), run("red", {{"color", std::string("#ff0000")}, {"italic", true}}),
       run("\n", {{"align", std::string("center")}}), run("one"), run("\n", {{"list", std::string("bullet")}}), run("two"), run("\n", {{"list", std::string("bullet")}}),
       run("Fish & <chips>"), run("\n", {{"blockquote", true}})},
  });
  struct Case {
    const char* what;
    const char* expected;
  };
  for (const auto& c : {
           Case{"a heading", R"(<text:h text:outline-level="1" text:style-name="P1">Storm</text:h>)"},
           Case{"its style", R"(<style:style style:name="P1" style:family="paragraph"><style:paragraph-properties fo:margin-top)"},
           Case{"a bold run", R"(<text:p>It was <text:span text:style-name="T1">dark</text:span> and <text:s/>wet</text:p>)"},
           Case{"the bold style", R"(<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold")"},
           Case{"the next page", R"(<text:p text:style-name="P2"><text:s text:c="2"/>Indented<text:tab/>then )"},
           Case{"on a new page", R"(fo:text-align="center" fo:break-before="page"/>)"},
           Case{"colour and italic", R"(fo:font-style="italic" style:font-style-asian="italic" style:font-style-complex="italic" fo:color="#ff0000"/>)"},
           Case{"a list", R"(<text:list text:style-name="LB"><text:list-item><text:p>one</text:p></text:list-item><text:list-item><text:p>two</text:p></text:list-item></text:list>)"},
           Case{"a quote, escaped", R"(<text:p text:style-name="P3">Fish &amp; &lt;chips&gt;</text:p></office:text>)"},
       })
    EXPECT_NE(content.find(c.expected), std::string::npos) << c.what << "\n" << content;
  // Here a page's final line end only closes its paragraph, unlike in the body cases above, where
  // it opens an empty one.
  EXPECT_EQ(content.find("<text:p></text:p>"), std::string::npos) << "no empty paragraph for a page's last line end";
}
