// NovelMerge: two versions of one novel that went apart from a common one, made one again
// record by record, so that writing on two computers never forks the novel nor loses a word.
#pragma once

#include "models/document_operation.hpp"
#include "models/project.hpp"

#include <memory>
#include <string>
#include <vector>

namespace plotloom {

// What a merge did, for the window to show and to keep.
struct NovelMergeOutcome {
  // A page both sides rewrote: this computer's text stays in the page, the other computer's is
  // here, to be kept as a snapshot of the page.
  struct OtherText {
    std::string pageId;
    std::string pageTitle;
    std::string chapterId;
    std::string chapterTitle;
    std::string content;
    std::vector<DocumentOperation> formatting;
    std::vector<PageComment> comments;  // the comments on that text, kept with it
  };
  std::vector<OtherText> otherTexts;
  // The pages whose text, formatting, title or details came from the other side (the page on
  // screen among them is shown again), and pages that came from it whole.
  std::vector<std::string> changedPages;
  // The chapters whose pages or titles changed (their files are written again).
  std::vector<std::string> changedChapters;
  // Whether anything at all came from the other side.
  bool changed = false;
};

// The rules, each losing no words:
// - Each field of the novel, a chapter or a page that only one side changed since the base takes
//   that side's value; a field both changed keeps this side's (`mine`).
// - A page's text, formatting and comments are one: when both sides rewrote them differently, this
//   side's stay and the other's is told in `otherTexts`, with its comments. When the words are
//   the same on both sides and only the comments differ, the comments are merged one by one, like
//   records: one added on either side is kept, one deleted on one side and left alone on the
//   other goes, one changed on one side takes that side's, one changed on both keeps this side's.
// - A record added on either side is kept. A page deleted on one side is deleted unless the other
//   side changed it (then it stays, as the other side has it); a chapter deleted on one side is
//   deleted unless the other side changed it or any page in it, or added or moved a page into it
//   (then it stays, with those pages).
// - A page moved to another chapter on one side is moved; moved on both, this side's move holds.
//   A page whose chapter is gone goes with it, unless the page is kept: then its chapter is
//   kept too.
// - Orders are merged like fields and then made 0, 1, 2… again in that order (ties in id order),
//   so that both sides' new orders survive as far as they agree.
class NovelMerge {
 public:
  // Merges `theirs` into `mine`, in place: the records `mine` holds are kept (changed where the
  // other side's changes come in), records only `theirs` has are copied in. `base` is the
  // version both started from.
  static NovelMergeOutcome merge(NovelProject& mine, const NovelProject& base, const NovelProject& theirs);

  // Whether `later` can have been made from `base`: it still has every chapter and page of it,
  // none of them (nor the novel) last changed before it was in `base`. What is checked before a
  // version is taken for the base of one that was not seen starting from it: trusted wrongly, a
  // base would make older text look like the other side's change.
  static bool descendsFrom(const NovelProject& later, const NovelProject& base);
};

}  // namespace plotloom
