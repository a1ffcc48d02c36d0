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

// Reads JSON in one pass straight from the text into the records: several times faster than
// building simdjson's document first, which matters for a manifest of millions of words. It
// takes any layout (white space, members in any order, escapes anywhere, members it does not
// know, which it passes over, a name met twice, of which the first counts), but each member
// only of the type its writer gives it, and integers only within 64 signed bits. For anything
// else it throws NotPlainJson, and the caller reads the text (or the value, as it was found:
// see `rewind`) with JsonObjectReader, which knows every rule and says which one is broken.
// What it does take, it reads exactly as that would.
//
// It also tells whether what it read since `setDeparted(false)` was laid out exactly as this
// program writes it (compact, members in the order given, strings escaped as the writer
// escapes them): `departed()` is false then.
//
// The reading goes value by value: `eachMember` and `eachElement` call back with the reader
// standing at the next value, which the callback reads with one of the value readings.
class PlainJsonReader {
 public:
  using Scalar = std::variant<bool, int64_t, double, std::string>;

  explicit PlainJsonReader(std::string_view text);

  // Reads an object, calling `read(name)` for each member, in the order of the text. The name
  // stays good while the member's value is read.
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
  // name in `names` (the order they are written in). A member of another name, or of a name met
  // before, is passed over. Returns the set of names met, bit `index` for each.
  template <typename Read>
  unsigned members(std::initializer_list<std::string_view> names, Read&& read) {
    unsigned met = 0;
    eachMember([&](std::string_view name) {
      unsigned index = 0;
      for (auto known : names) {
        if (known == name) break;
        ++index;
      }
      if (index == names.size() || (met & (1u << index))) {
        _departed = true;
        skipValue();
        return;
      }
      if (met >> index) _departed = true;  // after one written later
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
  int64_t integer();  // without fraction or exponent, within 64 signed bits
  DateTime dateTime();
  bool boolean();
  // true, false, an integer, a number with a fraction or exponent, or a string.
  Scalar scalar();
  // Takes a null when one is next.
  bool null();
  // Passes over the next value of any kind, holding it to JSON's grammar.
  void skipValue();
  // Requires that only white space is left.
  void requireEnd();

  // Where the next value starts, white space before it passed over.
  const char* valueStart();
  // Where the reading stands: just after the last value read.
  const char* position() const { return _at; }
  // Goes back to where a value started, to pass over it instead (skipValue) when it turned
  // out to be of a shape the reading does not take.
  void rewind(const char* to) { _at = to; }

  bool departed() const { return _departed; }
  void setDeparted(bool departed) { _departed = departed; }

 private:
  void skipSpace();
  void open(char bracket);
  bool close(char bracket);
  // After a member or an element: true when a comma says another follows, false at `bracket`.
  bool more(char bracket);
  // A member's name and the colon after it.
  std::string_view key();
  // Takes an integer beyond 64 signed bits within 64 unsigned ones: JSON that only the full
  // rules give a meaning (none the records take), passed over here.
  bool bigUnsigned();
  // The next string's text, good until the next string is read.
  std::string_view unescapedString() { return unescapeInto(_text); }
  // The next string's text in `room`, made larger as needed.
  std::string_view unescapeInto(std::string& room);

  const char* _begin;
  const char* _at;
  const char* _end;
  std::string _text;  // room for the strings' text as they are unescaped
  std::string _name;  // and for a member's name that has escapes
  bool _departed = false;
};

}  // namespace plotloom
