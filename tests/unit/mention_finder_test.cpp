// Finding the names of story-note entries in prose: whole words, case, possessives, overlaps,
// names of several words and letters outside ASCII.
#include "core/mention_finder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plotloom;

namespace {

// Each mention as "text=id", in order.
std::vector<std::string> found(const MentionFinder& finder, std::string_view text) {
  std::vector<std::string> out;
  // The mention's start and length go straight to substr, so they count bytes of the UTF-8 text,
  // not letters. A length counted in letters would cut "Ёжик", whose four letters take eight
  // bytes, and the case would fail on the text it shows.
  for (const auto& mention : finder.find(text))
    out.push_back(std::string(text.substr(mention.start, mention.length)) + "=" + mention.noteId);
  return out;
}

// The entries of most cases: Maren (also "Mare"), Old Tom and Tom, two places and a thing.
MentionFinder storyFinder() {
  // Several names are chosen to collide. "Mare" is the beginning of "Maren" and shares its id,
  // "Tom" ends "Old Tom", and "the Keeper" and "Keeper of the Light" share the word "Keeper".
  // Adding or removing a name here can change the expected mentions of cases that seem to have
  // nothing to do with it.
  return MentionFinder({{"Maren", "m"},
                        {"Mare", "m"},
                        {"Old Tom", "ot"},
                        {"Tom", "t"},
                        {"the Keeper", "k"},
                        {"Keeper of the Light", "kl"},
                        {"Saint-Malo", "sm"},
                        {"O'Brien", "ob"},
                        {"Ёжик", "yo"},
                        {"Zoë", "z"},
                        {"Ágnes", "a"},
                        {"Straße", "st"},
                        {"the lantern", "l"}});
}

// Each case is compared as a whole list, so a missing mention, an extra one or a wrong order all
// fail. An empty list states that the text holds no mention.
TEST(MentionFinder, FindsTheNamesAsTheProseWritesThem) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> expected;
  };
  // In "by the Keeper of the Light" the shorter name starts at byte 3 and the longer at byte 7.
  // They overlap, the longer is taken and the shorter is dropped, so scanning from the left and
  // taking the first hit would fail. With "lamp" at the end the longer name never completes and
  // "the Keeper" stands. Where a possessive ending follows, it is part of the mention: "Maren's"
  // is reported with all seven bytes.
  const Case cases[] = {
      {"a name", "Maren looked at the sea.", {"Maren=m"}},
      {"at the end, before punctuation", "It was Maren.", {"Maren=m"}},
      {"every time", "Maren, Maren and Maren", {"Maren=m", "Maren=m", "Maren=m"}},
      {"another name of the same entry", "Mare ran.", {"Mare=m"}},
      {"in capitals", "MAREN! cried Tom", {"MAREN=m", "Tom=t"}},
      {"a capital inside the word", "MaReN", {"MaReN=m"}},
      {"a name with a capital is not a word in lower case", "the mare in the field, and maren", {}},
      {"a name in lower case meets any case",
       "The Lantern swung; the lantern went out.",
       {"The Lantern=l", "the lantern=l"}},
      {"possessive", "Maren's boat", {"Maren's=m"}},
      {"possessive with a curly apostrophe", "Maren\u2019s boat", {"Maren\u2019s=m"}},
      {"possessive in capitals", "MAREN'S BOAT", {"MAREN'S=m"}},
      {"an apostrophe that is not a possessive stays outside",
       "'Maren' she said, Maren'd go",
       {"Maren=m", "Maren=m"}},
      {"not inside another word", "nightmare Marena Marens Mareno aMaren", {}},
      {"not a word that begins with the name", "Maren2 Tomas Tommy", {}},
      {"beside punctuation and quotes", "\u201cMaren\u201d (Tom) [Mare]-", {"Maren=m", "Tom=t", "Mare=m"}},
      {"the longest of overlapping names", "Old Tom and Tom", {"Old Tom=ot", "Tom=t"}},
      {"longest even when a shorter one starts first",
       "by the Keeper of the Light",
       {"Keeper of the Light=kl"}},
      {"the shorter where the longer is not whole", "the Keeper of the lamp", {"the Keeper=k"}},
      {"several words with any white space between",
       "Old\u00a0Tom, Old \u2003 Tom, Old\tTom",
       {"Old\u00a0Tom=ot", "Old \u2003 Tom=ot", "Old\tTom=ot"}},
      {"several words within one paragraph", "It was Old\nTom. Old \u2029Tom", {"Tom=t", "Tom=t"}},
      {"several words need white space where the name has it", "OldTom Old-Tom", {"Tom=t"}},
      {"a possessive after a name of several words", "Old Tom's pipe", {"Old Tom's=ot"}},
      {"punctuation inside a name must be there",
       "Saint-Malo, Saint Malo, O'Brien, O\u2019Brien, OBrien",
       {"Saint-Malo=sm", "O'Brien=ob", "O\u2019Brien=ob"}},
      {"Cyrillic", "Ёжик и ёжик. ЁЖИК\u2019s", {"Ёжик=yo", "ЁЖИК\u2019s=yo"}},
      {"Cyrillic not inside a word", "Ёжики", {}},
      {"accents", "Zoë, ZOË and Ágnes; ágnes", {"Zoë=z", "ZOË=z", "Ágnes=a"}},
      {"an accent written as a combining mark",
       "Zoe\u0308 and A\u0301gnes's",
       {"Zoe\u0308=z", "A\u0301gnes's=a"}},
      {"without the accent it is another name", "Zoe Agnes", {}},
      {"a letter that folds to two", "STRASSE and Straße", {"STRASSE=st", "Straße=st"}},
      {"nothing", "", {}},
      {"bytes that are not UTF-8 are passed over",
       "\xff"
       "Maren \xc3 Tom",
       {"Maren=m", "Tom=t"}},
  };
  // One finder serves every case, so a search must leave nothing behind that changes the next one.
  const auto finder = storyFinder();
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    // The text is printed as well as the trace, since several cases differ only in an apostrophe
    // or a kind of space.
    EXPECT_EQ(found(finder, each.text), each.expected) << each.text;
  }
}

TEST(MentionFinder, EqualNamesGoToTheFirstEntryAndBlankNamesToNone) {
  // "Tom" in the prose fits all three spellings of the name and goes to the first in the list.
  // "tom" does not fit the names written with a capital, so it goes to "second" although "first"
  // stands before it. "third" never gets a mention, because "TOM" asks for no more than "Tom"
  // does.
  const MentionFinder finder(
      {{"  ", "blank"}, {"", "empty"}, {"Tom", "first"}, {"tom", "second"}, {"TOM", "third"}});
  EXPECT_FALSE(finder.empty());
  EXPECT_EQ(found(finder, "Tom tom"), (std::vector<std::string>{"Tom=first", "tom=second"}));
  EXPECT_TRUE(MentionFinder().empty());
  // The vector type is written out so that the inner braces are read as one Name in a list. A
  // finder given only blank names must count as empty, just like one built from nothing.
  EXPECT_TRUE(MentionFinder(std::vector<MentionFinder::Name>{{" \t", "blank"}}).empty());
  EXPECT_TRUE(MentionFinder().find("Tom").empty());
}

}  // namespace
