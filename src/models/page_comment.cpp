// PageComment: a writer's note on some words of a page, kept beside the text and never part of it.
#include "models/page_comment.hpp"

#include <algorithm>
#include <tuple>

namespace plotloom {

namespace {

bool startsCharacter(std::string_view text, size_t offset) {
  return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

}  // namespace

bool PageComment::fitsIn(std::string_view content) const {
  return start <= end && end <= content.size() && startsCharacter(content, start) && startsCharacter(content, end);
}

void PageComment::clampTo(std::string_view content) {
  auto clamped = [&](size_t offset) {
    offset = std::min(offset, content.size());
    while (!startsCharacter(content, offset)) --offset;
    return offset;
  };
  end = clamped(end);
  start = std::min(clamped(start), end);
}

void PageComment::sortInReadingOrder(std::vector<PageComment>& comments) {
  std::stable_sort(comments.begin(), comments.end(), [](const PageComment& a, const PageComment& b) {
    return std::tie(a.start, a.end, a.createdAt) < std::tie(b.start, b.end, b.createdAt);
  });
}

}  // namespace plotloom
