// A generated novel of 1,000,000 words (100 chapters of 10 pages of 1,000 words, lines of 120
// words) for the search benchmarks; one rare name, "Marenka", on page 3 of every chapter.
#pragma once

#include "models/project.hpp"

#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace plotloom::bench {

inline std::shared_ptr<NovelProject> millionWordNovel() {
  static const char* const kWords[] = {"the",  "night", "was",  "dark",    "and",  "stormy,", "she",   "said.",
                                       "over", "a",     "river", "which",  "ran",  "long",    "through", "town"};
  std::mt19937 random(11);
  std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
  std::vector<std::shared_ptr<Chapter>> chapters;
  for (int c = 0; c < 100; ++c) {
    auto chapter = std::make_shared<Chapter>();
    chapter->id = "chapter-" + std::to_string(c);
    chapter->title = "Chapter " + std::to_string(c + 1);
    chapter->order = c;
    for (int p = 0; p < 10; ++p) {
      auto page = std::make_shared<Page>();
      page->id = chapter->id + "-page-" + std::to_string(p);
      page->title = "Page " + std::to_string(p + 1);
      page->order = p;
      for (int w = 0; w < 1000; ++w) {
        page->content += w == 500 && p == 3 ? "Marenka" : kWords[pick(random)];
        page->content += w % 120 == 119 ? '\n' : ' ';
      }
      chapter->pages.push_back(page);
    }
    chapters.push_back(chapter);
  }
  return std::make_shared<NovelProject>("bench", "Bench", "/nowhere", chapters);
}

}  // namespace plotloom::bench
