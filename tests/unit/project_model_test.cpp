// The project records and the manifest's JSON form.
#include "core/errors.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/plain_json_reader_private.hpp"
#include "models/project.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <random>
#include <string>

using namespace plotloom;

namespace {

// Tests how a novel's records become manifest text and come back: the exact bytes, the rules and
// messages of reading, and the optional formatting. A large part then checks the texts that
// records keep between writes: NovelGenerator makes random novels from a seed, a list of changes
// alters them, and keptDeparture compares the kept text with one written from nothing. The last
// part holds the plain reader to the results of the full rules, on written manifests, on odd and
// broken texts and on random strings, for each vector width that the processor has.
const char* const kTime = "2024-01-15T10:30:00.123456";
// The two times show both written forms: a time that is not at a whole millisecond takes six
// digits, as in .123456, while .120 is written with three and keeps its last zero.
const char* const kMilliTime = "2024-01-15T10:30:00.120";

std::shared_ptr<NovelProject> sampleProject() {
  auto page = std::make_shared<Page>();
  page->id = "p1";
  page->title = "Page \"1\"";
  // The line breaks, the tab and the reverse solidus must be escaped in the manifest, while the
  // solidus and the letters beyond ASCII go out as they are.
  page->content = "Line one\nTab\there \\ / \u00e9\u65e5\n";
  page->wordCount = 6;
  page->lastModified = DateTime::parse(kTime);
  page->order = 0;
  auto empty = std::make_shared<Page>();
  empty->id = "p2";
  empty->title = "Blank";
  // The only UTC time in the sample. Its Z has to survive the round trip, where local times are
  // written without a mark.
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
  // Gets neither pages nor a word count, so the defaults show in the text as "pages":[] and
  // "wordCount":0.
  auto bare = std::make_shared<Chapter>();
  bare->id = "c2";
  bare->title = "Bare";
  bare->fileName = "Bare.odt";
  bare->lastModified = DateTime::parse(kTime);
  bare->order = 1;
  // The constructor takes lastModified before createdAt. The two differ in their digits here, so
  // an exchange of them would show in the text.
  return std::make_shared<NovelProject>("n1", "My Novel", "/home/w/Documents/Plotloom/My Novel",
                                        std::vector{chapter, bare}, DateTime::parse(kTime),
                                        DateTime::parse(kMilliTime));
}

// The letters beyond ASCII stand in an ordinary literal between the raw ones, because universal
// character names are not translated inside a raw string. A change to sampleProject needs the same
// change here.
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
  // Each insert stands before fixed members, so it must be empty or end with a comma. A
  // "lastModified" given in pageMembers comes ahead of the good one, and the case with 30 February
  // expects reading to fail on it all the same.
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
  // The records read back must also write the same bytes, which covers the form of the times and
  // not only their values.
  EXPECT_EQ(read->toJsonString(), kSampleManifest);

  // No times are given, so the constructor takes them from the clock. The comparison shows that
  // such a time loses nothing when written and read.
  auto fresh = std::make_shared<NovelProject>("id", "Fresh", "/p", std::vector<std::shared_ptr<Chapter>>{});
  EXPECT_EQ(*NovelProject::fromJsonString(fresh->toJsonString()), *fresh);
}

TEST(Manifest, ConstructionStampsMissingTimesWithNow) {
  // Read before the constructor runs, this bounds the stamps from below, and a second reading at
  // the end bounds lastModified from above. Equality is allowed, as the clock need not move
  // between two calls.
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
  // An optional member may be null or missing, as with "wordCount":null, but "path":null is
  // refused. Integers are judged by their spelling: 12.0 and 1e2 fail although their values are
  // whole, and 9223372036854775808 fails because it is one more than a signed 64-bit integer
  // holds. For a fault further in, the message names the way to it, the chapter first and then the
  // page.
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
      // Reached only when nothing was thrown. The failure is recorded without leaving the loop, so
      // the other texts are still tried. An exception of another type is not caught here and fails
      // the test.
      ADD_FAILURE() << "read without error: " << c.text;
    } catch (const FormatError& e) {
      // Only a fragment is compared, so a case can give the whole path to the fault or just the
      // last part of the message.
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
  // The chapter came with "pages":null and no word count, and both are written out as their
  // defaults, so the written text need not have the members of the one that was read.
  EXPECT_NE(written.find(R"("pages":[],"wordCount":0,)"), std::string::npos) << written;
  EXPECT_EQ(written.find("extra"), std::string::npos);
  // Status labels have a "colour" member too, but this novel has none, so the bare word can be
  // looked for in the whole text.
  EXPECT_EQ(written.find("colour"), std::string::npos);

  // With empty inserts the page has just an id, a title and a time, and the values checked below
  // have to come from the defaults.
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
  // Both chapters claim order 5, and b stands before a. A reader that renumbered them, or sorted
  // them by id or title, would be found out: the place in the array decides.
  auto project = NovelProject::fromJsonString(text);
  ASSERT_EQ(project->chapters.size(), 2u);
  EXPECT_EQ(project->chapters[0]->id, "b");
  EXPECT_EQ(project->chapters[0]->order, 5);
  EXPECT_EQ(project->chapters[1]->order, 5);
}

TEST(Manifest, TitlesWithQuotesBreaksAndOtherScriptsRoundTrip) {
  auto project = sampleProject();
  // The hex escape stands last because it would take in any hex digit that followed it. JSON has
  // no short escape for the byte 0x01, so it has to go out as a numbered one.
  project->title = "\"Quoted\" \\ back\nline \u0416\u0443\u043a \u7269\u8a9e \U0001F409\ttab\x01";
  auto read = NovelProject::fromJsonString(project->toJsonString());
  EXPECT_EQ(read->title, project->title);
  EXPECT_NE(project->toJsonString().find(R"(\"Quoted\" \\ back\nline )"), std::string::npos);
}

TEST(Manifest, FormattingIsAnOptionalMemberAfterOrderForItsOwnTextOnly) {
  auto project = sampleProject();
  auto page = project->chapters[0]->pages[0];
  page->content = "A bold line\n";
  // The inserts join to "A " + "bold" + " line" + "\n", exactly the content set above. The reader
  // compares the two, so a change to one needs the same change to the other.
  page->formatting = {DocumentOperation{std::string("A "), {}},
                      DocumentOperation{std::string("bold"), {{"bold", true}, {"color", std::string("#ff0000")}}},
                      DocumentOperation{std::string(" line"), {}},
                      DocumentOperation{std::string("\n"), {{"header", int64_t(2)}}}};
  const std::string text = project->toJsonString();
  // A run without attributes is written with its insert alone, as in {"insert":"A "}. The closing
  // brace at the end is the page's, which shows that formatting is its last member here.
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
  // `member` begins with the nine characters of "order":0 and ends with the brace of the page.
  // Taking 9 + 1 = 10 off its length leaves the formatting member with its leading comma, the part
  // that the cases below replace.
  const std::string written = text.substr(text.find(R"(,"formatting":)"), member.size() - 10);
  // The manifest stays valid JSON in each case, so the member is left aside for what it says and
  // not for its syntax. In "no attributes" the text fits, but the run tells no more than the
  // content does, and so it is not kept either.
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

namespace {

// The manifest written afresh, every record anew: what toJsonString must equal at all times.
std::string afresh(const NovelProject& project) {
  JsonWriter out;
  project.toJson(out);
  return out.take();
}

// Where the kept text first departs from the text written afresh, with what surrounds it; empty
// when they are the same (whole manifests are too long to compare by eye).
std::string keptDeparture(const NovelProject& project) {
  // The kept text is asked for first, so it has to notice the changes by itself, before the
  // writing afresh has gone through the records.
  const std::string kept = project.toJsonString();
  const std::string expected = afresh(project);
  // This form of std::mismatch stops at the end of the shorter text, so it does not run past
  // either of them.
  auto [at, _] = std::mismatch(kept.begin(), kept.end(), expected.begin(), expected.end());
  // Reaching the end of the kept text is not enough, as it may be only the beginning of a longer
  // expected text; the sizes settle that.
  if (at == kept.end() && kept.size() == expected.size()) return "";
  size_t offset = static_cast<size_t>(at - kept.begin());
  // Both excerpts start 80 bytes before the difference: for offset 200 they run from byte 120 for
  // up to 160 bytes. Offsets under 80 start at 0, because the unsigned subtraction would wrap
  // round.
  size_t from = offset < 80 ? 0 : offset - 80;
  return "at byte " + std::to_string(offset) + ":\n  kept:    " + kept.substr(from, 160) +
         "\n  afresh:  " + expected.substr(from, 160);
}

std::shared_ptr<NovelProject> readByFullRules(std::string_view text) {
  // simdjson keeps the parsed document inside the parser, which ends with this function, so
  // fromJson must have built the records by then.
  simdjson::dom::parser parser;
  return NovelProject::fromJson(JsonObjectReader::parseObject(parser, text));
}

// Novels made at random, with what writing must get right: quotation marks, reverse solidi, line
// breaks, tabs and other control characters, non-Latin letters and emoji, formatting runs with
// attributes of every kind, and local and UTC times. With `unreadable`, also what does not read
// back as it was: embeds among the runs (never written) and lone surrogates (written as escapes
// that no reader takes).
class NovelGenerator {
 public:
  // A fixed seed repeats the same draws, so a failure that names its seed can be run again. A draw
  // added or taken away shifts the results of those after it.
  explicit NovelGenerator(unsigned seed, bool unreadable = false) : random(seed), _unreadable(unreadable) {}

  // Gives a number from 0 to bound - 1. The bound must be at least 1: for 0 the unsigned
  // subtraction wraps, and any size_t could come back.
  size_t below(size_t bound) { return std::uniform_int_distribution<size_t>(0, bound - 1)(random); }

  // The space after each piece keeps neighbours apart, and text(0) is the empty string, which
  // `page` makes use of for some contents.
  std::string text(size_t pieces) {
    static const char* const kPieces[] = {"word",     "\"said\"", "back\\slash", "line\n",       "tab\t",
                                          "\x01\x1f", "a/b",      "caf\u00e9",   "\u65e5\u672c", "\U0001F409",
                                          "\r\n\f\b", " ",        "\u2028",      "\x7f",         "<&>"};
    std::string made;
    for (size_t i = 0; i < pieces; ++i) {
      // The bytes ed a0 80 encode a lone surrogate, which is not valid UTF-8. In a readable
      // generator the && stops before the draw, so the two modes take different numbers from one
      // seed.
      made += _unreadable && below(40) == 0 ? "\xed\xa0\x80" : kPieces[below(std::size(kPieces))];
      made += ' ';
    }
    return made;
  }

  // Runs over the pieces of `content`, most of them with attributes.
  std::vector<DocumentOperation> formattingFor(const std::string& content) {
    // No attributes, a boolean, an integer, a fraction, a text, and several at once with quotation
    // marks inside a value, so that each kind of value is written.
    static const DocumentAttributes kKinds[] = {
        {},
        {{"bold", true}},
        {{"header", int64_t(2)}},
        {{"size", 12.5}},
        {{"color", std::string("#8b0000")}},
        {{"italic", false}, {"indent", int64_t(1)}, {"link", std::string("https://x.org/?a=\"b\"")}}};
    std::vector<DocumentOperation> runs;
    for (size_t at = 0; at < content.size();) {
      // A run takes 1 to 12 bytes, or what is left. The loop that follows makes it longer while
      // the next byte has the form 10xxxxxx: a cut inside c3 a9 finds a9, where a9 & c0 is 80, and
      // moves one byte on.
      size_t length = std::min(content.size() - at, 1 + below(12));
      // Cut only between whole characters.
      while (at + length < content.size() &&
             (static_cast<unsigned char>(content[at + length]) & 0xC0) == 0x80)
        ++length;
      runs.push_back(DocumentOperation{content.substr(at, length), kKinds[below(std::size(kKinds))]});
      // The embed is put between runs without moving `at`, so the text runs still join to the
      // whole content.
      if (_unreadable && below(4) == 0)
        runs.push_back(DocumentOperation{DocumentEmbed{"image", "pic.png"}, {}});
      at += length;
    }
    // This run adds no text, so the joined runs still equal the content. For an empty content it
    // is the only one.
    runs.push_back(DocumentOperation{std::string(), {{"bold", true}}});  // never plain text alone
    return runs;
  }

  // A local time in January (no summer-time change to make it ambiguous) or any UTC time, at a
  // whole millisecond or not.
  DateTime time() {
    constexpr int64_t kJanuary2024 = 1704067200LL * 1000000;
    // Draws a millisecond within twenty days and turns it into microseconds. Half of the times
    // stay there, and the others get up to 999 microseconds more, so both the three-digit and the
    // six-digit form are written.
    int64_t micros = kJanuary2024 + static_cast<int64_t>(below(20LL * 86400 * 1000)) * 1000 +
                     (below(2) ? 0 : static_cast<int64_t>(below(1000)));
    // About one time in three is UTC. The factor 37 scatters these over 4000000000 seconds from
    // the epoch; the product is near 6.3e16, well within 64 bits.
    return below(3) == 0 ? DateTime::fromMicroseconds(micros * 37 % (4000000000LL * 1000000), true)
                         : DateTime::fromMicroseconds(micros);
  }

  // Some of the details a writer plans, with texts that need escaping; statuses of the labels
  // every generated novel keeps (the defaults).
  PageDetails details() {
    static const char* const kTimes[] = {"2026-03-14", "2026-03-14 06:00", "Day 12", "Day 12, 23:59"};
    PageDetails details;
    // Each part is drawn by itself with an even chance, so about one result in sixteen is empty
    // and must be written as no details at all.
    if (below(2)) details.synopsis = text(1 + below(8));
    // An id outside the labels in force would be left aside in reading, and the reading tests
    // compare whole novels.
    if (below(2)) details.statusId = StatusLabel::defaults()[below(StatusLabel::defaults().size())].id;
    if (below(2)) details.pointOfViewId = "note-" + std::to_string(below(9));
    if (below(2)) details.storyTime = StoryTime::parse(kTimes[below(std::size(kTimes))]);
    return details;
  }

  std::shared_ptr<Page> page(int64_t order) {
    auto page = std::make_shared<Page>();
    // One counter serves pages, chapters and novels and goes up before each use, so new records of
    // one generator do not repeat an id.
    page->id = "page-" + std::to_string(++_ids);
    page->title = text(1 + below(3));
    if (below(5) != 0) page->content = text(below(60));
    // Any number will do: the writer and the readers carry the word count as it stands and do not
    // compare it with the content.
    page->wordCount = static_cast<int64_t>(below(500));
    page->lastModified = time();
    page->order = order;
    // Has to follow the content, since the runs are cut from it. Details are drawn apart from
    // this, so a page can have both, one or neither.
    if (below(3) == 0) page->formatting = formattingFor(page->content);
    if (below(3) == 0) page->details = details();
    return page;
  }

  std::shared_ptr<Chapter> chapter(int64_t order) {
    auto chapter = std::make_shared<Chapter>();
    chapter->id = "chapter-" + std::to_string(++_ids);
    chapter->title = text(1 + below(3));
    chapter->fileName = chapter->title + ".odt";
    // The count is drawn once, before the first round. About one chapter in five gets no pages,
    // which covers the empty array.
    for (size_t p = 0, count = below(5); p < count; ++p)
      chapter->pages.push_back(page(static_cast<int64_t>(p)));
    chapter->wordCount = static_cast<int64_t>(below(5000));
    chapter->lastModified = time();
    chapter->order = order;
    return chapter;
  }

  std::shared_ptr<NovelProject> novel() {
    std::vector<std::shared_ptr<Chapter>> chapters;
    for (size_t c = 0, count = 2 + below(5); c < count; ++c)
      chapters.push_back(chapter(static_cast<int64_t>(c)));
    // C++ does not fix the order in which function arguments are evaluated, so the draws for the
    // title, the path and the times may be shared out differently by another compiler, and a seed
    // may then give another novel.
    return std::make_shared<NovelProject>("novel-" + std::to_string(++_ids), text(3), "/home/w/" + text(2),
                                          chapters, time(), time());
  }

  // Public because the changes that reorder pages and chapters hand it to std::shuffle, so that
  // these follow the seed too.
  std::mt19937 random;

 private:
  bool _unreadable;
  int _ids = 0;
};

// Every kind of change a record can go through, each on records picked at random.
struct Change {
  const char* name;
  std::function<void(NovelProject&, NovelGenerator&)> apply;
};

std::shared_ptr<Chapter> someChapter(NovelProject& project, NovelGenerator& make) {
  // A long series of deletions can use up the chapters. One is made then, so the change has
  // something to act on and `below` is not called with 0.
  if (project.chapters.empty()) project.chapters.push_back(make.chapter(0));
  return project.chapters[make.below(project.chapters.size())];
}

// Two calls may return the same page, so the changes that take two pages also try copying and
// moving a page onto itself.
std::shared_ptr<Page> somePage(NovelProject& project, NovelGenerator& make) {
  auto chapter = someChapter(project, make);
  if (chapter->pages.empty()) chapter->pages.push_back(make.page(0));
  return chapter->pages[make.below(chapter->pages.size())];
}

const std::vector<Change>& everyKindOfChange() {
  using P = NovelProject&;
  using G = NovelGenerator&;
  // The changes need not leave a sensible novel: word counts may go below zero and formatting may
  // no longer fit the content, because the tests compare two ways of writing the same records. A
  // new member of a record needs a change of its own here, or its kept text goes untested.
  static const std::vector<Change> changes = {
      {"page text", [](P p, G g) { somePage(p, g)->content = g.text(1 + g.below(40)); }},
      {"page text appended", [](P p, G g) { somePage(p, g)->content += g.text(2); }},
      {"page text emptied", [](P p, G g) { somePage(p, g)->content = ""; }},
      {"page text set to what it is",
       [](P p, G g) {
         auto page = somePage(p, g);
         // The value stays the same, but the assignment gives the field a new stamp. The manifest
         // must come out the same whether or not the record is written again for it.
         page->content = std::string(page->content);
       }},
      {"page formatting",
       [](P p, G g) {
         auto page = somePage(p, g);
         page->formatting = g.formattingFor(page->content);
       }},
      {"page formatting cleared", [](P p, G g) { somePage(p, g)->formatting.clear(); }},
      {"page formatting run added",
       [](P p, G g) {
         somePage(p, g)->formatting.push_back(DocumentOperation{g.text(1), {{"underline", true}}});
       }},
      {"page text and formatting from another page",
       [](P p, G g) {
         auto from = somePage(p, g);
         auto to = somePage(p, g);
         // Assigning one stamped field to another takes the stamp along with the value, so `to`
         // then has the stamps of `from` beside its own id and title.
         to->content = from->content;
         to->formatting = from->formatting;
       }},
      {"page text moved to another page",
       [](P p, G g) {
         auto from = somePage(p, g);
         // `from` stays in the novel with whatever the move left in it, so two pages have to be
         // written anew and not just the one that got the text.
         somePage(p, g)->content = std::move(from->content);
       }},
      {"page details", [](P p, G g) { somePage(p, g)->details = g.details(); }},
      {"page details cleared", [](P p, G g) { somePage(p, g)->details = PageDetails(); }},
      {"page synopsis changed in place", [](P p, G g) { somePage(p, g)->details.synopsis += g.text(1); }},
      {"page story time changed in place",
       [](P p, G g) { somePage(p, g)->details.storyTime = StoryTime::parse("Day " + std::to_string(g.below(99))); }},
      {"status labels",
       [](P p, G g) {
         if (g.below(2))
           p.statusLabels.clear();
         else
           p.statusLabels = {{"label-" + std::to_string(g.below(9)), g.text(2), "#8b0000"}};
       }},
      {"page title", [](P p, G g) { somePage(p, g)->title = g.text(1 + g.below(3)); }},
      {"page id", [](P p, G g) { somePage(p, g)->id += "x"; }},
      {"page word count",
       [](P p, G g) { somePage(p, g)->wordCount += 1 + static_cast<int64_t>(g.below(9)); }},
      {"page time", [](P p, G g) { somePage(p, g)->lastModified = g.time(); }},
      {"page order", [](P p, G g) { somePage(p, g)->order += 1; }},
      {"page copied over another",
       [](P p, G g) {
         auto from = somePage(p, g);
         *somePage(p, g) = *from;
       }},
      {"page moved out of another",
       [](P p, G g) {
         // The page moved from keeps its place in its chapter, so the novel must still be writable
         // with a record in that state.
         auto from = somePage(p, g);
         *somePage(p, g) = std::move(*from);
       }},
      {"pages reordered",
       [](P p, G g) {
         auto& pages = someChapter(p, g)->pages;
         // Only the pointers change places. No page record alters, not even its order field, so
         // the chapter has to notice the new sequence by itself.
         std::shuffle(pages.begin(), pages.end(), g.random);
       }},
      {"page added",
       [](P p, G g) {
         auto chapter = someChapter(p, g);
         // A bound of size + 1 allows a place after the last page, and it keeps the bound above
         // zero when the chapter is empty.
         chapter->pages.insert(
             chapter->pages.begin() + static_cast<ptrdiff_t>(g.below(chapter->pages.size() + 1)),
             g.page(static_cast<int64_t>(chapter->pages.size())));
       }},
      {"page deleted",
       [](P p, G g) {
         auto& pages = someChapter(p, g)->pages;
         if (!pages.empty()) pages.erase(pages.begin() + static_cast<ptrdiff_t>(g.below(pages.size())));
       }},
      {"page moved to another chapter",
       [](P p, G g) {
         auto& from = someChapter(p, g)->pages;
         if (from.empty()) return;
         // The page is taken off before the second chapter is drawn, as that may be the same one;
         // the page then returns to the place it had and nothing has changed.
         auto page = from.back();
         from.pop_back();
         someChapter(p, g)->pages.push_back(page);
       }},
      {"chapter title", [](P p, G g) { someChapter(p, g)->title = g.text(2); }},
      {"chapter file name", [](P p, G g) { someChapter(p, g)->fileName = g.text(1) + ".odt"; }},
      {"chapter id", [](P p, G g) { someChapter(p, g)->id += "y"; }},
      {"chapter word count", [](P p, G g) { someChapter(p, g)->wordCount -= 1; }},
      {"chapter time", [](P p, G g) { someChapter(p, g)->lastModified = g.time(); }},
      {"chapter order", [](P p, G g) { someChapter(p, g)->order = static_cast<int64_t>(g.below(9)); }},
      {"chapter emptied", [](P p, G g) { someChapter(p, g)->pages.clear(); }},
      {"chapters reordered", [](P p, G g) { std::shuffle(p.chapters.begin(), p.chapters.end(), g.random); }},
      {"chapter added",
       [](P p, G g) { p.chapters.push_back(g.chapter(static_cast<int64_t>(p.chapters.size()))); }},
      {"chapter deleted",
       [](P p, G g) {
         // This can leave a novel without chapters, a state that is compared as well before a
         // later change adds one.
         if (!p.chapters.empty())
           p.chapters.erase(p.chapters.begin() + static_cast<ptrdiff_t>(g.below(p.chapters.size())));
       }},
      {"project title", [](P p, G g) { p.title = g.text(3); }},
      {"project path", [](P p, G g) { p.path += "/" + g.text(1); }},
      {"project id", [](P p, G) { p.id += "z"; }},
      {"project times",
       [](P p, G g) {
         p.lastModified = g.time();
         p.createdAt = g.time();
       }},
  };
  return changes;
}

}  // namespace

TEST(ManifestKeptText, EqualsTheTextWrittenAfreshAfterEveryKindOfChange) {
  for (unsigned seed : {1u, 2u, 3u}) {
    // Texts that no reader takes are let in, because this test sets one writing against another
    // and reads nothing back.
    NovelGenerator make(seed, true);
    auto project = make.novel();
    EXPECT_EQ(keptDeparture(*project), "") << "seed " << seed;
    // Each kind is applied once in the order of the list, on top of the text that the check before
    // it left behind. So each is tried for each seed, whatever the random steps below happen to
    // draw.
    for (const auto& change : everyKindOfChange()) {
      change.apply(*project, make);
      EXPECT_EQ(keptDeparture(*project), "") << change.name << ", seed " << seed;
    }
    // Changes in any order, several between two writes too.
    for (int step = 0; step < 300; ++step) {
      const auto& change = everyKindOfChange()[make.below(everyKindOfChange().size())];
      change.apply(*project, make);
      // About one step in three is neither checked nor written, so several changes can gather over
      // one kept text. The change named in a failure is the last one and need not be the cause.
      if (make.below(3) == 0) continue;
      // Stops at the first difference, since an outdated text would most likely make the following
      // steps fail too.
      ASSERT_EQ(keptDeparture(*project), "") << "step " << step << ", " << change.name << ", seed " << seed;
    }
  }
}

// The records' texts kept in the bytes of the file as read, or as written while they changed
// meanwhile: what is written next is still the text written afresh.
TEST(ManifestKeptText, KeptInTheBytesReadOrWrittenItStaysTheTextWrittenAfresh) {
  for (unsigned seed : {4u, 5u, 6u}) {
    NovelGenerator make(seed, true);
    auto project = make.novel();
    // These bytes come from the writer, so they are what the records would write at this moment.
    // That is the condition for keepManifestIn to take them; a single added space makes it refuse.
    auto read = std::make_shared<const std::string>(project->toJsonString());
    EXPECT_FALSE(project->keepManifestIn(std::make_shared<const std::string>(*read + " "))) << "other bytes";
    EXPECT_TRUE(project->keepManifestIn(read));
    EXPECT_EQ(keptDeparture(*project), "") << "seed " << seed;
    for (int step = 0; step < 200; ++step) {
      // The pieces are taken before the changes and describe the novel as it was then. The changes
      // after them stand for edits made while a file is being written.
      auto pieces = project->manifestPieces();
      auto written = std::make_shared<const std::string>(pieces.join());
      // Draws 0, 1 or 2, so about a third of the rounds try the case in which nothing changed.
      const size_t changes = make.below(3);
      std::string names;
      for (size_t i = 0; i < changes; ++i) {
        const auto& change = everyKindOfChange()[make.below(everyKindOfChange().size())];
        change.apply(*project, make);
        names += std::string(change.name) + "; ";
      }
      // Other bytes than the pieces' (a later write took this one's place) are not taken.
      EXPECT_EQ(project->keepWrittenIn(pieces, std::make_shared<const std::string>(*written + "x")), 0u);
      // A record changed since the pieces were taken must not take these bytes for its current
      // text; the comparison at the end of the step would show it.
      const size_t moved = project->keepWrittenIn(pieces, written);
      // Nothing changed: the texts are taken from the bytes written (all of them but those of
      // copies of a record, which share the one text and move with it).
      if (changes == 0) {
        size_t texts = 0;
        // Two texts for a chapter and one for each page: three chapters of two pages make 12, of
        // which at least 12 * 3 / 4 = 9 must have moved. The rest is room for copies that share a
        // text.
        for (const auto& chapter : project->chapters) texts += 2 + chapter->pages.size();
        EXPECT_GE(moved, texts * 3 / 4) << "step " << step << ", seed " << seed;
      }
      ASSERT_EQ(keptDeparture(*project), "") << "step " << step << ", " << names << "seed " << seed;
    }
  }
}

TEST(ManifestKeptText, CopiesOfARecordShareNothingThatGoesStale) {
  NovelGenerator make(7);
  auto project = make.novel();
  auto page = somePage(*project, make);
  // Called for its effect, which is that the page has a kept text. The copy made next takes that
  // state along, and each of the two then has to find out that it no longer fits.
  project->toJsonString();
  // A copy made from the kept state, then each changed its own way.
  Page copy = *page;
  copy.content = "copy's own text";
  page->content = "original's own text";
  auto chapter = someChapter(*project, make);
  // The altered copy joins the novel with the same id as the original, so an id alone cannot tell
  // which kept text belongs to which page.
  chapter->pages.push_back(std::make_shared<Page>(copy));
  EXPECT_EQ(keptDeparture(*project), "");
}

// Kept texts are matched by stamps, so a write that went round them would leave old text in the
// manifest. The assertions run at compile time and show that value(), an element and an iterator
// give const access even on a Page that is not const.
TEST(ManifestKeptText, StampedFieldsChangeOnlyThroughOperationsThatStampThem) {
  // No way to reach the value for writing: these are all const.
  static_assert(std::is_const_v<std::remove_reference_t<decltype(std::declval<Page&>().content.value())>>);
  static_assert(std::is_const_v<std::remove_reference_t<decltype(std::declval<Page&>().content[0])>>);
  static_assert(
      std::is_const_v<std::remove_reference_t<decltype(*std::declval<Page&>().formatting.begin())>>);
  static_assert(!std::is_convertible_v<Page&, std::string&>);

  Page page;
  // A field that was never assigned has stamp 0. It goes on the list of stamps seen, so no later
  // change may give it again.
  EXPECT_EQ(page.content.stamp(), 0u);
  std::vector<uint64_t> stamps{page.content.stamp()};
  auto stampedAnew = [&](const char* what) {
    // Compares with all the stamps seen so far and not just the last, because a stamp that came
    // back could match an old kept text.
    EXPECT_EQ(std::count(stamps.begin(), stamps.end(), page.content.stamp()), 0) << what;
    stamps.push_back(page.content.stamp());
  };
  page.content = "text";
  stampedAnew("assigned");
  page.content += " more";
  stampedAnew("appended");
  page.content.clear();
  stampedAnew("cleared");
  // The field is already empty after clear(), so the value stays as it was and still gets a new
  // stamp.
  page.content = std::string();
  stampedAnew("assigned what it held");

  Page other;
  other.content = "other";
  page.content = other.content;
  EXPECT_EQ(page.content.stamp(), other.content.stamp()) << "a copy holds the same value";
  // The move leaves `other` alive with text that the language does not specify, so it may not go
  // on carrying the stamp that now stands for the text in `moved`.
  Page moved = std::move(other);
  EXPECT_NE(other.content.stamp(), moved.content.stamp()) << "what is left behind is another value";
  EXPECT_EQ(moved.content, "other");
}

namespace {

// Runs its tests in a zone with summer time, and leaves the zone as it found it.
class ManifestTimeZone : public testing::Test {
 protected:
  // GoogleTest calls this even when the test body ends at a failed assertion, so the zone set
  // there does not reach the tests that run later.
  void TearDown() override {
    g_unsetenv("TZ");
    // The C library holds on to the zone it last worked out; tzset makes it look at the changed
    // environment.
    tzset();
  }
};

}  // namespace

TEST_F(ManifestTimeZone, KeptTextFollowsAChangeOfTheTimeZone) {
  g_setenv("TZ", "Europe/Berlin", TRUE);
  NovelGenerator make(11);
  auto project = make.novel();
  // Writes once under the first zone, so that kept texts with Berlin times exist before the zone
  // changes.
  const std::string inBerlin = project->toJsonString();
  EXPECT_EQ(keptDeparture(*project), "");

  g_setenv("TZ", "America/New_York", TRUE);
  // No record and no stamp has changed here, only the zone, so the kept texts have to depend on
  // that as well.
  EXPECT_EQ(keptDeparture(*project), "");
  // Backs up the check before it, which would also pass if the novel held no local times. In
  // January the two zones are six hours apart.
  EXPECT_NE(project->toJsonString(), inBerlin) << "local times are written in the new zone";
}

namespace {

// Runs a test with the plain reading held to each vector width in turn (those the processor lacks
// are skipped), so that every way the reading may take is tried; the widest again afterwards.
class ManifestReading : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // The call returns the width that is now in force, which is not the one asked for when the
    // processor lacks it. Without the skip, another width would be tested under this one's name.
    if (PlainJsonReaderTesting::useVectorWidth(GetParam()) != GetParam())
      GTEST_SKIP() << "no " << GetParam() << "-bit vectors on this processor";
  }
  // GoogleTest runs this after a skipped test as well. The width is a shared setting, so it would
  // otherwise stay narrow for other tests that read manifests.
  void TearDown() override { PlainJsonReaderTesting::useVectorWidth(512); }
};

// Reading `text` must end as reading it by the full rules does: the same records, or the same
// failure. Returns whether the plain reading took it.
bool expectReadAsByFullRules(const std::string& text) {
  std::shared_ptr<NovelProject> byFullRules, read;
  std::string fullRulesError, error;
  try {
    byFullRules = readByFullRules(text);
  } catch (const FormatError& e) {
    fullRulesError = e.what();
  }
  try {
    read = NovelProject::fromJsonString(text);
  } catch (const FormatError& e) {
    error = e.what();
  }
  // Both strings start empty and are filled only by a FormatError. One comparison therefore shows
  // whether both readings succeed or both fail, and whether the messages are the same.
  EXPECT_EQ(error, fullRulesError) << text;
  if (read && byFullRules) {
    EXPECT_EQ(*read, *byFullRules) << text;
    EXPECT_EQ(read->toJsonString(), byFullRules->toJsonString()) << text;
  }
  // The plain reader may decline a text, and that is no failure here. What it does take must also
  // read by the full rules and give equal records.
  auto plain = NovelProject::fromPlainJsonString(text);
  if (plain) {
    EXPECT_TRUE(byFullRules) << "read straight from a text the full rules refuse: " << text;
    if (byFullRules) {
      EXPECT_EQ(*plain, *byFullRules) << text;
    }
  }
  return plain != nullptr;
}

std::string withPage(const std::string& pageObject) {
  // The argument goes into the array as it is, so a caller can pass a whole page or follow it with
  // ",5" or "]" to spoil the structure.
  return R"({"id":"n","title":"T","path":"/p","chapters":[{"id":"c","title":"C","fileName":"C.odt","pages":[)" +
         pageObject +
         R"(],"lastModified":"2024-01-15T10:30:00"}],"lastModified":"2024-01-15T10:30:00",)"
         R"("createdAt":"2024-01-15T10:30:00"})";
}

std::string withPageMember(const std::string& member) {
  // Unlike the inserts of `manifest`, the member brings no comma. It stands between the title and
  // the last lastModified, so either of these names gives a duplicate: a second title, or a time
  // ahead of the fixed one.
  return withPage(R"({"id":"p1","title":"P",)" + member + R"(,"lastModified":"2024-01-15T10:30:00.000"})");
}

}  // namespace

// The width becomes part of the test's name, as in 512bits, so a failure shows which way of
// reading went wrong.
INSTANTIATE_TEST_SUITE_P(Widths, ManifestReading, testing::Values(512, 256, 128),
                         [](const auto& info) { return std::to_string(info.param) + "bits"; });

TEST_P(ManifestReading, WrittenManifestsAreReadStraightFromTheText) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    // The generator leaves out embeds and lone surrogates here, as each novel has to come back
    // whole.
    NovelGenerator make(seed);
    auto project = make.novel();
    const std::string text = project->toJsonString();
    auto plain = NovelProject::fromPlainJsonString(text);
    // A null would mean that the program's own output needs the longer way of reading. The records
    // would still be right, so nothing but this check would show it.
    ASSERT_TRUE(plain) << "seed " << seed << ": " << text;
    EXPECT_EQ(*plain, *project) << "seed " << seed;
    EXPECT_EQ(*readByFullRules(text), *project) << "seed " << seed;
    EXPECT_EQ(plain->toJsonString(), text) << "seed " << seed;
  }
}

TEST_P(ManifestReading, AnyOtherTextIsReadAsTheFullRulesReadIt) {
  const std::string page =
      R"({"id":"p1","title":"P","content":"x","lastModified":"2024-01-15T10:30:00.000"})";
  // The content is "ab", so runs such as "a" and "b" fit the text, and what remains to be judged
  // is their attributes and shape.
  auto withRuns = [&](const std::string& runs) {
    return withPageMember(R"("content":"ab","formatting":)" + runs);
  };
  const std::string plain = withPage(page);
  // None of these texts is marked with an expected result, because reading by the full rules gives
  // it. A new text can be added without working out whether it reads.
  const std::string texts[] = {
      // Other layouts of what reads.
      " \n" + plain + " \t\n",
      R"({ "id" : "n" , "title":"T","path":"/p","chapters" : [ ] ,"lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00" })",
      R"({"createdAt":"2024-01-15T10:30:00","chapters":[],"path":"/p","title":"T","id":"n","lastModified":"2024-01-15T10:30:00"})",
      R"({"\u0069d":"n","title":"T","path":"/p","chapters":[],"lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00"})",
      withPageMember(R"("content":"caf\u00e9 \ud83d\ude00 \u0001 \/ \"")"),
      withPageMember(R"("content":"\u00E9")"),
      withPageMember(R"("content":null,"wordCount":null,"order":null)"),
      withPageMember(R"("wordCount":-3,"order":-0)"),
      withPageMember(R"("wordCount":0,"order":0)"),
      withPageMember(R"("extra":{"a":[1,2,{"b":null}]})"),
      withPageMember(R"("title":"again")"),
      withPageMember(R"("lastModified":"2024-01-15 10:30:00.5+01:00")"),
      withPageMember(R"("lastModified":"2024-01-15T10:30:00\u002e5")"),
      // Formatting of every shape, taken or left aside.
      withRuns(R"([{"insert":"a","attributes":{"bold":true}},{"insert":"b"}])"),
      withRuns(
          R"([{"insert":"a","attributes":{"size":-1.5e1,"n":-2,"big":18446744073709551615,"x":1e400}},{"insert":"b"}])"),
      withRuns(
          R"([{"insert":"a","attributes":{"size":-1.5E+1,"zero":0,"half":0.5,"small":1e-400}},{"insert":"b"}])"),
      withRuns(R"([{"insert":"ab","attributes":{"bold":true,"bold":false}}])"),
      withRuns(R"([{"insert":"ab","attributes":null}])"),
      withRuns(R"([{"insert":"ab","attributes":{"bold":[true]}}])"),
      withRuns(R"([{"insert":"ab","extra":1,"attributes":{"bold":true}}])"),
      withRuns(R"([{"insert":"ab","insert":"cd","attributes":{"bold":true}}])"),
      withRuns(R"([{"insert":5,"attributes":{"bold":true}}])"),
      withRuns(R"({"insert":"ab"})"),
      withRuns(R"(null)"),
      withRuns(R"([{"insert":"a\u0062","attributes":{"bold":1.0,"e":"\u00e9\n"}}])"),
      withRuns(R"([{"insert":"ab","attributes":{"n":01}}])"),
      withRuns(R"([{"insert":"ab","attributes":{"n":1.}}])"),
      withRuns(R"([{"insert":"ab","attributes":{"n":.5}}])"),
      withRuns(R"([{"insert":"ab","attributes":{"n":+1}}])"),
      withRuns(R"([{"insert":"ab","attributes":{"t":truex}}])"),
      // Details and labels of every shape, taken or left aside.
      withPageMember(R"("details":{"synopsis":"s","status":"final","pointOfView":"v","storyTime":"Day 1, 06:00"})"),
      withPageMember(R"("details":{"storyTime":" 2026-03-14  6:00 "})"),
      withPageMember(R"("details":{"storyTime":""})"),
      withPageMember(R"("details":{"storyTime":"2026-02-30"})"),
      withPageMember(R"("details":{"status":"lost"})"),
      withPageMember(R"("details":{"status":""})"),
      withPageMember(R"("details":{"synopsis":null})"),
      withPageMember(R"("details":{"synopsis":1})"),
      withPageMember(R"("details":{"synopsis":"a","synopsis":"b"})"),
      withPageMember(R"("details":{"mood":"grim"})"),
      withPageMember(R"("details":{})"),
      withPageMember(R"("details":null)"),
      withPageMember(R"("details":[])"),
      withPageMember(R"("details":{"synopsis":"é
"})"),
      R"({"id":"n","title":"T","path":"/p","chapters":[],"lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00","statusLabels":[{"id":"a","name":"A","colour":"#000000"}]})",
      R"({"id":"n","title":"T","path":"/p","chapters":[],"lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00","statusLabels":[]})",
      R"({"id":"n","title":"T","path":"/p","chapters":[],"lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00","statusLabels":null})",
      R"({"id":"n","title":"T","path":"/p","chapters":[],"lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00","statusLabels":[{"id":"a","name":"A"}]})",
      R"({"id":"n","title":"T","path":"/p","chapters":[],"lastModified":"2024-01-15T10:30:00","createdAt":"2024-01-15T10:30:00","statusLabels":[{"id":"a","name":"A","colour":"#000000","extra":1}]})",
      // What does not read.
      plain + "x",
      plain + plain,
      plain.substr(0, plain.size() - 1),
      withPageMember(R"("content":"\ud800")"),
      withPageMember(R"("content":"\udc00\ud800")"),
      withPageMember(R"("content":"\x")"),
      withPageMember("\"content\":\"a\x01\""),
      withPageMember("\"content\":\"\xc3\""),
      withPageMember("\"content\":\"\xed\xa0\x80\""),
      withPageMember(R"("wordCount":01)"),
      withPageMember(R"("wordCount":1.0)"),
      withPageMember(R"("wordCount":12x)"),
      withPageMember(R"("order":9223372036854775808)"),
      withPageMember(R"("content":"a" "order":1)"),
      withPageMember(R"("content":"a",,"order":1)"),
      withPageMember(R"("content" "a")"),
      withPageMember(R"("content":tru)"),
      withPageMember(R"("lastModified":"yesterday")"),
      withPageMember("\"t\xc3\xa9tle\":\"a\""),
      withPage(page + ",5"),
      withPage(page + "]"),
      R"({"id":"n","title":"T","path":"/p","chapters":[],"lastModified":"2024-01-15T10:30:00"})",
      "",
      "[]",
      "{}",
      "\xef\xbb\xbf" + plain,
      R"({"id":"n","title":"a text that ends in a backslash\)",
  };
  // The answer is not looked at: for these texts the plain reader may take one or decline it, as
  // long as the outcome is the same.
  for (const auto& text : texts) expectReadAsByFullRules(text);
}

TEST_P(ManifestReading, StringsOfEveryShapeAreReadAsTheFullRulesReadThem) {
  // Escapes, characters beyond ASCII and faults at every place relative to the blocks the
  // reading takes at a time and to the end of the room it has: pieces in random order, moved
  // along by runs of plain letters.
  struct Piece {
    // The piece as it stands in the JSON text, before its escapes are resolved.
    const char* raw;
    // True when the piece by itself makes the string invalid; beside certain other pieces it may
    // not.
    bool fault;
  };
  // The runs of reverse solidi matter because a quotation mark ends the string only after an even
  // number of them. In the piece of three and a mark, the mark is escaped and the string goes on.
  static const Piece kPieces[] = {
      {"\\n", false},
      {"\\\"", false},
      {"\\\\", false},
      {"\\/", false},
      {"\\b\\f\\r\\t", false},
      {"\\u00e9", false},
      {"\\u00E9", false},
      {"\\ud83d\\ude00", false},
      {"\\u0000", false},
      {"\\\\\\\"", false},
      {"\\\\\\\\\\n", false},
      {"\xc3\xa9", false},
      {"\xe6\x97\xa5", false},
      {"\xf0\x9f\x90\x89", false},
      {"\x7f", false},
      {" said ", false},
      {"\\ud800", true},
      {"\\udc00", true},
      {"\\ud800\\u0041", true},
      {"\\x", true},
      {"\\u12g4", true},
      {"\x01", true},
      {"\xc3", true},
      {"\xc3(", true},
      {"\xe0\x80\x80", true},
      {"\xed\xa0\x80", true},
      {"\xf4\x90\x80\x80", true},
      {"\xf8\x88\x80\x80", true},
      {"\x80", true},
      {"\xc0\xaf", true},
      {"\xe6\x97", true},
      {"\\", true},
  };
  // Seeded with the width, so each width gets texts of its own, and the same ones in each run.
  std::mt19937 random(GetParam());
  auto below = [&](size_t bound) { return std::uniform_int_distribution<size_t>(0, bound - 1)(random); };
  int readStraight = 0;
  for (int round = 0; round < 1500; ++round) {
    // About one round in six may use faulty pieces. The others are built from good pieces alone
    // and must be read straight.
    const bool faulty = below(6) == 0;
    std::string raw;
    bool hasFault = false;
    // Some long enough to outgrow the room the reading starts with, at any place.
    const size_t length = below(10) == 0 ? 4000 + below(9000) : 20 + below(300);
    while (raw.size() < length) {
      // About one time in three, up to 69 letters go in first. That is more than the 64 bytes of
      // the widest vector, so a piece can come to lie at any place in a block or across its edge.
      raw.append(below(3) == 0 ? below(70) : 0, 'x');
      const Piece& piece = kPieces[below(std::size(kPieces))];
      if (piece.fault && !faulty) continue;
      raw += piece.raw;
      // This records that a faulty piece went in, not that the text is invalid: c3 followed by 80
      // is a whole character, and a high surrogate escape followed by a low one is a pair. Such
      // texts are only compared with the full rules.
      hasFault = hasFault || piece.fault;
    }
    // Where the text stands in the manifest moves the blocks too.
    const std::string text =
        withPage(R"({"id":"p)" + std::string(below(64), 'i') + R"(","title":"P","content":")" + raw +
                 R"(","lastModified":"2024-01-15T10:30:00.000"})");
    bool straight = expectReadAsByFullRules(text);
    if (!hasFault) {
      EXPECT_TRUE(straight) << "a plain text read the long way: " << text;
    }
    readStraight += straight;
  }
  // Some five rounds in six, about 1250 of 1500, are good and must be read straight, so 1000
  // leaves room for chance. The count shows that the plain reading was really tried and did not
  // mostly decline.
  EXPECT_GT(readStraight, 1000);
}
