// PageComment: a writer's note on some words of a page, kept beside the text and never part of it.
#pragma once

#include "core/date_time.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

class PageComment {
 public:
  std::string id;  // a version-4 UUID
  std::string text;
  bool resolved = false;
  DateTime createdAt;
  // The words it belongs to, as byte offsets of the page's content (UTF-8, like every range of a
  // page's text); equal when its words were all deleted, where they were.
  size_t start = 0;
  size_t end = 0;

  // Whether the range lies in `content`, in order, each edge at the start of a character.
  bool fitsIn(std::string_view content) const;
  // The range moved into `content` where it is not (text changed without its comments): each edge
  // at most at the end, back to the start of its character.
  void clampTo(std::string_view content);
  // The comments in reading order: by start, then by end, then by when they were made.
  static void sortInReadingOrder(std::vector<PageComment>& comments);

  bool operator==(const PageComment&) const = default;
};

}  // namespace plotloom
