// NovelSummary: what the list of novels shows of one, read from its manifest without its pages.
#pragma once

#include "core/date_time.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace plotloom {

class NovelSummary {
 public:
  std::string id;
  std::string title;
  std::string path;  // absolute path of the project directory
  size_t chapterCount = 0;
  DateTime lastModified;
  DateTime createdAt;
  // "This novel is open on “laptop” since 14:02." while another computer has it open; else "".
  std::string openElsewhere;

  // Reads the novel's own members from a manifest text and counts its chapters, leaving their
  // contents aside: the whole text must be JSON, the members read are held to the manifest's
  // rules. Throws FormatError naming what was wrong. Any thread.
  static std::shared_ptr<NovelSummary> fromJsonString(std::string_view text);
};

}  // namespace plotloom
