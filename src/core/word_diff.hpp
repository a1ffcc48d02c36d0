// WordDiff: what changed between two versions of a text, word by word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

// A piece of one or both texts.
struct DiffSpan {
  enum class Kind { kSame, kAdded, kRemoved };
  Kind kind;
  std::string text;
  bool operator==(const DiffSpan&) const = default;
};

class WordDiff {
 public:
  // The edits that turn `before` into `after`, compared by tokens: words (letters, digits,
  // marks, "_", with apostrophes between such characters) and the runs of everything else
  // between them. Spans of one kind never stand next to each other; where both texts changed,
  // the removed span comes before the added one. The kSame and kRemoved spans together are
  // `before`, the kSame and kAdded ones `after`.
  //
  // Myers' O(ND) algorithm after the common start and end are set aside, so a long page with a
  // few edits is quick. When more than kMaxEdits tokens differ (a page rewritten), the changed
  // middle is given as one removed and one added span rather than taking quadratic time.
  static std::vector<DiffSpan> compare(std::string_view before, std::string_view after);

  static constexpr int kMaxEdits = 2000;

  // Words in the added and in the removed spans.
  struct Counts {
    int64_t added = 0;
    int64_t removed = 0;
  };
  static Counts countWords(const std::vector<DiffSpan>& spans);
};

}  // namespace plotloom
