// Generated novels for the benchmarks: chapters of 10 pages of 1,000 words (lines of 120 words),
// one rare name, "Marenka", on page 3 of every chapter. 100 chapters make 1,000,000 words, 500
// make a series of 5,000,000.
#pragma once

#include "models/project.hpp"

#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace plotloom::bench {

// `words` of prose, a line end after every 120.
inline std::string generatedText(std::mt19937& random, int words, bool withName = false) {
  static const char* const kWords[] = {"the",  "night", "was",  "dark",    "and",  "stormy,", "she",   "said.",
                                       "over", "a",     "river", "which",  "ran",  "long",    "through", "town"};
  std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
  std::string text;
  for (int w = 0; w < words; ++w) {
    text += withName && w == 500 ? "Marenka" : kWords[pick(random)];
    text += w % 120 == 119 ? '\n' : ' ';
  }
  return text;
}

inline std::shared_ptr<NovelProject> generatedNovel(int chapterCount) {
  std::mt19937 random(11);
  std::vector<std::shared_ptr<Chapter>> chapters;
  for (int c = 0; c < chapterCount; ++c) {
    auto chapter = std::make_shared<Chapter>();
    chapter->id = "chapter-" + std::to_string(c);
    chapter->title = "Chapter " + std::to_string(c + 1);
    chapter->fileName = chapter->title + ".odt";
    chapter->order = c;
    for (int p = 0; p < 10; ++p) {
      auto page = std::make_shared<Page>();
      page->id = chapter->id + "-page-" + std::to_string(p);
      page->title = "Page " + std::to_string(p + 1);
      page->order = p;
      page->content = generatedText(random, 1000, p == 3);
      page->wordCount = 1000;
      chapter->wordCount += page->wordCount;
      chapter->pages.push_back(page);
    }
    chapters.push_back(chapter);
  }
  return std::make_shared<NovelProject>("bench", "Bench", "/nowhere", chapters);
}

inline std::shared_ptr<NovelProject> millionWordNovel() {
  return generatedNovel(100);
}

}  // namespace plotloom::bench
