// Export presets: the file's text, the rules of a name, and the file beside the manifest.
#include "models/export_preset.hpp"
#include "core/errors.hpp"
#include "core/gio.hpp"
#include "services/export_presets_service.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

using namespace plotloom;
using namespace plotloom::test;

namespace {

// Checks how a list of export presets becomes JSON text and is read back, how entries are stored
// and found by name, and how the list is kept as a file in a novel's folder. The two helpers build
// the expected values that the tests compare with what parsing and reading return. The JSON and
// name tests work in memory alone. The last test uses a temporary directory and runs each service
// call to its end before the next, since each step depends on what the one before left on disk.
ExportOptions optionsOf(ExportFormat format, bool standard, PageSeparation pages, std::string separator,
                        bool titlePage, std::vector<std::string> chapters = {}) {
  ExportOptions options(format, standard);
  options.pages = pages;
  options.separator = std::move(separator);
  options.titlePage = titlePage;
  options.chapterIds = std::move(chapters);
  return options;
}

ExportPresets presetsOf(std::vector<ExportPreset> presets) {
  ExportPresets all;
  all.presets = std::move(presets);
  return all;
}

}  // namespace

TEST(ExportPresets, EachChoiceIsWrittenAndReadBack) {
  struct Case {
    const char* what;
    ExportPresets presets;
    const char* text;
  };
  // A separator is written only when pages is "separator". Book and Print hold "#" and their text
  // doesn't mention it, yet they must compare equal once read, so "#" has to be the value reading
  // fills in. An empty chapter list likewise writes no chapters member, and a filled one keeps its
  // order, c-3 before c-1.
  const Case cases[] = {
      {"none", ExportPresets(), R"({"version":1,"presets":[]})"},
      {"every chapter, pages run on",
       presetsOf(
           {ExportPreset("Book", optionsOf(ExportFormat::kEpub, false, PageSeparation::kRunOn, "#", true))}),
       R"({"version":1,"presets":[{"name":"Book","format":"epub","standardManuscript":false,"pages":"run-on","titlePage":true}]})"},
      {"a submission: some chapters, scenes apart, no title page",
       presetsOf({ExportPreset("Agent \u201cA\u201d",
                               optionsOf(ExportFormat::kDocx, true, PageSeparation::kSeparator, "* * *",
                                         false, {"c-3", "c-1"})),
                  ExportPreset("Print",
                               optionsOf(ExportFormat::kPdf, false, PageSeparation::kPageBreak, "#", true))}),
       "{\"version\":1,\"presets\":[{\"name\":\"Agent "
       "\u201cA\u201d\",\"format\":\"docx\",\"standardManuscript\":true,"
       "\"pages\":\"separator\",\"separator\":\"* * *\",\"titlePage\":false,\"chapters\":[\"c-3\",\"c-1\"]},"
       "{\"name\":\"Print\",\"format\":\"pdf\",\"standardManuscript\":false,\"pages\":\"page-break\","
       "\"titlePage\":true}]}"},
      {"comments as footnotes, said only when ticked",
       presetsOf({ExportPreset("Notes",
                               [] {
                                 // The helper has no parameter for footnotes, so a lambda called
                                 // on the spot sets the flag within the initializer.
                                 auto options = optionsOf(ExportFormat::kMarkdown, false,
                                                          PageSeparation::kRunOn, "#", true, {"c-2"});
                                 options.commentsAsFootnotes = true;
                                 return options;
                               }())}),
       R"({"version":1,"presets":[{"name":"Notes","format":"md","standardManuscript":false,"pages":"run-on",)"
       R"("titlePage":true,"commentsAsFootnotes":true,"chapters":["c-2"]}]})"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    // The whole string is compared, so a change in member order or spacing fails here too.
    EXPECT_EQ(each.presets.toJsonString(), each.text);
    // Reading starts from the literal text rather than from the writer's output, so a mistake made
    // alike in both directions can't cancel out.
    EXPECT_EQ(ExportPresets::fromJsonString(each.text), each.presets);
  }
  // What a preset leaves out has its default; members not known here are passed over.
  EXPECT_EQ(ExportPresets::fromJsonString(
                R"({"version":1,"presets":[{"name":" Short ","format":"md","colour":"red"}]})"),
            presetsOf({ExportPreset(
                "Short", optionsOf(ExportFormat::kMarkdown, false, PageSeparation::kRunOn, "#", true))}));
}

TEST(ExportPresets, ADamagedOrNewerFileIsRefusedSayingWhatIsWrong) {
  struct Case {
    const char* text;
    // A fragment that must occur somewhere in the message, not the whole message.
    const char* reason;
  };
  // Positions in messages count from zero: in ["c",3] the bad entry is chapter 1. Names are
  // compared after trimming, so "A " in preset 1 collides with "A" in preset 0, and a name of two
  // spaces counts as none.
  const Case cases[] = {
      {"{\"version\":1,\"presets\":[", "JSON"},
      {R"({"presets":[]})", "version"},
      {R"({"version":2,"presets":[]})", "newer version of Plotloom (version 2"},
      {R"({"version":1})", "presets"},
      {R"({"version":1,"presets":[7]})", "preset 0"},
      {R"({"version":1,"presets":[{"format":"odt"}]})", "name"},
      {R"({"version":1,"presets":[{"name":"  ","format":"odt"}]})", "preset 0: it has no name"},
      {R"({"version":1,"presets":[{"name":"A","format":"rtf"}]})", "the format \"rtf\" is not known"},
      {R"({"version":1,"presets":[{"name":"A","format":"odt","pages":"gaps"}]})", "page separation \"gaps\""},
      {R"({"version":1,"presets":[{"name":"A","format":"odt","titlePage":"yes"}]})", "titlePage"},
      {R"({"version":1,"presets":[{"name":"A","format":"odt","chapters":["c",3]}]})",
       "chapter 1 is the integer 3"},
      {R"({"version":1,"presets":[{"name":"A","format":"odt"},{"name":"A ","format":"md"}]})",
       "preset 1 has the name \"A\" of an earlier one"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.text);
    try {
      ExportPresets::fromJsonString(each.text);
      // Reached only when the text was accepted; without it such a case would pass unnoticed.
      ADD_FAILURE() << "read";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(each.reason), std::string::npos) << e.what();
    }
  }
}

TEST(ExportPresets, ANameSavedAgainReplacesItsPresetInPlace) {
  ExportPresets presets;
  // The name is empty once trimmed, so put returns false and adds nothing, as the count of two
  // below confirms.
  EXPECT_FALSE(presets.put(ExportPreset(" \n ", ExportOptions())));
  EXPECT_TRUE(presets.put(ExportPreset(" Agent ", ExportOptions(ExportFormat::kDocx, true))));
  presets.put(ExportPreset("E-book", ExportOptions(ExportFormat::kEpub)));
  ExportOptions storyNotes(ExportFormat::kMarkdown, false, ExportContent::kStoryNotes);
  // Trimmed, " Agent " and "Agent" are one name, so this overwrites slot 0 and E-book stays
  // second.
  presets.put(ExportPreset("Agent", storyNotes));
  ASSERT_EQ(presets.presets.size(), 2u);
  EXPECT_EQ(presets.presets[0].name, "Agent");
  EXPECT_EQ(presets.presets[0].options.format, ExportFormat::kMarkdown);
  EXPECT_EQ(presets.presets[0].options.content, ExportContent::kManuscript)
      << "a preset is of the manuscript";
  // Lookup trims its argument as well, but it is case-sensitive: "e-book" finds nothing.
  EXPECT_EQ(presets.named("  E-book")->options.format, ExportFormat::kEpub);
  EXPECT_EQ(presets.named("e-book"), nullptr);
  EXPECT_TRUE(presets.remove("Agent"));
  EXPECT_FALSE(presets.remove("Agent"));
  ASSERT_EQ(presets.presets.size(), 1u);
  EXPECT_EQ(presets.presets[0].name, "E-book");
}

TEST(ExportPresetsFile, AbsentReadsAsNoneWrittenReadsBackAndADamagedOneIsNamedAndSetAside) {
  TempDir novel;
  // A missing file gives an empty list rather than an error.
  EXPECT_EQ(runUntilDone(ExportPresetsService::read(novel.path())), ExportPresets());
  EXPECT_TRUE(listNames(novel.path()).empty()) << "reading made a file";

  const auto presets = presetsOf({ExportPreset("Agent", ExportOptions(ExportFormat::kDocx, true))});
  runUntilDone(ExportPresetsService::write(novel.path(), presets));
  EXPECT_EQ(listNames(novel.path()), std::vector<std::string>{".plotloom-export-presets"})
      << "a temporary was left";
  EXPECT_EQ(runUntilDone(ExportPresetsService::read(novel.path())), presets);

  const std::string path = ExportPresetsService::pathIn(novel.path());
  writeFile(path, R"({"version":9,"presets":[]})");
  try {
    runUntilDone(ExportPresetsService::read(novel.path()));
    ADD_FAILURE() << "a newer file was read";
  } catch (const FormatError& e) {
    // The parser is given only text, so the path in this message has to come from the service.
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  // Takes the first set-aside name, so the service must move on to "-2" instead of overwriting the
  // earlier copy.
  writeFile(path + ".unreadable", "kept earlier");
  EXPECT_EQ(runUntilDone(ExportPresetsService::setAside(novel.path())), path + ".unreadable-2");
  EXPECT_EQ(readFile(path + ".unreadable"), "kept earlier");
  EXPECT_EQ(readFile(path + ".unreadable-2"), R"({"version":9,"presets":[]})");
  // The first call moved the file away rather than copying it, so a second finds nothing and
  // returns no path.
  EXPECT_EQ(runUntilDone(ExportPresetsService::setAside(novel.path())), std::nullopt)
      << "nothing to set aside";
}
