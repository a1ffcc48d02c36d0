// A project folder of the binder and its texts, built here as the format lays it out, read into a
// book.
#include "import/scrivener_reader.hpp"
#include "services/import_service.hpp"

#include "imported_runs.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace plotloom;
using namespace plotloom::test;

namespace {

// One entry of the binder tree. The uuid is both an attribute in the XML and the name of the
// folder under Files/Data that holds the entry's text.
struct Item {
  std::string uuid;
  std::string type;
  std::string title;
  std::vector<Item> children;
};

// Writes the entries in order and calls itself for their children, so the XML nests as the tree
// does. Titles and identifiers go in unescaped: one holding an ampersand, a less-than sign or a
// double quote would break the XML.
std::string binderXml(const std::vector<Item>& items) {
  std::string out;
  for (const auto& item : items) {
    out += "<BinderItem UUID=\"" + item.uuid + "\" Type=\"" + item.type +
           "\" Created=\"2024-01-02 10:00:00 +0100\">";
    out += "<Title>" + item.title + "</Title><MetaData><IncludeInCompile>Yes</IncludeInCompile></MetaData>";
    // An entry without children gets no Children element at all, rather than an empty one.
    if (!item.children.empty()) out += "<Children>" + binderXml(item.children) + "</Children>";
    out += "</BinderItem>";
  }
  return out;
}

// The prolog goes between the XML declaration and the root element, the only place where a
// document type may stand; the entity case below uses it.
std::string projectXml(const std::vector<Item>& top, const std::string& prolog = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prolog +
         "<ScrivenerProject Version=\"2.0\" Identifier=\"A1\"><Binder>" + binderXml(top) +
         "</Binder><Collections/></ScrivenerProject>";
}

// `texts` and `synopses` by UUID.
void writeProject(const std::string& folder, const std::string& scrivx,
                  const std::map<std::string, std::string>& texts,
                  const std::map<std::string, std::string>& synopses = {}) {
  // Also creates the project folder itself, so a project with no texts at all still has one.
  fs::create_directories(folder + "/Files/Data");
  writeFile(folder + "/Project.scrivx", scrivx);
  // Only the identifiers listed here get a file. An entry that is in the binder but not in this
  // map is a text whose file is missing.
  for (const auto& [uuid, rtf] : texts) {
    fs::create_directories(folder + "/Files/Data/" + uuid);
    writeFile(folder + "/Files/Data/" + uuid + "/content.rtf", rtf);
  }
  for (const auto& [uuid, synopsis] : synopses) {
    // The folder may already be there from the text; create_directories accepts that.
    fs::create_directories(folder + "/Files/Data/" + uuid);
    writeFile(folder + "/Files/Data/" + uuid + "/synopsis.txt", synopsis);
  }
}

// Puts a typical header before the body and closes the group after it. The space after \cf0 ends
// that control word, so the body may start with plain text or with a control word of its own.
std::string rtf(const std::string& body) {
  return "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n{\\fonttbl\\f0\\fnil\\fcharset0 Palatino-Roman;}\n"
         "{\\colortbl;\\red255\\green255\\blue255;}"
         "\n\\pard\\tx360\\sl288\\slmult1\\pardirnatural\\partightenfactor0\n"
         "\\f0\\fs26 \\cf0 " +
         body + "}";
}

// Every chapter with its pages (title, synopsis, words and runs), one line each.
std::string describe(const ImportedBook& book) {
  std::string out;
  for (const auto& chapter : book.chapters) {
    out += chapter.title + "\n";
    for (const auto& page : chapter.pages) {
      // The word count always stands before the colon, so a page without text still shows as
      // "Blank 0: ". Line ends inside the runs are kept, and a page of several paragraphs takes
      // several lines.
      out += "  " + page.title + (page.synopsis.empty() ? "" : " (" + page.synopsis + ")") + " " +
             std::to_string(page.words) + ": " + describeRuns(page.runs) + "\n";
    }
  }
  return out;
}

// Each branch tries one rule. Entries directly under the draft become chapters, and everything
// below them becomes pages of that chapter, however deep: Dock, a child of the text Harbour,
// follows it as a page. The identifier of Escape climbs three levels from Files/Data, which is the
// directory beside the project folder.
const Item kDraft{
    "D0",
    "DraftFolder",
    "Manuscript",
    {{"P1",
      "Folder",
      "Part One",
      {{"T1", "Text", "Arrival", {}},
       {"F2", "Folder", "Night", {{"T2", "Text", "The Storm", {}}, {"T3", "Text", "Morning", {}}}}}},
     {"T4", "Text", "Interlude", {}},
     {"P2",
      "Folder",
      "Part Two",
      {{"T5", "Text", "Blank", {}},
       {"T6", "Text", "Harbour", {{"T7", "Text", "Dock", {}}}},
       {"../../../outside", "Text", "Escape", {}},
       {"I1", "Image", "Map", {}}}},
     {"T8", "Text", "Coda", {}}}};

TEST(ScrivenerReader, ReadsTheDraftAsChaptersAndTheResearchAsNotes) {
  TempDir dir;
  const std::string folder = dir / "Harbour Lights.scriv";
  // The trashed text has a file with words in it, so its absence from the result is due to the
  // trash folder. Characters is an ordinary folder outside the draft, and its text becomes a note
  // like those of the research.
  const std::vector<Item> top = {
      kDraft,
      {"R0",
       "ResearchFolder",
       "Research",
       {{"N1", "Text", "Maren", {}}, {"N2", "Folder", "Places", {{"N3", "Text", "Harbour town", {}}}}}},
      {"C0", "Folder", "Characters", {{"N4", "Text", "Jon", {}}}},
      {"X0", "TrashFolder", "Trash", {{"X1", "Text", "Cut scene", {}}}},
  };
  // T2 is left out on purpose and must be reported as missing. T5 is an empty file, which makes a
  // page of no words, while the folder P2 with an empty text makes no page. Night has no file
  // either, but as a folder it is not reported. The synopses end in different line ends, and both
  // must be trimmed.
  writeProject(folder, projectXml(top),
               {{"P1", rtf("Part one opens.")},
                {"T1", rtf("The \\b ship\\b0  came in.\\\nRain on the \\i deck\\i0 .")},
                {"T4", rtf("\\qc A letter.\\\n\\pard Signed.")},
                {"P2", rtf("")},
                {"T5", ""},
                {"T6", rtf("Grey water.")},
                {"T7", rtf("Ropes{\\footnote Hemp.}.")},
                {"T8", rtf("The end.")},
                {"N1", rtf("Captain.\\\nForty years at sea.")},
                {"N2", rtf("")},
                {"N3", rtf("Grey.")},
                {"N4", rtf("The mate.")},
                {"X1", rtf("Gone.")}},
               {{"T1", "Maren lands.\n"}, {"T6", "Back at the quay.\r\n"}});
  // A text with a picture kept as an RTF package.
  fs::create_directories(folder + "/Files/Data/T3/content.rtfd");
  // The text lies in TXT.rtf inside the package, and T3 has no content.rtf, so Morning can only
  // come from here.
  writeFile(folder + "/Files/Data/T3/content.rtfd/TXT.rtf",
            rtf("Calm.{{\\NeXTGraphic gull.png \\width200 \\height100 \\noorient}\\'ac}"));
  writeFile(folder + "/Files/Data/T3/content.rtfd/gull.png", "\x89PNG");
  // What an identifier leading out of the project would reach is never read.
  fs::create_directories(dir / "outside");
  writeFile(dir / "outside/content.rtf", rtf("Not the project's."));

  std::vector<double> fractions;
  // No cancellable is given, only the callback that collects each reported fraction.
  ImportProgress progress(nullptr, [&](double fraction) { fractions.push_back(fraction); });
  const ImportedBook book = ScrivenerReader::read(folder, "“Harbour Lights.scriv”", progress);

  // The project XML holds no title for the book, so it comes from the folder's name without the
  // extension.
  EXPECT_EQ(book.title, "Harbour Lights");
  // The line end of a centred paragraph carries the alignment, hence the tag around the line break
  // after "A letter." Formatting does not split the count: Arrival has 8 words over its two
  // paragraphs.
  EXPECT_EQ(describe(book),
            "Part One\n"
            "  Part One 3: Part one opens.\n\n"
            "  Arrival (Maren lands.) 8: The <bold>ship</> came in.\nRain on the <italic>deck</>.\n\n"
            "  Morning 1: Calm.\n\n"
            "Interlude\n"
            "  Interlude 3: A letter.<align=center>\n</>Signed.\n\n"
            "Part Two\n"
            "  Blank 0: \n"
            "  Harbour (Back at the quay.) 2: Grey water.\n\n"
            "  Dock 1: Ropes.\n\n"
            "Coda\n"
            "  Coda 2: The end.\n\n");
  // The path is made of titles from the chapter down, without the draft folder's own. Escape is
  // listed here although a file lies where its identifier points.
  EXPECT_EQ(book.leftOut.missing,
            (std::vector<std::string>{"Part One / Night / The Storm", "Part Two / Escape"}));
  // The two texts are the missing ones above. The two images are the gull in Morning and the
  // binder's image entry Map.
  EXPECT_EQ(book.leftOut.counts,
            (std::map<std::string, int64_t>{{"texts", 2}, {"footnotes", 1}, {"images", 2}}));
  // Notes form a flat list in binder order. The folder Places leaves no note, as its own text is
  // empty, but the text inside it does.
  EXPECT_EQ(book.notes, (std::vector<ImportedNote>{{"Maren", "Captain.\nForty years at sea."},
                                                   {"Harbour town", "Grey."},
                                                   {"Jon", "The mate."}}));
  // An assertion and not an expectation, because back() on an empty vector is undefined.
  ASSERT_FALSE(fractions.empty());
  EXPECT_EQ(fractions.back(), 1);

  // Cancelled, it stops.
  GCancellable* cancellable = g_cancellable_new();
  // Cancelled before the reading starts, so the outcome does not depend on timing; it arrives as a
  // GlibError and not as a refusal.
  g_cancellable_cancel(cancellable);
  EXPECT_THROW(ScrivenerReader::read(folder, "“Harbour Lights.scriv”", ImportProgress(cancellable)),
               GlibError);
  // g_cancellable_new hands over a reference, which has to be given back here.
  g_object_unref(cancellable);
}

TEST(ScrivenerReader, RefusesWhatIsNoProjectOrIsHostile) {
  // The smallest project that can be read: a draft with one text. The cases below each spoil one
  // thing about it, so the refusal can have no other cause.
  const std::vector<Item> draftOnly = {{"D0", "DraftFolder", "Draft", {{"T1", "Text", "One", {}}}}};
  const std::map<std::string, std::string> oneText = {{"T1", rtf("Words.")}};
  struct Case {
    const char* what;
    // Gets a path where nothing exists yet and puts there whatever the case needs, be it a file or
    // a folder.
    std::function<void(const std::string& folder)> make;
    std::string refusal;
  };
  const Case cases[] = {
      {"a file, not a folder", [](const std::string& folder) { writeFile(folder, "{\\rtf1 x}"); },
       "“Novel.scriv” is not a Scrivener project: it is not a folder."},
      {"no project file",
       [&](const std::string& folder) {
         // Writes everything and then removes the project file, so that only this is lacking.
         writeProject(folder, "", oneText);
         fs::remove(folder + "/Project.scrivx");
       },
       "“Novel.scriv” is not a Scrivener project: it holds no project file (.scrivx)."},
      {"a damaged project file",
       [&](const std::string& folder) {
         writeProject(folder, "<ScrivenerProject><Binder><BinderItem", oneText);
       },
       "“Novel.scriv” is damaged: its XML cannot be read."},
      {"a project file declaring entities",
       [&](const std::string& folder) {
         // The entities are declared but never used; the declaration alone is enough for the
         // refusal.
         writeProject(
             folder,
             projectXml(draftOnly, "<!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>"),
             oneText);
       },
       "“Novel.scriv” declares entities of its own, which a document never needs; it is not read."},
      {"another kind of XML",
       [&](const std::string& folder) { writeProject(folder, "<html><body>Binder</body></html>", oneText); },
       "“Novel.scriv” is not a Scrivener project: its project file has no binder."},
      {"no Draft folder",
       [&](const std::string& folder) {
         writeProject(folder, projectXml({{"R0", "ResearchFolder", "Research", {{"T1", "Text", "One", {}}}}}),
                      oneText);
       },
       "“Novel.scriv” is not a Scrivener project: it has no Draft folder."},
      {"a text nesting its groups a hundred thousand deep",
       [&](const std::string& folder) {
         // Trouble inside a text is reported with the title of the text and then the name of the
         // project, so the writer can find it.
         writeProject(folder, projectXml(draftOnly), {{"T1", "{\\rtf1 " + std::string(100'000, '{')}});
       },
       "“One” in “Novel.scriv” nests its groups more than 1000 deep, which no text needs; it is not read."},
      {"a text that is not RTF",
       [&](const std::string& folder) {
         writeProject(folder, projectXml(draftOnly), {{"T1", "PK\x03\x04"}});
       },
       "“One” in “Novel.scriv” is not an RTF document."},
      {"a Draft without words",
       [&](const std::string& folder) {
         // The body has paragraphs but no words, and the message must differ from the one below,
         // where the files themselves are missing.
         writeProject(folder, projectXml(draftOnly), {{"T1", rtf(" \\par ")}});
       },
       "“Novel.scriv” has no words in its Draft folder."},
      {"a Draft whose texts are all missing",
       [&](const std::string& folder) { writeProject(folder, projectXml(draftOnly), {}); },
       "“Novel.scriv” has no words in its Draft folder: the files of its texts are not there."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a directory of its own, so nothing left by one project can be found in the
    // next.
    TempDir dir;
    const std::string folder = dir / "Novel.scriv";
    c.make(folder);
    try {
      ScrivenerReader::read(folder, "“Novel.scriv”", ImportProgress());
      ADD_FAILURE() << "read";
    } catch (const ImportRefusedError& error) {
      // The right side is a std::string, so the contents are compared and not the pointers.
      EXPECT_EQ(error.what(), c.refusal);
    }
  }
}

}  // namespace
