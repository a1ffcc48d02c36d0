// NovelSearch: every place a text occurs in a novel, page by page, with the words around it.
#pragma once

#include "models/project.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

struct SearchOptions {
  SearchOptions(bool matchCase = false, bool wholeWords = false) : matchCase(matchCase), wholeWords(wholeWords) {}
  bool matchCase;   // off: "Anna" finds "anna" and "ANNA"
  bool wholeWords;  // on: "Ann" does not find "Anna"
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

  // Up to about `characters` characters of `text` before (or after) a match at [offset, end),
  // within its line, cut at a word boundary.
  static std::string contextBefore(std::string_view text, size_t offset, size_t characters = 40);
  static std::string contextAfter(std::string_view text, size_t end, size_t characters = 40);
};

}  // namespace plotloom
