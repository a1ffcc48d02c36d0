// NovelSearch: every place a text occurs in a novel, page by page, with the words around it.
#pragma once

#include "models/project.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

struct SearchOptions {
  SearchOptions(bool matchCase = false, bool wholeWords = false, bool includeComments = false)
      : matchCase(matchCase), wholeWords(wholeWords), includeComments(includeComments) {}
  bool matchCase;        // off: "Anna" finds "anna" and "ANNA"
  bool wholeWords;       // on: "Ann" does not find "Anna"
  bool includeComments;  // on: a page's comments are searched too, after its text
};

// A match in one text, in bytes of its UTF-8.
struct TextMatch {
  size_t offset;
  size_t length;
  bool operator==(const TextMatch&) const = default;
};

// A match in the novel: where, and the words around it on its line.
struct NovelMatch {
  std::string chapterId;
  std::string pageId;
  std::string chapterTitle;
  std::string pageTitle;
  TextMatch at;        // in the page's content
  std::string before;  // the text before it on its line, a few words at most
  std::string match;
  std::string after;
  // A match in the text of this comment of the page (`at` in that text); none in the page's text.
  std::string commentId = {};
};

// A page as the search reads it: a copy, so that a worker thread can search while the writer
// goes on changing the records.
struct SearchablePage {
  std::string chapterId;
  std::string chapterTitle;
  std::string pageId;
  std::string pageTitle;
  std::string content;
  std::vector<PageComment> comments = {};  // in reading order
};

// What a search of many pages found: the first matches in full, and how many there are in all.
struct NovelSearchResults {
  std::vector<NovelMatch> matches;  // the first ones, in reading order
  size_t total = 0;                 // every match
  size_t pages = 0;                 // the pages holding them
};

class NovelSearch {
 public:
  // Every match of `needle` in `text`, left to right and never overlapping ("aa" in "aaaa" is
  // found twice). A match never spans a line end; an empty needle or one holding a line end
  // finds nothing. Without matchCase, letters are compared by their lower case, character by
  // character. With wholeWords, a match neither starts nor ends inside a word.
  static std::vector<TextMatch> findInText(std::string_view text, std::string_view needle, SearchOptions options);

  // Every match in the novel's pages, chapter by chapter and page by page in their order.
  static std::vector<NovelMatch> findInNovel(const NovelProject& project, const std::string& needle,
                                             SearchOptions options);

  // The novel's pages in reading order, copied for a search elsewhere.
  static std::vector<SearchablePage> pagesOf(const NovelProject& project);
  // The matches in `pages`, in their order (in a page, its text's, then its comments' when asked
  // for): the first `keep` with the words around them, the rest only counted. Stops early, with what it found
  // so far, once `cancelled` is set (a newer search has made this one useless).
  static NovelSearchResults findInPages(const std::vector<SearchablePage>& pages, const std::string& needle,
                                        SearchOptions options, size_t keep = SIZE_MAX,
                                        const std::atomic<bool>* cancelled = nullptr);

  // Replaces each of `matches` (found in `content`, left to right, not overlapping) with
  // `replacement`, in the text and in its formatting runs (empty for a page without formatting):
  // the replacement takes the attributes of the run where its match began.
  static void replaceMatches(std::string& content, std::vector<DocumentOperation>& formatting,
                             const std::vector<TextMatch>& matches, std::string_view replacement);
  // The same for the ranges of a page's comments: an edge inside a match goes to the edge of its
  // replacement on the same side, one after it moves with the text.
  static void replaceMatches(std::vector<PageComment>& comments, const std::vector<TextMatch>& matches,
                             size_t replacementLength);

  // Up to about `characters` characters of `text` before (or after) a match at [offset, end),
  // within its line, cut at a word boundary.
  static std::string contextBefore(std::string_view text, size_t offset, size_t characters = 40);
  static std::string contextAfter(std::string_view text, size_t end, size_t characters = 40);
};

}  // namespace plotloom
