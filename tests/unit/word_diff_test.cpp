// Comparing two versions of a text word by word: the spans, their order, and that they always
// rebuild both texts.
#include "core/word_diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

using namespace plotloom;

namespace {

using Kind = DiffSpan::Kind;

DiffSpan same(const char* text) {
  return DiffSpan{Kind::kSame, text};
}
DiffSpan added(const char* text) {
  return DiffSpan{Kind::kAdded, text};
}
DiffSpan removed(const char* text) {
  return DiffSpan{Kind::kRemoved, text};
}

// Makes failures readable by marking each span with its kind: an inserted word shows as "=[the ]
// +[black ] =[cat sat] ".
std::string describe(const std::vector<DiffSpan>& spans) {
  std::string out;
  for (const auto& span : spans) {
    const char* sign = span.kind == Kind::kSame ? "=" : span.kind == Kind::kAdded ? "+" : "-";
    out += std::string(sign) + "[" + span.text + "] ";
  }
  return out;
}

// Both texts come back from the spans, and no two neighbours are of one kind.
void expectRebuilds(const std::vector<DiffSpan>& spans, std::string_view before, std::string_view after) {
  // The old text is every span except the added ones, the new text every span except the removed
  // ones. Shared spans go into both, so a lost, doubled or misplaced piece makes at least one
  // comparison fail.
  std::string oldText, newText;
  for (size_t i = 0; i < spans.size(); ++i) {
    const auto& span = spans[i];
    EXPECT_FALSE(span.text.empty()) << describe(spans);
    // The first span has no neighbour to compare with. Two spans of one kind in a row would mean
    // that a single change was reported in pieces.
    if (i > 0) {
      EXPECT_NE(spans[i - 1].kind, span.kind) << describe(spans);
    }
    if (span.kind != Kind::kAdded) oldText += span.text;
    if (span.kind != Kind::kRemoved) newText += span.text;
  }
  EXPECT_EQ(oldText, before) << describe(spans);
  EXPECT_EQ(newText, after) << describe(spans);
}

TEST(WordDiff, SpansShowWhatChangedWordByWord) {
  struct Case {
    const char* what;
    const char* before;
    const char* after;
    std::vector<DiffSpan> expected;
  };
  // Where a word is replaced, the removal stands before the addition. Punctuation changes together
  // with the space after it: "Hello, world" against "Hello; world" removes ", " and adds "; ",
  // rather than keeping the space as a shared span.
  const Case cases[] = {
      {"insert", "the cat sat", "the black cat sat", {same("the "), added("black "), same("cat sat")}},
      {"delete", "the black cat sat", "the cat sat", {same("the "), removed("black "), same("cat sat")}},
      {"one word replaced",
       "She walked home.",
       "She ran home.",
       {same("She "), removed("walked"), added("ran"), same(" home.")}},
      // The space between two replaced words is part of one change, not kept between two.
      {"words replaced in the middle",
       "the big red cat",
       "the small blue cat",
       {same("the "), removed("big red"), added("small blue"), same(" cat")}},
      {"punctuation",
       "Hello, world",
       "Hello; world",
       {same("Hello"), removed(", "), added("; "), same("world")}},
      {"full stop added", "It rained", "It rained.", {same("It rained"), added(".")}},
      {"line end doubled",
       "one\ntwo\nthree",
       "one\ntwo\n\nthree",
       {same("one\ntwo"), removed("\n"), added("\n\n"), same("three")}},
      {"line added",
       "first line\nsecond",
       "first line\nnew line\nsecond",
       {same("first line\n"), added("new line\n"), same("second")}},
      {"apostrophes inside words",
       "I don't know",
       "I do not know",
       {same("I "), removed("don't"), added("do not"), same(" know")}},
      {"accented words",
       "\u00c9lise\u2019s caf\u00e9 \u00e9tait ferm\u00e9",
       "\u00c9lise\u2019s caf\u00e9 \u00e9tait ouvert",
       {same("\u00c9lise\u2019s caf\u00e9 \u00e9tait "), removed("ferm\u00e9"), added("ouvert")}},
      {"combining mark",
       "a nai\u0308ve plan",
       "a bold plan",
       {same("a "), removed("nai\u0308ve"), added("bold"), same(" plan")}},
      {"Cyrillic",
       "\u041c\u0430\u0448\u0430 \u0435\u043b\u0430 \u043a\u0430\u0448\u0443",
       "\u041c\u0430\u0448\u0430 \u0435\u043b\u0430 \u0441\u0443\u043f",
       {same("\u041c\u0430\u0448\u0430 \u0435\u043b\u0430 "), removed("\u043a\u0430\u0448\u0443"),
        added("\u0441\u0443\u043f")}},
      {"not UTF-8",
       "a\xff"
       "b stays",
       "a\xff"
       "c stays",
       {removed("a\xff"
                "b"),
        added("a\xff"
              "c"),
        same(" stays")}},
      {"both empty", "", "", {}},
      {"all new", "", "new words", {added("new words")}},
      {"all gone", "old words", "", {removed("old words")}},
      {"unchanged", "Nothing changed.\n", "Nothing changed.\n", {same("Nothing changed.\n")}},
      {"completely different", "alpha beta", "gamma delta", {removed("alpha beta"), added("gamma delta")}},
  };
  for (const auto& c : cases) {
    auto spans = WordDiff::compare(c.before, c.after);
    EXPECT_EQ(spans, c.expected) << c.what << ": " << describe(spans);
    // The expected spans are typed by hand, so this also catches a row whose spans do not add up
    // to its own two texts.
    expectRebuilds(spans, c.before, c.after);
  }
}

TEST(WordDiff, WordsAreCountedInTheAddedAndRemovedSpans) {
  // "old" and "grey" go, "wide" and "blue" come, which makes two each way. The comma after "house"
  // and the final mark change too, but punctuation adds nothing to the counts.
  auto spans = WordDiff::compare("The old grey house, by the sea.", "The house by the wide, blue sea!");
  auto counts = WordDiff::countWords(spans);
  EXPECT_EQ(counts.added, 2) << describe(spans);
  EXPECT_EQ(counts.removed, 2) << describe(spans);
  // Here only the closing mark differs, so there are changed spans but no changed words.
  counts = WordDiff::countWords(WordDiff::compare("Same.", "Same!"));
  EXPECT_EQ(counts.added, 0);
  EXPECT_EQ(counts.removed, 0);
}

// A fixed seed makes each run build the same text, so a failure can be repeated. The prefix lets
// two callers draw from vocabularies that share no word.
std::vector<std::string> randomWords(size_t count, unsigned seed, const std::string& prefix = "w") {
  std::mt19937 random(seed);
  std::vector<std::string> words;
  for (size_t i = 0; i < count; ++i) words.push_back(prefix + std::to_string(random() % 5000));
  return words;
}

// Every seventeenth word, from index 16 on, is followed by a full stop and a line end instead of a
// space, so the text has sentences and lines as well as words.
std::string join(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) text += words[i] + (i % 17 == 16 ? ".\n" : " ");
  return text;
}

// A long page with scattered edits gives exactly those edits, however repetitive its words.
TEST(WordDiff, ScatteredEditsInALongPageAreFoundExactly) {
  // With 20,000 words drawn from at most 5,000 different ones, many repeat. A comparison that
  // lines up the wrong copies of a word would report more than the real edits.
  auto words = randomWords(20000, 7);
  const std::string before = join(words);
  std::mt19937 random(3);
  // A set drops places drawn twice, so the loop after it runs until there are twenty different
  // ones and the counts below can be exact.
  std::set<size_t> places;
  while (places.size() < 20) places.insert(random() % words.size());
  // The new words start with "changed" and the old ones with "w", so none of them can match
  // anything in the old text. Each edit is then one word removed and one added.
  for (size_t place : places) words[place] = "changed" + std::to_string(place);
  const std::string after = join(words);

  auto spans = WordDiff::compare(before, after);
  expectRebuilds(spans, before, after);
  auto counts = WordDiff::countWords(spans);
  EXPECT_EQ(counts.added, 20);
  EXPECT_EQ(counts.removed, 20);
  // One added span for each edit also needs places that are not neighbours: adjacent replaced
  // words join into one change, as "big red" does in the table. Another seed could break this
  // count without any error in the comparison.
  EXPECT_EQ(std::count_if(spans.begin(), spans.end(), [](const auto& s) { return s.kind == Kind::kAdded; }),
            20);
}

// Beyond the limit the changed middle is one removal and one addition; the shared start and end
// still show as the same.
TEST(WordDiff, ARewrittenTextIsOneRemovalAndOneAddition) {
  // The prefixes differ, so the two middles have no word in common, only spaces, full stops and
  // line ends. That makes the difference as large as 3,000 words on each side allow.
  const std::string middleBefore = join(randomWords(3000, 1, "old"));
  const std::string middleAfter = join(randomWords(3000, 2, "new"));
  const std::string before = "Chapter one.\n" + middleBefore + "The end.";
  const std::string after = "Chapter one.\n" + middleAfter + "The end.";
  auto spans = WordDiff::compare(before, after);
  expectRebuilds(spans, before, after);
  // This has to stop the test, because the lines below index the spans. The message is cut to 200
  // characters, as the full description would hold both long middles.
  ASSERT_EQ(spans.size(), 4u) << describe(spans).substr(0, 200);
  EXPECT_EQ(spans[0], same("Chapter one.\n"));
  EXPECT_EQ(spans[1].kind, Kind::kRemoved);
  EXPECT_EQ(spans[2].kind, Kind::kAdded);
  // Only the kind is checked: both middles end with a space, which may be counted with the shared
  // ending, so its exact text is left open.
  EXPECT_EQ(spans[3].kind, Kind::kSame);
}

// Random texts with random edits of every kind: the spans always rebuild both texts.
TEST(WordDiff, RandomEditsAlwaysRebuildBothTexts) {
  // The pieces are chosen to collide: single letters, one and two spaces, an apostrophe alone and
  // inside a word, a two-byte letter and a byte that is not valid UTF-8.
  static const char* const kPieces[] = {"a", "b",  "the",   " ",         "  ",   ", ",
                                        ".", "\n", "don't", "caf\u00e9", "\xff", "'"};
  std::mt19937 random(99);
  auto pick = [&] { return std::string(kPieces[random() % std::size(kPieces)]); };
  for (int round = 0; round < 300; ++round) {
    std::string before;
    // The length is drawn once, when the loop starts, and lies between 0 and 39 pieces, so empty
    // texts come up as well.
    for (int i = random() % 40; i > 0; --i) before += pick();
    std::string after = before;
    for (int edits = random() % 6; edits > 0; --edits) {
      // Positions count bytes, not characters, and include the very end. An edit can therefore
      // split the two-byte letter, which the comparison must also survive.
      size_t at = after.empty() ? 0 : random() % (after.size() + 1);
      // Erasing needs a byte at the position, so a draw at the end, or on an empty text, falls
      // through to the insertion. An erasure takes one to four bytes, or fewer if the text ends
      // first.
      if (random() % 2 && at < after.size())
        after.erase(at, 1 + random() % 4);
      else
        after.insert(at, pick());
    }
    expectRebuilds(WordDiff::compare(before, after), before, after);
    // Stops at the first failing round, so that one error is not buried under hundreds of similar
    // ones.
    if (HasFailure()) return;
  }
}

}  // namespace
