// The project records and the manifest's JSON form.
#include "core/errors.hpp"
#include "models/project.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace plotloom;

namespace {

const char* const kTime = "2024-01-15T10:30:00.123456";
const char* const kMilliTime = "2024-01-15T10:30:00.120";

std::shared_ptr<NovelProject> sampleProject() {
  auto page = std::make_shared<Page>();
  page->id = "p1";
  page->title = "Page \"1\"";
  page->content = "Line one\nTab\there \\ / \u00e9\u65e5\n";
  page->wordCount = 6;
  page->lastModified = DateTime::parse(kTime);
  page->order = 0;
  auto empty = std::make_shared<Page>();
  empty->id = "p2";
  empty->title = "Blank";
  empty->lastModified = DateTime::parse("2024-01-15T09:30:00.000Z");
  empty->order = 1;
  auto chapter = std::make_shared<Chapter>();
  chapter->id = "c1";
  chapter->title = "What? A/B";
  chapter->fileName = "What_ A_B.odt";
  chapter->pages = {page, empty};
  chapter->wordCount = 6;
  chapter->lastModified = DateTime::parse(kMilliTime);
  chapter->order = 0;
  auto bare = std::make_shared<Chapter>();
  bare->id = "c2";
  bare->title = "Bare";
  bare->fileName = "Bare.odt";
  bare->lastModified = DateTime::parse(kTime);
  bare->order = 1;
  return std::make_shared<NovelProject>("n1", "My Novel", "/home/w/Documents/Plotloom/My Novel",
                                        std::vector{chapter, bare}, DateTime::parse(kTime),
                                        DateTime::parse(kMilliTime));
}

const std::string kSampleManifest =
    R"({"id":"n1","title":"My Novel","path":"/home/w/Documents/Plotloom/My Novel","chapters":[)"
    R"({"id":"c1","title":"What? A/B","fileName":"What_ A_B.odt","pages":[)"
    R"({"id":"p1","title":"Page \"1\"","content":"Line one\nTab\there \\ / )"
    "\u00e9\u65e5"
    R"(\n","wordCount":6,"lastModified":"2024-01-15T10:30:00.123456","order":0},)"
    R"({"id":"p2","title":"Blank","content":"","wordCount":0,"lastModified":"2024-01-15T09:30:00.000Z","order":1}],)"
    R"("wordCount":6,"lastModified":"2024-01-15T10:30:00.120","order":0},)"
    R"({"id":"c2","title":"Bare","fileName":"Bare.odt","pages":[],"wordCount":0,"lastModified":"2024-01-15T10:30:00.123456","order":1}],)"
    R"("lastModified":"2024-01-15T10:30:00.123456","createdAt":"2024-01-15T10:30:00.120"})";

// A manifest with one chapter holding one page, whose members can be replaced or left out.
std::string manifest(std::string projectMembers, std::string chapterMembers, std::string pageMembers) {
  return R"({"id":"n1","title":"T","path":"/p",)" + projectMembers +
         R"("chapters":[{"id":"c1","title":"C","fileName":"C.odt",)" + chapterMembers +
         R"("pages":[{"id":"p1","title":"P",)" + pageMembers +
         R"("lastModified":"2024-01-15T10:30:00.000"}],"lastModified":"2024-01-15T10:30:00.000"}],)"
         R"("lastModified":"2024-01-15T10:30:00.000","createdAt":"2024-01-15T10:30:00.000"})";
}

}  // namespace

TEST(Manifest, IsWrittenByteExact) {
  EXPECT_EQ(sampleProject()->toJsonString(), kSampleManifest);
}

TEST(Manifest, RoundTripsEveryField) {
  auto project = sampleProject();
  auto read = NovelProject::fromJsonString(project->toJsonString());
  EXPECT_EQ(*read, *project);
  EXPECT_EQ(read->toJsonString(), kSampleManifest);

  auto fresh = std::make_shared<NovelProject>("id", "Fresh", "/p", std::vector<std::shared_ptr<Chapter>>{});
  EXPECT_EQ(*NovelProject::fromJsonString(fresh->toJsonString()), *fresh);
}

TEST(Manifest, ConstructionStampsMissingTimesWithNow) {
  auto before = DateTime::now();
  NovelProject project("id", "T", "/p", {});
  EXPECT_GE(project.createdAt, before);
  EXPECT_GE(project.lastModified, before);
  EXPECT_LE(project.lastModified, DateTime::now());
}

TEST(Manifest, ReadingRules) {
  struct Case {
    std::string text;
    const char* error;  // a part of the message, or nullptr when the text must read
  };
  const std::string okPage = R"("content":"x","wordCount":1,"order":0,)";
  const Case cases[] = {
      {manifest("", "", okPage), nullptr},
      {"not json", "not valid JSON"},
      {"", "not valid JSON"},
      {"[]", "top-level value must be an object, not an array"},
      {"\"x\xff\"", "not valid JSON"},
      {R"({"title":"T","path":"/p","chapters":[],"lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00"})",
       "required member \"id\" is missing"},
      {R"({"id":"n","title":5,"path":"/p","chapters":[],"lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00"})",
       "member \"title\" must be a string, not the integer 5"},
      {R"({"id":"n","title":"T","path":null,"chapters":[],"lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00"})",
       "member \"path\" must be a string, not null"},
      {R"({"id":"n","title":"T","path":"/p","lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00"})",
       "required member \"chapters\" is missing"},
      {R"({"id":"n","title":"T","path":"/p","chapters":{},"lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00"})",
       "member \"chapters\" must be an array"},
      {R"({"id":"n","title":"T","path":"/p","chapters":[1],"lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00"})",
       "chapter 0 must be an object, not the integer 1"},
      {R"({"id":"n","title":"T","path":"/p","chapters":[],"lastModified":"yesterday","createdAt":"2024-01-15T10:30:00"})",
       "member \"lastModified\": not a date-time: \"yesterday\""},
      {R"({"id":"n","title":"T","path":"/p","chapters":[],"lastModified":"2024-01-15T10:30:00"})",
       "required member \"createdAt\" is missing"},
      {R"({"id":"n","title":"T","path":"/p","chapters":[{"id":"c1","title":"C","lastModified":"2024-01-15T10:30:00"}],"lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00"})",
       "chapter 0 (id \"c1\"): required member \"fileName\" is missing"},
      {R"({"id":"n","title":"T","path":"/p","chapters":[{"id":"c1","title":"C","fileName":"C.odt"}],"lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00"})",
       "chapter 0 (id \"c1\"): required member \"lastModified\" is missing"},
      {manifest("", R"("wordCount":12.0,)", okPage),
       "chapter 0 (id \"c1\"): member \"wordCount\" must be an integer, not the number 12.0"},
      {manifest("", R"("order":"1",)", okPage),
       "chapter 0 (id \"c1\"): member \"order\" must be an integer, not the string \"1\""},
      {manifest("", R"("wordCount":null,"order":null,)", okPage), nullptr},
      {manifest("", "", R"("wordCount":12.0,)"),
       "chapter 0 (id \"c1\"): page 0 (id \"p1\"): member \"wordCount\" must be an integer, not the number "
       "12.0"},
      {manifest("", "", R"("wordCount":1e2,)"),
       "page 0 (id \"p1\"): member \"wordCount\" must be an integer"},
      {manifest("", "", R"("wordCount":9223372036854775808,)"), "member \"wordCount\" must be an integer"},
      {manifest("", "", R"("content":5,)"),
       "page 0 (id \"p1\"): member \"content\" must be a string, not the integer 5"},
      {manifest("", "", R"("order":true,)"), "member \"order\" must be an integer, not true"},
      {manifest("", "", R"("content":null,"wordCount":null,"order":null,)"), nullptr},
      {manifest("", "", R"("lastModified":"2024-02-30T00:00:00",)"),
       "page 0 (id \"p1\"): member \"lastModified\": not a date-time"},
      {manifest(R"("extra":{"from":"a newer version"},)", R"("colour":"red",)", R"("mood":[1,2],)"), nullptr},
  };
  for (const auto& c : cases) {
    if (!c.error) {
      EXPECT_NO_THROW(NovelProject::fromJsonString(c.text)) << c.text;
      continue;
    }
    try {
      NovelProject::fromJsonString(c.text);
      ADD_FAILURE() << "read without error: " << c.text;
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
          << e.what() << "\nwanted: " << c.error;
    }
  }
}

TEST(Manifest, DefaultsAreWrittenBackAndExtrasDropped) {
  auto text =
      R"({"id":"n","title":"T","path":"/p","extra":1,"chapters":[)"
      R"({"id":"c","title":"C","fileName":"C.odt","pages":null,"colour":"red","lastModified":"2024-01-15T10:30:00"}],)"
      R"("lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00"})";
  auto project = NovelProject::fromJsonString(text);
  ASSERT_EQ(project->chapters.size(), 1u);
  EXPECT_TRUE(project->chapters[0]->pages.empty());
  auto written = project->toJsonString();
  EXPECT_NE(written.find(R"("pages":[],"wordCount":0,)"), std::string::npos) << written;
  EXPECT_EQ(written.find("extra"), std::string::npos);
  EXPECT_EQ(written.find("colour"), std::string::npos);

  auto withPage = NovelProject::fromJsonString(manifest("", "", ""));
  auto page = withPage->chapters[0]->pages.at(0);
  EXPECT_EQ(page->content, "");
  EXPECT_EQ(page->wordCount, 0);
  EXPECT_EQ(page->order, 0);
  EXPECT_NE(withPage->toJsonString().find(R"("content":"","wordCount":0,)"), std::string::npos);
}

TEST(Manifest, OrderIsReadAsItStands) {
  auto text = R"({"id":"n","title":"T","path":"/p","chapters":[)"
              R"({"id":"b","title":"B","fileName":"B.odt","lastModified":"2024-01-15T10:30:00","order":5},)"
              R"({"id":"a","title":"A","fileName":"A.odt","lastModified":"2024-01-15T10:30:00","order":5}],)"
              R"("lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00"})";
  auto project = NovelProject::fromJsonString(text);
  ASSERT_EQ(project->chapters.size(), 2u);
  EXPECT_EQ(project->chapters[0]->id, "b");
  EXPECT_EQ(project->chapters[0]->order, 5);
  EXPECT_EQ(project->chapters[1]->order, 5);
}

TEST(Manifest, TitlesWithQuotesBreaksAndOtherScriptsRoundTrip) {
  auto project = sampleProject();
  project->title = "\"Quoted\" \\ back\nline \u0416\u0443\u043a \u7269\u8a9e \U0001F409\ttab\x01";
  auto read = NovelProject::fromJsonString(project->toJsonString());
  EXPECT_EQ(read->title, project->title);
  EXPECT_NE(project->toJsonString().find(R"(\"Quoted\" \\ back\nline )"), std::string::npos);
}

TEST(Manifest, FormattingIsAnOptionalMemberAfterOrderForItsOwnTextOnly) {
  auto project = sampleProject();
  auto page = project->chapters[0]->pages[0];
  page->content = "A bold line\n";
  page->formatting = {DocumentOperation{std::string("A "), {}},
                      DocumentOperation{std::string("bold"), {{"bold", true}, {"color", std::string("#ff0000")}}},
                      DocumentOperation{std::string(" line"), {}},
                      DocumentOperation{std::string("\n"), {{"header", int64_t(2)}}}};
  const std::string text = project->toJsonString();
  const std::string member =
      R"("order":0,"formatting":[{"insert":"A "},{"insert":"bold","attributes":{"bold":true,"color":"#ff0000"}},)"
      R"({"insert":" line"},{"insert":"\n","attributes":{"header":2}}]})";
  EXPECT_NE(text.find(member), std::string::npos) << text;
  EXPECT_EQ(*NovelProject::fromJsonString(text), *project) << "read back with its formatting";
  // The other page has none and is written as before.
  EXPECT_NE(text.find(R"("content":"","wordCount":0,"lastModified":"2024-01-15T09:30:00.000Z","order":1})"),
            std::string::npos);

  // A reader that knows nothing of the member reads the same text; and a member that is not for
  // the page's text (edited elsewhere) or not a list of runs is left aside, the text kept.
  struct Case {
    const char* name;
    std::string replacement;
  };
  const std::string written = text.substr(text.find(R"(,"formatting":)"), member.size() - 10);
  for (const auto& c : {Case{"absent", ""},
                        Case{"other text", R"(,"formatting":[{"insert":"Another\n","attributes":{"bold":true}}])"},
                        Case{"not runs", R"(,"formatting":{"insert":"A bold line\n"})"},
                        Case{"odd value", R"(,"formatting":[{"insert":"A bold line\n","attributes":{"bold":[1]}}])"},
                        Case{"no attributes", R"(,"formatting":[{"insert":"A bold line\n"}])"}}) {
    std::string changed = text;
    changed.replace(changed.find(written), written.size(), c.replacement);
    auto read = NovelProject::fromJsonString(changed);
    EXPECT_EQ(read->chapters[0]->pages[0]->content, "A bold line\n") << c.name;
    EXPECT_TRUE(read->chapters[0]->pages[0]->formatting.empty()) << c.name;
    // Written again without the member, byte for byte as a page that never had any.
    std::string plain = text;
    plain.replace(plain.find(written), written.size(), "");
    EXPECT_EQ(read->toJsonString(), plain) << c.name;
  }
}
