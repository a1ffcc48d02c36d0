// JsonObjectReader: strict, well-explained reading of the members of one JSON object.
#pragma once

#include "core/date_time.hpp"

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plotloom {

// Reads members of a parsed JSON object by the rules of a record's format: required members
// must be present, not null and of their type; optional ones take a default when absent or
// null but must still be of their type. Every failure is a FormatError that names the member
// and what was wrong with it.
class JsonObjectReader {
 public:
  explicit JsonObjectReader(simdjson::dom::object object) : _object(object) {}

  std::string requiredString(std::string_view key) const;
  std::string optionalString(std::string_view key, std::string_view fallback) const;
  std::optional<std::string> optionalString(std::string_view key) const;
  int64_t optionalInteger(std::string_view key, int64_t fallback) const;
  std::optional<int64_t> optionalInteger(std::string_view key) const;
  std::optional<double> optionalNumber(std::string_view key) const;
  std::optional<bool> optionalBoolean(std::string_view key) const;
  DateTime requiredDateTime(std::string_view key) const;
  simdjson::dom::array requiredArray(std::string_view key) const;
  std::optional<simdjson::dom::array> optionalArray(std::string_view key) const;

  // The format version of a file in "version": an integer of 1 or more.
  int64_t requiredVersion() const;
  // The same, refused when it is newer than `known`: its meaning is not known here, so it is not
  // read as if it were ours.
  int64_t requiredVersionUpTo(int64_t known) const;

  // The member, or nothing when it is absent or null.
  std::optional<simdjson::dom::element> member(std::string_view key) const;

  // A short description of a JSON value for error messages: its type, and for scalars the
  // value itself ("number 12.0", "string \"x\"").
  static std::string describe(simdjson::dom::element value);

  // Parses `text`, which must be one JSON object. Throws FormatError.
  static simdjson::dom::object parseObject(simdjson::dom::parser& parser, std::string_view text);

 private:
  simdjson::dom::element requiredMember(std::string_view key) const;
  [[noreturn]] static void wrongType(std::string_view key, std::string_view expected,
                                     simdjson::dom::element value);

  simdjson::dom::object _object;
};

// Requires every element of `array` to be an object; `what` names the elements ("chapter").
simdjson::dom::object requireObjectElement(simdjson::dom::element element, std::string_view what,
                                           size_t index);

}  // namespace plotloom
