// PlainJsonReader: JSON as this program writes it, read in one pass straight into the records.
#pragma once

#include "core/date_time.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace plotloom {

// Thrown by PlainJsonReader when the text is not laid out as this program writes it.
struct NotPlainJson {};

// Reads JSON as this program writes it, in one pass straight from the text into the records:
// several times faster than building simdjson's document first, which matters for a manifest of
// millions of words. It takes only the plain form: every member of the type its writer gives
// it, no null, no member name with an escape or one the reading does not know or meets twice,
// integers without sign, fraction or exponent. For anything else it throws NotPlainJson, and the
// caller reads the text with JsonObjectReader, which knows every rule and says which one is
// broken. What it does take, it reads exactly as that would.
//
// The reading goes value by value: `eachMember` and `eachElement` call back with the reader
// standing at the next value, which the callback reads with one of the value readings.
class PlainJsonReader {
 public:
  using Scalar = std::variant<bool, int64_t, double, std::string>;

  explicit PlainJsonReader(std::string_view text);

  // Reads an object, calling `read(name)` for each member, in the order of the text.
  template <typename Read>
  void eachMember(Read&& read) {
    open('{');
    if (close('}')) return;
    do {
      std::string_view name = key();
      read(name);
    } while (more('}'));
  }
  // Reads an object, calling `read(index)` for each member, `index` being the position of its
  // name in `names`. Returns the set of names met, bit `index` for each.
  template <typename Read>
  unsigned members(std::initializer_list<std::string_view> names, Read&& read) {
    unsigned met = 0;
    eachMember([&](std::string_view name) {
      unsigned index = 0;
      for (auto known : names) {
        if (known == name) break;
        ++index;
      }
      if (index == names.size() || (met & (1u << index))) throw NotPlainJson();
      met |= 1u << index;
      read(index);
    });
    return met;
  }
  // Requires the members whose indexes are given to have been met.
  static void require(unsigned met, std::initializer_list<unsigned> indexes);
  // Reads an array, calling `read()` for each element.
  template <typename Read>
  void eachElement(Read&& read) {
    open('[');
    if (close(']')) return;
    do read();
    while (more(']'));
  }

  std::string string();
  int64_t count();  // an integer of 0 or more
  DateTime dateTime();
  bool boolean();
  // true, false, an integer of 0 or more, a number with a fraction or exponent, or a string.
  Scalar scalar();
  // Requires that only white space is left.
  void requireEnd();

 private:
  void skipSpace();
  void open(char bracket);
  bool close(char bracket);
  // After a member or an element: true when a comma says another follows, false at `bracket`.
  bool more(char bracket);
  // A member's name, which has no escapes, and the colon after it.
  std::string_view key();
  // The next string's text, good until the next string is read.
  std::string_view unescapedString();

  const char* _begin;
  const char* _at;
  const char* _end;
  std::string _text;  // room for the strings' text as they are unescaped
};

}  // namespace plotloom
