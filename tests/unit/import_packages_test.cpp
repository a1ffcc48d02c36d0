// What every imported package and XML part is checked for before a reader sees it.
#include "import/safe_xml.hpp"
#include "import/zip_package.hpp"
#include "services/import_service.hpp"

#include "crafted_zip.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

using namespace plotloom;
using namespace plotloom::test;

namespace {

// The name comes with its quotation marks already on, as in the other import tests, whose expected
// messages repeat it unchanged.
const char* const kName = "“book.docx”";

TEST(SafeXml, RefusesDeclaredEntitiesAndReadsPlainXmlAndHtml) {
  struct Case {
    const char* what;
    std::string xml;
    bool refused;
  };
  const Case cases[] = {
      {"plain", R"(<?xml version="1.0"?><!-- a comment --><doc a="1">Text &amp; more</doc>)", false},
      {"an external document type, never loaded",
       R"(<?xml version="1.0"?><!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd"><html>x</html>)",
       false},
      {"entity expansion",
       R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;">]><lolz>&lol2;</lolz>)",
       true},
      {"an external entity", R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY x SYSTEM "file:///etc/passwd">]><d>&x;</d>)",
       true},
      {"a parameter entity", R"(<!DOCTYPE d [<!ENTITY % p SYSTEM "http://127.0.0.1/x.dtd"> %p;]><d/>)", true},
      {"a declaration after a comment holding ]>", R"(<!DOCTYPE d [<!-- ]> --><!ENTITY x "y">]><d>&x;</d>)", true},
      {"not XML", "PK\x03\x04 this is not xml", true},
      {"empty", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.refused) {
      // Declared entities, broken markup and empty input must all end in the same exception type,
      // so a caller needs only one handler for them.
      EXPECT_THROW(SafeXml::parseXml(c.xml, kName), ImportRefusedError);
    } else {
      auto doc = SafeXml::parseXml(c.xml, kName);
      ASSERT_TRUE(doc);
      // Non-empty text is the whole check on an accepted case, so a new one needs words inside its
      // root element.
      EXPECT_NE(SafeXml::textOf(xmlDocGetRootElement(doc.get())), "");
    }
  }
  // No white space stands between the two p elements, so the next sibling of the first is the
  // second and not a text node.
  auto doc = SafeXml::parseXml(R"(<d xmlns:w="urn:w"><w:p w:val="x">a</w:p><p val="y">b</p></d>)", kName);
  auto* root = xmlDocGetRootElement(doc.get());
  auto* p = SafeXml::child(root, "urn:w", "p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(SafeXml::attribute(p, "val", "urn:w"), "x");
  // A null namespace matches any: the first p found is w:p, and its next sibling is the plain p
  // whose val is y.
  EXPECT_EQ(SafeXml::attribute(SafeXml::child(root, nullptr, "p")->next, "val"), "y");
  EXPECT_EQ(SafeXml::child(root, "urn:other", "p"), nullptr);

  // A named entity such as eacute and an unclosed p are ordinary in HTML. The text of neighbouring
  // paragraphs is joined with nothing between, hence "boldnext".
  auto html = SafeXml::parseHtml("<p>Caf&eacute; <b>bold</b><p>next", kName);
  EXPECT_EQ(SafeXml::textOf(xmlDocGetRootElement(html.get())), "Café boldnext");
}

TEST(ZipPackage, ReadsPartsWithinTheCapAndRefusesDamageAndBombs) {
  TempDir dir;
  const std::string path = dir.path() + "/book.docx";
  // Inflated, the parts hold 13 and 200,000 bytes, so reading each once stays under a cap of
  // 300,000.
  writeFile(path, craftZip({{"word/document.xml", "<w:document/>"}, {"big", std::string(200'000, 'a')}}, ""));
  {
    ZipPackage package(path, kName, 300'000);
    EXPECT_TRUE(package.has("word/document.xml"));
    EXPECT_FALSE(package.has("missing"));
    EXPECT_EQ(package.read("word/document.xml"), "<w:document/>");
    // A part that is not there gives an empty optional from read, but a refusal from require.
    EXPECT_EQ(package.read("missing"), std::nullopt);
    EXPECT_THROW(package.require("missing"), ImportRefusedError);
    EXPECT_EQ(package.read("big")->size(), 200'000u);
  }
  // Counted as inflated, over all the parts read: the second read of the big part passes the cap.
  {
    // A new package starts its count at zero; two reads of 200,000 make 400,000.
    ZipPackage package(path, kName, 300'000);
    package.read("big");
    EXPECT_THROW(package.read("big"), ImportRefusedError);
  }
  // No zip at all, and a zip cut short.
  writeFile(path, "<html>not a package</html>");
  EXPECT_THROW(ZipPackage(path, kName, 300'000), ImportRefusedError);
  // A zip keeps its directory at the end, so the first half lacks the list of parts and the
  // constructor already refuses it.
  const std::string whole = craftZip({{"content.xml", std::string(10'000, 'x')}}, "");
  writeFile(path, whole.substr(0, whole.size() / 2));
  EXPECT_THROW(ZipPackage(path, kName, 300'000), ImportRefusedError);
  // A file that cannot be read is the system's failure, not a refusal.
  EXPECT_THROW(ZipPackage(dir.path() + "/nothing-here.docx", kName, 300'000), GlibError);
}

}  // namespace
