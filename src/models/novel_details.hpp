// NovelDetails: who wrote a novel and how to reach them, kept beside its manifest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plotloom {

// What the details file holds. Its JSON form, each member only when it is set:
//   {"version":1,"author":"Jane Doe","contact":"Jane Doe\n1 Harbour Road\njane@example.com"}
// A constructor rather than braces: see the note on aggregates in core/task.hpp.
class NovelDetails {
 public:
  static constexpr int64_t kVersion = 1;

  NovelDetails() = default;
  NovelDetails(std::string author, std::string contact)
      : author(std::move(author)), contact(std::move(contact)) {}

  std::string author;   // the name as it goes on the title page and in an e-book
  std::string contact;  // lines for a title page, "\n" between them

  // The author without white space at either end; empty when none is set.
  std::string authorName() const;
  // The contact lines without white space at either end, blank ones left out.
  std::vector<std::string> contactLines() const;

  std::string toJsonString() const;
  // Unknown members are ignored; a missing version or a member of another type throws
  // FormatError naming it.
  static NovelDetails fromJsonString(std::string_view text);

  bool operator==(const NovelDetails&) const = default;
};

}  // namespace plotloom
