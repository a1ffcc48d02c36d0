#include "novel/novel_merge.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace plotloom {

namespace {

// Which value of a field the merged novel holds: the side that changed it since the base, and
// this side's when both did (or when there is no base).
template <typename T>
const T& pick(const T& mine, const T* base, const T& theirs, bool& fromTheirs) {
  fromTheirs = false;
  if (mine == theirs) return mine;
  if (base && mine == *base) {
    fromTheirs = true;
    return theirs;
  }
  return mine;
}

struct Placed {
  std::shared_ptr<Page> page;
  std::string chapterId;
};

std::unordered_map<std::string, Placed> pagesOf(const NovelProject& project) {
  std::unordered_map<std::string, Placed> pages;
  for (const auto& chapter : project.chapters)
    for (const auto& page : chapter->pages) pages.emplace(page->id, Placed{page, chapter->id});
  return pages;
}

std::unordered_map<std::string, std::shared_ptr<Chapter>> chaptersOf(const NovelProject& project) {
  std::unordered_map<std::string, std::shared_ptr<Chapter>> chapters;
  for (const auto& chapter : project.chapters) chapters.emplace(chapter->id, chapter);
  return chapters;
}

bool sameWords(const Page& one, const Page& other) {
  return one.content.value() == other.content.value() && one.formatting.value() == other.formatting.value();
}

// The text with what lies on it: its formatting and its comments, whose ranges belong to it.
bool sameText(const Page& one, const Page& other) {
  return sameWords(one, other) && one.comments == other.comments;
}

// The comments of words both sides have alike, merged one by one against the base's (none when the
// base had other words: each is then new on the side that has it).
std::vector<PageComment> mergeComments(const std::vector<PageComment>& mine,
                                       const std::vector<PageComment>* base,
                                       const std::vector<PageComment>& theirs) {
  auto find = [](const std::vector<PageComment>* comments, const std::string& id) -> const PageComment* {
    if (!comments) return nullptr;
    for (const auto& comment : *comments)
      if (comment.id == id) return &comment;
    return nullptr;
  };
  std::vector<PageComment> merged;
  for (const auto& comment : mine) {
    const PageComment* was = find(base, comment.id);
    if (const PageComment* other = find(&theirs, comment.id))
      merged.push_back(was && *was == comment ? *other : comment);
    else if (!was || *was != comment)
      merged.push_back(comment);  // added here, or changed here while deleted there
  }
  for (const auto& comment : theirs) {
    if (find(&mine, comment.id)) continue;
    const PageComment* was = find(base, comment.id);
    if (!was || *was != comment) merged.push_back(comment);
  }
  PageComment::sortInReadingOrder(merged);
  return merged;
}

// Whether one side changed what a writer wrote or planned on the page since the base (its
// place in its chapter aside).
bool changedSince(const Placed& now, const Placed& base) {
  return !sameText(*now.page, *base.page) || now.page->title != base.page->title ||
         !(now.page->details == base.page->details) || now.chapterId != base.chapterId;
}

const Placed* find(const std::unordered_map<std::string, Placed>& pages, const std::string& id) {
  auto at = pages.find(id);
  return at == pages.end() ? nullptr : &at->second;
}

template <typename T>
std::vector<std::string> idsOf(const std::vector<std::shared_ptr<T>>& records) {
  std::vector<std::string> ids;
  ids.reserve(records.size());
  for (const auto& record : records) ids.push_back(record->id);
  return ids;
}

// Orders 0, 1, 2… in the merged order, ties in id order.
template <typename T>
void renumber(std::vector<std::shared_ptr<T>>& records) {
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
    return a->order != b->order ? a->order < b->order : a->id < b->id;
  });
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i]->order != static_cast<int64_t>(i)) records[i]->order = static_cast<int64_t>(i);
}

}  // namespace

bool NovelMerge::descendsFrom(const NovelProject& later, const NovelProject& base) {
  if (later.lastModified < base.lastModified) return false;
  const auto chapters = chaptersOf(later);
  const auto pages = pagesOf(later);
  for (const auto& chapter : base.chapters) {
    auto kept = chapters.find(chapter->id);
    if (kept == chapters.end() || kept->second->lastModified < chapter->lastModified) return false;
    for (const auto& page : chapter->pages) {
      const Placed* now = find(pages, page->id);
      if (!now || now->page->lastModified < page->lastModified) return false;
    }
  }
  return true;
}

NovelMergeOutcome NovelMerge::merge(NovelProject& mine, const NovelProject& base, const NovelProject& theirs) {
  NovelMergeOutcome outcome;
  bool fromTheirs = false;

  // The novel's own fields.
  if (auto title = pick(mine.title, &base.title, theirs.title, fromTheirs); fromTheirs) {
    mine.title = title;
    outcome.changed = true;
  }
  if (auto labels = pick(mine.statusLabels, &base.statusLabels, theirs.statusLabels, fromTheirs); fromTheirs) {
    mine.statusLabels = labels;
    outcome.changed = true;
  }

  const auto minePages = pagesOf(mine), basePages = pagesOf(base), theirPages = pagesOf(theirs);
  const auto mineChapters = chaptersOf(mine), baseChapters = chaptersOf(base), theirChapters = chaptersOf(theirs);
  std::map<std::string, std::vector<std::string>> pageIdsBefore;
  for (const auto& chapter : mine.chapters) pageIdsBefore[chapter->id] = idsOf(chapter->pages);

  // Every page either side still has, merged, with the chapter it belongs in.
  struct Merged {
    std::shared_ptr<Page> page;
    std::string chapterId;
    // Which side changed it (or added it) since the base: a chapter deleted on the other side
    // stays for it.
    bool changedByMine = false, changedByTheirs = false;
    // Deleted with its chapter on one side and not changed on the other: it stays only if the
    // chapter does.
    bool withItsChapter = false;
  };
  std::vector<Merged> merged;
  std::set<std::string> changedPages;
  std::vector<std::string> pageIds;
  for (const auto& chapter : mine.chapters)
    for (const auto& page : chapter->pages) pageIds.push_back(page->id);
  for (const auto& chapter : theirs.chapters)
    for (const auto& page : chapter->pages)
      if (!minePages.contains(page->id)) pageIds.push_back(page->id);

  for (const auto& id : pageIds) {
    const Placed* m = find(minePages, id);
    const Placed* b = find(basePages, id);
    const Placed* t = find(theirPages, id);
    if (m && t) {
      auto& page = *m->page;
      const Page& other = *t->page;
      const Page* was = b ? b->page.get() : nullptr;
      if (sameWords(page, other) && page.comments != other.comments) {
        auto comments = mergeComments(page.comments, was && sameWords(page, *was) ? &was->comments : nullptr,
                                      other.comments);
        if (comments != page.comments) {
          page.comments = std::move(comments);
          page.lastModified = std::max(page.lastModified, other.lastModified);
          changedPages.insert(id);
        }
      } else if (!sameText(page, other)) {
        if (was && sameText(page, *was)) {
          page.content = other.content;
          page.formatting = other.formatting;
          page.comments = other.comments;
          page.wordCount = other.wordCount;
          page.lastModified = std::max(page.lastModified, other.lastModified);
          changedPages.insert(id);
        } else if (!was || !sameText(other, *was)) {
          outcome.otherTexts.push_back(
              {id, other.title, t->chapterId,
               theirChapters.contains(t->chapterId) ? theirChapters.at(t->chapterId)->title : "",
               other.content.value(), other.formatting.value(), other.comments});
        }
      }
      if (auto title = pick(page.title, was ? &was->title : nullptr, other.title, fromTheirs); fromTheirs) {
        page.title = title;
        changedPages.insert(id);
      }
      if (auto details = pick(page.details, was ? &was->details : nullptr, other.details, fromTheirs); fromTheirs) {
        page.details = details;
        changedPages.insert(id);
      }
      if (auto order = pick(page.order, was ? &was->order : nullptr, other.order, fromTheirs); fromTheirs) {
        page.order = order;
        outcome.changed = true;
      }
      const std::string chapterId = pick(m->chapterId, b ? &b->chapterId : nullptr, t->chapterId, fromTheirs);
      merged.push_back({m->page, chapterId, !b || changedSince(*m, *b), !b || changedSince(*t, *b)});
    } else if (m) {
      // Deleted on the other side: gone unless this side changed it since (or its chapter stays).
      if (b && !changedSince(*m, *b)) {
        if (theirChapters.contains(b->chapterId)) {
          outcome.changed = true;
          continue;
        }
        merged.push_back({m->page, m->chapterId, false, false, true});
        continue;
      }
      merged.push_back({m->page, m->chapterId, true, false});
    } else if (t) {
      // Deleted on this side: back only when the other side changed it since (or its chapter
      // comes back).
      const bool unchanged = b && !changedSince(*t, *b);
      if (unchanged && mineChapters.contains(b->chapterId)) continue;
      auto copy = std::make_shared<Page>(*t->page);
      merged.push_back({copy, t->chapterId, false, !unchanged, unchanged});
    }
  }

  // The chapters either side still has; one deleted on one side stays when the other changed it
  // or any page now in it.
  std::map<std::string, std::shared_ptr<Chapter>> kept;
  std::set<std::string> titledByTheirs;
  auto chapterIds = idsOf(mine.chapters);
  for (const auto& chapter : theirs.chapters)
    if (!mineChapters.contains(chapter->id)) chapterIds.push_back(chapter->id);
  for (const auto& id : chapterIds) {
    auto m = mineChapters.find(id), t = theirChapters.find(id);
    auto b = baseChapters.find(id);
    const Chapter* was = b == baseChapters.end() ? nullptr : b->second.get();
    const bool inMine = m != mineChapters.end(), inTheirs = t != theirChapters.end();
    if (inMine && inTheirs) {
      auto& chapter = *m->second;
      const Chapter& other = *t->second;
      if (auto title = pick(chapter.title, was ? &was->title : nullptr, other.title, fromTheirs); fromTheirs) {
        chapter.title = title;
        titledByTheirs.insert(id);
      }
      if (auto name = pick(chapter.fileName, was ? &was->fileName : nullptr, other.fileName, fromTheirs); fromTheirs)
        chapter.fileName = name;
      if (auto order = pick(chapter.order, was ? &was->order : nullptr, other.order, fromTheirs); fromTheirs) {
        chapter.order = order;
        outcome.changed = true;
      }
      kept.emplace(id, m->second);
      continue;
    }
    const Chapter& only = inMine ? *m->second : *t->second;
    bool keep = !was || only.title != was->title;
    for (const auto& page : merged) {
      if (keep) break;
      if (page.chapterId != id || page.withItsChapter) continue;
      const bool changedThere = inMine ? page.changedByMine : page.changedByTheirs;
      const Placed* before = find(basePages, page.page->id);
      keep = changedThere || !before || before->chapterId != id;
    }
    if (!keep) {
      if (inMine) outcome.changed = true;  // deleted there
      continue;
    }
    if (inMine) {
      kept.emplace(id, m->second);
    } else {
      auto copy = std::make_shared<Chapter>(only);
      copy->pages.clear();
      kept.emplace(id, copy);
      titledByTheirs.insert(id);
    }
  }

  // The pages into their chapters, in the merged order; a page whose chapter is gone goes too.
  for (auto& [id, chapter] : kept) chapter->pages.clear();
  for (auto& page : merged) {
    auto chapter = kept.find(page.chapterId);
    if (chapter == kept.end()) {
      outcome.changed = true;
      continue;
    }
    if (!minePages.contains(page.page->id)) changedPages.insert(page.page->id);
    chapter->second->pages.push_back(page.page);
  }
  std::vector<std::shared_ptr<Chapter>> chapters;
  for (const auto& id : chapterIds)
    if (auto chapter = kept.find(id); chapter != kept.end()) chapters.push_back(chapter->second);
  renumber(chapters);
  for (auto& chapter : chapters) {
    renumber(chapter->pages);
    int64_t words = 0;
    bool changed = titledByTheirs.contains(chapter->id);
    for (const auto& page : chapter->pages) {
      words += page->wordCount;
      changed = changed || changedPages.contains(page->id);
    }
    chapter->wordCount = words;
    auto before = pageIdsBefore.find(chapter->id);
    changed = changed || before == pageIdsBefore.end() || before->second != idsOf(chapter->pages);
    if (changed) outcome.changedChapters.push_back(chapter->id);
  }
  if (idsOf(chapters) != idsOf(mine.chapters)) outcome.changed = true;
  mine.chapters = std::move(chapters);

  outcome.changedPages.assign(changedPages.begin(), changedPages.end());
  outcome.changed = outcome.changed || !outcome.changedPages.empty() || !outcome.changedChapters.empty();
  return outcome;
}

}  // namespace plotloom
