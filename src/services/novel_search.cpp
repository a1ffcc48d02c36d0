// NovelSearch: every place a text occurs in a novel, page by page, with the words around it.
#include "services/novel_search.hpp"

#include <glib.h>

#include <algorithm>
#include <iterator>

namespace plotloom {

namespace {

// `text` in lower case, character by character, with the byte offset in `text` of each byte of
// the result (and one past the end), so that a match in the folded text maps back. Bytes that
// are not valid UTF-8 stay as they are.
struct Folded {
  std::string text;
  // One entry longer than `text`, so that a match ending at the last byte still finds its end.
  std::vector<uint32_t> origin;
};

// Lower case can take a different number of bytes: the Kelvin sign U+212A has three and folds to
// the single byte "k". Offsets in the folded text are therefore useless in the original without
// `origin`.
Folded fold(std::string_view text) {
  Folded folded;
  folded.text.reserve(text.size());
  folded.origin.reserve(text.size() + 1);
  size_t i = 0;
  while (i < text.size()) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      folded.text.push_back(static_cast<char>(g_ascii_tolower(byte)));
      folded.origin.push_back(static_cast<uint32_t>(i));
      ++i;
      continue;
    }
    gunichar c = g_utf8_get_char_validated(text.data() + i, static_cast<gssize>(text.size() - i));
    // GLib returns these two values for an invalid and for an incomplete sequence. Just one byte
    // is passed over, so the scan picks up again at the next valid character.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      folded.text.push_back(static_cast<char>(byte));
      folded.origin.push_back(static_cast<uint32_t>(i));
      ++i;
      continue;
    }
    const size_t length = static_cast<size_t>(g_utf8_next_char(text.data() + i) - (text.data() + i));
    char lower[6];
    const int written = g_unichar_to_utf8(g_unichar_tolower(c), lower);
    // Each byte of the lowered character points at the first byte of its source: for "É" at offset
    // 3 both bytes get 3, and the next character gets 5.
    for (int k = 0; k < written; ++k) {
      folded.text.push_back(lower[k]);
      folded.origin.push_back(static_cast<uint32_t>(i));
    }
    i += length;
  }
  folded.origin.push_back(static_cast<uint32_t>(text.size()));
  return folded;
}

// Combining marks count, so a letter followed by a separate accent does not end its word there.
bool isWordCharacter(gunichar c) {
  return g_unichar_isalnum(c) || g_unichar_ismark(c) || c == '_';
}

// The character that ends just before `offset`, and the one that starts at it (0 at the ends).
gunichar characterBefore(std::string_view text, size_t offset) {
  if (offset == 0) return 0;
  const char* start = text.data();
  const char* previous = g_utf8_find_prev_char(start, start + offset);
  return previous ? g_utf8_get_char_validated(previous, static_cast<gssize>(start + offset - previous)) : 0;
}

gunichar characterAt(std::string_view text, size_t offset) {
  if (offset >= text.size()) return 0;
  return g_utf8_get_char_validated(text.data() + offset, static_cast<gssize>(text.size() - offset));
}

// Offsets are those of the unfolded text. "Ann" in "Annabel" is refused, since "n" is followed by
// "a"; in "Ann's" it passes, since an apostrophe is no word character. The text's start and end
// give 0, which counts as a boundary.
bool isWholeWord(std::string_view text, size_t offset, size_t end) {
  gunichar before = characterBefore(text, offset), first = characterAt(text, offset);
  gunichar last = characterBefore(text, end), after = characterAt(text, end);
  // A boundary is needed only where the match itself starts or ends with a word character.
  if (isWordCharacter(first) && before != static_cast<gunichar>(-1) && isWordCharacter(before)) return false;
  if (isWordCharacter(last) && after != static_cast<gunichar>(-1) && isWordCharacter(after)) return false;
  return true;
}

}  // namespace

std::vector<TextMatch> NovelSearch::findInText(std::string_view text, std::string_view needle,
                                               SearchOptions options) {
  std::vector<TextMatch> matches;
  if (needle.empty() || needle.find('\n') != std::string_view::npos) return matches;
  // Declared outside the branch because the two views below point into their strings.
  Folded foldedText, foldedNeedle;
  std::string_view haystack = text, wanted = needle;
  if (!options.matchCase) {
    foldedText = fold(text);
    foldedNeedle = fold(needle);
    haystack = foldedText.text;
    wanted = foldedNeedle.text;
  }
  auto originOf = [&](size_t at) { return options.matchCase ? at : static_cast<size_t>(foldedText.origin[at]); };
  size_t from = 0;
  while (from <= haystack.size()) {
    size_t found = haystack.find(wanted, from);
    if (found == std::string_view::npos) break;
    // The end is mapped by itself, not computed from the needle's length: "k" found as the Kelvin
    // sign is three bytes long in the text.
    const size_t offset = originOf(found), end = originOf(found + wanted.size());
    if (!options.wholeWords || isWholeWord(text, offset, end)) {
      matches.push_back({offset, end - offset});
      from = found + wanted.size();
    } else {
      // Only one byte further, since a good match can overlap the refused one: for "a-a" as whole
      // words in "xa-a-a", the hit at 1 is refused and the one at 3 is kept.
      from = found + 1;
    }
  }
  return matches;
}

std::string NovelSearch::contextBefore(std::string_view text, size_t offset, size_t characters) {
  // Back from the match, a character at a time, to the line's start or the limit: the cost is
  // that of the context, never that of the line.
  const char* begin = text.data();
  const char* from = begin + offset;
  for (size_t count = 0; from > begin && from[-1] != '\n'; ++count) {
    // Reached only while the line has more text, so a line of exactly the limit comes back whole,
    // without an ellipsis.
    if (count == characters) {
      std::string_view tail(from, static_cast<size_t>(begin + offset - from));
      // Drops the word that the limit cut. With a limit of 8 before "stood" in "the old house
      // stood", the tail "d house " becomes "house ". A tail whose only space is its last
      // character stays as it is.
      size_t space = tail.find(' ');
      if (space != std::string_view::npos && space + 1 < tail.size()) tail.remove_prefix(space + 1);
      return "\u2026" + std::string(tail);
    }
    const char* previous = g_utf8_find_prev_char(begin, from);
    from = previous ? previous : begin;
  }
  return std::string(from, static_cast<size_t>(begin + offset - from));
}

std::string NovelSearch::contextAfter(std::string_view text, size_t end, size_t characters) {
  const char* stop = text.data() + text.size();
  const char* to = text.data() + end;
  for (size_t count = 0; to < stop && *to != '\n'; ++count) {
    if (count == characters) {
      std::string_view head(text.data() + end, static_cast<size_t>(to - (text.data() + end)));
      // The same cut at the other side: " in the garden" with a limit of 10 is first " in the ga"
      // and then " in the". A space at the very start is no place to cut, as nothing would remain.
      size_t space = head.rfind(' ');
      if (space != std::string_view::npos && space > 0) head = head.substr(0, space);
      return std::string(head) + "\u2026";
    }
    // A broken sequence at the end of the text could otherwise carry the pointer past it.
    to = std::min<const char*>(stop, g_utf8_next_char(to));
  }
  return std::string(text.data() + end, static_cast<size_t>(to - (text.data() + end)));
}

std::vector<SearchablePage> NovelSearch::pagesOf(const NovelProject& project) {
  // Sorting a copy of the list leaves the project as it was; chapters with equal `order` keep
  // their stored sequence.
  auto chapters = project.chapters;
  std::stable_sort(chapters.begin(), chapters.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
  std::vector<SearchablePage> copied;
  for (const auto& chapter : chapters) {
    auto pages = chapter->pages;
    std::stable_sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    for (const auto& page : pages)
      copied.push_back(
          SearchablePage{chapter->id, chapter->title, page->id, page->title, page->content, page->comments});
  }
  return copied;
}

std::vector<NovelMatch> NovelSearch::findInNovel(const NovelProject& project, const std::string& needle,
                                                 SearchOptions options) {
  return findInPages(pagesOf(project), needle, options).matches;
}

NovelSearchResults NovelSearch::findInPages(const std::vector<SearchablePage>& pages, const std::string& needle,
                                            SearchOptions options, size_t keep, const std::atomic<bool>* cancelled) {
  NovelSearchResults results;
  for (const auto& page : pages) {
    // Looked at between pages, so a page once begun is finished. Relaxed order is enough, as no
    // other data is handed over through the flag.
    if (cancelled && cancelled->load(std::memory_order_relaxed)) break;
    bool found = false;
    // The page's text, then each comment's when asked for: never words of the page otherwise.
    auto take = [&](std::string_view text, const std::string& commentId) {
      const auto matches = findInText(text, needle, options);
      results.total += matches.size();
      found = found || !matches.empty();
      for (const auto& at : matches) {
        // Ends the copying only: `total` has already taken this text's matches, and later texts
        // are still searched and counted.
        if (results.matches.size() == keep) break;
        NovelMatch match;
        match.chapterId = page.chapterId;
        match.pageId = page.pageId;
        match.chapterTitle = page.chapterTitle;
        match.pageTitle = page.pageTitle;
        match.at = at;
        match.before = contextBefore(text, at.offset);
        match.match = std::string(text.substr(at.offset, at.length));
        match.after = contextAfter(text, at.offset + at.length);
        match.commentId = commentId;
        results.matches.push_back(std::move(match));
      }
    };
    take(page.content, "");
    if (options.includeComments)
      for (const auto& comment : page.comments) take(comment.text, comment.id);
    results.pages += found ? 1 : 0;
  }
  return results;
}

void NovelSearch::replaceMatches(std::vector<PageComment>& comments, const std::vector<TextMatch>& matches,
                                 size_t replacementLength) {
  // With a match at 10 of length 3 and a replacement of length 5, a start at 12 goes back to 10,
  // an end at 12 goes to 15, and an edge at 20 moves to 22. An edge exactly where a match begins
  // stays with the text before it.
  auto moved = [&](size_t offset, bool isEnd) {
    size_t shifted = offset;
    for (const auto& match : matches) {
      // The matches are sorted, so no later one can affect this edge.
      if (offset <= match.offset) break;
      if (offset < match.offset + match.length) {
        shifted = shifted - (offset - match.offset) + (isEnd ? replacementLength : 0);
        break;
      }
      shifted = shifted - match.length + replacementLength;
    }
    return shifted;
  };
  for (auto& comment : comments) {
    comment.start = moved(comment.start, false);
    comment.end = std::max(comment.start, moved(comment.end, true));
  }
}

void NovelSearch::replaceMatches(std::string& content, std::vector<DocumentOperation>& formatting,
                                 const std::vector<TextMatch>& matches, std::string_view replacement) {
  if (matches.empty()) return;
  std::string text;
  text.reserve(content.size() + matches.size() * replacement.size());
  size_t from = 0;
  for (const auto& match : matches) {
    text.append(content, from, match.offset - from);
    text.append(replacement);
    from = match.offset + match.length;
  }
  text.append(content, from);

  // The runs, cut the same way: each run keeps its text outside the matches, and the run where a
  // match begins takes the replacement in its place.
  if (!formatting.empty()) {
    // "Anna ran" stored as the runs "An" and "na ran", with "Anna" replaced by "Eva", becomes
    // "Eva" and " ran": the first run takes the whole replacement, the second loses its "na".
    std::vector<DocumentOperation> runs;
    runs.reserve(formatting.size() + 1);
    size_t runStart = 0;
    auto next = matches.begin();
    for (auto& run : formatting) {
      const std::string* runText = run.text();
      if (!runText) {
        // An embedded object has no bytes in `content`, so `runStart` does not advance.
        runs.push_back(std::move(run));
        continue;
      }
      const size_t runEnd = runStart + runText->size();
      std::string kept;
      // A match that began in an earlier run may still cover the start of this one.
      size_t at = runStart;
      if (next != matches.begin()) {
        const auto& previous = *std::prev(next);
        // Clamped both ways: an earlier match may have ended before this run or may reach beyond
        // it.
        at = std::clamp(previous.offset + previous.length, runStart, runEnd);
      }
      while (next != matches.end() && next->offset < runEnd) {
        kept.append(content, at, next->offset - at);
        kept.append(replacement);
        at = std::min(runEnd, next->offset + next->length);
        ++next;
      }
      if (at < runEnd) kept.append(content, at, runEnd - at);
      runStart = runEnd;
      // A run wholly inside a match has no text left and is dropped.
      if (kept.empty()) continue;
      run.insert = std::move(kept);
      runs.push_back(std::move(run));
    }
    formatting = std::move(runs);
  }
  // Assigned last, because the runs above are cut from the old text.
  content = std::move(text);
}

}  // namespace plotloom
