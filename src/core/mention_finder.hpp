// MentionFinder: where the prose names an entry of the story notes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

// One name found in a text: its place in bytes of the UTF-8 text (a possessive "'s" or "’s"
// included) and the entry it names.
struct NameMention {
  size_t start = 0;
  size_t length = 0;
  std::string noteId;
  bool operator==(const NameMention&) const = default;
};

// Built once from the names of the entries, then asked of any number of texts, from any thread
// (it holds no state that finding changes). Whole words only: "Mare" is not found in "Maren" or
// "nightmare". A name of several words matches them with any white space between, within one
// paragraph (no line end between them). Where names overlap, the longest wins ("Old Tom" over
// "Tom"). Letters compare case-insensitively, except that a name written with a capital never
// matches a word written all in lower case ("Mare" is not the "mare" in a field).
class MentionFinder {
 public:
  struct Name {
    std::string text;
    std::string noteId;
  };

  MentionFinder() = default;
  explicit MentionFinder(std::vector<Name> names);

  bool empty() const;
  // Every mention in `text`, in order, none overlapping.
  std::vector<NameMention> find(std::string_view text) const;

 private:
  struct Index;
  std::shared_ptr<const Index> _index;
};

}  // namespace plotloom
